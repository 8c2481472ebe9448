// The page: the files chosen or dropped, their facts and messages, their previews, and their
// conversions to a folder (where the browser can write into one) or to downloads. Bytes and
// messages come from the worker, which runs the converter's own code.
'use strict';

const headerLength = 326;
const gibibyte = 1024 * 1024 * 1024;
// WAV samples are copied a stretch at a time, so that the progress bar moves.
const wavStretchBytes = 64 * 1024 * 1024;
// The text is formatted from blocks of this many bytes of samples (whole frames): large
// enough that the round trips to the worker and the writes cost little, small enough that
// memory stays a few tens of MiB. The preview reads larger blocks, as it keeps nothing of them.
const textBlockBytes = 4 * 1024 * 1024;
const previewBlockBytes = 32 * 1024 * 1024;

const page = {
  entries: [],
  folder: null,
  // Output names given in this page's lifetime, so that two inputs of one name never
  // overwrite each other's output.
  namesGiven: new Set(),
  wasmMemory: 0,
  version: '',
};
window.tracecvtPage = page;

// ---- the worker ----

let workerCalls = 0;
const waiting = new Map();
let resolveReady;
page.ready = new Promise((resolve) => {
  resolveReady = resolve;
});

function startWorker() {
  const source = document.getElementById('tc-worker').textContent;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const worker = new Worker(url);
  worker.onmessage = (event) => {
    const reply = event.data;
    noteMemory(reply.wasmMemory);
    if (reply.ready) {
      URL.revokeObjectURL(url);
      page.version = reply.version;
      document.getElementById('version').textContent = 'tracecvt ' + reply.version;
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

const worker = startWorker();

function callWorker(type, request = {}, transfer = []) {
  const call = ++workerCalls;
  return new Promise((resolve, reject) => {
    waiting.set(call, { resolve, reject });
    worker.postMessage({ ...request, type, call }, transfer);
  });
}

function noteMemory(bytes) {
  if (bytes > page.wasmMemory) {
    page.wasmMemory = bytes;
    document.documentElement.dataset.wasmMemory = String(bytes);
  }
}

// ---- what the page knows of the system ----

// The program writes CR LF line ends on Windows and LF elsewhere; so does the page.
function onWindows() {
  return /^win/i.test(navigator.platform || '');
}

function canWriteFolders() {
  return typeof window.showDirectoryPicker === 'function';
}

// ---- formatting ----

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function formatSize(bytes) {
  const units = ['bytes', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const shown = unit === 0 ? String(value) : value.toFixed(value < 10 ? 2 : 1) + ' ' + units[unit];
  return unit === 0 ? shown + ' bytes' : shown + ' (' + bytes.toLocaleString('en') + ' bytes)';
}

// h:mm:ss, with as many decimals as `decimals` asks.
function formatTime(seconds, decimals = 0) {
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = seconds - h * 3600 - m * 60;
  const sText = s.toFixed(decimals).padStart(decimals > 0 ? 3 + decimals : 2, '0');
  return h + ':' + String(m).padStart(2, '0') + ':' + sText;
}

function frameCount(entry) {
  return entry.channels > 0 ? Math.floor((entry.file.size - headerLength) / (entry.channels * 2)) : 0;
}

function durationText(entry) {
  const frames = frameCount(entry);
  if (entry.frequency > 0) {
    return formatTime(frames / entry.frequency, 3) + ' (' + frames.toLocaleString('en') + ' frames)';
  }
  return frames.toLocaleString('en') + ' frames (no positive frequency to give a time)';
}

// ---- files ----

class ReadFailure extends Error {}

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
  return canWriteFolders();
}

// What the worker needs for `length` bytes of `file` from `start` on, and what to transfer.
async function samplesFor(file, start, length) {
  if (workerReads()) {
    return { request: { slice: file.slice(start, start + length) }, transfer: [] };
  }
  const samples = await readSlice(file, start, length);
  return { request: { samples }, transfer: [samples] };
}

async function addFiles(files) {
  await page.ready;
  const list = document.getElementById('files');
  const added = [];
  for (const file of files) {
    const entry = { file, name: file.name, lines: [], busy: false, cancel: false };
    entry.card = buildCard(entry);
    list.append(entry.card);
    page.entries.push(entry);
    added.push(describeEntry(entry));
  }
  await Promise.all(added);
}

async function describeEntry(entry) {
  try {
    const head = await readSlice(entry.file, 0, Math.min(entry.file.size, headerLength));
    const facts = await callWorker('describe', { name: entry.name, size: entry.file.size, head }, [head]);
    Object.assign(entry, { checks: { wav: facts.wav, text: facts.text }, wavHeader: facts.wavHeader,
      channels: facts.channels, frequency: facts.frequency });
    showFacts(entry);
  } catch (error) {
    entry.checks = null;
    entry.parts.facts.textContent = '';
    addLine(entry, 'unable to read file: ' + error.message, 'error');
    return;
  }
  entry.described = true;
  if (entry.checks.text.ok && frameCount(entry) > 0) {
    await startPreview(entry);
  }
}

function buildCard(entry) {
  const card = el('li', 'card');
  const parts = {};
  parts.title = el('h2', 'name', entry.name);
  parts.facts = el('p', 'facts', formatSize(entry.file.size));
  parts.lines = el('pre', 'lines');
  parts.note = el('p', 'note');
  parts.note.hidden = true;
  parts.actions = el('div', 'actions');
  parts.wav = el('button', 'to-wav', 'Convert to WAV');
  parts.text = el('button', 'to-text', 'Convert to text');
  parts.cancel = el('button', 'cancel', 'Cancel');
  parts.progress = el('progress');
  parts.progress.max = 1;
  parts.progress.value = 0;
  parts.progress.hidden = true;
  parts.cancel.hidden = true;
  parts.wav.disabled = true;
  parts.text.disabled = true;
  parts.wav.onclick = () => convert(entry, false);
  parts.text.onclick = () => convert(entry, true);
  parts.cancel.onclick = () => {
    entry.cancel = true;
  };
  parts.actions.append(parts.wav, parts.text, parts.progress, parts.cancel);
  parts.status = el('pre', 'status');
  parts.preview = el('div', 'preview');
  card.append(parts.title, parts.facts, parts.lines, parts.note, parts.actions, parts.status, parts.preview);
  entry.parts = parts;
  return card;
}

// The lines the program prints for this file, less its progress lines: the header's
// announcement and each refusal.
function showFacts(entry) {
  const { wav, text } = entry.checks;
  const facts = [formatSize(entry.file.size)];
  if (text.ok) {
    facts.push(durationText(entry));
  }
  entry.parts.facts.textContent = facts.join(' · ');
  const announcement = text.announcement || wav.announcement;
  if (announcement) addLine(entry, announcement, 'announcement');
  if (!wav.ok) addLine(entry, wav.message, 'refusal');
  if (!text.ok && text.message !== wav.message) addLine(entry, text.message, 'refusal');
  entry.parts.wav.disabled = !wav.ok;
  entry.parts.text.disabled = !text.ok;
  if (text.ok && !canWriteFolders() && textBound(entry) > gibibyte) {
    entry.parts.note.hidden = false;
    entry.parts.note.textContent = 'Its text may pass 1 GiB. This browser gathers an output in ' +
      'memory before saving it, which may not hold that much; a Chromium-based browser writes ' +
      'it straight into a folder.';
  }
}

function textBound(entry) {
  return frameCount(entry) * (entry.channels * 7 + 2);
}

function addLine(entry, line, kind) {
  const node = el('span', 'line ' + kind, line);
  entry.parts.lines.append(node, '\n');
  entry.lines.push(line);
}

function setStatus(entry, line, kind = 'status') {
  entry.parts.status.textContent = '';
  entry.parts.status.append(el('span', kind, line));
  entry.status = line;
}

// ---- outputs ----

class Cancelled extends Error {}

// A name no other input has had an output under in this page's lifetime.
function freshName(wanted) {
  if (!page.namesGiven.has(wanted)) {
    return wanted;
  }
  const dot = wanted.lastIndexOf('.');
  for (let number = 2; ; number++) {
    const name = wanted.slice(0, dot) + ' (' + number + ')' + wanted.slice(dot);
    if (!page.namesGiven.has(name)) return name;
  }
}

async function chooseFolder() {
  if (!page.folder) {
    page.folder = await window.showDirectoryPicker({ id: 'tracecvt', mode: 'readwrite' });
  }
  return page.folder;
}

// An output file in the chosen folder, written through the browser's swap file: abort leaves
// an earlier file of the name as it was, and one the page created is removed.
async function folderOutput(folder, name) {
  let existed = true;
  try {
    await folder.getFileHandle(name);
  } catch (error) {
    existed = false;
  }
  const handle = await folder.getFileHandle(name, { create: true });
  let writable;
  try {
    writable = await handle.createWritable();
  } catch (error) {
    if (!existed) await folder.removeEntry(name).catch(() => {});
    throw error;
  }
  return {
    write: (data) => writable.write(data),
    close: () => writable.close(),
    abort: async () => {
      await writable.abort().catch(() => {});
      if (!existed) await folder.removeEntry(name).catch(() => {});
    },
  };
}

// A download, made once the whole output is gathered; each part becomes a Blob at once, which
// the browser may keep out of the page's memory.
function downloadOutput(name) {
  let parts = [];
  return {
    write: async (data) => {
      parts.push(data instanceof Blob ? data : new Blob([data]));
    },
    close: async () => {
      const url = URL.createObjectURL(new Blob(parts, { type: 'application/octet-stream' }));
      parts = [];
      const link = el('a');
      link.href = url;
      link.download = name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    },
    abort: async () => {
      parts = [];
    },
  };
}

async function openOutput(name) {
  if (canWriteFolders()) {
    return folderOutput(await chooseFolder(), name);
  }
  return downloadOutput(name);
}

async function convert(entry, toText) {
  const check = toText ? entry.checks.text : entry.checks.wav;
  if (!check.ok || entry.busy) {
    return;
  }
  const name = freshName(check.output);
  let output;
  try {
    output = await openOutput(name);
  } catch (error) {
    // A cancelled picker is the user's choice, not a fault.
    if (error.name === 'AbortError') setStatus(entry, 'no folder chosen: nothing was written');
    else setStatus(entry, 'unable to write ' + name + ': ' + error.message, 'error');
    return;
  }
  page.namesGiven.add(name);
  const renamed = name !== check.output
    ? ' (another input already gave ' + check.output + ')' : '';
  beginWork(entry);
  try {
    const warning = toText ? await writeText(entry, output, name) : await writeWav(entry, output);
    await output.close();
    setStatus(entry, (warning ? warning + '\n' : '') + 'wrote ' + name + renamed, 'done');
    if (warning) addLine(entry, warning, 'warning');
  } catch (error) {
    await output.abort();
    page.namesGiven.delete(name);
    setStatus(entry, error instanceof Cancelled ? 'cancelled: ' + name + ' was not written'
      : error instanceof ReadFailure ? 'unable to read file: ' + error.message + '; ' + name + ' was not written'
        : 'unable to write ' + name + ': ' + error.message, 'error');
  } finally {
    endWork(entry);
  }
}

function beginWork(entry) {
  entry.busy = true;
  entry.cancel = false;
  Object.assign(entry.parts.progress, { hidden: false, value: 0 });
  entry.parts.cancel.hidden = false;
  entry.parts.wav.disabled = true;
  entry.parts.text.disabled = true;
  setStatus(entry, 'converting…');
}

function endWork(entry) {
  entry.busy = false;
  entry.parts.progress.hidden = true;
  entry.parts.cancel.hidden = true;
  entry.parts.wav.disabled = !entry.checks.wav.ok;
  entry.parts.text.disabled = !entry.checks.text.ok;
}

function progress(entry, done, total) {
  entry.parts.progress.value = total > 0 ? done / total : 1;
  if (entry.cancel) throw new Cancelled('cancelled');
}

// The 44-byte header, then the recording from byte 326 on, as slices of the file.
async function writeWav(entry, output) {
  const size = entry.file.size;
  await output.write(entry.wavHeader);
  for (let start = headerLength; start < size; start += wavStretchBytes) {
    progress(entry, start - headerLength, size - headerLength);
    const end = Math.min(size, start + wavStretchBytes);
    await output.write(entry.file.slice(start, end)).catch(async (error) => {
      // The browser reads the slice as it writes it: tell a file that can no longer be read
      // from a write that failed.
      await readSlice(entry.file, end - 1, 1);
      throw error;
    });
  }
  progress(entry, 1, 1);
  return '';
}

// The text, a block at a time: the next block is read and formatted while this one is
// written.
async function writeText(entry, output, name) {
  const { channels } = entry;
  const frameBytes = channels * 2;
  const frames = frameCount(entry);
  const framesPerBlock = Math.max(1, Math.floor(textBlockBytes / frameBytes));
  const crlf = onWindows();
  let formatted = null;
  try {
    for (let first = 0; first < frames; first += framesPerBlock) {
      const count = Math.min(framesPerBlock, frames - first);
      const { request, transfer } = await samplesFor(entry.file, headerLength + first * frameBytes, count * frameBytes);
      const next = callWorker('formatText', { ...request, channels, crlf }, transfer);
      if (formatted) await output.write((await formatted).chunk);
      formatted = next;
      progress(entry, first, frames);
    }
    if (formatted) await output.write((await formatted).chunk);
  } finally {
    if (formatted) formatted.catch(() => {});
  }
  progress(entry, 1, 1);
  const sampleBytes = entry.file.size - headerLength;
  return (await callWorker('textWarning', { output: name, sampleBytes, channels })).warning;
}

// ---- the preview ----

const bandHeight = { least: 28, most: 80, total: 360 };
const axisHeight = 22;

async function startPreview(entry) {
  const view = { first: 0, last: frameCount(entry) };
  entry.view = view;
  const canvas = el('canvas', 'plot');
  canvas.tabIndex = 0;
  canvas.setAttribute('aria-label', 'Preview of ' + entry.name + ': wheel or +/- to zoom, drag or arrow keys to move, 0 to see it all');
  const ranges = el('p', 'ranges');
  entry.parts.preview.append(canvas, ranges);
  entry.canvas = canvas;
  entry.parts.ranges = ranges;
  attachNavigation(entry);
  await drawPreview(entry);
}

function layout(entry) {
  const ratio = window.devicePixelRatio || 1;
  const cssWidth = Math.max(200, entry.parts.preview.clientWidth || 600);
  const band = Math.max(bandHeight.least, Math.min(bandHeight.most, Math.floor(bandHeight.total / entry.channels)));
  const width = Math.round(cssWidth * ratio);
  const bandPixels = Math.round(band * ratio);
  const axisPixels = Math.round(axisHeight * ratio);
  const bands = [];
  for (let channel = 0; channel < entry.channels; channel++) {
    bands.push({ top: channel * bandPixels, height: bandPixels });
  }
  return { ratio, width, height: bandPixels * entry.channels + axisPixels, bands, axisTop: bandPixels * entry.channels };
}

async function drawPreview(entry) {
  const geometry = layout(entry);
  const token = (entry.drawToken || 0) + 1;
  entry.drawToken = token;
  const { first, last } = entry.view;
  const columns = geometry.width;
  const started = performance.now();
  let reply;
  try {
    reply = await envelope(entry, first, last, columns, () => token !== entry.drawToken);
  } catch (error) {
    if (token === entry.drawToken) setStatus(entry, 'unable to read file: ' + error.message + '; the preview was not drawn', 'error');
    return;
  }
  if (!reply || token !== entry.drawToken) {
    return;
  }
  const mins = new Int16Array(reply.mins);
  const maxs = new Int16Array(reply.maxs);
  if (!entry.ranges) {
    entry.ranges = channelRanges(mins, maxs, entry.channels, columns);
    entry.parts.ranges.textContent = entry.ranges
      .map((range, channel) => 'channel ' + (channel + 1) + ': ' + range.low + ' to ' + range.high)
      .join(' · ');
  }
  paint(entry, geometry, mins, maxs);
  entry.previewMilliseconds = performance.now() - started;
  entry.canvas.dataset.drawn = String(token);
}

// The envelope of frames [first, last) in `columns` columns, from the worker, which gets the
// frames a block at a time, the next block read while this one is computed; null once `stale`
// says that a newer view was asked for.
async function envelope(entry, first, last, columns, stale) {
  const id = 'preview-' + ++workerCalls;
  const frameBytes = entry.channels * 2;
  const framesPerBlock = Math.max(1, Math.floor(previewBlockBytes / frameBytes));
  await callWorker('startPreview', { id, channels: entry.channels, first, last, columns });
  // Two blocks in the worker at a time: one being read while the other is computed.
  const fed = [];
  let failure = null;
  try {
    for (let block = first; block < last; block += framesPerBlock) {
      const count = Math.min(framesPerBlock, last - block);
      const { request, transfer } = await samplesFor(entry.file, headerLength + block * frameBytes, count * frameBytes);
      if (fed.length === 2) await fed.shift();
      if (stale()) break;
      fed.push(callWorker('previewBlock', { ...request, id, offset: block - first }, transfer));
    }
  } catch (error) {
    failure = error;
  }
  const fedResults = await Promise.allSettled(fed);
  // Finished after a failed read too, as the worker holds the envelope until then.
  const reply = await callWorker('finishPreview', { id });
  failure ??= fedResults.find((result) => result.status === 'rejected')?.reason;
  if (failure) throw failure;
  return stale() ? null : reply;
}

function channelRanges(mins, maxs, channels, columns) {
  const ranges = [];
  for (let channel = 0; channel < channels; channel++) {
    let low = 32767;
    let high = -32768;
    for (let column = 0; column < columns; column++) {
      low = Math.min(low, mins[column * channels + channel]);
      high = Math.max(high, maxs[column * channels + channel]);
    }
    ranges.push({ low, high });
  }
  return ranges;
}

// Each channel in its band, scaled to its range over the whole recording: a column's line
// runs from its lowest to its highest sample; a flat channel lies across its band's middle.
function paint(entry, geometry, mins, maxs) {
  const canvas = entry.canvas;
  canvas.width = geometry.width;
  canvas.height = geometry.height;
  canvas.style.width = geometry.width / geometry.ratio + 'px';
  canvas.style.height = geometry.height / geometry.ratio + 'px';
  canvas.dataset.layout = JSON.stringify({ bands: geometry.bands, axisTop: geometry.axisTop, width: geometry.width });
  const context = canvas.getContext('2d');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  const channels = entry.channels;
  for (let channel = 0; channel < channels; channel++) {
    const band = geometry.bands[channel];
    const { low, high } = entry.ranges[channel];
    context.fillStyle = channel % 2 ? '#f4f6fa' : '#ffffff';
    context.fillRect(0, band.top, geometry.width, band.height);
    const pad = Math.max(2, Math.round(band.height * 0.08));
    const span = band.height - 2 * pad - 1;
    paintLabel(geometry, context, channel);
    const y = (value) => high === low ? band.top + Math.floor(band.height / 2)
      : band.top + pad + Math.round(((high - value) / (high - low)) * span);
    context.fillStyle = '#1d4ed8';
    for (let column = 0; column < geometry.width; column++) {
      const top = y(Math.min(high, maxs[column * channels + channel]));
      const bottom = y(Math.max(low, mins[column * channels + channel]));
      context.fillRect(column, top, 1, bottom - top + 1);
    }
  }
  paintAxis(entry, geometry, context);
}

// A band's channel number, in grey at its top left, under the signal.
function paintLabel(geometry, context, channel) {
  context.fillStyle = '#6b7280';
  context.font = Math.round(10 * geometry.ratio) + 'px sans-serif';
  context.textBaseline = 'top';
  context.fillText(String(channel + 1), 3 * geometry.ratio, geometry.bands[channel].top + 2 * geometry.ratio);
}

function paintAxis(entry, geometry, context) {
  const { first, last } = entry.view;
  const top = geometry.axisTop;
  context.fillStyle = '#ffffff';
  context.fillRect(0, top, geometry.width, geometry.height - top);
  context.fillStyle = '#333333';
  context.font = Math.round(11 * geometry.ratio) + 'px sans-serif';
  context.textBaseline = 'top';
  const frequency = entry.frequency;
  const framesPerPixel = (last - first) / geometry.width;
  const step = tickStep(framesPerPixel * 110 * geometry.ratio, frequency);
  const decimals = frequency > 0 ? Math.max(0, Math.ceil(-Math.log10(step / frequency))) : 0;
  for (let frame = Math.ceil(first / step) * step; frame < last; frame += step) {
    const x = Math.round((frame - first) / framesPerPixel);
    context.fillRect(x, top, 1, Math.round(4 * geometry.ratio));
    const label = frequency > 0 ? formatTime(frame / frequency, decimals) : String(frame);
    context.fillText(label, x + 3 * geometry.ratio, top + 5 * geometry.ratio);
  }
}

// A round number of frames near `frames`: 1, 2 or 5 times a power of ten of seconds (or of
// frames when the recording has no frequency), or whole minutes and hours.
function tickStep(frames, frequency) {
  if (!(frequency > 0)) {
    return Math.max(1, niceNumber(frames));
  }
  const seconds = frames / frequency;
  const longer = [60, 120, 300, 600, 1800, 3600, 7200, 21600, 43200, 86400];
  const chosen = seconds >= 60 ? longer.find((value) => value >= seconds) || niceNumber(seconds) : niceNumber(seconds);
  return Math.max(1, Math.round(chosen * frequency));
}

function niceNumber(value) {
  const power = Math.pow(10, Math.floor(Math.log10(Math.max(value, 1e-9))));
  for (const factor of [1, 2, 5, 10]) {
    if (factor * power >= value) return factor * power;
  }
  return 10 * power;
}

// Zoom about a frame of the view, by `factor` (below 1 zooms in), down to a few samples.
function zoom(entry, factor, anchor) {
  const total = frameCount(entry);
  const { first, last } = entry.view;
  const count = Math.min(total, Math.max(4, Math.round((last - first) * factor)));
  const at = anchor === undefined ? (first + last) / 2 : anchor;
  const share = (at - first) / (last - first);
  setView(entry, Math.round(at - share * count), count);
}

function pan(entry, share) {
  const { first, last } = entry.view;
  setView(entry, first + Math.round((last - first) * share), last - first);
}

function setView(entry, first, count) {
  const total = frameCount(entry);
  const start = Math.max(0, Math.min(total - count, first));
  entry.view = { first: start, last: start + count };
  drawPreview(entry);
}

function attachNavigation(entry) {
  const canvas = entry.canvas;
  const frameAt = (clientX) => {
    const box = canvas.getBoundingClientRect();
    const { first, last } = entry.view;
    return first + ((clientX - box.left) / box.width) * (last - first);
  };
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoom(entry, event.deltaY < 0 ? 0.8 : 1.25, frameAt(event.clientX));
  }, { passive: false });
  let drag = null;
  canvas.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, first: entry.view.first };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const box = canvas.getBoundingClientRect();
    const count = entry.view.last - entry.view.first;
    const moved = Math.round(((drag.x - event.clientX) / box.width) * count);
    if (moved !== 0) setView(entry, drag.first + moved, count);
  });
  canvas.addEventListener('pointerup', () => {
    drag = null;
  });
  canvas.addEventListener('dblclick', (event) => zoom(entry, 0.5, frameAt(event.clientX)));
  canvas.addEventListener('keydown', (event) => {
    const keys = {
      '+': () => zoom(entry, 0.5), '=': () => zoom(entry, 0.5), '-': () => zoom(entry, 2),
      ArrowLeft: () => pan(entry, -0.1), ArrowRight: () => pan(entry, 0.1),
      '0': () => setView(entry, 0, frameCount(entry)), Home: () => setView(entry, 0, frameCount(entry)),
    };
    if (keys[event.key]) {
      event.preventDefault();
      keys[event.key]();
    }
  });
}

let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => page.entries.filter((entry) => entry.canvas).forEach(drawPreview), 150);
});

// ---- choosing and dropping ----

document.getElementById('choose').addEventListener('change', (event) => {
  addFiles([...event.target.files]);
  event.target.value = '';
});

const dropZone = document.body;
dropZone.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dropping');
});
dropZone.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  addFiles([...event.dataTransfer.files]);
});

document.getElementById('convert-all-wav').onclick = () => convertAll(false);
document.getElementById('convert-all-text').onclick = () => convertAll(true);

async function convertAll(toText) {
  for (const entry of page.entries) {
    if (entry.described) await convert(entry, toText);
  }
}

document.getElementById('where').textContent = canWriteFolders()
  ? 'Outputs are written into a folder you choose at the first conversion.'
  : 'Each output is saved as a download.';
page.addFiles = addFiles;
page.convert = convert;
page.drawPreview = drawPreview;
