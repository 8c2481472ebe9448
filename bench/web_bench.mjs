// Times the web page in Chromium against its floor and against the program:
//
//   node bench/web_bench.mjs --page build-web/index.html --tracecvt PROGRAM [--rounds N] REC...
//
// For each recording, from a server on 127.0.0.1, writing into the origin-private file
// system (the folder path): the page's floors, the time for the page to pipe bytes from the
// chosen file to an output file with no work between (WAV: the sample area as slices of the
// file, as the conversion writes it; text: the recording read in the conversion's blocks and
// written until as many bytes as its text are written); the WAV and text conversions, from
// their start until the file is complete; and the preview of the whole recording. Medians
// of N rounds (default 3). The program's own times on the same recording come last.
// Needs tests/web/node_modules (npm ci in tests/web).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { launch, waitUntil } from '../tests/web/browsers.mjs';
import { startServer } from '../tests/web/server.mjs';

const { values: options, positionals: recordings } = parseArgs({
  allowPositionals: true,
  options: {
    page: { type: 'string', default: 'build-web/index.html' },
    tracecvt: { type: 'string', default: 'build/tracecvt' },
    rounds: { type: 'string', default: '3' },
  },
});
const rounds = Number(options.rounds);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function usePrivateFolder() {
  window.showDirectoryPicker = async () => navigator.storage.getDirectory();
  window.longestTask = 0;
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) window.longestTask = Math.max(window.longestTask, task.duration);
  }).observe({ type: 'longtask', buffered: true });
}

// In the page: the floors, by the same reads and writes as the conversions, with no work.
async function floors(textBytes) {
  const entry = tracecvtPage.entries[0];
  const file = entry.file;
  const root = await navigator.storage.getDirectory();
  const timed = async (name, body) => {
    const started = performance.now();
    const writable = await (await root.getFileHandle(name, { create: true })).createWritable();
    await body(writable);
    await writable.close();
    const elapsed = performance.now() - started;
    await root.removeEntry(name);
    return elapsed;
  };
  const stretch = 64 * 1024 * 1024;
  const wav = await timed('floor-wav', async (writable) => {
    for (let start = 326; start < file.size; start += stretch) {
      await writable.write(file.slice(start, Math.min(file.size, start + stretch)));
    }
  });
  const block = 1024 * 1024;
  const text = await timed('floor-text', async (writable) => {
    let written = 0;
    for (let start = 326; written < textBytes; start = start + block >= file.size ? 326 : start + block) {
      const bytes = await file.slice(start, Math.min(file.size, start + block)).arrayBuffer();
      const length = Math.min(textBytes - written, bytes.byteLength * 4);
      for (let part = 0; part < length; part += bytes.byteLength) {
        await writable.write(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, length - part)));
      }
      written += length;
    }
  });
  return { wav, text };
}

async function conversion(toText) {
  const entry = tracecvtPage.entries[0];
  window.longestTask = 0;
  const started = performance.now();
  await tracecvtPage.convert(entry, toText);
  const elapsed = performance.now() - started;
  const longest = window.longestTask;
  const root = await navigator.storage.getDirectory();
  const name = entry.checks[toText ? 'text' : 'wav'].output;
  const size = (await (await root.getFileHandle(name)).getFile()).size;
  await root.removeEntry(name);
  tracecvtPage.namesGiven.clear();
  return { elapsed, size, status: entry.status, longest };
}

// The preview's own floor: the page reading the whole recording in the preview's blocks,
// with nothing done with the bytes.
async function previewRead() {
  const file = tracecvtPage.entries[0].file;
  const block = 32 * 1024 * 1024;
  const started = performance.now();
  for (let start = 326; start < file.size; start += block) {
    await file.slice(start, Math.min(file.size, start + block)).arrayBuffer();
  }
  return performance.now() - started;
}

async function preview() {
  const entry = tracecvtPage.entries[0];
  entry.view = { first: 0, last: entry.frames };
  const started = performance.now();
  await tracecvtPage.drawPreview(entry);
  return performance.now() - started;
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
      fs.rmSync(path.join(dir, mode === 'wav' ? 'rec.wav' : 'rec.txt'));
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return { wav: median(times.wav), text: median(times.text) };
}

async function benchOne(browser, url, recording) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(usePrivateFolder);
  await page.goto(url);
  await waitUntil(page, () => window.tracecvtPage && window.tracecvtPage.version);
  await (await page.$('#choose')).uploadFile(path.resolve(recording));
  await waitUntil(page, () => tracecvtPage.entries[0] && tracecvtPage.entries[0].canvas &&
    tracecvtPage.entries[0].canvas.dataset.drawn, { timeout: 120000 });
  const times = { floorWav: [], floorText: [], wav: [], text: [], floorPreview: [], preview: [] };
  const longest = { wav: 0, text: 0 };
  for (let round = 0; round < rounds; round++) {
    const text = await page.evaluate(conversion, true);
    const wav = await page.evaluate(conversion, false);
    const floor = await page.evaluate(floors, text.size);
    times.floorWav.push(floor.wav);
    times.floorText.push(floor.text);
    times.wav.push(wav.elapsed);
    times.text.push(text.elapsed);
    longest.wav = Math.max(longest.wav, wav.longest);
    longest.text = Math.max(longest.text, text.longest);
    // Read once untimed, so that the floor and the preview both find the file as warm.
    await page.evaluate(previewRead);
    times.floorPreview.push(await page.evaluate(previewRead));
    times.preview.push(await page.evaluate(preview));
  }
  await page.close();
  const native = nativeSeconds(recording);
  const ms = (value) => value.toFixed(0).padStart(6) + ' ms';
  const name = path.basename(recording) + ` (${(fs.statSync(recording).size / 1e6).toFixed(0)} MB)`;
  const m = Object.fromEntries(Object.entries(times).map(([key, values]) => [key, median(values)]));
  console.log(`web ${name}: WAV ${ms(m.wav)} = ${(m.wav / m.floorWav).toFixed(2)} x floor ${ms(m.floorWav)} (target 1.1), ${(m.wav / native.wav).toFixed(1)} x program ${ms(native.wav)}`);
  console.log(`web ${name}: text ${ms(m.text)} = ${(m.text / m.floorText).toFixed(2)} x floor ${ms(m.floorText)} (target 1.5), ${(m.text / native.text).toFixed(1)} x program ${ms(native.text)}`);
  console.log(`web ${name}: preview ${ms(m.preview)} = ${(m.preview / m.floorPreview).toFixed(2)} x reading it ${ms(m.floorPreview)} (target 2000 ms on 518 MB)`);
  console.log(`web ${name}: the page's longest task while converting: WAV ${ms(longest.wav)}, text ${ms(longest.text)} (target 200 ms)`);
}

const pageFile = path.resolve(options.page);
const server = await startServer(path.dirname(pageFile));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-web-bench-profile-'));
const browser = await launch('chromium', profile);
try {
  for (const recording of recordings) {
    await benchOne(browser, server.url + path.basename(pageFile), recording);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
