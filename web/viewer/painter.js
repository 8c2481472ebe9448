// Painting the view, one painter for every surface: the screen, a picture saved as PNG or SVG
// and the printed page each draw the same parts (bands, scales, channels' names, the axis, the
// marks and the selection) with the functions below, on a surface of surface.js, each part
// where layout.js's viewLayout() puts it, so that each shows everything at the same times.
//
// On the screen: the bands on the traces' canvas, the marks and the selection over them, each
// band's scale on the canvas beside it, the channels' labels in the gutter and the axis's ticks
// as elements (which a screen reader and a test can read), all placed by one layout. Changes
// ask for a paint (request()); one follows on the next animation frame, however many were
// asked for; a change of marks alone paints the marks again over the bands as they were.
// Printed, a picture of the view made for the page's width stands in for the screen's layers;
// its parts are named picture-bands, picture-axis and so on, apart from the page's own classes.
import { el } from '../dom.js';
import { clockOf, momentOf } from '../time.js';
import { count } from '../words.js';
import { frameMiddle, markLabel, valueY, viewLayout } from './layout.js';
import { scaleTicks } from './scale.js';
import { canvasSurface, fontOf, svgSurface } from './surface.js';

// The colours, by the stylesheet's names for them (style.css: the light and dark looks).
const colorNames = {
  trace: '--trace', sketch: '--sketch', stripe: '--stripe', background: '--band', words: '--muted', scale: '--scale-ink',
  marker: '--marker', line: '--line', ink: '--ink', panel: '--panel', cursor: '--cursor', cursorA: '--cursor-a',
  selected: '--selected', selectedEdge: '--selected-edge',
};
// Bands lower than this (CSS px) have no scale: its labels would not fit.
const scaledBand = 36;
// Type sizes, in CSS px; the axis's is the screen's axis's (the preview's `font`).
const type = { title: 14, channel: 12, mark: 11, scale: 10 };
// A picture's parts, in CSS px: the gutter of channels' names, the scale column, the title and
// the axis, and its bands' height (the screen's, within these bounds).
const sizes = { gutter: 96, scale: 60, title: 26, axis: 24, leastBand: 28, mostBand: 160 };
// The height of a row of marks' labels, in CSS px.
const markRow = 16;
// The printed page's width in CSS px (A4's, less its margins) until the page is laid out for it.
const paperWidth = 718;
// How each kind of mark is drawn: its colour, its line's width (CSS px) and dashes.
const markStyles = {
  marker: { color: 'marker', width: 2 },
  a: { color: 'cursorA', width: 2, dash: [4, 3] },
  b: { color: 'cursor', width: 1 },
};

// The colours of the look in force, read where `node` is.
function colorsAt(node) {
  const style = getComputedStyle(node);
  return Object.fromEntries(Object.entries(colorNames).map(([name, property]) => [name, style.getPropertyValue(property).trim()]));
}

// The font of the text at `node` (the screen's axis): { family, size (px) }, which every
// surface writes in, so that a picture's axis takes the labels the screen's does.
function fontAt(node) {
  const style = getComputedStyle(node);
  return { family: style.fontFamily || 'sans-serif', size: parseFloat(style.fontSize) || 12 };
}

// ---- measuring text ----

const measured = new Map();
let measuring = null;

// How wide words are in `font` (CSS), in CSS px, as a canvas measures them; kept, as the same
// labels come back at each paint.
function widthIn(font) {
  return (words) => {
    const key = font + '\n' + words;
    let width = measured.get(key);
    if (width === undefined) {
      measuring ??= document.createElement('canvas').getContext('2d');
      measuring.font = font;
      width = measuring.measureText(words).width;
      if (measured.size >= 50000) measured.clear();
      measured.set(key, width);
    }
    return width;
  };
}

// How the labels of the axis and of the marks are measured, in `font` (fontAt's).
function measuresIn(font) {
  return { axis: widthIn(fontOf({ size: font.size }, font.family)), mark: widthIn(fontOf({ size: type.mark }, font.family)) };
}

// ---- the parts, on any surface (in its px: CSS px times surface.ratio) ----

// Channel `channel`'s band, the `index`th shown, in `box` ({ left, top, width, height }): its
// ground, then its traces from `data` (the view's envelope: { mins, maxs, columns, first,
// last, finished }), scaled to `range`.
function paintBand(surface, { data, channels, channel, index, range, box, colors }) {
  const { left, top, width, height } = box;
  surface.rect(left, top, width, height, index % 2 ? colors.stripe : colors.background);
  const y = valueY(range, top, height);
  const { mins, maxs, columns, first, last, finished } = data;
  if (columns === last - first && columns < width) {
    // One column a frame, each wider than a pixel: the samples joined by lines.
    const points = Array.from({ length: columns }, (_, frame) => [left + frameMiddle(first + frame, data, width),
      y(mins[frame * channels + channel])]);
    surface.line(points, colors.trace);
    if (width / columns >= 6) for (const [x, at] of points) surface.rect(Math.round(x) - 2, at - 2, 5, 5, colors.trace);
    return;
  }
  const step = width / columns;
  for (let column = 0; column < columns; column++) {
    const lowest = mins[column * channels + channel];
    const highest = maxs[column * channels + channel];
    // A column of which nothing was read yet is left empty.
    if (lowest > highest) continue;
    // Columns that the pass has not reached yet show the sketch, paler.
    const upper = y(highest);
    surface.rect(left + Math.floor(column * step), upper, Math.max(1, Math.ceil(step)), y(lowest) - upper + 1,
      column < finished ? colors.trace : colors.sketch);
  }
}

// A band's scale from `left`: ticks in the channel's units (`scale`: { range, factor,
// label(scaled, decimals) }) along a band `height` px tall from `top`.
function paintScale(surface, { scale, top, height, left, colors }) {
  const { ratio } = surface;
  const y = valueY(scale.range, top, height);
  const tick = Math.round(5 * ratio);
  const lineHeight = Math.round(12 * ratio);
  const style = { color: colors.scale, size: Math.round(type.scale * ratio), baseline: 'middle' };
  for (const { value, scaled, decimals } of scaleTicks(scale.range.low, scale.range.high, height / ratio, scale.factor, 24)) {
    const at = y(value);
    surface.rect(left, at, tick, Math.max(1, Math.round(ratio)), colors.scale);
    surface.text(left + tick + Math.round(2 * ratio), Math.min(top + height - lineHeight / 2, Math.max(top + lineHeight / 2, at)),
      scale.label(scaled, decimals), style);
  }
}

// The selection (a translucent tint, its edges where they are in sight) and the marks over the
// traces in `box`, from `layout` (viewLayout's).
function paintMarks(surface, layout, box, colors) {
  const at = (x) => box.left + Math.round(x * surface.ratio);
  surface.group('picture-selection', () => {
    const span = layout.selection;
    if (!span) return;
    const [from, to] = [at(span.from), at(span.to)];
    const edge = Math.max(1, Math.round(surface.ratio));
    surface.rect(from, box.top, Math.max(1, to - from), box.height, colors.selected);
    if (span.startShown) surface.rect(from, box.top, edge, box.height, colors.selectedEdge);
    if (span.endShown) surface.rect(to - edge, box.top, edge, box.height, colors.selectedEdge);
  });
  // Every line first, so that no line crosses a label.
  surface.group('picture-marks', () => {
    for (const mark of layout.marks) surface.group('picture-mark picture-' + mark.kind, () => paintMarkLine(surface, mark, box, colors));
  });
  surface.group('picture-mark-labels', () => {
    for (const mark of layout.marks) if (mark.tag) paintMarkLabel(surface, mark, box, colors);
  });
}

// A mark's line across the traces in `box`.
function paintMarkLine(surface, mark, box, colors) {
  const { ratio } = surface;
  const style = markStyles[mark.kind] ?? markStyles.marker;
  const color = colors[style.color];
  const wide = Math.max(1, Math.round(style.width * ratio));
  const left = box.left + Math.round(mark.x * ratio - wide / 2);
  if (style.dash) {
    surface.line([[left + wide / 2, box.top], [left + wide / 2, box.top + box.height]], color,
      { width: wide, dash: style.dash.map((length) => length * ratio) });
  } else {
    surface.rect(left, box.top, wide, box.height, color);
  }
}

// A mark's label on its row, in a box of the mark's colour.
function paintMarkLabel(surface, mark, box, colors) {
  const { ratio } = surface;
  const color = colors[(markStyles[mark.kind] ?? markStyles.marker).color];
  const { text, from, width, row } = mark.tag;
  const x = box.left + Math.round(from * ratio);
  const y = box.top + Math.round((row * markRow + 1) * ratio);
  const [w, h] = [Math.round(width * ratio), Math.round((markRow - 2) * ratio)];
  surface.rect(x, y, w, h, colors.panel);
  surface.line([[x + 0.5, y + 0.5], [x + w - 0.5, y + 0.5], [x + w - 0.5, y + h - 0.5], [x + 0.5, y + h - 0.5], [x + 0.5, y + 0.5]], color);
  surface.text(x + Math.round(markLabel.pad * ratio), y + h / 2, text, { color: colors.ink, size: Math.round(type.mark * ratio), baseline: 'middle' });
}

// The axis's ticks (viewLayout's) from (`left`, `top`): each a mark with its label after it,
// or before it where it stands at the end.
function paintAxis(surface, ticks, { left, top, size }, colors) {
  const { ratio } = surface;
  const style = { color: colors.words, size: Math.round(size * ratio) };
  surface.group('picture-axis', () => {
    for (const tick of ticks) {
      const x = left + Math.round(tick.x * ratio);
      surface.rect(x, top, Math.max(1, Math.round(ratio)), Math.round(6 * ratio), colors.words);
      surface.text(x + (tick.end ? -3 : 3) * ratio, top + Math.round(16 * ratio), tick.label, { ...style, align: tick.end ? 'right' : 'left' });
    }
  });
}

// ---- a picture of the view ----

// The view as drawn (`drawing`: the preview's drawing()) laid out as a picture whose traces
// are `tracesWidth` CSS px wide (the screen's, unless said): { layout, width, height, title }.
function pictureOf(drawing, tracesWidth = drawing.data.width / drawing.ratio) {
  const band = Math.max(sizes.leastBand, Math.min(sizes.mostBand, drawing.bandHeight));
  const layout = viewLayout(drawing, { left: sizes.gutter, top: sizes.title, width: tracesWidth, band }, measuresIn(drawing.font));
  const { first, last } = drawing.data;
  const when = (frame) => (drawing.frequency > 0 ? clockOf(frame, drawing.frequency) : momentOf(frame, drawing.frequency));
  return {
    layout, width: sizes.gutter + tracesWidth + sizes.scale, height: sizes.title + band * drawing.shown.length + sizes.axis,
    title: drawing.name + ' · ' + when(first) + ' to ' + when(last),
  };
}

// The whole picture on `surface`: its title, every shown channel's band with its name and
// scale, the selection and marks over them, and the axis.
function paintPicture(surface, drawing, { layout, width, height, title }) {
  const { colors } = drawing;
  const px = (value) => Math.round(value * surface.ratio);
  surface.rect(0, 0, px(width), px(height), colors.background);
  surface.text(px(6), px(18), title, { color: colors.words, size: px(type.title), weight: 'bold' });
  const traces = { left: px(layout.traces.left), top: px(layout.traces.top), width: px(layout.traces.width), height: px(layout.traces.height) };
  surface.group('picture-bands', () => {
    for (const band of layout.bands) {
      const box = { ...traces, top: px(band.top), height: px(band.height) };
      paintBand(surface, { data: drawing.data, channels: drawing.channels, channel: band.channel, index: band.index,
        range: drawing.scales[band.channel].range, box, colors });
      surface.text(px(6), box.top + px(16), 'ch ' + count(band.channel + 1), { color: colors.words, size: px(type.channel) });
      if (band.height >= scaledBand) {
        paintScale(surface, { scale: drawing.scales[band.channel], top: box.top, height: box.height, left: traces.left + traces.width + px(2), colors });
      }
    }
  });
  paintMarks(surface, layout, traces, colors);
  paintAxis(surface, layout.ticks, { left: traces.left, top: traces.top + traces.height, size: drawing.font.size }, colors);
}

// The picture as SVG text, its traces `tracesWidth` CSS px wide (the screen's, unless said).
function svgOf(drawing, tracesWidth) {
  const picture = pictureOf(drawing, tracesWidth);
  const surface = svgSurface(drawing.ratio, drawing.font.family, (words, font) => widthIn(font)(words));
  paintPicture(surface, drawing, picture);
  return { picture, markup: surface.markup(picture) };
}

/**
 * The picture of the view as drawn (the preview's drawing()), as a PNG or an SVG Blob.
 * @param {import('./host.js').Drawing} drawing @param {string} kind 'png' or 'svg'
 * @returns {Promise<Blob>}
 */
export function pictureBlob(drawing, kind) {
  if (kind === 'svg') return Promise.resolve(new Blob([svgOf(drawing).markup], { type: 'image/svg+xml' }));
  const picture = pictureOf(drawing);
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(picture.width * drawing.ratio);
  canvas.height = Math.round(picture.height * drawing.ratio);
  paintPicture(canvasSurface(canvas.getContext('2d'), drawing.ratio, drawing.font.family), drawing, picture);
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the browser made no picture'))), 'image/png'));
}

// ---- the screen ----

/** @typedef {import('./host.js').Drawing} Drawing */
/** @typedef {import('./host.js').Mark} Mark */
/** @typedef {import('./host.js').MarkingTool} MarkingTool */
/** @typedef {import('./host.js').FrameRange} FrameRange */
/** @typedef {import('./band-layout.js').Layout} Layout */
/**
 * What the preview gives the painter to paint: the view as drawn (a Drawing less what is over
 * the traces and what the page's look says) and the bands on the screen (`screen`).
 * @typedef {Omit<Drawing, 'marks' | 'selection' | 'colors' | 'font' | 'data'> & { data: Drawing['data'] | null,
 *   screen: Layout }} PaintState
 */

export class Painter {
  /**
   * @param {ReturnType<typeof import('./elements.js').buildParts>} parts  the preview's elements: the painter
   *   paints its canvases (`canvas`, `scaleCanvas`), sizes `traces`, places `labels` and the `axis`'s
   *   ticks, and puts the printed picture after `scroll`
   * @param {{ state: () => PaintState, painted: (whole: boolean) => void }} preview  what to paint now;
   *   called after each paint, `whole` unless it painted the marks alone
   */
  constructor(parts, { state, painted }) {
    this.parts = parts;
    this.state = state;
    this.painted = painted;
    this.asked = false;
    this.whole = false;
    this.printing = false;
    /** @type {Map<MarkingTool, Mark[]>} what each tool marks over the traces */
    this.marks = new Map();
    /** @type {FrameRange | null} the stretch tinted over them */
    this.selection = null;
    /** @type {{ state: PaintState, colors: Record<string, string> } | null} what the last whole paint read of the page */
    this.last = null;
    this.font = { family: 'sans-serif', size: 12 };
    // The bands as last painted, under the marks.
    this.bands = document.createElement('canvas');
    this.printed = el('div', 'printed-view');
    this.printed.setAttribute('role', 'img');
    parts.scroll.after(this.printed);
  }

  // Whether a paint is asked for and not made yet.
  pending() {
    return this.asked;
  }

  /** Tool `tool`'s marks, in place of those it showed before. @param {MarkingTool} tool @param {Mark[]} marks */
  showMarks(tool, marks) {
    this.marks.set(tool, marks);
    this.request(true);
  }

  /** Frames [range.first, range.last) tinted; null, none. @param {FrameRange | null} range */
  showSelection(range) {
    this.selection = range ? { first: range.first, last: range.last } : null;
    this.request(true);
  }

  // What the tools show over the traces: every tool's marks, and the selection.
  marked() {
    return { marks: [...this.marks.values()].flat(), selection: this.selection };
  }

  /**
   * The view as drawn, with what is over it, in the look's colours and the axis's font: what
   * a picture is painted from; null before the first picture.
   * @returns {Drawing | null}
   */
  drawing() {
    const { screen, data, ...state } = this.state();
    if (!data) return null;
    return { ...state, data, ...this.marked(), colors: colorsAt(this.parts.canvas), font: fontAt(this.parts.axis) };
  }

  /** Asks for a paint of everything, or (`marksOnly`) of the marks and the selection. */
  request(marksOnly = false) {
    if (!marksOnly) this.whole = true;
    if (this.asked) return;
    this.asked = true;
    requestAnimationFrame(() => {
      this.asked = false;
      const whole = this.whole || !this.last;
      this.whole = false;
      if (whole) this.paint();
      else this.paintMarks();
      this.painted(whole);
    });
  }

  paint() {
    const state = { ...this.state(), ...this.marked() };
    const { data, screen } = state;
    if (!data) return;
    this.font = fontAt(this.parts.axis);
    const colors = colorsAt(this.parts.canvas);
    this.last = { state, colors };
    const { parts } = this;
    parts.traces.style.height = Math.max(screen.total, 24) + 'px';
    this.placeLabels(screen);
    const layout = this.layoutOf(state);
    // The width the envelope was made for: a new width fetches a new one.
    const { width } = data;
    const height = Math.max(1, Math.round(Math.max(screen.viewport, 24) * screen.ratio));
    parts.canvas.width = width;
    parts.canvas.height = height;
    // The bands' own canvas kept from paint to paint (its size set anew only when it changes).
    if (this.bands.width !== width || this.bands.height !== height) [this.bands.width, this.bands.height] = [width, height];
    parts.canvas.style.height = height / screen.ratio + 'px';
    const surface = canvasSurface(this.bands.getContext('2d'), screen.ratio, this.font.family);
    surface.rect(0, 0, width, height, colors.background);
    const px = (/** @type {number} */ value) => Math.round(value * screen.ratio);
    for (const band of layout.bands) {
      paintBand(surface, { data, channels: state.channels, channel: band.channel, index: band.index, range: state.scales[band.channel].range,
        box: { left: 0, top: px(band.top), width, height: px(band.height) }, colors });
    }
    if (screen.shown.length === 0) surface.text(px(8), px(16), 'No channel is shown.', { color: colors.words, size: px(13) });
    this.compose(layout, colors, screen.ratio);
    this.paintScales(state, layout, height, colors);
    this.placeTicks(layout.ticks);
    if (this.printing) this.showPrinted();
  }

  // The marks and the selection painted again over the bands as they were, as often as a
  // cursor moves: from what the last paint read of the page, so that the page is not laid out
  // again for them.
  paintMarks() {
    if (!this.last) return;
    const state = { ...this.last.state, ...this.marked() };
    this.compose(this.layoutOf(state), this.last.colors, state.screen.ratio);
    if (this.printing) this.showPrinted();
  }

  /**
   * The screen's layout: the traces as wide as the envelope was made for, the bands in the
   * scroll box's sight, the axis's labels measured in the axis's own font.
   * @param {PaintState & { data: Drawing['data'], marks: Mark[], selection: FrameRange | null }} state
   */
  layoutOf(state) {
    const { screen } = state;
    return viewLayout(state, { width: state.data.width / screen.ratio, band: screen.height, scrolled: screen.scrolled, viewport: screen.viewport },
      measuresIn(this.font));
  }

  /**
   * The traces' canvas: the bands, and the selection and marks over them.
   * @param {ReturnType<typeof viewLayout>} layout @param {Record<string, string>} colors @param {number} ratio
   */
  compose(layout, colors, ratio) {
    const { canvas } = this.parts;
    const context = canvas.getContext('2d');
    context.drawImage(this.bands, 0, 0);
    paintMarks(canvasSurface(context, ratio, this.font.family), layout, { left: 0, top: 0, width: canvas.width, height: canvas.height }, colors);
  }

  /**
   * Each band's scale on the canvas beside the traces, where the band is tall enough for
   * their labels.
   * @param {PaintState} state @param {ReturnType<typeof viewLayout>} layout @param {number} height
   * @param {Record<string, string>} colors
   */
  paintScales({ scales, screen }, layout, height, colors) {
    const canvas = this.parts.scaleCanvas;
    const { ratio } = screen;
    const width = Math.max(1, Math.round(canvas.parentElement.clientWidth * ratio));
    canvas.width = width;
    canvas.height = height;
    canvas.style.height = height / ratio + 'px';
    const surface = canvasSurface(canvas.getContext('2d'), ratio, this.font.family);
    if (screen.height < scaledBand) return;
    for (const band of layout.bands) {
      paintScale(surface, { scale: scales[band.channel], top: Math.round(band.top * ratio), height: Math.round(band.height * ratio), left: 0, colors });
    }
  }

  /** @param {Layout} screen */
  placeLabels(screen) {
    this.parts.labels.forEach((label, channel) => {
      const index = screen.shown.indexOf(channel);
      label.hidden = index < 0;
      // Bands too low for a line of text name their channels in the table alone.
      label.classList.toggle('tiny', screen.height < 14);
      label.style.top = index * screen.height + 'px';
      label.style.height = screen.height + 'px';
    });
  }

  /** The axis's ticks as elements, where the layout puts them. @param {ReturnType<typeof viewLayout>['ticks']} ticks */
  placeTicks(ticks) {
    this.parts.axis.replaceChildren(...ticks.map((tick) => {
      const node = el('span', tick.end ? 'tick end' : 'tick', tick.label);
      node.style.left = tick.x + 'px';
      return node;
    }));
  }

  // ---- printed ----

  /**
   * While printing, the printed page shows a picture of the view drawn for its width in place
   * of the screen's layers (which a printout stretches apart from the elements over them).
   * @param {boolean} printing
   */
  setPrinting(printing) {
    this.printing = printing;
    if (printing) this.showPrinted();
    else this.printed.replaceChildren();
  }

  showPrinted() {
    const drawing = this.drawing();
    if (!drawing) return;
    // The page's width once laid out for print; until then, a page's, which the picture is
    // scaled to fit, every part with the others.
    const screenWidth = sizes.gutter + drawing.data.width / drawing.ratio + sizes.scale;
    const width = this.printed.clientWidth || Math.min(paperWidth, screenWidth);
    const { picture, markup } = svgOf(drawing, Math.max(1, width - sizes.gutter - sizes.scale));
    this.printed.innerHTML = markup;
    this.printed.setAttribute('aria-label', picture.title);
  }
}
