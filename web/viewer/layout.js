// Where a picture of the view puts each of its parts: the bands, the axis's ticks and labels,
// the marks (markers, cursors A and B) and the selection. The screen's layers, a PNG, an SVG
// and the printed page all take their places from viewLayout(), in CSS px, so that each shows
// everything at the same times. No elements: labels are measured by the `measure` given.
import { ticks } from './axis.js';

// Where frame position `frame` lies across traces `width` wide that show the frames [first,
// last): a frame's share of the width begins at its number.
export function frameEdge(frame, { first, last }, width) {
  return last > first ? ((frame - first) / (last - first)) * width : 0;
}

// Where frame `frame` is drawn: the middle of its share (a fractional frame as far into it).
export function frameMiddle(frame, view, width) {
  return frameEdge(frame + 0.5, view, width);
}

// Room, in CSS px: between a tick and its label, and at least between two labels (a label's
// step leaves `labelGap` more).
const labelPad = 4;
const leastGap = 4;
const labelGap = 12;

// The labelled ticks of the axis of the view across `width`: each { frame, label, x, end,
// width } with its label after its tick, or before it (`end`) where it would run past the
// axis's end. A label that would overlap the one before it, or not fit within the axis, is
// dropped with its tick.
export function axisLabels(view, width, frequency, measure) {
  const room = (label) => measure(label) + labelPad;
  const placed = [];
  let right = -Infinity;
  for (const tick of ticks(view.first, view.last, width, frequency, (label) => room(label) + labelGap)) {
    const x = frameMiddle(tick.frame, view, width);
    const wide = room(tick.label);
    const end = x + wide > width;
    const [from, to] = end ? [x - wide, x] : [x, x + wide];
    if (from < 0 || to > width || from < right + leastGap) continue;
    placed.push({ ...tick, x, end, width: wide });
    right = to;
  }
  return placed;
}

// Marks' labels: at most this wide (CSS px), cut with an ellipsis, on this many rows.
export const markLabel = { most: 140, rows: 3, pad: 3, gap: 2 };

// The marks ({ frame, label?, kind }) in the view, each with its x and its label's place: {
// text, from, width, row } where it fits (after the line, or before it at the traces' end) on
// a row where it overlaps no other, or null where every row is taken there.
export function placeMarks(marks, view, width, measure) {
  const rows = new Array(markLabel.rows).fill(-Infinity);
  return marks.filter(({ frame }) => frame >= view.first && frame < view.last)
    .map((mark) => ({ ...mark, x: frameMiddle(mark.frame, view, width) }))
    .sort((a, b) => a.x - b.x)
    .map((mark) => {
      if (!mark.label) return { ...mark, tag: null };
      const text = fitted(mark.label, markLabel.most - 2 * markLabel.pad, measure);
      const wide = measure(text) + 2 * markLabel.pad;
      const from = mark.x + markLabel.gap + wide <= width ? mark.x + markLabel.gap : mark.x - markLabel.gap - wide;
      const row = rows.findIndex((right) => from >= right + leastGap);
      if (row < 0 || from < 0) return { ...mark, tag: null };
      rows[row] = from + wide;
      return { ...mark, tag: { text, from, width: wide, row } };
    });
}

// `text` cut to `most` px wide, with an ellipsis where it is cut.
function fitted(text, most, measure) {
  const line = text.replace(/\s+/g, ' ');
  if (measure(line) <= most) return line;
  // Cut between characters, never within one: the most that fit with the ellipsis are at
  // least `low` and fewer than `high`.
  const characters = Array.from(line);
  const cut = (kept) => characters.slice(0, kept).join('') + '…';
  let [low, high] = [0, characters.length];
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (measure(cut(middle)) <= most) low = middle;
    else high = middle;
  }
  return cut(low);
}

// The selection, frames [first, last), across the traces: { from, to } within them, and
// whether each edge is in sight; null where none of it is.
export function selectionSpan(selection, view, width) {
  if (!selection) return null;
  const start = frameEdge(selection.first, view, width);
  const end = frameEdge(selection.last, view, width);
  const from = Math.max(0, start);
  const to = Math.min(width, end);
  if (!(to > from)) return null;
  return { from, to, startShown: start >= 0, endShown: end <= width };
}

// Where a value lies in a band `height` px tall from `top`, drawn to `range` (in whole px,
// those of the surface drawn on): values beyond the range at its edge, every value in the
// middle of a band of no range.
export function valueY({ low, high }, top, height) {
  const pad = Math.max(height >= 12 ? 2 : 0, Math.round(height * 0.08));
  const span = Math.max(0, height - 2 * pad - 1);
  return (value) => (high <= low ? top + Math.floor(height / 2)
    : top + pad + Math.round(((high - Math.min(high, Math.max(low, value))) / (high - low)) * span));
}

// Everything's place in a picture of `drawing` (the view as drawn: { data: { first, last },
// shown, frequency, marks, selection }) whose traces are `box.width` wide from `box.left`,
// its bands `box.band` tall from `box.top`, less `box.scrolled` (those within `box.viewport`
// of it in sight). `measure`: { axis(label), mark(label) }, widths in CSS px.
export function viewLayout(drawing, box, measure) {
  const view = { first: drawing.data.first, last: drawing.data.last };
  const { left = 0, top = 0, width, band, scrolled = 0, viewport = Infinity } = box;
  const bands = drawing.shown.map((channel, index) => ({ channel, index, top: top + index * band - scrolled, height: band }))
    .filter((placed) => placed.top + placed.height > top && placed.top < top + viewport);
  const height = Math.min(viewport, band * drawing.shown.length);
  return {
    view, bands,
    traces: { left, top, width, height },
    ticks: axisLabels(view, width, drawing.frequency, measure.axis),
    marks: placeMarks(drawing.marks ?? [], view, width, measure.mark),
    selection: selectionSpan(drawing.selection, view, width),
  };
}
