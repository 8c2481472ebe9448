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
    throw new ReadFailure(error.message);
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

// What the page needs to show and convert a file of `size` bytes whose first bytes (up to
// 326) are `head`: its checks for both outputs, as the program makes them, and the WAV header
// when WAV is possible.
// The recording's first bytes, `head`, in a header buffer of the WebAssembly memory.
function headerIn(head) {
  const headerLength = core._tc_recording_header_length();
  const header = buffer('header', headerLength);
  core.HEAPU8.fill(0, header, header + headerLength);
  core.HEAPU8.set(new Uint8Array(head, 0, Math.min(head.byteLength, headerLength)), header);
  return header;
}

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

function startPreview({ id, channels, first, last, columns }) {
  const cells = columns * channels;
  const pointer = core._malloc(cells * 4);
  if (pointer === 0) throw new Error('not enough memory');
  const preview = { channels, columns, count: last - first, pointer, cells };
  core._tc_envelope_clear(channels, preview.count, columns, pointer, pointer + cells * 2);
  previews.set(id, preview);
  return {};
}

// `samples` holds whole frames from frame `offset` of the previewed stretch on, little-endian.
async function previewBlock(request) {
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

function finishPreview({ id }) {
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

const handlers = { describe, formatText, textWarning, startPreview, previewBlock, finishPreview };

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
    reply = { error: String(error && error.message ? error.message : error), readFailure: error instanceof ReadFailure };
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
