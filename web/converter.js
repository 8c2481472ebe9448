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
        call.reject(reply.readFailure ? new ReadFailure(reply.error) : new Error(reply.error));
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
      throw new ReadFailure(error.message);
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

    // An envelope of frames [first, last) in `columns` columns, kept in the worker as `id`.
    startEnvelope: (id, channels, first, last, columns) =>
      call('startPreview', { id, channels, first, last, columns }),

    // Widens envelope `id` by the frames in `length` bytes of `file` from `start` on, frame
    // `offset` of its stretch on.
    async widenEnvelope(id, file, start, length, offset) {
      const { request, transfer } = await samplesOf(file, start, length);
      return call('previewBlock', { ...request, id, offset }, transfer);
    },

    // Envelope `id`'s columns, { mins, maxs } as ArrayBuffers of Int16, and its end.
    finishEnvelope: (id) => call('finishPreview', { id }),
  });
})();
