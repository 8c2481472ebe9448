// Painting a preview: each shown channel's band on the canvas, from the envelope of the view
// (its columns' lowest and highest samples), the channels' labels beside the bands and the
// ticks of the time axis below. Changes ask for a paint (request()); one paint follows, on the
// next animation frame, however many were asked for.
import { el } from '../dom.js';
import { ticks } from '../axis.js';
import { scaleTicks } from './scale.js';

const colors = { trace: '#1d4ed8', sketch: '#93a5d8', stripe: '#f3f4f6', background: '#ffffff', words: '#374151', scale: '#374151' };
// Bands lower than this (CSS px) have no scale: its labels would not fit.
const scaledBand = 36;

export class Painter {
  // `parts`: { canvas, scaleCanvas, traces, scroll, axis, labels }; `state()`: what to paint now: { data,
  // layout, scales, frequency, channels } (data: the view's envelope as fetched, { first,
  // last, columns, width, mins, maxs, finished }, or null before the first; scales: each
  // channel's { range, factor, label(scaled, decimals) }); `painted()`: called after each
  // paint.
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
    const top = parts.scroll.scrollTop;
    layout.shown.forEach((channel, index) => {
      const bandTop = index * layout.height - top;
      if (bandTop + layout.height < 0 || bandTop > layout.viewport) return;
      this.paintBand(context, state, channel, index, Math.round(bandTop * layout.ratio), Math.round(layout.height * layout.ratio));
    });
    if (layout.shown.length === 0) {
      context.fillStyle = colors.words;
      context.font = Math.round(13 * layout.ratio) + 'px sans-serif';
      context.fillText('No channel is shown.', 8 * layout.ratio, 16 * layout.ratio);
    }
    this.paintScales(state, height);
    this.paintAxis(state);
  }

  paintBand(context, { data, scales, channels }, channel, index, top, height) {
    context.fillStyle = index % 2 ? colors.stripe : colors.background;
    context.fillRect(0, top, data.width, height);
    this.paintTraces(context, data, channels, channel, heightOf(scales[channel].range, top, height));
  }

  paintTraces(context, { mins, maxs, columns, first, last, finished, width }, channels, channel, y) {
    context.strokeStyle = colors.trace;
    const step = width / columns;
    if (columns === last - first && columns < width) {
      // One column a frame, each wider than a pixel: the samples joined by lines.
      context.fillStyle = colors.trace;
      context.beginPath();
      for (let frame = 0; frame < columns; frame++) {
        const x = (frame + 0.5) * step;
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
      context.fillRect(Math.floor(column * step), upper, Math.max(1, Math.ceil(step)), y(lowest) - upper + 1);
    }
  }

  // Each band's scale on the canvas beside the traces: ticks in the channel's units, where the
  // band is tall enough for their labels.
  paintScales({ layout, scales }, height) {
    const canvas = this.parts.scaleCanvas;
    const { ratio } = layout;
    const width = Math.max(1, Math.round(canvas.parentElement.clientWidth * ratio));
    canvas.width = width;
    canvas.height = height;
    canvas.style.height = height / ratio + 'px';
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, width, height);
    const scrolled = this.parts.scroll.scrollTop;
    layout.shown.forEach((channel, index) => {
      const bandTop = Math.round((index * layout.height - scrolled) * ratio);
      const bandHeight = Math.round(layout.height * ratio);
      if (bandTop + bandHeight < 0 || bandTop > height || layout.height < scaledBand) return;
      this.paintScale(context, scales[channel], bandTop, bandHeight, ratio);
    });
  }

  paintScale(context, scale, top, height, ratio) {
    const y = heightOf(scale.range, top, height);
    const tick = Math.round(5 * ratio);
    const lineHeight = Math.round(12 * ratio);
    context.fillStyle = colors.scale;
    context.font = Math.round(10 * ratio) + 'px sans-serif';
    context.textBaseline = 'middle';
    for (const { value, scaled, decimals } of scaleTicks(scale.range.low, scale.range.high, height / ratio, scale.factor, 24)) {
      const at = y(value);
      context.fillRect(0, at, tick, Math.max(1, Math.round(ratio)));
      context.fillText(scale.label(scaled, decimals), tick + Math.round(2 * ratio),
        Math.min(top + height - lineHeight / 2, Math.max(top + lineHeight / 2, at)));
    }
    context.textBaseline = 'alphabetic';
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
    const { first, last } = data;
    const found = ticks(first, last, width, frequency, (label) => labelWidth(label) + 12);
    this.parts.axis.replaceChildren(...found.map((tick) => {
      const node = el('span', 'tick', tick.label);
      // A frame's own share of the width begins at its number: a tick at its middle.
      const left = ((tick.frame + 0.5 - first) / (last - first)) * width;
      node.style.left = left + 'px';
      if (left + labelWidth(tick.label) > width) node.classList.add('end');
      return node;
    }));
  }
}

// Where a value lies in a band `height` device px tall from `top`, drawn to `range`: values
// beyond the range at its edge, every value in the middle of a band of no range.
function heightOf({ low, high }, top, height) {
  const pad = Math.max(height >= 12 ? 2 : 0, Math.round(height * 0.08));
  const span = Math.max(0, height - 2 * pad - 1);
  return (value) => (high <= low ? top + Math.floor(height / 2)
    : top + pad + Math.round(((high - Math.min(high, Math.max(low, value))) / (high - low)) * span));
}

// About how wide a label of the axis is, in CSS px, its digits being of one width.
function labelWidth(label) {
  return label.length * 7 + 6;
}
