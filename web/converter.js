// The converter, as the page sees it: one object whose methods each make one call into the
// page's worker (worker.js), which runs the program's own code compiled to WebAssembly; and
// the reading of the chosen files, whose bytes the worker is handed.
'use strict';

// A file that cannot be read (any more): the page says "unable to read file".
class ReadFailure extends Error {}

const converter = (() => {
  let calls = 0;
  const waiting = new Map();
  let resolveReady;
  const ready = new Promise((resolve) => {
    resolveReady = resolve;
  });
  const client = { ready, version: '', headerLength: 0, wasmMemory: 0 };

  function noteMemory(bytes) {
    if (bytes > client.wasmMemory) {
      client.wasmMemory = bytes;
      document.documentElement.dataset.wasmMemory = String(bytes);
    }
  }

  function start() {
    const source = document.getElementById('tc-worker').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const worker = new Worker(url);
    worker.onmessage = (event) => {
      const reply = event.data;
      noteMemory(reply.wasmMemory);
      if (reply.ready) {
        URL.revokeObjectURL(url);
        client.version = reply.version;
        client.headerLength = reply.headerLength;
        resolveReady();
        return;
      }
      const call = waiting.get(reply.call);
      waiting.delete(reply.call);
      if (reply.error) {
        call.reject(reply.readFailure
          ? new ReadFailure(reply.error, { cause: { name: reply.errorName } }) : new Error(reply.error));
      } else {
        call.resolve(reply);
      }
    };
    return worker;
  }
  const worker = start();

  function call(type, request = {}, transfer = []) {
    const id = ++calls;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ ...request, type, call: id }, transfer);
    });
  }

  // `length` bytes of `file` from `start` on; the file is read off the page's thread.
  async function readSlice(file, start, length) {
    let bytes;
    try {
      bytes = await file.slice(start, start + length).arrayBuffer();
    } catch (error) {
      throw new ReadFailure(error.message, { cause: error });
    }
    if (bytes.byteLength !== length) {
      throw new ReadFailure('the file is shorter than when it was chosen');
    }
    return bytes;
  }

  // Chromium's worker reads the page's files itself, which keeps the copying of each block off
  // the page's thread (hundreds of ms per block on a loaded machine); WebKit's cannot, and
  // Firefox's path is kept the same as WebKit's.
  function workerReads() {
    return typeof window.showDirectoryPicker === 'function';
  }

  // What the worker needs for `length` bytes of `file` from `start` on, and what to transfer.
  async function samplesOf(file, start, length) {
    if (workerReads()) {
      return { request: { slice: file.slice(start, start + length) }, transfer: [] };
    }
    const samples = await readSlice(file, start, length);
    return { request: { samples }, transfer: [samples] };
  }

  return Object.assign(client, {
    readSlice,

    // What the page needs to show and convert a file of `size` bytes whose first bytes (up to
    // the header's length) are `head`: both outputs' checks as the program makes them, with
    // their output names; the header's fields and the frames; the WAV header where WAV is
    // possible; and the most bytes the text can take.
    describe: (name, size, head) => call('describe', { name, size, head: head.slice(0) }),

    // The text of the whole frames in `length` bytes of `file` from `start` on, as a Blob.
    async formatText(file, start, length, channels, crlf) {
      const { request, transfer } = await samplesOf(file, start, length);
      return (await call('formatText', { ...request, channels, crlf }, transfer)).chunk;
    },

    // The warning of the text output `output`, or ''.
    async textWarning(output, size, head) {
      return (await call('textWarning', { output, size, head: head.slice(0) })).warning;
    },

    // An exact envelope of frames [first, last) in `columns` columns, read from the file, kept
    // in the worker as `id` (convert/envelope.h).
    startEnvelope: (id, channels, first, last, columns) =>
      call('startEnvelope', { id, channels, first, last, columns }),

    // Widens envelope `id` by the frames in `length` bytes of `file` from `start` on, frame
    // `offset` of its stretch on.
    async widenEnvelope(id, file, start, length, offset) {
      const { request, transfer } = await samplesOf(file, start, length);
      return call('widenEnvelope', { ...request, id, offset }, transfer);
    },

    // Envelope `id`'s columns, { mins, maxs } as ArrayBuffers of Int16, and its end.
    finishEnvelope: (id) => call('finishEnvelope', { id }),

    // A recording's envelope at several resolutions (convert/envelope_levels.h), kept in the
    // worker as `id`, its cells at most `budget` bytes: { finestBucket, bytes }.
    openLevels: (id, channels, frames, budget) => call('openLevels', { id, channels, frames, budget }),

    closeLevels: (id) => call('closeLevels', { id }),

    // Adds to levels `id` the frames of `recording` ({ file, channels, headerLength }) in the
    // stretches `firsts[i]`, `counts[i]` frames long, read at once; { complete }: how many
    // frames from the first are in. With `readHere`, read on the page's thread, where the read
    // goes on while the worker is busy (with opening the levels, say).
    async addLevels(id, recording, firsts, counts, { readHere = false } = {}) {
      const frameBytes = recording.channels * 2;
      const at = (frame) => recording.headerLength + frame * frameBytes;
      // One read for many stretches: each read of a file costs a few ms however small it is.
      const stretches = firsts.length === 1
        ? recording.file.slice(at(firsts[0]), at(firsts[0] + counts[0]))
        : new Blob(firsts.map((first, i) => recording.file.slice(at(first), at(first + counts[i]))));
      const samples = readHere && await readSlice(stretches, 0, stretches.size);
      const { request, transfer } = samples ? { request: { samples }, transfer: [samples] }
        : await samplesOf(stretches, 0, stretches.size);
      return call('addLevels', { ...request, id, firsts, counts }, transfer);
    },

    // The view of frames [first, first + count) in `columns` columns from levels `id`:
    // { answered, finished, mins, maxs }, not answered where the levels are too coarse.
    viewLevels: (id, first, count, columns) => call('viewLevels', { id, first, count, columns }),

    // The exact extremes of each channel over frames [first, end) of `recording` ({ file,
    // channels, headerLength }) from levels `id` and the few frames at the range's edges, read
    // here: { exact, mins, maxs }, not exact while the levels lack a frame between the edges.
    async levelRange(id, recording, first, end) {
      const { headEnd, tailFirst } = await call('levelEdges', { id, first, end });
      const frameBytes = recording.channels * 2;
      const at = (frame) => recording.headerLength + frame * frameBytes;
      const head = await samplesOf(recording.file, at(first), (headEnd - first) * frameBytes);
      const tail = await samplesOf(recording.file, at(tailFirst), (end - tailFirst) * frameBytes);
      return call('levelRange', { id, first, end, head: head.request, tail: tail.request },
        [...head.transfer, ...tail.transfer]);
    },

    // The export of frames [first, first + count) and the channels `chosen` (indices from 0)
    // of a recording: its name, size and header, and for WAV and text their checks, names and
    // the WAV header ({ refusal } where no such cut can be made).
    describeCut: (name, size, head, first, count, chosen) =>
      call('describeCut', { name, size, head: head.slice(0), first, count, chosen: Int32Array.from(chosen) }),

    // The chosen channels of the frames in `length` bytes of `file` from `start` on, as a Blob:
    // their samples, or with `text` their text.
    async cutBlock(file, start, length, channels, chosen, { text = false, crlf = false } = {}) {
      const { request, transfer } = await samplesOf(file, start, length);
      return (await call('cutBlock', { ...request, channels, chosen: Int32Array.from(chosen), text, crlf }, transfer)).chunk;
    },
  });
})();
