// The page's worker: checks recordings, formats their text and computes their previews, so
// that the page stays responsive. Everything that decides a byte of output or a message is
// done by the converter's own code, compiled to WebAssembly (core.cpp); this file moves the
// bytes in and out. It runs after the Emscripten module, in one blob: script.
'use strict';

const headerLength = 326;
// The sample area is read this many bytes at a time (whole frames): large enough that the
// round trips to the page cost little, small enough that memory stays a few MiB.
const textBlockBytes = 1 << 20;
const previewBlockBytes = 8 << 20;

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

async function readBytes(file, start, end) {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

// What the page needs to show and convert a file: its checks for both outputs, as the
// program makes them, and the WAV header when WAV is possible.
async function describe({ file, name }) {
  const head = await readBytes(file, 0, Math.min(file.size, headerLength));
  if (head.length !== Math.min(file.size, headerLength)) {
    throw new Error('the file ended before its header');
  }
  const header = buffer('header', headerLength);
  core.HEAPU8.fill(0, header, header + headerLength);
  core.HEAPU8.set(head, header);
  const check = (toText) =>
    withString(name, (namePointer) => {
      const ok = core._tc_check(namePointer, file.size, header, toText) === 1;
      return {
        ok,
        announcement: core.UTF8ToString(core._tc_announcement()),
        message: core.UTF8ToString(core._tc_message()),
        output: withString(name, (pointer) => core.UTF8ToString(core._tc_output_name(pointer, toText))),
      };
    });
  const result = { wav: check(0), text: check(1), channels: 0, frequency: 0 };
  if (file.size >= headerLength) {
    result.channels = core._tc_channels(header);
    result.frequency = core._tc_frequency(header);
  }
  if (result.wav.ok) {
    const out = buffer('wavHeader', core._tc_wav_header_length());
    core._tc_wav_header(out, file.size, header);
    result.wavHeader = core.HEAPU8.slice(out, out + core._tc_wav_header_length()).buffer;
  }
  return result;
}

// Text conversions in progress, by id: each block is formatted when the page asks for it,
// so that no more text waits in memory than the page is writing.
const jobs = new Map();

function startText({ id, file, channels, crlf, output }) {
  const frameBytes = channels * 2;
  const sampleBytes = file.size - headerLength;
  jobs.set(id, {
    file,
    channels,
    crlf: crlf ? 1 : 0,
    output,
    frameBytes,
    frames: Math.floor(sampleBytes / frameBytes),
    sampleBytes,
    framesPerBlock: Math.max(1, Math.floor(textBlockBytes / frameBytes)),
    next: 0,
  });
  return { started: true };
}

async function nextText({ id }) {
  const job = jobs.get(id);
  if (!job) {
    return { cancelled: true };
  }
  if (job.next >= job.frames) {
    jobs.delete(id);
    const warning = withString(job.output, (pointer) =>
      core.UTF8ToString(core._tc_text_warning(pointer, job.sampleBytes, job.channels)));
    return { done: true, warning };
  }
  const count = Math.min(job.framesPerBlock, job.frames - job.next);
  const start = headerLength + job.next * job.frameBytes;
  const bytes = await readBytes(job.file, start, start + count * job.frameBytes);
  if (bytes.length !== count * job.frameBytes) {
    throw new Error('the file changed while it was being read');
  }
  const samples = buffer('samples', bytes.length);
  const text = buffer('text', core._tc_text_bound(count, job.channels, job.crlf));
  core.HEAPU8.set(bytes, samples);
  const length = core._tc_format_text(text, samples, count, job.channels, job.crlf);
  job.next += count;
  const chunk = core.HEAPU8.slice(text, text + length).buffer;
  return { chunk, framesDone: job.next, frames: job.frames, transfer: [chunk] };
}

function cancelText({ id }) {
  jobs.delete(id);
  return { cancelled: true };
}

// The lowest and highest sample of each channel in each of `columns` equal stretches of
// frames [first, last); stretches shorter than a frame repeat it. Streamed a block at a time.
async function preview({ file, channels, first, last, columns }) {
  const frameBytes = channels * 2;
  const mins = new Int16Array(columns * channels).fill(32767);
  const maxs = new Int16Array(columns * channels).fill(-32768);
  const count = last - first;
  const framesPerBlock = Math.max(1, Math.floor(previewBlockBytes / frameBytes));
  const scale = columns / count;
  for (let block = first; block < last; block += framesPerBlock) {
    const blockFrames = Math.min(framesPerBlock, last - block);
    const start = headerLength + block * frameBytes;
    const data = await file.slice(start, start + blockFrames * frameBytes).arrayBuffer();
    // Samples are little-endian, as every platform that runs these browsers is.
    const samples = new Int16Array(data, 0, blockFrames * channels);
    envelope(samples, channels, blockFrames, block - first, scale, columns, mins, maxs);
  }
  if (count < columns) {
    fillRepeats(mins, maxs, channels, columns, count);
  }
  return { mins: mins.buffer, maxs: maxs.buffer, transfer: [mins.buffer, maxs.buffer] };
}

function envelope(samples, channels, frames, offset, scale, columns, mins, maxs) {
  let index = 0;
  for (let frame = 0; frame < frames; frame++) {
    const column = Math.min(columns - 1, Math.floor((offset + frame) * scale)) * channels;
    for (let channel = 0; channel < channels; channel++, index++) {
      const value = samples[index];
      if (value < mins[column + channel]) mins[column + channel] = value;
      if (value > maxs[column + channel]) maxs[column + channel] = value;
    }
  }
}

// With fewer frames than columns, a column that no frame started in shows the frame before it.
function fillRepeats(mins, maxs, channels, columns) {
  for (let column = 1; column < columns; column++) {
    for (let channel = 0; channel < channels; channel++) {
      const at = column * channels + channel;
      if (mins[at] > maxs[at]) {
        mins[at] = mins[at - channels];
        maxs[at] = maxs[at - channels];
      }
    }
  }
}

const handlers = { describe, startText, nextText, cancelText, preview };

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
    reply = { error: String(error && error.message ? error.message : error) };
  }
  reply.id = request.id;
  reply.call = request.call;
  reply.wasmMemory = core ? wasmMemory() : 0;
  self.postMessage(reply, transfer);
};

coreReady.then(() => self.postMessage({ ready: true, version: core.UTF8ToString(core._tc_version()), wasmMemory: wasmMemory() }));
