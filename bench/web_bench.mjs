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
//            the page reading the whole file in the same blocks with no work (the read floor);
//            a resize, a zoom, and a zoom to samples (which reads its own stretch), each from
//            the event to the redraw, with the file's reads counted
//   export   a 5-minute stretch (from 0:10:00, or the recording's middle third when shorter) as
//            WAV, against the page copying the same bytes to an output with no work
//   convert  (Chromium) the WAV and text conversions, from the click until the page says
//            "wrote", against their floors: the page piping the same bytes from the chosen file
//            to an output with no work between; the program's own times come last
// Needs tests/web/node_modules (npm ci in tests/web).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { launch, waitUntil } from '../tests/web/browsers.mjs';
import { Person } from '../tests/web/person.mjs';
import { startServer } from '../tests/web/server.mjs';

const { values: options, positionals: recordings } = parseArgs({
  allowPositionals: true,
  options: {
    page: { type: 'string', default: 'build-web/index.html' },
    tracecvt: { type: 'string', default: 'build/tracecvt' },
    browser: { type: 'string', default: 'chromium' },
    rounds: { type: 'string', default: '3' },
  },
});
const rounds = Number(options.rounds);
const engine = options.browser;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
async function floors(textBytes) {
  const file = document.getElementById('bench-file').files[0];
  const stretch = 64 * 1024 * 1024;
  const wav = await window.timedOutput('floor-wav', async (write) => {
    for (let start = 326; start < file.size; start += stretch) await write(file.slice(start, Math.min(file.size, start + stretch)));
  });
  const block = 1024 * 1024;
  const text = await window.timedOutput('floor-text', async (write) => {
    let written = 0;
    for (let start = 326; written < textBytes; start = start + block >= file.size ? 326 : start + block) {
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

// The page reading the whole recording in 32 MiB blocks, with nothing done with the bytes.
async function readThrough() {
  const file = document.getElementById('bench-file').files[0];
  const block = 32 * 1024 * 1024;
  const started = performance.now();
  for (let start = 326; start < file.size; start += block) {
    await file.slice(start, Math.min(file.size, start + block)).arrayBuffer();
  }
  return performance.now() - started;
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
  return { channels, frequency, frames: Math.floor((fs.statSync(recording).size - 326) / (2 * channels)) };
}

// A frame's time as the page's stretch fields take it: h:mm:ss.fff.
function clock(frame, frequency) {
  const millis = Math.round((frame / frequency) * 1000);
  const whole = Math.floor(millis / 1000);
  return `${Math.floor(whole / 3600)}:${String(Math.floor(whole / 60) % 60).padStart(2, '0')}:` +
    `${String(whole % 60).padStart(2, '0')}.${String(millis % 1000).padStart(3, '0')}`;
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
  await page.evaluate(timedOutput);
  await benchFile(page, recording);
  // Read once untimed, so that the floor and the preview both find the file as warm.
  await page.evaluate(readThrough);
  times.readFloor.push(await page.evaluate(readThrough));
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
  await exportStretch(person, page, name, native, times);
  if (engine === 'chromium') await convertBoth(person, page, name, native, times);
  await context.close();
}

// Five minutes from 0:10:00, or the middle third of a shorter recording, as WAV.
async function exportStretch(person, page, name, native, times) {
  const { channels, frequency, frames } = native.fields;
  const long = frames >= 900 * frequency;
  const first = long ? 600 * frequency : Math.floor(frames / 3);
  const last = long ? first + 300 * frequency : Math.floor((2 * frames) / 3);
  const group = { role: 'group', name: 'Take out a stretch' };
  for (const [label, frame] of [['From', first], ['to', last]]) {
    const field = await person.find('textbox', label, { within: group });
    await field.click();
    await page.evaluate((field) => field.select(), field);
    await person.type(clock(frame, frequency));
  }
  await person.click('button', 'Select the stretch of ' + name);
  times.export.push(await clickAndWait(person, page, name, `Export as WAV (stretch of ${name})`));
  times.exportFloor.push(await page.evaluate(exportFloor, 326 + first * channels * 2, 326 + last * channels * 2));
  times.exportBytes = (last - first) * channels * 2;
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
  const floor = await page.evaluate(floors, native.textBytes);
  times.floorWav.push(floor.wav);
  times.floorText.push(floor.text);
}

async function benchOne(browser, url, recording) {
  const times = {
    readFloor: [], picture: [], exact: [], resize: [], resizeReads: [], zoom: [], zoomReads: [], fine: [],
    export: [], exportFloor: [], floorWav: [], floorText: [], wav: [], text: [],
  };
  const native = { ...nativeSeconds(recording), fields: fieldsOf(recording) };
  for (let index = 0; index < rounds; index++) await round(browser, url, recording, native, times);
  const ms = (value) => (value === undefined ? '     -' : value.toFixed(0).padStart(6)) + ' ms';
  // No ratio to a floor too short to time: Firefox's downloads gather a Blob without copying it.
  const ratio = (value, floor) => (floor >= 1 ? `= ${(value / floor).toFixed(2)} x` : '(no ratio) against');
  const name = `${engine} ${path.basename(recording)} (${(fs.statSync(recording).size / 1e6).toFixed(0)} MB)`;
  const m = Object.fromEntries(Object.entries(times).filter(([, values]) => Array.isArray(values) && values.length)
    .map(([key, values]) => [key, median(values)]));
  console.log(`web ${name}: first picture ${ms(m.picture)} (target 500 ms); exact envelope ${ms(m.exact)} = ` +
    `${(m.exact / m.readFloor).toFixed(2)} x reading the file ${ms(m.readFloor)} (target 1.1)`);
  console.log(`web ${name}: redrawn after a resize ${ms(m.resize)} (${m.resizeReads} reads), a zoom ${ms(m.zoom)} ` +
    `(${m.zoomReads} reads) (target 50 ms, no reads); zoomed to samples, reading its stretch, ${ms(m.fine)} (target 100 ms)`);
  console.log(`web ${name}: a stretch of ${(times.exportBytes / 1e6).toFixed(1)} MB exported as WAV ${ms(m.export)} ` +
    `${ratio(m.export, m.exportFloor)} copying it ${ms(m.exportFloor)} (target 1.1)`);
  if (m.wav !== undefined) {
    console.log(`web ${name}: WAV ${ms(m.wav)} = ${(m.wav / m.floorWav).toFixed(2)} x floor ${ms(m.floorWav)} (target 1.1), ` +
      `${(m.wav / native.wav).toFixed(1)} x program ${ms(native.wav)}`);
    console.log(`web ${name}: text ${ms(m.text)} = ${(m.text / m.floorText).toFixed(2)} x floor ${ms(m.floorText)} (target 1.5), ` +
      `${(m.text / native.text).toFixed(1)} x program ${ms(native.text)}`);
    console.log(`web ${name}: the page's longest task while converting: WAV ${ms(times.longestWav)}, text ${ms(times.longestText)} (target 200 ms)`);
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
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
