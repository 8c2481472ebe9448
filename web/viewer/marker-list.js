// A recording's markers, by time: moments marked with a label, each frame and label at most
// once. The one place that says what a marker may be, and how many a recording has, for every
// way one comes: added at the cursor, renamed, read from CSV (markers-csv.js) or from the
// recording's stored record.
import { count } from '../words.js';

// The longest label kept, in characters (UTF-16 code units, as a text field counts them): a
// marker's words, not a document. A label typed or renamed longer is cut to it; one read
// longer is refused.
export const longestLabel = 200;
// The most markers a recording's list holds, however they came.
export const mostMarkers = 10000;

/** @typedef {{ frame: number, label: string }} Marker */

/** A marker as the list tells it from another: its frame and label. @param {Marker} marker */
function identity({ frame, label }) {
  return frame + '\n' + label;
}

/** @param {Marker} a @param {Marker} b */
function byTime(a, b) {
  return a.frame - b.frame || a.label.localeCompare(b.label);
}

/**
 * Why `marker` cannot be one of a recording of `frames` frames, or '': its frame must be a whole
 * number from 0 to the last frame, its label text of longestLabel characters at most.
 * @param {{ frame: unknown, label: unknown }} marker
 * @param {number} frames
 */
export function markerProblem({ frame, label }, frames) {
  if (typeof frame !== 'number' || !Number.isInteger(frame) || frame < 0) return 'the frame is not a whole number';
  if (!(frame < frames)) {
    return 'frame ' + count(frame) + ' is past the recording\'s end (its frames are 0 to ' + count(frames - 1) + ')';
  }
  if (typeof label !== 'string') return 'the label is not text';
  if (label.length > longestLabel) return 'a label longer than ' + longestLabel + ' characters';
  return '';
}

export class MarkerList {
  /** @param {number} frames the recording's */
  constructor(frames) {
    this.frames = frames;
    /** @type {Marker[]} */
    this.markers = [];
  }

  get length() {
    return this.markers.length;
  }

  full() {
    return this.markers.length >= mostMarkers;
  }

  /** The markers, by time, as copies. @returns {Marker[]} */
  list() {
    return this.markers.map(({ frame, label }) => ({ frame, label }));
  }

  /** The markers held, by time, for a list to show and act on. @returns {readonly Readonly<Marker>[]} */
  held() {
    return this.markers;
  }

  /** Those of `markers` not in the list yet, each once. @param {Marker[]} markers */
  fresh(markers) {
    const held = new Set(this.markers.map(identity));
    return markers.filter((marker) => !held.has(identity(marker)) && held.add(identity(marker)));
  }

  /**
   * Adds those of `markers` not in the list yet, all of them or, where the list would pass
   * mostMarkers, none: { added } (how many were new), or { wouldHave } (how many it would have).
   * Each must be a marker of the recording (markerProblem): a label is cut to longestLabel.
   * @param {Marker[]} markers
   * @returns {{ added: number, wouldHave?: number }}
   */
  add(markers) {
    const clipped = markers.map(({ frame, label }) => ({ frame, label: label.slice(0, longestLabel) }));
    if (clipped.some((marker) => markerProblem(marker, this.frames))) throw new RangeError('not a marker of this recording');
    const fresh = this.fresh(clipped);
    if (this.markers.length + fresh.length > mostMarkers) return { added: 0, wouldHave: this.markers.length + fresh.length };
    this.markers.push(...fresh);
    this.markers.sort(byTime);
    return { added: fresh.length };
  }

  /**
   * Labels `marker`, one held, `label`, cut to longestLabel.
   * @param {Readonly<Marker>} marker @param {string} label
   */
  rename(marker, label) {
    const held = this.markers.find((other) => other === marker);
    if (!held) return;
    held.label = label.slice(0, longestLabel);
    this.markers.sort(byTime);
  }

  /** Takes `marker`, one held, out. @param {Readonly<Marker>} marker */
  remove(marker) {
    this.markers = this.markers.filter((held) => held !== marker);
  }

  /** The marker after `marker` in time, or null. @param {Readonly<Marker>} marker */
  next(marker) {
    return this.markers.find((held) => held.frame > marker.frame) ?? null;
  }

  /** The list as the stored record keeps it: [frame, label] pairs. */
  saved() {
    return this.markers.map(({ frame, label }) => [frame, label]);
  }

  /**
   * Adds what a stored record kept, leaving out whatever is not a marker of the recording, and
   * what would pass mostMarkers.
   * @param {unknown} kept
   */
  restore(kept) {
    if (!Array.isArray(kept)) return;
    const markers = kept.filter((item) => Array.isArray(item) && !markerProblem({ frame: item[0], label: item[1] }, this.frames))
      .map(([frame, label]) => ({ frame, label }));
    this.add(this.fresh(markers).slice(0, mostMarkers - this.markers.length));
  }
}
