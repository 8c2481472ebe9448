// Painting a preview: each shown channel's band on the canvas, from the envelope of the view
// (its columns' lowest and highest samples), the channels' labels beside the bands and the
// ticks of the time axis below. Changes ask for a paint (request()); one paint follows, on the
// next animation frame, however many were asked for.
import { el } from '../dom.js';
import { ticks } from '../axis.js';

const colors = { trace: '#1d4ed8', sketch: '#93a5d8', stripe: '#f3f4f6', background: '#ffffff', words: '#374151' };

export class Painter {
  // `parts`: { canvas, traces, scroll, axis, labels }; `state()`: what to paint now: { data,
  // layout, ranges, frequency, channels } (data: the view's envelope as fetched, { first,
  // last, columns, width, mins, maxs, finished }, or null before the first); `painted()`:
  // called after each paint.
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
    this.paintAxis(state);
  }

  paintBand(context, { data, ranges, channels }, channel, index, top, height) {
    const { mins, maxs, columns, first, last, finished, width } = data;
    const { low, high } = ranges?.[channel] ?? { low: 0, high: 0 };
    context.fillStyle = index % 2 ? colors.stripe : colors.background;
    context.fillRect(0, top, width, height);
    const pad = Math.max(2, Math.round(height * 0.08));
    const span = height - 2 * pad - 1;
    const y = (value) => (high <= low ? top + Math.floor(height / 2)
      : top + pad + Math.round(((high - Math.min(high, Math.max(low, value))) / (high - low)) * span));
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

  placeLabels(layout) {
    this.parts.labels.forEach((label, channel) => {
      const index = layout.shown.indexOf(channel);
      label.hidden = index < 0;
      label.style.top = index * layout.height + 'px';
      label.style.height = layout.height + 'px';
    });
  }

  paintAxis({ data, frequency }) {
    const width = this.parts.traces.clientWidth;
    const { first, last } = data;
    const found = ticks(first, last, width, frequency, (label) => label.length * 7.5 + 24);
    this.parts.axis.replaceChildren(...found.map((tick) => {
      const node = el('span', 'tick', tick.label);
      // A frame's own share of the width begins at its number: a tick at its middle.
      node.style.left = ((tick.frame + 0.5 - first) / (last - first)) * width + 'px';
      return node;
    }));
  }
}
