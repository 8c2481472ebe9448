// The previews' pictures, computed by the library: exact envelopes of stretches read from the
// file (convert/envelope.h), and a whole recording's envelope at several resolutions
// (convert/envelope_levels.h). The worker keeps nothing of a recording but these columns.
import { readBlob } from '../read-failure.js';
import { buffer, cellBytes, cells, cellsAt, copied, core, failed, inPieces } from './core.js';

// The bytes a request hands over: read here from its slice where the worker reads the page's
// files, or as the page read them.
export function samplesOf({ samples, slice }) {
  return slice ? readBlob(slice) : samples;
}

// ---- exact envelopes, by id ----

const envelopes = new Map();

export function startEnvelope({ id, channels, frameBytes, first, last, columns }) {
  const count = columns * channels;
  const pointer = core._malloc(cellBytes(count));
  if (pointer === 0) throw new Error('not enough memory');
  const envelope = { channels, frameBytes, columns, frames: last - first, ...cellsAt(pointer, count) };
  core._tc_envelope_clear(channels, envelope.frames, columns, envelope.mins, envelope.maxs);
  envelopes.set(id, envelope);
  return {};
}

// The request's samples hold whole frames from frame `offset` of the envelope's stretch on.
export async function widenEnvelope(request) {
  const samples = await samplesOf(request);
  const envelope = envelopes.get(request.id);
  if (!envelope) return {};
  const { channels, frameBytes, columns, frames, mins, maxs } = envelope;
  inPieces(new Uint8Array(samples), frameBytes, (pointer, length, at) => {
    core._tc_envelope_widen(channels, frames, columns, request.offset + at / frameBytes, pointer, length, mins, maxs);
  });
  return {};
}

export function finishEnvelope({ id }) {
  const envelope = envelopes.get(id);
  envelopes.delete(id);
  if (!envelope) return { cancelled: true };
  const { channels, columns, frames, mins, maxs } = envelope;
  core._tc_envelope_finish(channels, frames, columns, mins, maxs);
  const result = copied(envelope);
  core._free(mins);
  return result;
}

// ---- envelope levels, by id ----

const levels = new Map();

export function openLevels({ id, channels, frameBytes, frames, budget }) {
  const handle = core._tc_levels_create(channels, frames, budget);
  if (handle === 0) throw failed();
  levels.set(id, { handle, channels, frameBytes });
  return { finestBucket: core._tc_levels_bucket(handle, 0), bytes: core._tc_levels_bytes(handle) };
}

export function closeLevels({ id }) {
  const held = levels.get(id);
  if (held) core._tc_levels_free(held.handle);
  levels.delete(id);
  return {};
}

// Stretches of frames read from the file, back to back, widen the levels: `counts[i]` frames
// from frame `firsts[i]` on. With `giveBack`, the bytes' buffer goes back to the page, to be
// read into again.
export async function addLevels(request) {
  const samples = await samplesOf(request);
  const held = levels.get(request.id);
  const given = request.giveBack ? { samples, transfer: [samples] } : {};
  if (!held) return { complete: 0, ...given };
  const { frameBytes } = held;
  let complete = 0;
  let at = 0;
  request.firsts.forEach((first, stretch) => {
    const bytes = request.counts[stretch] * frameBytes;
    inPieces(new Uint8Array(samples, at, bytes), frameBytes, (pointer, length, offset) => {
      complete = core._tc_levels_add(held.handle, first + offset / frameBytes, pointer, length);
    });
    at += bytes;
  });
  return { complete, ...given };
}

// The view of frames [first, first + count) in `columns` columns from the levels, with how many
// columns from the first are final; { answered: false } where the levels are too coarse for it.
export function viewLevels({ id, first, count, columns }) {
  const held = levels.get(id);
  if (!held || !core._tc_levels_answers(held.handle, count, columns)) return { answered: false };
  const view = cells('view', columns * held.channels);
  const finished = core._tc_levels_view(held.handle, first, count, columns, view.mins, view.maxs);
  if (finished < 0) throw failed();
  return { answered: true, finished, ...copied(view) };
}

// The frames to read for the exact extremes of frames [first, end): [first, headEnd) and
// [tailFirst, end).
export function levelEdges({ id, first, end }) {
  const { handle } = levels.get(id);
  return { headEnd: core._tc_levels_head_end(handle, first, end), tailFirst: core._tc_levels_tail_first(handle, first, end) };
}

// The exact extremes of frames [first, end), from the levels and the edges' samples; { exact:
// false } while a frame between the edges has not been read.
export async function levelRange(request) {
  const { id, first, end } = request;
  const head = await samplesOf(request.head);
  const tail = await samplesOf(request.tail);
  const held = levels.get(id);
  const headPointer = buffer('head', Math.max(1, head.byteLength));
  core.HEAPU8.set(new Uint8Array(head), headPointer);
  const tailPointer = buffer('tail', Math.max(1, tail.byteLength));
  core.HEAPU8.set(new Uint8Array(tail), tailPointer);
  const range = cells('range', held.channels);
  const exact = core._tc_levels_range(held.handle, first, end, headPointer, head.byteLength, tailPointer, tail.byteLength, range.mins, range.maxs);
  if (exact < 0) throw failed();
  return exact ? { exact: true, ...copied(range) } : { exact: false };
}
