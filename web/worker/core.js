// The converter's own code, compiled to WebAssembly (web/core.cpp), as the worker holds it:
// loaded once from the binary inlined in the page, with scratch buffers in its memory that
// calls reuse, and its strings.

// The WebAssembly, inlined in the page as base64 in two builds, with SIMD and without:
// tracecvtWasm ({ plain, simd }), like the Emscripten module's createTracecvtCore, is a global of
// the worker's script, defined before this bundle.
import { hasWasmSimd } from '../capabilities.js';

function wasmBinary(build) {
  const text = atob(tracecvtWasm[build]);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export let core = null;

// SIMD's build where the probe validates.
export const coreReady = createTracecvtCore({ wasmBinary: wasmBinary(hasWasmSimd() ? 'simd' : 'plain') }).then((module) => {
  core = module;
});

// Scratch buffers in the WebAssembly memory, by name, grown as needed and reused.
const scratch = {};

export function buffer(name, length) {
  const held = scratch[name];
  if (held && held.length >= length) return held.pointer;
  if (held) core._free(held.pointer);
  const pointer = core._malloc(length);
  if (pointer === 0) throw new Error('not enough memory');
  scratch[name] = { pointer, length };
  return pointer;
}

// `use(pointer)` of `text` as a C string in the WebAssembly memory.
export function withString(text, use) {
  const length = core.lengthBytesUTF8(text) + 1;
  const pointer = buffer('string', length);
  core.stringToUTF8(text, pointer, length);
  return use(pointer);
}

export function text(pointer) {
  return core.UTF8ToString(pointer);
}

export function memoryBytes() {
  return core ? core.HEAPU8.buffer.byteLength : 0;
}

// Why the last call that reported a refusal refused.
export function failed() {
  return new Error(text(core._tc_error()));
}

// The recording's first bytes, `head`, in a header buffer of the WebAssembly memory.
export function headerIn(head) {
  const headerLength = core._tc_recording_header_length();
  const header = buffer('header', headerLength);
  core.HEAPU8.fill(0, header, header + headerLength);
  core.HEAPU8.set(new Uint8Array(head, 0, Math.min(head.byteLength, headerLength)), header);
  return header;
}

export function chosenIn(chosen) {
  const pointer = buffer('chosen', Math.max(4, chosen.length * 4));
  core.HEAP32.set(chosen, pointer >> 2);
  return pointer;
}

// `bytes` (a Uint8Array) into the WebAssembly memory a piece at a time, each handed to `use`
// (its pointer, its length, its offset in `bytes`); pieces of whole frames of `frameBytes`.
const pieceBytes = 4 * 1024 * 1024;
export function inPieces(bytes, frameBytes, use) {
  const piece = Math.max(1, Math.floor(pieceBytes / frameBytes)) * frameBytes;
  const input = buffer('pieces', Math.max(1, Math.min(bytes.byteLength, piece)));
  for (let at = 0; at < bytes.byteLength; at += piece) {
    const length = Math.min(piece, bytes.byteLength - at);
    core.HEAPU8.set(bytes.subarray(at, at + length), input);
    use(input, length, at);
  }
}

// Two arrays of `count` Int16 cells, mins then maxs, from `pointer` in the WebAssembly memory,
// which holds cellBytes(count) bytes.
export const cellBytes = (count) => count * 2 * Int16Array.BYTES_PER_ELEMENT;

export function cellsAt(pointer, count) {
  return { mins: pointer, maxs: pointer + count * Int16Array.BYTES_PER_ELEMENT, count };
}

// Cells in the scratch buffer `name`.
export function cells(name, count) {
  return cellsAt(buffer(name, cellBytes(count)), count);
}

// Copies of cells, to transfer to the page.
export function copied({ mins, count }) {
  const first = mins >> 1;
  const low = core.HEAP16.slice(first, first + count);
  const high = core.HEAP16.slice(first + count, first + 2 * count);
  return { mins: low.buffer, maxs: high.buffer, transfer: [low.buffer, high.buffer] };
}
