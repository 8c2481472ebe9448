// Times the web page against its floors and against the program, driving it as a person does
// (tests/web/person.mjs):
//
//   node bench/web_bench.mjs --page build-web/index.html --tracecvt PROGRAM [--browser chromium|firefox]
//                            [--rounds N] REC...
//
// For each recording, from a server on 127.0.0.1 (Chromium writing into the origin-private
// file system, the folder path; Firefox through downloads): the page's floors, the time for
// the page to pipe bytes from the chosen file to an output with no work between (WAV: the
// sample area as slices of the file, as the conversion writes it; text: the recording read in
// the conversion's blocks and written until as many bytes as its text are written); the WAV
// and text conversions, from the click until the page says "wrote"; and the preview of the
// whole recording, from choosing the file until it is drawn, against the page reading the
// file through. Medians of N rounds (default 3). The program's own times on the same
// recording come last. Needs tests/web/node_modules (npm ci in tests/web).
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

// Before the page's script: outputs into the origin-private file system where the browser has
// one for pages, and the longest task of the page's thread.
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
}

// The recording as a File of the bench's own, for the floors: chosen in an input the bench
// adds to the page.
async function benchFile(page, recording) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    input.hidden = true;
    document.body.append(input);
  });
  await (await page.$('#bench-file')).uploadFile(path.resolve(recording));
}

// In the page: the floors, by the same reads and writes as the conversions, with no work.
async function floors(textBytes) {
  const file = document.getElementById('bench-file').files[0];
  const stream = typeof window.showDirectoryPicker === 'function';
  const root = stream ? await navigator.storage.getDirectory() : null;
  const timed = async (name, body) => {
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
  const stretch = 64 * 1024 * 1024;
  const wav = await timed('floor-wav', async (write) => {
    for (let start = 326; start < file.size; start += stretch) await write(file.slice(start, Math.min(file.size, start + stretch)));
  });
  const block = 1024 * 1024;
  const text = await timed('floor-text', async (write) => {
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

// The size of an output the page made, removed afterwards.
async function outputSize(name) {
  if (typeof window.showDirectoryPicker !== 'function') return null;
  const root = await navigator.storage.getDirectory();
  const size = (await (await root.getFileHandle(name)).getFile()).size;
  await root.removeEntry(name);
  return size;
}

const notBusy = () => !document.querySelector('[aria-busy="true"]') &&
  [...document.querySelectorAll('.channels td:nth-child(3)')].every((cell) => cell.textContent !== '');

async function conversion(person, page, name, format) {
  const status = { role: 'status', name: 'Status of ' + name };
  const card = { role: 'listitem', name };
  await page.evaluate(() => {
    window.longestTask = 0;
  });
  const before = await person.text(status.role, status.name, card).catch(() => '');
  const started = Date.now();
  await person.click('button', `Convert to ${format === 'wav' ? 'WAV' : 'text'} (${name})`);
  const said = await person.waitForText(status.role, status.name, (text) => text !== before && /^(wrote|unable|cancelled)/m.test(text),
    { within: card, timeout: 60 * 60 * 1000 });
  const elapsed = Date.now() - started;
  if (!said.includes('wrote')) throw new Error(`${name} to ${format}: ${said}`);
  const output = name.replace(/\.sig$/, format === 'wav' ? '.wav' : '.txt');
  return { elapsed, size: await page.evaluate(outputSize, output), longest: await page.evaluate(() => window.longestTask) };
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

// One round: a fresh page, the recording chosen and previewed, converted both ways, and the
// floors measured on the same file.
async function round(browser, url, recording, textBytes, times, longest) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(instrument);
  const person = new Person(page, engine);
  await person.visit(url);
  await benchFile(page, recording);
  times.floorPreview.push(await page.evaluate(readThrough));
  const name = path.basename(recording);
  const started = Date.now();
  await person.choose('Choose recordings…', [path.resolve(recording)], { keyboard: false });
  await person.find('table', 'Channels of ' + name, { timeout: 600000 });
  await waitUntil(page, notBusy, { timeout: 600000 });
  times.preview.push(Date.now() - started);
  const text = await conversion(person, page, name, 'text');
  const wav = await conversion(person, page, name, 'wav');
  const floor = await page.evaluate(floors, textBytes);
  times.floorWav.push(floor.wav);
  times.floorText.push(floor.text);
  times.wav.push(wav.elapsed);
  times.text.push(text.elapsed);
  longest.wav = Math.max(longest.wav, wav.longest);
  longest.text = Math.max(longest.text, text.longest);
  await context.close();
}

async function benchOne(browser, url, recording) {
  const times = { floorWav: [], floorText: [], wav: [], text: [], floorPreview: [], preview: [] };
  const longest = { wav: 0, text: 0 };
  const native = nativeSeconds(recording);
  for (let index = 0; index < rounds; index++) await round(browser, url, recording, native.textBytes, times, longest);
  const ms = (value) => value.toFixed(0).padStart(6) + ' ms';
  const name = `${engine} ${path.basename(recording)} (${(fs.statSync(recording).size / 1e6).toFixed(0)} MB)`;
  const m = Object.fromEntries(Object.entries(times).map(([key, values]) => [key, median(values)]));
  console.log(`web ${name}: WAV ${ms(m.wav)} = ${(m.wav / m.floorWav).toFixed(2)} x floor ${ms(m.floorWav)} (target 1.1), ${(m.wav / native.wav).toFixed(1)} x program ${ms(native.wav)}`);
  console.log(`web ${name}: text ${ms(m.text)} = ${(m.text / m.floorText).toFixed(2)} x floor ${ms(m.floorText)} (target 1.5), ${(m.text / native.text).toFixed(1)} x program ${ms(native.text)}`);
  console.log(`web ${name}: preview ${ms(m.preview)} = ${(m.preview / m.floorPreview).toFixed(2)} x reading it ${ms(m.floorPreview)}`);
  console.log(`web ${name}: the page's longest task while converting: WAV ${ms(longest.wav)}, text ${ms(longest.text)} (target 200 ms)`);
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
