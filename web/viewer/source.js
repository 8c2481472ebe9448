// Where a preview's pictures come from, with no page elements: the whole recording read once
// (reading.js) into an envelope at several resolutions kept in the worker
// (convert/envelope_levels.h), and, alongside, a sketch from slices spread over a large file,
// for a picture at once; views drawn from those levels where they are fine enough, and from the
// file, into an exact envelope (convert/envelope.h), where the view is finer.
import * as converter from '../converter.js';
import { blocksOf, inFlight } from '../pipeline.js';
import { readOnce, readStretches } from '../reading.js';
import { mark, moments } from '../hooks.js';

// The levels' cells: at most this many bytes of the worker's memory.
const levelsBudget = 16 * 1024 * 1024;
// The read pass hands the worker blocks of about this many bytes, two at once (reading.js):
// larger blocks cost the page's thread fewer messages, smaller ones less memory. Each is added
// in a few ms, so that a view asked for meanwhile waits little.
const passBlockBytes = 8 * 1024 * 1024;
// The sketch: this many slices of this many bytes, spread over the file and read at once.
// Each slice costs about half a millisecond in Chromium however small it is.
const sketch = { slices: 128, bytes: 64 * 1024, smallestFile: 64 * 1024 * 1024 };
// The preview is told of the pass's progress at most this often: each time costs the page's
// thread a redraw of its progress bar, and a busy page's thread slows the browser's reads.
const progressMilliseconds = 100;
// A view read from the file reads blocks this large.
const envelopeBlockBytes = 32 * 1024 * 1024;

let made = 0;

// Channel by channel { low, high } from the worker's Int16 `mins` and `maxs` of one column.
function extremes(mins, maxs) {
  const low = new Int16Array(mins);
  const high = new Int16Array(maxs);
  return Array.from(low, (value, channel) => ({ low: value, high: high[channel] }));
}

export class PreviewSource {
  // `recording`: recording.js's.
  constructor(recording) {
    this.recording = recording;
    this.levels = null;
    this.opening = null;
    this.pass = null;
    /** @type {(complete: number) => void} */
    this.onProgress = () => {};
  }

  // How many frames from the first are in the levels; all of them once read.
  complete() {
    return this.levels ? this.levels.complete : 0;
  }

  // Opens the levels, and reads the sketch and then the read pass alongside (the pass's blocks
  // wait for the levels; its read, for the sketch's, as two reads of one file at once can
  // stall); resolves to whether there is a sketch to draw. Views asked for meanwhile
  // wait: one drawn before the levels are open would read the whole file, one drawn before the
  // sketch is in would show nothing.
  open() {
    const { recording } = this;
    const id = 'levels-' + ++made;
    const opened = converter.openLevels(id, recording, levelsBudget).then(
      (reply) => {
        this.levels = { id, finestBucket: reply.finestBucket, complete: 0 };
      },
      () => {
        // No levels (no memory for them): every view is read from the file.
        this.levels = null;
      });
    // The sketch's read is asked for first, so that it comes first.
    const sketching = this.readSketch(id);
    sketching.catch(() => {});
    // Without levels there is no pass: its first block stops it.
    this.pass = this.readAll(opened);
    this.pass.catch(() => {});
    this.opening = opened.then(() => this.levels !== null && sketching).catch(() => false);
    return this.opening;
  }

  hasLevels() {
    return this.levels !== null;
  }

  // Done with: the read pass stopped (its next block finds no levels) and the levels' memory
  // in the worker given back.
  async close() {
    await this.opening?.catch(() => {});
    const { levels } = this;
    this.levels = null;
    if (levels) await converter.closeLevels(levels.id).catch(() => {});
  }

  // Slices spread evenly over a large recording, read at once, off the page's thread where the
  // browser can (reading.js); whether there were any.
  async readSketch(id) {
    const { recording } = this;
    if (recording.frames * recording.frameBytes < sketch.smallestFile) return false;
    const frames = recording.framesIn(sketch.bytes);
    const firsts = [];
    for (let slice = 0; slice < sketch.slices; slice++) firsts.push(Math.floor((slice * recording.frames) / sketch.slices));
    const counts = firsts.map((first) => Math.min(frames, recording.frames - first));
    // One read for many stretches: each read of a file costs a few ms however small it is.
    const bytes = await readStretches(recording.file, firsts.map((first, i) => [recording.offsetOf(first), recording.offsetOf(first + counts[i])]));
    await converter.addLevels(id, bytes, firsts, counts);
    return true;
  }

  // The read pass, started by open(): resolves once every frame is in the levels;
  // `onProgress(complete)` as blocks are added (every progressMilliseconds at most) and at the
  // end.
  async readThrough(onProgress) {
    this.onProgress = onProgress;
    await this.pass;
  }

  // Every frame, read once and added to the levels a block at a time, once they are `opened`;
  // the blocks' buffers go back to the reader to be read into again. Frames that the levels
  // still lack at the end (none unless a block went astray) are read again, and marked so.
  async readAll(opened) {
    const { recording } = this;
    const { frameBytes, frames } = recording;
    const blockBytes = recording.framesIn(passBlockBytes) * frameBytes;
    let first = 0;
    let told = performance.now();
    for (let rounds = 0; rounds < 2 && first < frames; rounds++) {
      await readOnce(recording.file, recording.offsetOf(first), recording.offsetOf(frames), blockBytes, async (bytes, at) => {
        await opened;
        const { levels } = this;
        if (!levels) throw new Error('no levels');
        const reply = await converter.addLevels(levels.id, bytes, [first + at / frameBytes], [bytes.byteLength / frameBytes], { giveBack: true });
        levels.complete = Math.max(levels.complete, reply.complete);
        if (performance.now() - told >= progressMilliseconds) {
          told = performance.now();
          this.onProgress(levels.complete);
        }
        return reply.samples;
      });
      if (!this.levels) return;
      first = this.levels.complete;
      if (first < frames) mark(moments.readAgain, { first });
    }
    if (this.levels) this.onProgress(this.levels.complete);
  }

  // The view of frames [first, last) in `columns` columns: { mins, maxs, finished, exact }
  // (Int16Arrays of columns x channels; finished: how many columns from the first are final),
  // or null once `stale()` says that a newer view was asked for.
  async view(first, last, columns, stale) {
    return (await this.viewFromLevels(first, last, columns)) ?? this.viewFromFile(first, last, columns, stale);
  }

  // From the levels, where they are fine enough: each column's extremes widened by less than
  // half a column at its edges, and columns beyond the pass's reach from the sketch.
  async viewFromLevels(first, last, columns) {
    await this.opening;
    if (!this.levels) return null;
    const reply = await converter.viewLevels(this.levels.id, first, last - first, columns);
    if (!reply.answered) return null;
    return { mins: new Int16Array(reply.mins), maxs: new Int16Array(reply.maxs), finished: reply.finished, exact: false };
  }

  async viewFromFile(first, last, columns, stale) {
    const reply = await this.envelope(first, last, columns, stale);
    return reply && { mins: new Int16Array(reply.mins), maxs: new Int16Array(reply.maxs), finished: columns, exact: true };
  }

  // Each channel's lowest and highest sample over the whole recording: from the levels'
  // coarsest view while they are read, exact once every frame is in (or read from the file
  // where there are no levels, or the recording is too short for them).
  async wholeRanges() {
    const { frames } = this.recording;
    let reply = this.levels && (await converter.viewLevels(this.levels.id, 0, frames, 1));
    if (!reply?.answered) reply = await this.envelope(0, frames, 1, () => false);
    return extremes(reply.mins, reply.maxs);
  }

  // Each channel's exact lowest and highest sample over frames [from, to): from the levels
  // and the few frames at the range's edges, read from the file; or all of them read.
  async exactRange(from, to) {
    const { recording, levels } = this;
    if (levels) {
      const { headEnd, tailFirst } = await converter.levelEdges(levels.id, from, to);
      const reply = await converter.levelRange(levels.id, from, to, recording.framesOf(from, headEnd), recording.framesOf(tailFirst, to));
      if (reply.exact) return extremes(reply.mins, reply.maxs);
    }
    const reply = await this.envelope(from, to, 1, () => false);
    return extremes(reply.mins, reply.maxs);
  }

  // The exact envelope of frames [first, last) in `columns` columns, read from the file a
  // block at a time, the next read while this one is computed; null once `stale()`.
  async envelope(first, last, columns, stale) {
    const { recording } = this;
    const id = 'envelope-' + ++made;
    await converter.startEnvelope(id, recording, first, last, columns);
    let failure = null;
    try {
      // Stops reading once stale.
      const blocks = (function* unlessStale() {
        for (const block of blocksOf(first, last - first, recording.framesIn(envelopeBlockBytes))) {
          if (stale()) return;
          yield block;
        }
      })();
      await inFlight(blocks,
        (block) => converter.widenEnvelope(id, recording.framesOf(block.first, block.first + block.count), block.first - first),
        () => {});
    } catch (error) {
      failure = error;
    }
    // Finished after a failed read too, as the worker holds the envelope until then.
    const reply = await converter.finishEnvelope(id);
    if (failure) throw failure;
    return stale() ? null : reply;
  }
}
