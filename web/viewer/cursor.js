// A preview's cursor: the frame it is on, its line over the traces, and what it reads there,
// each channel's lowest and highest sample over the frames under it (readout.js says them);
// moved by the pointer, by the arrow keys a column at a time (the view following), and to a
// frame.
import { announce } from '../dom.js';
import { valuesInWords } from './scale-words.js';

/** @typedef {import('./preview.js').Preview} Preview */
/** @typedef {{ low: number, high: number }} Extremes */

export class Cursor {
  /** @param {Preview} preview */
  constructor(preview) {
    this.preview = preview;
    /** @type {{ frame: number, centred: boolean } | null} */
    this.at = null;
    this.token = 0;
  }

  /** The frame the cursor is on, once there is a picture; else null. */
  frame() {
    const { recording } = this.preview;
    return this.at && this.preview.hasPicture() ? Math.min(recording.frames - 1, Math.max(0, Math.floor(this.at.frame))) : null;
  }

  /** The frames under the cursor, { from, to }, or null. */
  frames() {
    if (!this.at || !this.preview.hasPicture()) return null;
    const { from, to } = this.preview.view.columnUnder(this.at.frame, this.preview.fetcher.columns());
    return { from, to };
  }

  /** At frame position `frame`; `centred`: kept in the view's middle as it pans. @param {number} frame */
  set(frame, centred = false) {
    if (!Number.isFinite(frame)) return;
    this.at = { frame, centred };
    this.show();
    this.preview.emit('cursor');
  }

  // The drawing focused with no cursor yet: one in the middle of the view.
  appear() {
    const { view } = this.preview;
    if (!this.at && this.preview.hasPicture()) this.set(view.start + view.span / 2, true);
  }

  followPan() {
    const { view } = this.preview;
    if (this.at?.centred) this.at.frame = view.start + view.span / 2;
  }

  show() {
    const { parts, data, view } = this.preview;
    if (!this.at || !data) {
      parts.cursorLine.hidden = true;
      return;
    }
    const { first, last } = view.bounds();
    const columns = this.preview.fetcher.columns();
    // A drawing of no width has no column to put the line in; it waits for a width.
    if (!(columns >= 1)) {
      parts.cursorLine.hidden = true;
      return;
    }
    const { from, to, column } = view.columnUnder(this.at.frame, columns);
    const width = parts.traces.clientWidth;
    parts.cursorLine.hidden = first > this.at.frame || this.at.frame >= last;
    parts.cursorLine.style.left = ((column + 0.5) / columns) * width + 'px';
    const drawn = data.first === first && data.last === last && data.columns === columns;
    // A view being fetched shows its cursor once drawn (the paint shows it again).
    if (drawn) this.readValues(from, to, column);
  }

  /**
   * Each channel's lowest and highest sample over frames [from, to): from the view where it was
   * read exactly, otherwise from the levels and the range's edges, read from the file.
   * @param {number} from @param {number} to @param {number} column
   */
  async readValues(from, to, column) {
    const { data, recording, source, busy } = this.preview;
    if (!data) return;
    const token = ++this.token;
    /** @type {Extremes[] | null} */
    let values;
    if (data.exact) {
      const { channels } = recording;
      values = Array.from({ length: channels }, (_, channel) => ({
        low: data.mins[column * channels + channel], high: data.maxs[column * channels + channel],
      }));
    } else {
      values = await busy.while(() => source.exactRange(from, to)).catch(() => null);
    }
    if (token !== this.token || !values) return;
    this.showValues(from, to, values);
  }

  /** @param {number} from @param {number} to @param {Extremes[]} values */
  showValues(from, to, values) {
    const { preview } = this;
    preview.readout.show(from, to, valuesInWords(preview.units, values), preview.sayings.map((say) => say()),
      preview.bands.inSight(preview.shownChannels()));
  }

  // V: every shown channel's value at the cursor, said at once.
  sayEveryValue() {
    this.preview.readout.sayAll(this.preview.shownChannels());
  }

  /** The frame position under the pointer at `clientX`. @param {number} clientX */
  frameAt(clientX) {
    const box = this.preview.parts.traces.getBoundingClientRect();
    return this.preview.view.frameAt(box.width > 0 ? (clientX - box.left) / box.width : NaN);
  }

  /**
   * An arrow key: the cursor moves a column (a frame, zoomed to samples); past the view's edge
   * the view moves a tenth of itself after it; at the recording's edge the page says so.
   * @param {number} direction 1 or -1
   */
  step(direction) {
    const { preview } = this;
    const { view } = preview;
    if (!preview.hasPicture()) return;
    const { first, last } = view.bounds();
    const columns = Math.max(1, preview.fetcher.columns());
    const current = this.frame() ?? Math.floor(view.start + view.span / 2);
    const { from, to } = view.columnUnder(current, columns);
    const target = direction > 0 ? Math.max(to, current + 1) : Math.min(from - 1, current - 1);
    if (target < 0 || target >= preview.recording.frames) {
      announce('The cursor is at the ' + (target < 0 ? 'start' : 'end') + ' of the recording.');
      return;
    }
    if (target < first || target >= last) {
      view.pan((direction * view.span) / 10);
      view.reveal(target);
      preview.fetcher.fetch();
    }
    this.set(target + 0.5);
  }

  /** To frame `frame`, the view moved the least that shows it. @param {number} frame */
  moveTo(frame) {
    const { preview } = this;
    const { view } = preview;
    const target = Math.min(preview.recording.frames - 1, Math.max(0, frame));
    const { start, span } = view;
    view.reveal(target);
    if (view.start !== start || view.span !== span) preview.fetcher.fetch();
    this.set(target + 0.5);
  }
}
