// A recording as the page holds it: its file and the facts the library gave of it (worker's
// describe): its channels, frequency and whole frames, the bytes of a frame and where its
// samples start. Where a frame lies in the file is worked out here alone.

export function recordingOf(file, name, facts, headerLength) {
  const { channels, frequency, frames, frameBytes } = facts;
  const offsetOf = (frame) => headerLength + frame * frameBytes;
  return {
    file, name, channels, frequency, frames, frameBytes, headerLength,
    // The byte in the file where frame `frame` starts.
    offsetOf,
    // The bytes of frames [first, end) of the file, as a slice to read.
    framesOf: (first, end) => file.slice(offsetOf(first), offsetOf(end)),
    // The frames in `bytes` bytes, one at least: a block's frames.
    framesIn: (bytes) => Math.max(1, Math.floor(bytes / frameBytes)),
  };
}

// Whether a file is named like a recording: "rec.sig", "REC.SIG".
export function isRecordingName(name) {
  return /\.sig$/i.test(name);
}
