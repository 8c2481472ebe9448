// The converter, as the page sees it: one object whose methods each make one call into the
// page's worker (worker/main.js), which runs the program's own code compiled to WebAssembly.
// Started once by the page (start()); every method waits until the worker is ready.
import { failureOf, readBlob } from './read-failure.js';
import { noteLevelsKernel, noteWasmMemory } from './hooks.js';
import { workerReadsFiles } from './capabilities.js';

let worker = null;
let calls = 0;
const waiting = new Map();
let resolveReady;
const ready = new Promise((resolve) => {
  resolveReady = resolve;
});

// What the worker says of itself once ready: the library's version, the recording header's
// length, and the output formats ({ name, label, extension, code }).
export const library = { version: '', headerLength: 0, formats: [] };

function answer(event) {
  const reply = event.data;
  noteWasmMemory(reply.wasmMemory);
  if (reply.ready) {
    Object.assign(library, { version: reply.version, headerLength: reply.headerLength, formats: reply.formats });
    noteLevelsKernel(reply.levelsKernel);
    resolveReady();
    return;
  }
  const call = waiting.get(reply.call);
  // A call failed already, when the worker stopped answering.
  if (!call) return;
  waiting.delete(reply.call);
  if (reply.error) {
    call.reject(failureOf(reply));
  } else {
    call.resolve(reply);
  }
}

// An error the worker did not answer a call with (a fault of its script, or a message that
// could not be read) fails every call waiting, rather than leave them waiting for ever.
function failWaiting(event) {
  event.preventDefault?.();
  const error = new Error('the page\'s converter stopped: ' + (event.message || 'a message could not be read'));
  for (const call of waiting.values()) call.reject(error);
  waiting.clear();
}

// Starts the worker from the page's inline worker script.
export function start() {
  const source = document.getElementById('tc-worker').textContent;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  worker = new Worker(url);
  worker.onmessage = answer;
  worker.onerror = failWaiting;
  worker.onmessageerror = failWaiting;
  ready.then(() => URL.revokeObjectURL(url));
  return ready;
}

export function whenReady() {
  return ready;
}

async function call(type, request = {}, transfer = []) {
  await ready;
  const id = ++calls;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ ...request, type, call: id }, transfer);
  });
}

// What the worker needs for the bytes of `blob` (a slice of a chosen file, or bytes read
// already, as an ArrayBuffer), and what to transfer: the slice itself where the worker reads it,
// its bytes otherwise (or with `here`, read on the page's thread, which goes on while the worker
// is busy).
async function bytesOf(blob, { here = false } = {}) {
  if (blob instanceof ArrayBuffer) return { request: { samples: blob }, transfer: [blob] };
  if (workerReadsFiles() && !here) return { request: { slice: blob }, transfer: [] };
  const samples = await readBlob(blob);
  return { request: { samples }, transfer: [samples] };
}

// `length` bytes of `file` from `start` on, read here.
export function readSlice(file, start, length) {
  return readBlob(file.slice(start, start + length));
}

// ---- a recording's facts and checks ----

// What the page needs to show and convert a file of `size` bytes whose first bytes (up to the
// header's length) are `head`: both outputs' checks as the program makes them, with their
// output names; the header's fields, the frames and a frame's bytes; the most bytes the text
// can take; and which bytes its fingerprint reads ({ headBytes, tailFirst }).
export const describe = (name, size, head) => call('describe', { name, size, head: head.slice(0) });

// The fingerprint of `file` (convert/fingerprint.h), from the bytes describe named
// (`fingerprintBytes`): the same for the same content whatever its name, so that the page knows a
// recording again, and can tell that a file changed since it was chosen.
export async function fingerprint(file, { headBytes, tailFirst }) {
  const head = await bytesOf(file.slice(0, headBytes));
  const tail = await bytesOf(file.slice(tailFirst, file.size));
  return (await call('fingerprint', { size: file.size, head: head.request, tail: tail.request },
    [...head.transfer, ...tail.transfer])).fingerprint;
}

// The export of frames [first, first + count) and the channels `chosen` (indices from 0) of a
// recording: its name, size and header, and for WAV and text their checks and names ({
// refusal } where no such cut can be made).
export const describeCut = (name, size, head, first, count, chosen) =>
  call('describeCut', { name, size, head: head.slice(0), first, count, chosen: Int32Array.from(chosen) });

// ---- writing outputs ----

// The writer of an output (format: a name of library.formats) of a recording of `size` bytes
// whose first bytes are `head`, whole or cut to frames [first, first + count) and the channels
// `chosen` (none: the whole recording), its text's lines ended as on Windows where `windows`:
// { id, header, sourceFirst, sourceBytes, passesThrough, blockBytes } (blockBytes: whole
// frames, at most `preferredBlock`).
export const openWriter = (format, size, head, { first = 0, count = 0, chosen = [], windows = false, preferredBlock }) =>
  call('openWriter', { format, size, head: head.slice(0), first, count, chosen: Int32Array.from(chosen), windows, preferredBlock });

// The output of writer `id` for the bytes of `blob`, a block of its source, as a Blob.
export async function writeBlock(id, blob) {
  const { request, transfer } = await bytesOf(blob);
  return (await call('writeBlock', { ...request, id }, transfer)).chunk;
}

// What writer `id` warns of at the end, for its output named `output`, or ''; the writer is
// closed.
export async function closeWriter(id, output) {
  return (await call('closeWriter', { id, output })).warning;
}

// ---- previews ----

// An exact envelope of frames [first, last) of `recording` in `columns` columns, read from the
// file, kept in the worker as `id` (convert/envelope.h).
export const startEnvelope = (id, { channels, frameBytes }, first, last, columns) =>
  call('startEnvelope', { id, channels, frameBytes, first, last, columns });

// Widens envelope `id` by the frames of `blob`, frame `offset` of its stretch on.
export async function widenEnvelope(id, blob, offset) {
  const { request, transfer } = await bytesOf(blob);
  return call('widenEnvelope', { ...request, id, offset }, transfer);
}

// Envelope `id`'s columns, { mins, maxs } as ArrayBuffers of Int16, and its end.
export const finishEnvelope = (id) => call('finishEnvelope', { id });

// The envelope of `recording` at several resolutions (convert/envelope_levels.h), kept in the
// worker as `id`, its cells at most `budget` bytes: { finestBucket, bytes }.
export const openLevels = (id, { channels, frameBytes, frames }, budget) => call('openLevels', { id, channels, frameBytes, frames, budget });

export const closeLevels = (id) => call('closeLevels', { id });

// Adds to levels `id` the frames of `blob` (a slice, or bytes read already), stretches of the
// recording back to back: `counts[i]` frames from frame `firsts[i]` on. { complete }: how many
// frames from the first are in; with `giveBack`, and `samples`: the bytes' buffer, given back
// to be read into again. With `here`, read on the page's thread.
export async function addLevels(id, blob, firsts, counts, { here = false, giveBack = false } = {}) {
  const { request, transfer } = await bytesOf(blob, { here });
  return call('addLevels', { ...request, id, firsts, counts, giveBack }, transfer);
}

// The view of frames [first, first + count) in `columns` columns from levels `id`: {
// answered, finished, mins, maxs }, not answered where the levels are too coarse.
export const viewLevels = (id, first, count, columns) => call('viewLevels', { id, first, count, columns });

// The frames whose samples levelRange needs for the exact extremes of frames [first, end):
// [first, headEnd) and [tailFirst, end).
export const levelEdges = (id, first, end) => call('levelEdges', { id, first, end });

// The exact extremes of each channel over frames [first, end) from levels `id` and the bytes
// of `head` and `tail` (the frames levelEdges names): { exact, mins, maxs }, not exact while
// the levels lack a frame between the edges.
export async function levelRange(id, first, end, head, tail) {
  const headBytes = await bytesOf(head);
  const tailBytes = await bytesOf(tail);
  return call('levelRange', { id, first, end, head: headBytes.request, tail: tailBytes.request },
    [...headBytes.transfer, ...tailBytes.transfer]);
}
