// The ways of reading a stretch of a file in blocks, for the page's thread and the reader's
// worker alike (reading.js chooses among them). Each reads bytes [start, end) of `blob` in
// blocks of `blockBytes` (the last one shorter), one read pending at a time, and hands every
// block to `next(buffer, at)` (at: the block's offset from `start`), whose promise says when to
// go on: it resolves to a buffer of `blockBytes` to read the next block into, one given back,
// or to null for a new one. A way stops at the first await after `alive()` turns false.
import { ReadFailure, readBlobOnce, shorterFailure } from './read-failure.js';

// Blob.arrayBuffer of one slice after another: every engine's, each block a new buffer.
async function slices(blob, start, end, blockBytes, next, alive) {
  for (let at = 0; start + at < end && alive();) {
    const bytes = await readBlobOnce(blob.slice(start + at, Math.min(end, start + at + blockBytes)));
    if (!alive()) return;
    const length = bytes.byteLength;
    await next(bytes, at);
    at += length;
  }
}

// The stretch's stream, read by a BYOB reader into the buffers `next` gives back: no memory
// is made for the bytes, and nothing is copied but into them. One stream, one read pending:
// two readers of one file at once can leave a read pending for ever (the watchdog's case).
async function byob(blob, start, end, blockBytes, next, alive) {
  const reader = blob.slice(start, end).stream().getReader({ mode: 'byob' });
  const read = (view) => reader.read(view).catch((error) => {
    throw new ReadFailure(error.message, { cause: error });
  });
  try {
    let buffer = new ArrayBuffer(blockBytes);
    let filled = 0;
    let at = 0;
    for (;;) {
      const { value, done } = await read(new Uint8Array(buffer, filled, buffer.byteLength - filled));
      if (!alive()) return;
      if (value) {
        buffer = value.buffer;
        filled += value.byteLength;
      }
      if (filled === buffer.byteLength || (done && filled > 0)) {
        const length = filled;
        buffer = (await next(length === buffer.byteLength ? buffer : buffer.slice(0, length), at)) ?? new ArrayBuffer(blockBytes);
        at += length;
        filled = 0;
        if (!alive()) return;
      }
      if (done) {
        if (start + at !== end) throw shorterFailure();
        return;
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

// FileReaderSync, in workers only: each block a new buffer.
async function sync(blob, start, end, blockBytes, next, alive) {
  const reader = new (/** @type {any} */ (globalThis).FileReaderSync)();
  for (let at = 0; start + at < end && alive();) {
    const slice = blob.slice(start + at, Math.min(end, start + at + blockBytes));
    let bytes;
    try {
      bytes = reader.readAsArrayBuffer(slice);
    } catch (error) {
      throw new ReadFailure(error.message, { cause: error });
    }
    if (bytes.byteLength !== slice.size) throw shorterFailure();
    const length = bytes.byteLength;
    await next(bytes, at);
    at += length;
  }
}

export const ways = { slices, byob, sync };
