// Times the web page against its floors and against the program, driving it as a person does
// (tests/web/person.mjs):
//
//   node bench/web_bench.mjs --page build-web/index.html --tracecvt PROGRAM [--browser chromium|firefox]
//                            [--rounds N] REC...
//
// For each recording, from a server on 127.0.0.1 (Chromium writing into the origin-private
// file system, the folder path; Firefox through downloads), medians of N rounds (default 3),
// each in a fresh page:
//   preview  from choosing the file to its first picture, and to its exact envelope, against
//            the fastest whole read of the file the engine offers: each way of reading it
//            (bench/read_ways.mjs, with nothing done with the bytes) timed in the same page, the
//            fastest taken (the read floor); a resize, a zoom, and a zoom to samples (which reads
//            its own stretch), each from the event to the redraw, with the file's reads counted
//   export   stretches of 5 minutes (from 0:10:00), 10 MB and 50 MB (from the start, where the
//            recording holds them) as WAV, each against the page copying the same bytes to an
//            output with no work
//   convert  (Chromium) the WAV and text conversions, from the click until the page says
//            "wrote", against their floors: the page piping the same bytes from the chosen file
//            to an output with no work between; the program's own times come last
// With --huge, a sparse recording of 64 GiB made for the run (a header, known frames at its
// start and end, holes between): its first picture, the page's memory meanwhile (Chromium: the
// heaps with their ArrayBuffers, and the WebAssembly memory), and a stretch at its end exported
// as WAV, against the program's output on the cut. Needs tests/web/node_modules (npm ci in tests/web).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { launch, waitUntil } from '../tests/web/browsers.mjs';
import { Person } from '../tests/web/person.mjs';
import { headerLength, native, sparseCut, writeSparseRecording } from '../tests/web/recordings.mjs';
import { clockOf } from '../web/time.js';
import { startServer } from '../tests/web/server.mjs';
import { measureWays } from './read_ways.mjs';

const { values: options, positionals: recordings } = parseArgs({
  allowPositionals: true,
  options: {
    page: { type: 'string', default: 'build-web/index.html' },
    tracecvt: { type: 'string', default: 'build/tracecvt' },
    browser: { type: 'string', default: 'chromium' },
    rounds: { type: 'string', default: '3' },
    // Some of preview, export, convert (Chromium).
    parts: { type: 'string', default: 'preview,export,convert' },
    huge: { type: 'boolean', default: false },
  },
});
const parts = options.parts.split(',');
const rounds = Number(options.rounds);
const engine = options.browser;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Headless Chromium's window loads pages of its own (its "WebUI") for a second or two after a
// window opens, busy on both cores: the page is timed once they are done.
const settle = () => new Promise((resolve) => setTimeout(resolve, 2000));

// Before the page's own script: outputs into the origin-private file system where the browser
// writes into folders; the longest task of the page's thread; the moment of each key and click,
// in the page's own clock; and the file's reads, counted.
function instrument() {
  if (typeof window.showDirectoryPicker === 'function') {
    window.showDirectoryPicker = async () => navigator.storage.getDirectory();
  }
  window.longestTask = 0;
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) window.longestTask = Math.max(window.longestTask, task.duration);
    }).observe({ type: 'longtask', buffered: true });
  }
  window.benchKeys = [];
  for (const kind of ['keydown', 'click']) document.addEventListener(kind, () => window.benchKeys.push(performance.now()), true);
  // The moments a card's status comes to say "wrote".
  window.benchWrote = [];
  new MutationObserver(() => {
    const wrote = [...document.querySelectorAll('li.card > [role=status]')].filter((node) => node.textContent.startsWith('wrote')).length;
    if (wrote > (window.benchWroteCount || 0)) window.benchWrote.push(performance.now());
    window.benchWroteCount = wrote;
  }).observe(document, { subtree: true, childList: true, characterData: true });
  // Downloads kept by name, where outputs are downloads.
  window.benchDownloads = new Map();
  const blobs = new Map();
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = createObjectURL.call(URL, blob);
    blobs.set(url, blob);
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function keptClick() {
    if (this.download) window.benchDownloads.set(this.download, blobs.get(this.href));
    return click.call(this);
  };
  window.benchReads = 0;
  const slice = Blob.prototype.slice;
  Blob.prototype.slice = function countedSlice(...args) {
    if (this instanceof File && !this.benchOwn) window.benchReads++;
    return slice.apply(this, args);
  };
}

// The recording as a File of the bench's own, for the floors: chosen in an input the bench
// adds to the page, its reads not counted.
async function benchFile(page, recording) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    input.hidden = true;
    document.body.append(input);
  });
  await (await page.$('#bench-file')).uploadFile(path.resolve(recording));
  await page.evaluate(() => {
    document.getElementById('bench-file').files[0].benchOwn = true;
  });
}

// In the page: the time to write what `body` gives to an output, as the page's outputs do.
function timedOutput() {
  window.timedOutput = async (name, body) => {
    const stream = typeof window.showDirectoryPicker === 'function';
    const root = stream ? await navigator.storage.getDirectory() : null;
    const started = performance.now();
    if (stream) {
      const writable = await (await root.getFileHandle(name, { create: true })).createWritable();
      await body((data) => writable.write(data));
      await writable.close();
    } else {
      const parts = [];
      await body(async (data) => parts.push(data instanceof Blob ? data : new Blob([data])));
      URL.revokeObjectURL(URL.createObjectURL(new Blob(parts)));
    }
    const elapsed = performance.now() - started;
    if (stream) await root.removeEntry(name);
    return elapsed;
  };
}

// In the page: the floors of the conversions, by the same reads and writes, with no work.
async function floors(textBytes, headerLength) {
  const file = document.getElementById('bench-file').files[0];
  const stretch = 64 * 1024 * 1024;
  const wav = await window.timedOutput('floor-wav', async (write) => {
    for (let start = headerLength; start < file.size; start += stretch) await write(file.slice(start, Math.min(file.size, start + stretch)));
  });
  const block = 1024 * 1024;
  const text = await window.timedOutput('floor-text', async (write) => {
    let written = 0;
    for (let start = headerLength; written < textBytes; start = start + block >= file.size ? headerLength : start + block) {
      const bytes = await file.slice(start, Math.min(file.size, start + block)).arrayBuffer();
      const length = Math.min(textBytes - written, bytes.byteLength * 4);
      for (let part = 0; part < length; part += bytes.byteLength) {
        await write(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, length - part)));
      }
      written += length;
    }
  });
  return { wav, text };
}

// In the page: the export's floor, the same bytes copied from the file to an output.
function exportFloor(start, end) {
  const file = document.getElementById('bench-file').files[0];
  return window.timedOutput('floor-export', (write) => write(file.slice(start, end)));
}

// The page's marks of a kind (its preview's drawings, files chosen), in the page's clock.
function marks(name) {
  return performance.getEntriesByType('mark').filter((mark) => mark.name === name).map((mark) => mark.startTime);
}

async function waitForMark(page, name, after, timeout = 600000) {
  const until = Date.now() + timeout;
  for (;;) {
    const found = (await page.evaluate(marks, name)).find((time) => time > after);
    if (found !== undefined) return found;
    if (Date.now() > until) throw new Error('no ' + name + ' mark');
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

const idle = () => !document.querySelector('[aria-busy="true"]');

// From the event `act` makes (a key, a click, or now) to the redraw it causes, in ms, with the
// file's reads meanwhile.
async function redraw(page, act) {
  const before = await page.evaluate(() => ({ now: performance.now(), reads: window.benchReads, keys: window.benchKeys.length }));
  await act();
  const key = await page.evaluate((count) => window.benchKeys[count], before.keys);
  const from = key ?? before.now;
  const drawn = await waitForMark(page, 'tracecvt:preview-drawn', from);
  await waitUntil(page, idle, { timeout: 600000 });
  const reads = (await page.evaluate(() => window.benchReads)) - before.reads;
  return { ms: drawn - from, reads };
}

// Removes an output the page made in the origin-private file system.
async function removeOutput(name) {
  if (typeof window.showDirectoryPicker !== 'function') return;
  const root = await navigator.storage.getDirectory();
  await root.removeEntry(name).catch(() => {});
}

// From the click on `button` to the page saying "wrote", in the page's clock.
async function clickAndWait(person, page, name, button) {
  const status = { role: 'status', name: 'Status of ' + name };
  const card = { role: 'listitem', name };
  const before = await person.text(status.role, status.name, card).catch(() => '');
  const clicks = await page.evaluate(() => window.benchKeys.length);
  await person.click('button', button);
  const said = await person.waitForText(status.role, status.name, (text) => text !== before && /^(wrote|unable|cancelled)/m.test(text),
    { within: card, timeout: 60 * 60 * 1000 });
  if (!said.includes('wrote')) throw new Error(`${button}: ${said}`);
  const elapsed = await page.evaluate((clicks) => {
    const clicked = window.benchKeys[clicks];
    return window.benchWrote.find((time) => time > clicked) - clicked;
  }, clicks);
  await page.evaluate(removeOutput, said.match(/wrote (\S+)/)[1]);
  return elapsed;
}

function nativeSeconds(recording) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-web-bench-'));
  const link = path.join(dir, 'rec.sig');
  fs.symlinkSync(path.resolve(recording), link);
  const times = { wav: [], text: [] };
  for (let round = 0; round < rounds; round++) {
    for (const [mode, args] of [['wav', ['rec.sig']], ['text', ['-t', 'rec.sig']]]) {
      const started = process.hrtime.bigint();
      execFileSync(path.resolve(options.tracecvt), args, { cwd: dir, stdio: 'ignore' });
      times[mode].push(Number(process.hrtime.bigint() - started) / 1e6);
      if (mode === 'text') times.textBytes = fs.statSync(path.join(dir, 'rec.txt')).size;
      fs.rmSync(path.join(dir, mode === 'wav' ? 'rec.wav' : 'rec.txt'));
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return { wav: median(times.wav), text: median(times.text), textBytes: times.textBytes };
}

// The recording's header fields and frames, read here from its layout.
function fieldsOf(recording) {
  const head = Buffer.alloc(6);
  const handle = fs.openSync(recording, 'r');
  fs.readSync(handle, head, 0, 6, 0);
  fs.closeSync(handle);
  const channels = head.readInt8(0);
  const frequency = head.readInt32LE(2);
  const frameBytes = 2 * channels;
  return { channels, frequency, frameBytes, frames: Math.floor((fs.statSync(recording).size - headerLength) / frameBytes) };
}

// One round: a fresh page, the recording chosen and previewed, its redraws timed, a stretch
// exported, and (in Chromium) converted both ways, with the floors on the same file.
async function round(browser, url, recording, native, times) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(instrument);
  await page.setViewport({ width: 1200, height: 1000 });
  const person = new Person(page, engine);
  await person.visit(url);
  await settle();
  await page.evaluate(timedOutput);
  await benchFile(page, recording);
  // The file warm, so that the floors and the preview both find it so.
  await page.evaluate(() => document.getElementById('bench-file').files[0].arrayBuffer().then(() => {}));
  const ways = await measureWays(page, 1, { handoff: false, file: '#bench-file' });
  for (const { way, ms } of ways) (times.ways[way] ??= []).push(ms ?? Infinity);
  times.readFloor.push(Math.min(...ways.map(({ ms }) => ms ?? Infinity)));
  times.kernel = await page.evaluate(() => document.documentElement.dataset.levelsKernel);
  const name = path.basename(recording);
  await person.choose('Choose recordings…', [path.resolve(recording)], { keyboard: false });
  const chosen = (await page.evaluate(marks, 'tracecvt:chosen')).pop();
  const exact = await waitForMark(page, 'tracecvt:preview-exact', chosen);
  // The first picture of the whole recording: its sketch, where it has one (large recordings).
  const sketched = (await page.evaluate(marks, 'tracecvt:preview-sketched')).find((time) => time > chosen);
  const picture = Math.min(exact, sketched ?? exact);
  times.picture.push(picture - chosen);
  times.exact.push(exact - chosen);
  await person.find('table', 'Channels of ' + name);
  await waitUntil(page, idle, { timeout: 600000 });
  const resize = await redraw(page, () => page.setViewport({ width: 1000, height: 1000 }));
  times.resize.push(resize.ms);
  times.resizeReads.push(resize.reads);
  // Zoomed with the page's buttons, which place no cursor: the reads are the view's alone.
  const zoomIn = await person.find('button', `Zoom in (${name})`);
  const zoom = await redraw(page, () => zoomIn.click());
  times.zoom.push(zoom.ms);
  times.zoomReads.push(zoom.reads);
  // Down to single samples: the first zoom that reads its stretch from the file.
  for (let press = 0; press < 40; press++) {
    const step = await redraw(page, () => zoomIn.click());
    if (step.reads > 0) {
      times.fine.push(step.ms);
      break;
    }
  }
  if (parts.includes('export')) {
    for (const stretch of stretchesOf(native.fields)) await exportStretch(person, page, name, native, times, stretch);
  }
  if (engine === 'chromium' && parts.includes('convert')) await convertBoth(person, page, name, native, times);
  await context.close();
}

// Stretches as WAV, each against copying its bytes: 5 minutes from 0:10:00 (or the middle third
// of a shorter recording), and 10 MB and 50 MB from the start, where the recording holds them.
function stretchesOf({ frameBytes, frequency, frames }) {
  const long = frames >= 900 * frequency;
  const stretches = [{ what: long ? '5 minutes' : 'a third', first: long ? 600 * frequency : Math.floor(frames / 3),
    last: long ? 900 * frequency : Math.floor((2 * frames) / 3) }];
  for (const [megabytes, round] of [[10, Math.floor], [50, Math.ceil]]) {
    // Whole seconds, as the stretch's fields take them: at most 10 MB, at least 50 MB.
    const last = round((megabytes * 1e6) / frameBytes / frequency) * frequency;
    if (last > 0 && last < frames) stretches.push({ what: megabytes + ' MB', first: 0, last });
  }
  return stretches;
}

async function exportStretch(person, page, name, native, times, { what, first, last }) {
  const { frameBytes, frequency } = native.fields;
  const group = { role: 'group', name: 'Take out a stretch' };
  for (const [label, frame] of [['From', first], ['to', last]]) {
    const field = await person.find('textbox', label, { within: group });
    await field.click();
    await page.evaluate((field) => field.select(), field);
    await person.type(clockOf(frame, frequency));
  }
  await person.click('button', 'Select the stretch of ' + name);
  const took = (times.exports[what] ??= { export: [], floor: [], bytes: (last - first) * frameBytes });
  took.export.push(await clickAndWait(person, page, name, `Export as WAV (stretch of ${name})`));
  took.floor.push(await page.evaluate(exportFloor, headerLength + first * frameBytes, headerLength + last * frameBytes));
}

async function convertBoth(person, page, name, native, times) {
  const longest = () => page.evaluate(() => {
    const value = window.longestTask;
    window.longestTask = 0;
    return value;
  });
  await longest();
  times.text.push(await clickAndWait(person, page, name, `Convert to text (${name})`));
  times.longestText = Math.max(times.longestText || 0, await longest());
  times.wav.push(await clickAndWait(person, page, name, `Convert to WAV (${name})`));
  times.longestWav = Math.max(times.longestWav || 0, await longest());
  const floor = await page.evaluate(floors, native.textBytes, headerLength);
  times.floorWav.push(floor.wav);
  times.floorText.push(floor.text);
}

async function benchOne(browser, url, recording) {
  const times = {
    readFloor: [], ways: {}, picture: [], exact: [], resize: [], resizeReads: [], zoom: [], zoomReads: [], fine: [],
    exports: {}, floorWav: [], floorText: [], wav: [], text: [],
  };
  const native = { ...nativeSeconds(recording), fields: fieldsOf(recording) };
  for (let index = 0; index < rounds; index++) await round(browser, url, recording, native, times);
  const ms = (value) => (value === undefined ? '     -' : value.toFixed(0).padStart(6)) + ' ms';
  // No ratio to a floor too short to time: Firefox's downloads gather a Blob without copying it.
  const ratio = (value, floor) => (floor >= 1 ? `= ${(value / floor).toFixed(2)} x` : '(no ratio) against');
  const name = `${engine} ${path.basename(recording)} (${(fs.statSync(recording).size / 1e6).toFixed(0)} MB)`;
  const m = Object.fromEntries(Object.entries(times).filter(([, values]) => Array.isArray(values) && values.length)
    .map(([key, values]) => [key, median(values)]));
  console.log(`web ${name}: reading the whole file, each way (medians): ` +
    Object.entries(times.ways).map(([way, values]) => `${way} ${ms(median(values)).trim()}`).join(', '));
  console.log(`web ${name}: first picture ${ms(m.picture)} (target 500 ms); exact envelope ${ms(m.exact)} = ` +
    `${(m.exact / m.readFloor).toFixed(2)} x the fastest read ${ms(m.readFloor)} (target 1.1); the ${times.kernel} build`);
  console.log(`web ${name}: redrawn after a resize ${ms(m.resize)} (${m.resizeReads} reads), a zoom ${ms(m.zoom)} ` +
    `(${m.zoomReads} reads) (target 50 ms, no reads); zoomed to samples, reading its stretch, ${ms(m.fine)} (target 100 ms)`);
  for (const [what, { export: took, floor, bytes }] of Object.entries(times.exports)) {
    const target = bytes >= 50e6 ? '(target 1.1)' : bytes <= 10e6 ? '(target 50 ms)' : '';
    console.log(`web ${name}: a stretch of ${what} (${(bytes / 1e6).toFixed(1)} MB) exported as WAV ${ms(median(took))} ` +
      `${ratio(median(took), median(floor))} copying it ${ms(median(floor))} ${target}`);
  }
  if (m.wav !== undefined) {
    console.log(`web ${name}: WAV ${ms(m.wav)} = ${(m.wav / m.floorWav).toFixed(2)} x floor ${ms(m.floorWav)} (target 1.1), ` +
      `${(m.wav / native.wav).toFixed(1)} x program ${ms(native.wav)}`);
    console.log(`web ${name}: text ${ms(m.text)} = ${(m.text / m.floorText).toFixed(2)} x floor ${ms(m.floorText)} (target 1.5), ` +
      `${(m.text / native.text).toFixed(1)} x program ${ms(native.text)}`);
    console.log(`web ${name}: the page's longest task while converting: WAV ${ms(times.longestWav)}, text ${ms(times.longestText)} (target 200 ms)`);
  }
}

// ---- 64 GiB ----

const mebibyte = 1024 * 1024;
const huge = {
  channels: 4, frequency: 1000, frames: (64 * 1024 * mebibyte) / 8, known: 1000,
  sample: (frame, channel) => ((frame * 7 + channel * 1001) % 20001) - 10000,
};

// The most memory held (the page's, the workers' together: each one's JavaScript heap and the
// memory behind its ArrayBuffers, collected or not, as the engine has it) every 100 ms until
// the returned function is called, which gives them; Chromium only.
async function watchHeaps(page) {
  const highest = { page: 0, workers: 0 };
  if (engine !== 'chromium') return async () => highest;
  const session = await page.createCDPSession();
  let running = true;
  const loop = (async () => {
    while (running) {
      const held = ({ usedSize = 0, backingStorageSize = 0 }) => usedSize + backingStorageSize;
      highest.page = Math.max(highest.page, held(await session.send('Runtime.getHeapUsage')));
      let workers = 0;
      for (const worker of page.workers()) workers += held(await worker.client.send('Runtime.getHeapUsage').catch(() => ({})));
      highest.workers = Math.max(highest.workers, workers);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return highest;
  };
}

// A sparse 64 GiB recording: its first picture, the memory while its pass reads, and its last
// 100 frames exported as WAV against the program's output on the cut.
async function benchHuge(browser, url) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-web-bench-huge-'));
  try {
    const file = path.join(dir, 'huge.sig');
    writeSparseRecording(file, huge);
    const first = huge.frames - 100;
    const cutFile = path.join(dir, 'cut.sig');
    fs.writeFileSync(cutFile, sparseCut(huge, first, huge.frames));
    const expected = native(options.tracecvt, { name: 'cut.sig', path: cutFile }, 'wav', dir).bytes;
    const times = { picture: [], page: 0, workers: 0, wasm: 0, same: [] };
    for (let index = 0; index < rounds; index++) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.evaluateOnNewDocument(instrument);
      await page.setViewport({ width: 1200, height: 1000 });
      const person = new Person(page, engine);
      await person.visit(url);
      await settle();
      const stop = await watchHeaps(page);
      await person.choose('Choose recordings…', [file], { keyboard: false });
      const chosen = (await page.evaluate(marks, 'tracecvt:chosen')).pop();
      times.picture.push((await waitForMark(page, 'tracecvt:preview-sketched', chosen)) - chosen);
      const group = { role: 'group', name: 'Take out a stretch' };
      for (const [label, frame] of [['From', first], ['to', huge.frames]]) {
        const field = await person.find('textbox', label, { within: group });
        await field.click();
        await page.evaluate((field) => field.select(), field);
        await person.type(String(frame / huge.frequency));
      }
      await person.click('button', 'Select the stretch of huge.sig');
      await person.click('button', 'Export as WAV (stretch of huge.sig)');
      const said = await person.waitForText('status', 'Status of huge.sig', (text) => /^(wrote|unable|cancelled)/m.test(text),
        { within: { role: 'listitem', name: 'huge.sig' }, timeout: 120000 });
      const output = said.match(/wrote (\S+)/)?.[1];
      const bytes = output && await page.evaluate(async (name) => {
        if (window.benchDownloads.has(name)) return Array.from(new Uint8Array(await window.benchDownloads.get(name).arrayBuffer()));
        const root = await navigator.storage.getDirectory();
        const found = Array.from(new Uint8Array(await (await (await root.getFileHandle(name)).getFile()).arrayBuffer()));
        await root.removeEntry(name);
        return found;
      }, output);
      times.same.push(bytes ? Buffer.from(bytes).equals(expected) : said);
      const heaps = await stop();
      times.page = Math.max(times.page, heaps.page);
      times.workers = Math.max(times.workers, heaps.workers);
      times.wasm = Math.max(times.wasm, await page.evaluate(() => Number(document.documentElement.dataset.wasmMemory)));
      await context.close();
    }
    const mib = (bytes) => (bytes / mebibyte).toFixed(1) + ' MiB';
    console.log(`web ${engine} huge.sig (64 GiB, sparse): first picture ${median(times.picture).toFixed(0)} ms (target 500 ms); ` +
      (engine === 'chromium' ? `memory at most (heaps and ArrayBuffers, uncollected too): page ${mib(times.page)}, workers ${mib(times.workers)}, ` : '') +
      `WebAssembly ${mib(times.wasm)} (target 64 MiB); the last 100 frames as WAV the program's for the cut: ` +
      times.same.map((same) => (same === true ? 'yes' : same === false ? 'NO' : 'not read: ' + same)).join(', '));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const pageFile = path.resolve(options.page);
const server = await startServer(path.dirname(pageFile));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-web-bench-profile-'));
const browser = await launch(engine, profile);
try {
  for (const recording of recordings) {
    await benchOne(browser, server.url + path.basename(pageFile), recording);
  }
  if (options.huge) await benchHuge(browser, server.url + path.basename(pageFile));
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
