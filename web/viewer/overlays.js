// What tools draw over the traces, laid over them as elements: the marks of each tool (the
// markers' labelled lines, cursor A's line) and the stretch's tint, placed where the drawing
// shows their frames and placed again after each paint. The host's showMarks and
// showSelection end here.

import { el } from '../dom.js';

/** @typedef {import('./host.js').Mark} Mark */
/** @typedef {import('./host.js').MarkingTool} MarkingTool */
/** @typedef {import('./host.js').FrameRange} FrameRange */

export class Overlays {
  /**
   * @param {HTMLElement} traces the traces' element, which the overlays lie in
   * @param {(frame: number) => number | null} xOf where a frame position lies, CSS px; null before a picture
   */
  constructor(traces, xOf) {
    this.traces = traces;
    this.xOf = xOf;
    /** @type {Record<MarkingTool, Mark[]>} */
    this.marks = { measure: [], markers: [] };
    /** @type {FrameRange | null} */
    this.selection = null;
    // In the order they are stacked, the markers' labels uppermost.
    this.cursorA = el('div', 'cursor-a');
    this.cursorA.hidden = true;
    this.tint = el('div', 'selected');
    this.tint.hidden = true;
    this.markers = el('div');
    traces.append(this.cursorA, this.tint, this.markers);
  }

  /** @param {MarkingTool} tool @param {Mark[]} marks */
  showMarks(tool, marks) {
    this.marks[tool] = marks;
    if (tool === 'measure') this.placeCursorA();
    else this.placeMarkers();
  }

  /** @param {FrameRange | null} range */
  showSelection(range) {
    this.selection = range;
    this.placeTint();
  }

  // After a paint: every overlay where the new picture shows its frames.
  place() {
    this.placeCursorA();
    this.placeTint();
    this.placeMarkers();
  }

  width() {
    return this.traces.clientWidth;
  }

  placeCursorA() {
    const [a] = this.marks.measure;
    const x = a ? this.xOf(a.frame + 0.5) : null;
    this.cursorA.hidden = x === null || x < 0 || x > this.width();
    if (x !== null) this.cursorA.style.left = x + 'px';
  }

  placeTint() {
    const left = this.selection && this.xOf(this.selection.first);
    if (left === null || !this.selection) {
      this.tint.hidden = true;
      return;
    }
    const width = this.width();
    const from = Math.max(0, left);
    const to = Math.min(width, this.xOf(this.selection.last) ?? width);
    this.tint.hidden = to <= 0 || from >= width;
    this.tint.style.left = from + 'px';
    this.tint.style.width = Math.max(1, to - from) + 'px';
  }

  placeMarkers() {
    const width = this.width();
    let row = 0;
    this.markers.replaceChildren(...this.marks.markers.map((mark) => {
      const x = this.xOf(mark.frame + 0.5);
      if (x === null || x < 0 || x > width) return null;
      const line = el('div', 'marker');
      line.style.left = x + 'px';
      // Labels of marks close together on three rows, so that each can be read.
      line.style.setProperty('--row', String(row++ % 3));
      line.setAttribute('aria-hidden', 'true');
      line.append(el('span', '', mark.label ?? ''));
      return line;
    }).filter((line) => line !== null));
  }
}
