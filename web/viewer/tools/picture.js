// A picture of the view, as PNG or SVG: every shown channel's band as drawn, each labelled,
// with its scale, the time axis below, the markers, and a title line naming the recording and
// the stretch of time it shows. Saved as the page saves an output (`save(blob, extension)`).
// A tool over its host (host.js), drawing with the painter's own functions.
import { button, el } from '../../dom.js';
import { clockOf } from '../../time.js';
import { axisTicks, drawBand, drawScale, scaledBand } from '../painter.js';
import { scaleTicks } from '../scale.js';

// The picture's parts, in CSS px: the gutter of labels, the scale column, the title and the
// axis, and the bands' height (the preview's, within these bounds).
const sizes = { gutter: 96, scale: 60, title: 26, axis: 24, leastBand: 28, mostBand: 160, font: 12 };

/** @typedef {import('../host.js').Host} Host */

export class PictureTool {
  /**
   * @param {Host} host
   * @param {() => { frame: number, label: string }[]} markers  the markers to show
   * @param {(blob: Blob, extension: string, view: { first: number, last: number }) => Promise<void>} save
   */
  constructor(host, markers, save) {
    this.host = host;
    this.markers = markers;
    this.save = save;
    const { name } = host.recording;
    const group = el('div', 'tool-group picture');
    for (const [label, kind] of [['Save a picture (PNG)', 'png'], ['Save a picture (SVG)', 'svg']]) {
      const control = button(label, { hidden: ' of the view of ' + name });
      control.addEventListener('click', () => this.saveAs(kind));
      group.append(control);
    }
    host.addTools(group);
  }

  // Nothing of it runs on: its elements go with its host.
  destroy() {}

  async saveAs(kind) {
    const drawing = this.host.drawing();
    if (!drawing) return;
    const picture = this.layout(drawing);
    const blob = kind === 'png' ? await this.png(drawing, picture) : this.svg(drawing, picture);
    await this.save(blob, '.' + kind, drawing.data);
  }

  // Where everything goes, in CSS px, and the device px of the traces (`ratio`).
  layout(drawing) {
    const ratio = window.devicePixelRatio || 1;
    const traces = drawing.data.width / ratio;
    const band = Math.max(sizes.leastBand, Math.min(sizes.mostBand, drawing.bandHeight));
    const height = sizes.title + band * drawing.shown.length + sizes.axis;
    const { colors } = drawing;
    const { first, last } = drawing.data;
    const { frequency } = drawing;
    const when = (frame) => (frequency > 0 ? clockOf(frame, frequency) : 'frame ' + frame);
    return {
      ratio, traces, band, height, width: sizes.gutter + traces + sizes.scale, colors,
      title: drawing.name + ' · ' + when(first) + ' to ' + when(last),
      ticks: axisTicks(first, last, traces, frequency),
      markers: this.markers().filter(({ frame }) => frame >= first && frame < last)
        .map((marker) => ({ ...marker, x: ((marker.frame + 0.5 - first) / (last - first)) * traces })),
    };
  }

  png(drawing, picture) {
    const { ratio, colors } = picture;
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(picture.width * ratio);
    canvas.height = Math.round(picture.height * ratio);
    const context = canvas.getContext('2d');
    context.fillStyle = colors.background;
    context.fillRect(0, 0, canvas.width, canvas.height);
    const font = (size, weight = '') => weight + ' ' + Math.round(size * ratio) + 'px sans-serif';
    context.fillStyle = colors.words;
    context.font = font(sizes.font + 2, 'bold');
    context.fillText(picture.title, 6 * ratio, 18 * ratio);
    drawing.shown.forEach((channel, index) => {
      const top = Math.round((sizes.title + index * picture.band) * ratio);
      const height = Math.round(picture.band * ratio);
      drawBand(context, { data: drawing.data, channels: drawing.channels, channel, index, range: drawing.scales[channel].range,
        top, height, colors, left: Math.round(sizes.gutter * ratio) });
      if (picture.band >= scaledBand) {
        drawScale(context, { scale: drawing.scales[channel], top, height, ratio, colors, left: Math.round((sizes.gutter + picture.traces + 2) * ratio) });
      }
      context.fillStyle = colors.words;
      context.font = font(sizes.font);
      context.fillText('ch ' + (channel + 1), 6 * ratio, top + 16 * ratio);
    });
    const bottom = sizes.title + picture.band * drawing.shown.length;
    context.fillStyle = colors.words;
    context.font = font(sizes.font - 1);
    for (const tick of picture.ticks) {
      const x = (sizes.gutter + tick.x) * ratio;
      context.fillRect(Math.round(x), bottom * ratio, Math.max(1, Math.round(ratio)), 6 * ratio);
      context.textAlign = tick.end ? 'right' : 'left';
      context.fillText(tick.label, x + (tick.end ? -3 : 3) * ratio, (bottom + 16) * ratio);
    }
    context.textAlign = 'left';
    for (const marker of picture.markers) {
      const x = Math.round((sizes.gutter + marker.x) * ratio);
      context.fillStyle = colors.marker;
      context.fillRect(x, sizes.title * ratio, Math.max(2, Math.round(2 * ratio)), (bottom - sizes.title) * ratio);
      context.font = font(sizes.font - 1);
      context.fillText(marker.label, x + 4 * ratio, (sizes.title + 12) * ratio);
    }
    return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the browser made no picture'))), 'image/png'));
  }

  svg(drawing, picture) {
    const { colors, traces } = picture;
    const parts = [];
    const text = (x, y, words, attributes = '') => `<text x="${x}" y="${y}"${attributes}>${escaped(words)}</text>`;
    parts.push(`<rect width="${picture.width}" height="${picture.height}" fill="${colors.background}"/>`);
    parts.push(text(6, 18, picture.title, ' font-weight="bold" font-size="14"'));
    const { data } = drawing;
    drawing.shown.forEach((channel, index) => {
      const top = sizes.title + index * picture.band;
      parts.push(`<rect x="${sizes.gutter}" y="${top}" width="${traces}" height="${picture.band}" fill="${index % 2 ? colors.stripe : colors.background}"/>`);
      const path = bandPath(data, drawing.channels, channel, drawing.scales[channel].range, top, picture.band, sizes.gutter, traces);
      parts.push(path.line ? `<path fill="none" stroke="${colors.trace}" stroke-width="1" d="${path.d}"/>`
        : `<path fill="${colors.trace}" d="${path.d}"/>`);
      parts.push(text(6, top + 16, 'ch ' + (channel + 1)));
      if (picture.band >= scaledBand) parts.push(...scaleMarks(drawing.scales[channel], top, picture.band, sizes.gutter + traces + 2, text));
    });
    const bottom = sizes.title + picture.band * drawing.shown.length;
    for (const tick of picture.ticks) {
      const x = sizes.gutter + tick.x;
      parts.push(`<rect x="${x}" y="${bottom}" width="1" height="6" fill="${colors.words}"/>`);
      parts.push(text(tick.end ? x - 3 : x + 3, bottom + 16, tick.label, tick.end ? ' text-anchor="end" font-size="11"' : ' font-size="11"'));
    }
    for (const marker of picture.markers) {
      const x = sizes.gutter + marker.x;
      parts.push(`<rect x="${x}" y="${sizes.title}" width="2" height="${bottom - sizes.title}" fill="${colors.marker}"/>`);
      parts.push(text(x + 4, sizes.title + 12, marker.label, ` font-size="11" fill="${colors.marker}"`));
    }
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${picture.width}" height="${picture.height}" ` +
      `viewBox="0 0 ${picture.width} ${picture.height}" font-family="sans-serif" font-size="12" fill="${colors.words}">\n` +
      `<title>${escaped(picture.title)}</title>\n${parts.join('\n')}\n</svg>\n`;
    return new Blob([svg], { type: 'image/svg+xml' });
  }
}

function escaped(words) {
  return words.replace(/[&<>"]/g, (char) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[char]);
}

// A band's traces as one SVG path, { d, line }: each column's stretch from its lowest to its
// highest sample as a rectangle, or (`line`) the samples joined by a line where each frame has
// a column of its own.
function bandPath({ mins, maxs, columns, first, last }, channels, channel, { low, high }, top, height, left, width) {
  const pad = Math.max(2, Math.round(height * 0.08));
  const span = height - 2 * pad - 1;
  const y = (value) => (high <= low ? top + height / 2 : top + pad + ((high - Math.min(high, Math.max(low, value))) / (high - low)) * span);
  const step = width / columns;
  const round = (value) => Math.round(value * 100) / 100;
  if (columns === last - first && step > 1) {
    return { line: true, d: Array.from({ length: columns }, (_, frame) => (frame ? 'L' : 'M') + round(left + (frame + 0.5) * step) + ' ' +
      round(y(mins[frame * channels + channel]))).join('') };
  }
  let path = '';
  for (let column = 0; column < columns; column++) {
    const lowest = mins[column * channels + channel];
    const highest = maxs[column * channels + channel];
    if (lowest > highest) continue;
    const top_ = y(highest);
    path += 'M' + round(left + column * step) + ' ' + round(top_) + 'h' + round(Math.max(step, 0.5)) + 'V' + round(y(lowest) + 0.5) +
      'h' + round(-Math.max(step, 0.5)) + 'Z';
  }
  return { line: false, d: path };
}

// A band's scale as SVG: its ticks and their labels.
function scaleMarks(scale, top, height, left, text) {
  const pad = Math.max(2, Math.round(height * 0.08));
  const span = height - 2 * pad - 1;
  const { low, high } = scale.range;
  const marks = [];
  for (const tick of scaleTicks(low, high, height, scale.factor, 24)) {
    const y = top + pad + ((high - tick.value) / (high - low)) * span;
    marks.push(`<rect x="${left}" y="${y}" width="5" height="1"/>`);
    marks.push(text(left + 7, Math.min(top + height - 4, Math.max(top + 10, y + 4)), scale.label(tick.scaled, tick.decimals), ' font-size="10"'));
  }
  return marks;
}
