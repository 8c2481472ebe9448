// Moving a preview's view: to a stretch of frames, about a frame, zoomed, panned, dragged or
// pinched; each move fetches the new view's picture (fetching.js).

/** @typedef {import('./preview.js').Preview} Preview */

export class Navigation {
  /** @param {Preview} preview */
  constructor(preview) {
    this.preview = preview;
  }

  get view() {
    return this.preview.view;
  }

  /** Shows frames [first, last). @param {number} first @param {number} last */
  show(first, last) {
    this.view.set(first, last - first);
    this.preview.fetcher.fetch();
  }

  /** Frame `frame` in the middle of the view, the cursor on it. @param {number} frame */
  centre(frame) {
    const target = Math.min(this.preview.recording.frames - 1, Math.max(0, Math.floor(frame)));
    this.view.set(Math.round(target - this.view.span / 2), this.view.span);
    this.preview.fetcher.fetch();
    this.preview.cursor.set(target + 0.5);
  }

  whole() {
    this.view.whole();
    this.preview.fetcher.fetch();
  }

  /** By `factor` (below 1 zooms in) about frame position `anchor`. @param {number} factor @param {number} [anchor] */
  zoom(factor, anchor) {
    this.view.zoom(factor, anchor);
    this.preview.fetcher.fetch();
  }

  /** By `frames`, a centred cursor moving with the view. @param {number} frames */
  pan(frames) {
    this.view.pan(frames);
    this.preview.cursor.followPan();
    this.preview.fetcher.fetch();
  }

  /** The view's start at frame position `start`, its span kept. @param {number} start */
  moveTo(start) {
    this.view.set(start, this.view.span);
    this.preview.fetcher.fetch();
  }

  /**
   * A pinch: the view that was `span` frames from `start` when it began, zoomed by `factor`
   * about frame position `at`.
   * @param {number} start @param {number} span @param {number} factor @param {number} at
   */
  pinch(start, span, factor, at) {
    this.view.set(start, span);
    this.zoom(factor, at);
  }

  /** Where the view is: { start, span }, fractional frames. */
  place() {
    return { start: this.view.start, span: this.view.span };
  }
}
