// Painting a preview: each shown channel's band on the canvas, from the envelope of the view
// (its columns' lowest and highest samples), each band's scale on the canvas beside it, the
// channels' labels in the gutter and the ticks of the time axis below. Changes ask for a paint
// (request()); one paint follows, on the next animation frame, however many were asked for.
// The drawing of a band and of a scale are functions of their own, which a picture of the
// view (picture.js) draws with too.
import { el } from '../dom.js';
import { ticks } from './axis.js';
import { scaleTicks } from './scale.js';

// The canvases' colours, by the stylesheet's names for them (style.css: the light and dark looks).
const colorNames = {
  trace: '--trace', sketch: '--sketch', stripe: '--stripe', background: '--band', words: '--muted', scale: '--scale-ink',
  marker: '--marker', line: '--line',
};
// Bands lower than this (CSS px) have no scale: its labels would not fit.
export const scaledBand = 36;

// The colours of the look in force, read where `node` is.
export function colorsAt(node) {
  const style = getComputedStyle(node);
  return Object.fromEntries(Object.entries(colorNames).map(([name, property]) => [name, style.getPropertyValue(property).trim()]));
}

// Where a value lies in a band `height` device px tall from `top`, drawn to `range`: values
// beyond the range at its edge, every value in the middle of a band of no range.
function heightOf({ low, high }, top, height) {
  const pad = Math.max(height >= 12 ? 2 : 0, Math.round(height * 0.08));
  const span = Math.max(0, height - 2 * pad - 1);
  return (value) => (high <= low ? top + Math.floor(height / 2)
    : top + pad + Math.round(((high - Math.min(high, Math.max(low, value))) / (high - low)) * span));
}

// Channel `channel`'s band, the `index`th shown, `height` device px tall from `top`: its ground,
// then its traces from `data` (the view's envelope: { mins, maxs, columns, first, last,
// finished, width }, drawn `data.width` device px wide from `left`), scaled to `range`.
export function drawBand(context, { data, channels, channel, index, range, top, height, colors, left = 0 }) {
  context.fillStyle = index % 2 ? colors.stripe : colors.background;
  context.fillRect(left, top, data.width, height);
  const y = heightOf(range, top, height);
  const { mins, maxs, columns, first, last, finished, width } = data;
  const step = width / columns;
  context.strokeStyle = colors.trace;
  if (columns === last - first && columns < width) {
    // One column a frame, each wider than a pixel: the samples joined by lines.
    context.fillStyle = colors.trace;
    context.beginPath();
    for (let frame = 0; frame < columns; frame++) {
      const x = left + (frame + 0.5) * step;
      const value = mins[frame * channels + channel];
      if (frame === 0) context.moveTo(x, y(value));
      else context.lineTo(x, y(value));
      if (step >= 6) context.fillRect(Math.round(x) - 2, y(value) - 2, 5, 5);
    }
    context.stroke();
    return;
  }
  for (let column = 0; column < columns; column++) {
    const lowest = mins[column * channels + channel];
    const highest = maxs[column * channels + channel];
    // A column of which nothing was read yet is left empty.
    if (lowest > highest) continue;
    // Columns that the pass has not reached yet show the sketch, paler.
    context.fillStyle = column < finished ? colors.trace : colors.sketch;
    const upper = y(highest);
    context.fillRect(left + Math.floor(column * step), upper, Math.max(1, Math.ceil(step)), y(lowest) - upper + 1);
  }
}

// A band's scale from `left`: ticks in the channel's units (`scale`: { range, factor,
// label(scaled, decimals) }) along a band `height` device px tall from `top`.
export function drawScale(context, { scale, top, height, ratio, colors, left = 0 }) {
  const y = heightOf(scale.range, top, height);
  const tick = Math.round(5 * ratio);
  const lineHeight = Math.round(12 * ratio);
  context.fillStyle = colors.scale;
  context.font = Math.round(10 * ratio) + 'px sans-serif';
  context.textBaseline = 'middle';
  for (const { value, scaled, decimals } of scaleTicks(scale.range.low, scale.range.high, height / ratio, scale.factor, 24)) {
    const at = y(value);
    context.fillRect(left, at, tick, Math.max(1, Math.round(ratio)));
    context.fillText(scale.label(scaled, decimals), left + tick + Math.round(2 * ratio),
      Math.min(top + height - lineHeight / 2, Math.max(top + lineHeight / 2, at)));
  }
  context.textBaseline = 'alphabetic';
}

// The ticks of the axis of frames [first, last) drawn `width` CSS px wide, each with where it
// lies (`x`) and whether its label stands before it (`end`: it would run past the axis).
export function axisTicks(first, last, width, frequency) {
  return ticks(first, last, width, frequency, (label) => labelWidth(label) + 12).map((tick) => {
    // A frame's own share of the width begins at its number: a tick at its middle.
    const x = ((tick.frame + 0.5 - first) / (last - first)) * width;
    return { ...tick, x, end: x + labelWidth(tick.label) > width };
  });
}

// About how wide a label of the axis is, in CSS px, its digits being of one width.
function labelWidth(label) {
  return label.length * 7 + 6;
}

export class Painter {
  // `parts`: { canvas, scaleCanvas, traces, scroll, axis, labels }; `state()`: what to paint
  // now: { data, layout, scales, frequency, channels } (data: the view's envelope as fetched,
  // or null before the first; scales: each channel's { range, factor, label(scaled,
  // decimals) }); `painted()`: called after each paint.
  constructor(parts, state, painted) {
    this.parts = parts;
    this.state = state;
    this.painted = painted;
    this.asked = false;
  }

  // Whether a paint is asked for and not made yet.
  pending() {
    return this.asked;
  }

  request() {
    if (this.asked) return;
    this.asked = true;
    requestAnimationFrame(() => {
      this.asked = false;
      this.paint();
      this.painted();
    });
  }

  paint() {
    const state = this.state();
    const { data, layout } = state;
    if (!data) return;
    const colors = colorsAt(this.parts.canvas);
    const { parts } = this;
    parts.traces.style.height = Math.max(layout.total, 24) + 'px';
    this.placeLabels(layout);
    const { canvas } = parts;
    // The width the envelope was made for: a new width fetches a new one.
    const { width } = data;
    const height = Math.max(1, Math.round(Math.max(layout.viewport, 24) * layout.ratio));
    canvas.width = width;
    canvas.height = height;
    canvas.style.height = height / layout.ratio + 'px';
    const context = canvas.getContext('2d');
    context.fillStyle = colors.background;
    context.fillRect(0, 0, width, height);
    layout.shown.forEach((channel, index) => {
      const bandTop = index * layout.height - layout.scrolled;
      if (bandTop + layout.height < 0 || bandTop > layout.viewport) return;
      drawBand(context, { data, channels: state.channels, channel, index, range: state.scales[channel].range,
        top: Math.round(bandTop * layout.ratio), height: Math.round(layout.height * layout.ratio), colors });
    });
    if (layout.shown.length === 0) {
      context.fillStyle = colors.words;
      context.font = Math.round(13 * layout.ratio) + 'px sans-serif';
      context.fillText('No channel is shown.', 8 * layout.ratio, 16 * layout.ratio);
    }
    this.paintScales(state, height, colors);
    this.paintAxis(state);
  }

  // Each band's scale on the canvas beside the traces, where the band is tall enough for
  // their labels.
  paintScales({ layout, scales }, height, colors) {
    const canvas = this.parts.scaleCanvas;
    const { ratio } = layout;
    const width = Math.max(1, Math.round(canvas.parentElement.clientWidth * ratio));
    canvas.width = width;
    canvas.height = height;
    canvas.style.height = height / ratio + 'px';
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, width, height);
    layout.shown.forEach((channel, index) => {
      const bandTop = Math.round((index * layout.height - layout.scrolled) * ratio);
      const bandHeight = Math.round(layout.height * ratio);
      if (bandTop + bandHeight < 0 || bandTop > height || layout.height < scaledBand) return;
      drawScale(context, { scale: scales[channel], top: bandTop, height: bandHeight, ratio, colors });
    });
  }

  placeLabels(layout) {
    this.parts.labels.forEach((label, channel) => {
      const index = layout.shown.indexOf(channel);
      label.hidden = index < 0;
      // Bands too low for a line of text name their channels in the table alone.
      label.classList.toggle('tiny', layout.height < 14);
      label.style.top = index * layout.height + 'px';
      label.style.height = layout.height + 'px';
    });
  }

  paintAxis({ data, frequency }) {
    const width = this.parts.traces.clientWidth;
    this.parts.axis.replaceChildren(...axisTicks(data.first, data.last, width, frequency).map((tick) => {
      const node = el('span', tick.end ? 'tick end' : 'tick', tick.label);
      node.style.left = tick.x + 'px';
      return node;
    }));
  }
}
