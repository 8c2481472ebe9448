// The page's worker: checks recordings, formats their text and computes their previews, so
// that the page stays responsive. Everything that decides a byte of output or a message is
// done by the converter's own code, compiled to WebAssembly (core.cpp); this file moves the
// bytes in and out. It runs after the Emscripten module, in one blob: script.
'use strict';

// The page hands over either the bytes it read or, where the worker can read the page's files
// (not in WebKit), a slice of the file to read here, off the page's thread. The worker keeps
// nothing of a recording but a preview's columns.

class ReadFailure extends Error {}

async function samplesOf({ samples, slice }) {
  if (!slice) return samples;
  let bytes;
  try {
    bytes = await slice.arrayBuffer();
  } catch (error) {
    throw new ReadFailure(error.message, { cause: error });
  }
  if (bytes.byteLength !== slice.size) throw new ReadFailure('the file is shorter than when it was chosen');
  return bytes;
}

// The WebAssembly, inlined in the page as base64 (tracecvtWasm, before the module's code).
function wasmBinary() {
  const text = atob(tracecvtWasm);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

let core = null;
const coreReady = createTracecvtCore({ wasmBinary: wasmBinary() }).then((module) => {
  core = module;
});

// Scratch buffers in the WebAssembly memory, grown as needed and reused.
const scratch = {};
function buffer(name, length) {
  const held = scratch[name];
  if (held && held.length >= length) {
    return held.pointer;
  }
  if (held) {
    core._free(held.pointer);
  }
  const pointer = core._malloc(length);
  if (pointer === 0) {
    throw new Error('not enough memory');
  }
  scratch[name] = { pointer, length };
  return pointer;
}

function withString(text, use) {
  const length = core.lengthBytesUTF8(text) + 1;
  const pointer = buffer('string', length);
  core.stringToUTF8(text, pointer, length);
  return use(pointer);
}

function wasmMemory() {
  return core.HEAPU8.buffer.byteLength;
}

// The recording's first bytes, `head`, in a header buffer of the WebAssembly memory.
function headerIn(head) {
  const headerLength = core._tc_recording_header_length();
  const header = buffer('header', headerLength);
  core.HEAPU8.fill(0, header, header + headerLength);
  core.HEAPU8.set(new Uint8Array(head, 0, Math.min(head.byteLength, headerLength)), header);
  return header;
}

// What the page needs to show and convert a file of `size` bytes whose first bytes (up to
// the header's length) are `head`: its checks for both outputs, as the program makes them, and
// the WAV header when WAV is possible.
function describe({ name, size, head }) {
  const headerLength = core._tc_recording_header_length();
  const header = headerIn(head);
  const check = (toText) =>
    withString(name, (namePointer) => {
      const ok = core._tc_check(namePointer, size, header, toText) === 1;
      return {
        ok,
        announcement: core.UTF8ToString(core._tc_announcement()),
        message: core.UTF8ToString(core._tc_message()),
        output: withString(name, (pointer) => core.UTF8ToString(core._tc_output_name(pointer, toText))),
      };
    });
  const result = { wav: check(0), text: check(1), channels: 0, frequency: 0, frames: 0 };
  if (size >= headerLength) {
    result.channels = core._tc_channels(header);
    result.frequency = core._tc_frequency(header);
    result.frames = core._tc_frames(size, header);
  }
  if (result.text.ok) {
    result.textBound = core._tc_text_bound(result.frames, result.channels, 1);
  }
  if (result.wav.ok) {
    const length = core._tc_wav_header_length();
    const out = buffer('wavHeader', length);
    core._tc_wav_header(out, size, header);
    result.wavHeader = core.HEAPU8.slice(out, out + length).buffer;
  }
  return result;
}

// The text of the whole frames in `samples`.
async function formatText(request) {
  const { channels, crlf } = request;
  const samples = await samplesOf(request);
  const frames = Math.floor(samples.byteLength / (channels * 2));
  const input = buffer('samples', samples.byteLength);
  const text = buffer('text', core._tc_text_bound(frames, channels, crlf ? 1 : 0));
  core.HEAPU8.set(new Uint8Array(samples), input);
  const length = core._tc_format_text(text, input, frames, channels, crlf ? 1 : 0);
  // As a Blob made here: Chromium's writable stream copies an ArrayBuffer on the page's
  // thread, for hundreds of ms per block on a loaded machine, but takes a Blob by reference.
  return { chunk: new Blob([core.HEAPU8.subarray(text, text + length)]) };
}

// The warning of a text output named `output` of a recording of `size` bytes whose first
// bytes are `head`, or ''.
function textWarning({ output, size, head }) {
  const header = headerIn(head);
  return {
    warning: withString(output, (pointer) =>
      core.UTF8ToString(core._tc_text_warning(pointer, size, header))),
  };
}

// Previews being computed, by id: the lowest and highest sample of each channel in each of
// `columns` equal stretches of frames [first, last), fed a block at a time, kept in the
// WebAssembly memory for tc_envelope.
const previews = new Map();
const previewPieceBytes = 4 * 1024 * 1024;

function startEnvelope({ id, channels, first, last, columns }) {
  const cells = columns * channels;
  const pointer = core._malloc(cells * 4);
  if (pointer === 0) throw new Error('not enough memory');
  const preview = { channels, columns, count: last - first, pointer, cells };
  core._tc_envelope_clear(channels, preview.count, columns, pointer, pointer + cells * 2);
  previews.set(id, preview);
  return {};
}

// `samples` holds whole frames from frame `offset` of the previewed stretch on, little-endian.
async function widenEnvelope(request) {
  const { id, offset } = request;
  const samples = await samplesOf(request);
  const preview = previews.get(id);
  if (preview) {
    const { channels, columns, count, pointer, cells } = preview;
    const frameBytes = channels * 2;
    const frames = Math.floor(samples.byteLength / frameBytes);
    // Into the WebAssembly memory a piece at a time, so that it stays small.
    const piece = Math.max(1, Math.floor(previewPieceBytes / frameBytes));
    const input = buffer('preview', Math.min(frames, piece) * frameBytes);
    for (let at = 0; at < frames; at += piece) {
      const length = Math.min(piece, frames - at);
      core.HEAPU8.set(new Uint8Array(samples, at * frameBytes, length * frameBytes), input);
      core._tc_envelope_widen(channels, count, columns, offset + at, input, length * frameBytes,
        pointer, pointer + cells * 2);
    }
  }
  return {};
}

function finishEnvelope({ id }) {
  const preview = previews.get(id);
  previews.delete(id);
  if (!preview) return { cancelled: true };
  const { channels, columns, count, pointer, cells } = preview;
  core._tc_envelope_finish(channels, count, columns, pointer, pointer + cells * 2);
  const mins = core.HEAP16.slice(pointer >> 1, (pointer >> 1) + cells);
  const maxs = core.HEAP16.slice((pointer >> 1) + cells, (pointer >> 1) + 2 * cells);
  core._free(pointer);
  return { mins: mins.buffer, maxs: maxs.buffer, transfer: [mins.buffer, maxs.buffer] };
}

// ---- envelope levels: a whole recording's envelope at several resolutions ----

const levels = new Map();

// `bytes` (a Uint8Array of samples) into the WebAssembly memory a piece at a time, each handed
// to `use` (its pointer, its bytes, its first frame from the first of `bytes`).
const pieceBytes = 4 * 1024 * 1024;
function inPieces(bytes, frameBytes, use) {
  const piece = Math.max(1, Math.floor(pieceBytes / frameBytes)) * frameBytes;
  const input = buffer('pieces', Math.max(1, Math.min(bytes.byteLength, piece)));
  for (let at = 0; at < bytes.byteLength; at += piece) {
    const length = Math.min(piece, bytes.byteLength - at);
    core.HEAPU8.set(bytes.subarray(at, at + length), input);
    use(input, length, at / frameBytes);
  }
}

function failed() {
  return new Error(core.UTF8ToString(core._tc_error()));
}

function openLevels({ id, channels, frames, budget }) {
  const handle = core._tc_levels_create(channels, frames, budget);
  if (handle === 0) throw failed();
  levels.set(id, { handle, channels });
  return { finestBucket: core._tc_levels_bucket(handle, 0), bytes: core._tc_levels_bytes(handle) };
}

function closeLevels({ id }) {
  const held = levels.get(id);
  if (held) core._tc_levels_free(held.handle);
  levels.delete(id);
  return {};
}

// Stretches of frames read from the file, back to back, widen the levels: `counts[i]` frames
// from frame `firsts[i]` on.
async function addLevels(request) {
  const samples = await samplesOf(request);
  const held = levels.get(request.id);
  if (!held) return { complete: 0 };
  const frameBytes = held.channels * 2;
  let complete = 0;
  let at = 0;
  request.firsts.forEach((first, stretch) => {
    const bytes = request.counts[stretch] * frameBytes;
    inPieces(new Uint8Array(samples, at, bytes), frameBytes, (pointer, length, frame) => {
      complete = core._tc_levels_add(held.handle, first + frame, pointer, length);
    });
    at += bytes;
  });
  return { complete };
}

// Cells for `columns` columns x `channels`, two arrays of them in the WebAssembly memory.
function cells(name, count) {
  const pointer = buffer(name, count * 4);
  return { mins: pointer, maxs: pointer + count * 2, count };
}

function copied({ mins, count }) {
  const first = mins >> 1;
  const low = core.HEAP16.slice(first, first + count);
  const high = core.HEAP16.slice(first + count, first + 2 * count);
  return { mins: low.buffer, maxs: high.buffer, transfer: [low.buffer, high.buffer] };
}

// The view of frames [first, first + count) in `columns` columns from the levels, with how many
// columns from the first are final; { answered: false } where the levels are too coarse for it.
function viewLevels({ id, first, count, columns }) {
  const held = levels.get(id);
  if (!held || !core._tc_levels_answers(held.handle, count, columns)) return { answered: false };
  const view = cells('view', columns * held.channels);
  const finished = core._tc_levels_view(held.handle, first, count, columns, view.mins, view.maxs);
  if (finished < 0) throw failed();
  return { answered: true, finished, ...copied(view) };
}

// The frames to read for the exact extremes of frames [first, end): [first, headEnd) and
// [tailFirst, end).
function levelEdges({ id, first, end }) {
  const { handle } = levels.get(id);
  return { headEnd: core._tc_levels_head_end(handle, first, end), tailFirst: core._tc_levels_tail_first(handle, first, end) };
}

// The exact extremes of frames [first, end), from the levels and the edges' samples; { exact:
// false } while a frame between the edges has not been read.
async function levelRange(request) {
  const { id, first, end } = request;
  const head = await samplesOf(request.head);
  const tail = await samplesOf(request.tail);
  const held = levels.get(id);
  const headPointer = buffer('head', Math.max(1, head.byteLength));
  core.HEAPU8.set(new Uint8Array(head), headPointer);
  const tailPointer = buffer('tail', Math.max(1, tail.byteLength));
  core.HEAPU8.set(new Uint8Array(tail), tailPointer);
  const range = cells('range', held.channels);
  const exact = core._tc_levels_range(held.handle, first, end, headPointer, head.byteLength, tailPointer,
    tail.byteLength, range.mins, range.maxs);
  if (exact < 0) throw failed();
  return exact ? { exact: true, ...copied(range) } : { exact: false };
}

// ---- the cut: a stretch of frames and a choice of channels, exported ----

function chosenIn(chosen) {
  const pointer = buffer('chosen', Math.max(4, chosen.length * 4));
  core.HEAP32.set(chosen, pointer >> 2);
  return pointer;
}

// The export of frames [first, first + count) and channels `chosen` of a recording of `size`
// bytes whose first bytes are `head`: its name, its size, its header, and for each format its
// name, its checks as the program makes them for the cut recording, and the WAV header.
function describeCut({ name, size, head, first, count, chosen }) {
  const header = headerIn(head);
  const list = chosenIn(chosen);
  if (!core._tc_cut_check(header, size, first, count, list, chosen.length)) {
    return { refusal: core.UTF8ToString(core._tc_error()) };
  }
  const cutName = withString(name, (pointer) => core.UTF8ToString(core._tc_cut_name(pointer, header, first, count, list, chosen.length)));
  const cutSize = core._tc_cut_size(count, list, chosen.length);
  const length = core._tc_recording_header_length();
  const cutHeader = buffer('cutHeader', length);
  core._tc_cut_header(cutHeader, header, list, chosen.length);
  const result = { name: cutName, size: cutSize, header: core.HEAPU8.slice(cutHeader, cutHeader + length).buffer };
  const checkFor = (format) => withString(cutName, (pointer) => {
    const ok = core._tc_check(pointer, cutSize, cutHeader, format) === 1;
    return {
      ok, message: core.UTF8ToString(core._tc_message()),
      output: core.UTF8ToString(core._tc_output_name(pointer, format)),
    };
  });
  result.wav = checkFor(0);
  result.text = checkFor(1);
  if (result.wav.ok) {
    const out = buffer('wavHeader', core._tc_wav_header_length());
    core._tc_wav_header(out, cutSize, cutHeader);
    result.wavHeader = core.HEAPU8.slice(out, out + core._tc_wav_header_length()).buffer;
  }
  return result;
}

// The chosen channels of the whole frames in `samples` (a block of the recording's frames of
// `channels` channels): the cut's samples, or with `text` their text, as a Blob.
async function cutBlock(request) {
  const { channels, chosen, text, crlf } = request;
  const samples = await samplesOf(request);
  const frames = Math.floor(samples.byteLength / (channels * 2));
  const input = buffer('cutInput', Math.max(1, samples.byteLength));
  core.HEAPU8.set(new Uint8Array(samples, 0, frames * channels * 2), input);
  const outBytes = Math.max(1, frames * chosen.length * 2);
  const cut = buffer('cutOutput', outBytes);
  const put = core._tc_cut_frames(cut, outBytes, input, frames * channels * 2, channels, chosenIn(chosen), chosen.length);
  if (put < 0) throw failed();
  if (!text) return { chunk: new Blob([core.HEAPU8.subarray(cut, cut + put)]) };
  const bound = core._tc_text_bound(frames, chosen.length, crlf ? 1 : 0);
  const out = buffer('cutText', bound);
  const length = core._tc_format_text(out, cut, frames, chosen.length, crlf ? 1 : 0);
  return { chunk: new Blob([core.HEAPU8.subarray(out, out + length)]) };
}

const handlers = {
  describe, formatText, textWarning, startEnvelope, widenEnvelope, finishEnvelope,
  openLevels, closeLevels, addLevels, viewLevels, levelEdges, levelRange, describeCut, cutBlock,
};

self.onmessage = async (event) => {
  const request = event.data;
  let reply;
  let transfer = [];
  try {
    await coreReady;
    reply = await handlers[request.type](request);
    transfer = reply.transfer || [];
    delete reply.transfer;
  } catch (error) {
    reply = {
      error: String(error && error.message ? error.message : error),
      readFailure: error instanceof ReadFailure, errorName: error?.cause?.name,
    };
  }
  reply.id = request.id;
  reply.call = request.call;
  reply.wasmMemory = core ? wasmMemory() : 0;
  self.postMessage(reply, transfer);
};

coreReady.then(() => self.postMessage({
  ready: true, version: core.UTF8ToString(core._tc_version()),
  headerLength: core._tc_recording_header_length(), wasmMemory: wasmMemory(),
}));
