// A recording as the page holds it: its file and the facts the library gave of it (worker's
// describe): its channels, frequency and whole frames, the bytes of a frame and where its
// samples start, and its fingerprint (convert/fingerprint.h), which knows it by its content.
// Where a frame lies in the file is worked out here alone.

/**
 * @typedef {object} Recording
 * @property {File} file
 * @property {string} name           as the page shows it: its path in the folder it came from
 * @property {number} size           the file's bytes
 * @property {string} fingerprint
 * @property {number} channels
 * @property {number} frequency
 * @property {number} frames         whole frames
 * @property {number} frameBytes
 * @property {number} headerLength
 * @property {(frame: number) => number} offsetOf   the byte in the file where frame `frame` starts
 * @property {(first: number, end: number) => Blob} framesOf   frames [first, end), as a slice to read
 * @property {(bytes: number) => number} framesIn   the frames in `bytes` bytes, one at least: a block's frames
 */

/**
 * @param {File} file
 * @param {string} name
 * @param {{ channels: number, frequency: number, frames: number, frameBytes: number, fingerprint: string }} facts
 * @param {number} headerLength
 * @returns {Recording}
 */
export function recordingOf(file, name, facts, headerLength) {
  const { channels, frequency, frames, frameBytes, fingerprint } = facts;
  const offsetOf = (/** @type {number} */ frame) => headerLength + frame * frameBytes;
  return {
    file, name, size: file.size, fingerprint, channels, frequency, frames, frameBytes, headerLength, offsetOf,
    framesOf: (first, end) => file.slice(offsetOf(first), offsetOf(end)),
    framesIn: (bytes) => Math.max(1, Math.floor(bytes / frameBytes)),
  };
}

/** Whether a file is named like a recording: "rec.sig", "REC.SIG". @param {string} name */
export function isRecordingName(name) {
  return /\.sig$/i.test(name);
}
