// The view of a recording: which frames the drawing shows, and the rules between frames, pixel
// columns and positions across the drawing. No page elements: the preview keeps one View and
// asks it; tests ask it alone. Total: a recording of no frames, a drawing of no width and
// positions that are not numbers all give answers at once.
//
// The view spans `span` frames from `start`, both fractional, so that zooming about a point
// keeps that point still. It draws the whole frames [first, last) around them in `columns`
// pixel columns: the frames of column c are [first + columnFirst(count, columns, c), first +
// columnFirst(count, columns, c + 1)), the library's rule (convert/envelope.h), as every
// envelope the worker makes shares them out.

// Zoomed in as far as it goes, a view spans this many frames.
const fewestFrames = 4;

// The first frame of column `column` (0 to `columns`) of a stretch of `count` frames, from the
// stretch's first: the least f with f x columns >= column x count. Exact for counts up to 2^53.
export function columnFirst(count, columns, column) {
  const width = BigInt(Math.max(1, Math.floor(columns)));
  const c = BigInt(Math.min(Math.max(0, Math.floor(column)), Number(width)));
  const product = c * BigInt(Math.max(0, Math.floor(count)));
  return Number((product + width - 1n) / width);
}

// The column of frame `offset` (from the stretch's first) of a stretch of `count` frames in
// `columns` columns: the c with columnFirst(c) <= offset < columnFirst(c + 1).
export function columnOf(count, columns, offset) {
  if (!(count > 0) || !(columns >= 1)) return 0;
  const f = BigInt(Math.min(Math.max(0, Math.floor(offset)), count - 1));
  return Number((f * BigInt(Math.floor(columns))) / BigInt(Math.floor(count)));
}

export class View {
  constructor(frames) {
    // A whole number of frames; none for a count that is not a number.
    this.frames = Math.max(0, Number.isFinite(frames) ? Math.floor(frames) : 0);
    this.start = 0;
    this.span = this.frames;
  }

  fewest() {
    return Math.min(this.frames, fewestFrames);
  }

  // Shows `span` frames from `start`, within the recording, at least fewest() of them.
  set(start, span) {
    const width = Math.min(this.frames, Math.max(this.fewest(), Number.isFinite(span) ? span : this.frames));
    const from = Number.isFinite(start) ? start : this.start;
    this.start = Math.min(this.frames - width, Math.max(0, from));
    this.span = width;
  }

  whole() {
    this.set(0, this.frames);
  }

  // Zooms by `factor` (below 1 zooms in) keeping frame position `anchor` where it is on
  // screen; about the middle without one.
  zoom(factor, anchor) {
    const { start, span } = this;
    const at = Number.isFinite(anchor) ? anchor : start + span / 2;
    const width = Math.min(this.frames, Math.max(this.fewest(), span * factor));
    this.set(span > 0 ? at - ((at - start) / span) * width : 0, width);
  }

  // Moves by `frames`, a whole frame at least.
  pan(frames) {
    if (!Number.isFinite(frames) || frames === 0) return;
    this.set(this.start + Math.sign(frames) * Math.max(1, Math.round(Math.abs(frames))), this.span);
  }

  // Moves the view the least that brings frame `frame` into it.
  reveal(frame) {
    if (frame < this.start) this.set(frame, this.span);
    else if (frame + 1 > this.start + this.span) this.set(frame + 1 - this.span, this.span);
  }

  // The whole frames [first, last) the view draws: as many as its span rounds to, wherever it
  // starts, so that moving a view never changes its width.
  bounds() {
    const count = Math.max(1, Math.round(this.span));
    const first = Math.max(0, Math.min(this.frames - count, Math.round(this.start)));
    return { first, last: Math.min(this.frames, first + count) };
  }

  // The view's frames and its columns across `deviceWidth` device pixels: one a frame where
  // frames are fewer than pixels. No columns without a width.
  geometry(deviceWidth) {
    const { first, last } = this.bounds();
    const width = Number.isFinite(deviceWidth) ? Math.max(0, Math.floor(deviceWidth)) : 0;
    return { first, last, columns: Math.min(width, Math.max(0, last - first)) };
  }

  // The frame position (fractional) at `share` (0 to 1) of the drawing's width.
  frameAt(share) {
    const { first, last } = this.bounds();
    const within = Number.isFinite(share) ? Math.min(0.999999, Math.max(0, share)) : 0;
    return first + within * (last - first);
  }

  // The frames under frame position `frame` in the view drawn in `columns` columns: [from,
  // to) and their column.
  columnUnder(frame, columns) {
    const { first, last } = this.bounds();
    const count = last - first;
    if (!(count > 0) || !(columns >= 1)) return { from: first, to: first, column: 0 };
    const column = columnOf(count, columns, (Number.isFinite(frame) ? Math.floor(frame) : first) - first);
    return { from: first + columnFirst(count, columns, column), to: first + columnFirst(count, columns, column + 1), column };
  }
}
