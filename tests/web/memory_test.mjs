// The web page's memory on recordings larger than 2 GiB, in Chromium:
//
//   node memory_test.mjs --page PAGE --tracecvt PROGRAM
//
// A sparse recording of 2 GiB of samples is converted to WAV and to text through the folder path
// (the origin-private file system standing in for the picker), from a server on 127.0.0.1. A
// sparse recording of 64 GiB, whose first and last frames are known and holes lie between, is
// previewed: its first picture comes while its pass reads on, the cursor at its last frame, zoomed
// to samples, reads that frame, and its last frames taken out as a stretch are, as WAV and as
// .sig, the program's for the cut made from the layout. Throughout, what the page holds, and
// what its workers hold together (the DevTools protocol's Runtime.getHeapUsage, per target, once
// the engine has collected what nothing holds: the JavaScript heap and the memory behind its
// ArrayBuffers, the blocks read among them), and the WebAssembly memory (as the page reports it
// on its root element) must each stay under 64 MiB; the most they came to with what the engine
// had yet to collect is shown. The
// longest task of the page's thread and the time to the first picture are shown, not checked:
// they are times, and a busy machine stretches them (bench/web_bench.mjs holds their targets).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { browserMissing, launch, waitUntil } from './browsers.mjs';
import { native, recording, sparseCut, writeSparseRecording } from './recordings.mjs';
import { startServer } from './server.mjs';
import { Person } from './person.mjs';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string', default: 'build-web/index.html' },
    tracecvt: { type: 'string', default: 'build/tracecvt' },
    // Some of: convert (the 2 GiB conversions), huge (the 64 GiB preview and stretch).
    parts: { type: 'string', default: 'convert,huge' },
  },
});
const mebibyte = 1024 * 1024;
const limit = 64 * mebibyte;
const sampleBytes = 2 * 1024 * mebibyte;

let failed = 0;
function check(name, ok, detail = '') {
  console.log((ok ? 'ok   ' : 'FAIL ') + name + (detail ? ': ' + detail : ''));
  if (!ok) failed++;
}

function watchLongTasks() {
  window.longestTask = 0;
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) window.longestTask = Math.max(window.longestTask, task.duration);
  }).observe({ type: 'longtask', buffered: true });
  window.showDirectoryPicker = async () => navigator.storage.getDirectory();
}

// Samples the memory of the page and of its workers every 100 ms until stop() is called: each
// one's JavaScript heap and the memory behind its ArrayBuffers (the blocks read, the output
// made), which the heap's own size leaves out. Gives the highest of the page's and of the
// workers' together, as it was (with what the engine had yet to collect: `page`, `worker`)
// and, every tenth sample, once collected (`livePage`, `liveWorker`: what the page holds).
function sampleHeaps(page, pageSession) {
  const highest = { page: 0, worker: 0, livePage: 0, liveWorker: 0, each: '' };
  const held = ({ usedSize = 0, backingStorageSize = 0 }) => usedSize + backingStorageSize;
  const usage = async (client, collect) => {
    if (collect) await client.send('HeapProfiler.collectGarbage').catch(() => {});
    return client.send('Runtime.getHeapUsage').catch(() => ({}));
  };
  let running = true;
  const loop = (async () => {
    for (let sample = 0; running; sample++) {
      const collect = sample % 10 === 9;
      const pageHeld = held(await usage(pageSession, collect));
      let workers = 0;
      const each = [];
      for (const worker of page.workers()) {
        const used = await usage(worker.client, collect);
        workers += held(used);
        each.push([used.usedSize, used.backingStorageSize].map((bytes) => ((bytes ?? 0) / mebibyte).toFixed(1)).join(' + '));
      }
      const [pageKey, workerKey] = collect ? ['livePage', 'liveWorker'] : ['page', 'worker'];
      highest[pageKey] = Math.max(highest[pageKey], pageHeld);
      if (!collect && workers > highest.worker) highest.each = each.join(', ');
      highest[workerKey] = Math.max(highest[workerKey], workers);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return highest;
  };
}

const mib = (bytes) => (bytes / mebibyte).toFixed(1) + ' MiB';

// What the page holds (sampleHeaps's, once collected) checked against the bound; what it
// had yet to collect at most, shown.
function checkMemory(what, heaps, wasm) {
  check(`${what}: the page's memory stays under 64 MiB`, heaps.livePage > 0 && heaps.livePage < limit, 'at most ' + mib(heaps.livePage));
  check(`${what}: the workers' memory stays under 64 MiB`, heaps.liveWorker > 0 && heaps.liveWorker < limit, 'at most ' + mib(heaps.liveWorker));
  check(`${what}: the WebAssembly memory stays under 64 MiB`, wasm < limit, mib(wasm));
  console.log(`note ${what}: with what the engine had yet to collect, the page's memory came to ${mib(heaps.page)}, ` +
    `the workers' to ${mib(heaps.worker)} (heap + ArrayBuffers of each, MiB: ${heaps.each})`);
}

// Converts the recording with its card's button, as a person does, and reads the output from
// the origin-private file system.
async function convertAndMeasure(person, page, pageSession, toText, expectedSize) {
  const mode = toText ? 'text' : 'WAV';
  const name = toText ? 'sparse.txt' : 'sparse.wav';
  const stop = sampleHeaps(page, pageSession);
  const started = Date.now();
  await page.evaluate(() => {
    window.longestTask = 0;
  });
  await person.click('button', `Convert to ${toText ? 'text' : 'WAV'} (sparse.sig)`);
  // The card still says how the conversion before went: wait for this one's output by name.
  const said = (text) => text.split('\n').some((line) => line === 'wrote ' + name || /^(unable|cancelled)/.test(line));
  const status = await person.waitForText('status', 'Status of sparse.sig', said,
    { within: { role: 'listitem', name: 'sparse.sig' }, timeout: 30 * 60 * 1000 });
  const seconds = (Date.now() - started) / 1000;
  const heaps = await stop();
  const result = await page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle(name)).getFile();
    const head = new Uint8Array(await file.slice(0, 10).arrayBuffer());
    const size = file.size;
    // Removed to leave the disk to the next output. Chromium may refuse for a moment after the
    // output is closed (NoModificationAllowedError); the profile goes at the end in any case.
    for (let attempt = 0; attempt < 40; attempt++) {
      const removed = await root.removeEntry(name).then(() => true, () => false);
      if (removed) break;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    return { size, head: Array.from(head), wasm: Number(document.documentElement.dataset.wasmMemory), longest: window.longestTask };
  }, name);
  check(`${mode}: converted in ${seconds.toFixed(1)} s`, status.startsWith('wrote'), status);
  check(`${mode}: ${result.size} bytes`, result.size === expectedSize, 'expected ' + expectedSize);
  if (toText) check(`${mode}: begins with the first lines`, Buffer.from(result.head).toString() === '0\t0\t\n0\t0\t\n');
  checkMemory(mode, heaps, result.wasm);
  console.log(`note ${mode}: the page's longest task took ${result.longest.toFixed(0)} ms`);
}

// ---- 64 GiB ----

const huge = {
  channels: 4, frequency: 1000, frames: (64 * 1024 * mebibyte) / 8, known: 1000,
  sample: (frame, channel) => ((frame * 7 + channel * 1001) % 20001) - 10000,
};

async function typeInto(person, label, text) {
  const field = await person.find('textbox', label, { within: { role: 'group', name: 'Take out a stretch' } });
  await field.click();
  await person.page.evaluate((field) => field.select(), field);
  await person.type(text);
}

// An output in the origin-private file system, read and removed.
function takeOutput(page, name) {
  return page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle(name)).getFile();
    const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
    await root.removeEntry(name).catch(() => {});
    return bytes;
  }, name);
}

async function runHuge(browser, url, dir) {
  const name = 'huge.sig';
  const file = path.join(dir, name);
  writeSparseRecording(file, huge);
  const page = await browser.newPage();
  page.on('pageerror', (error) => check('huge: no script error', false, error.message));
  await page.evaluateOnNewDocument(watchLongTasks);
  const person = new Person(page, 'chromium');
  await person.visit(url);
  const pageSession = await page.createCDPSession();
  const stop = sampleHeaps(page, pageSession);
  await person.choose('Choose recordings…', [file], { keyboard: false });
  await waitUntil(page, () => performance.getEntriesByName('tracecvt:preview-sketched').length > 0, { timeout: 120000 });
  const { picture, exact } = await page.evaluate(() => {
    const time = (mark) => performance.getEntriesByName(mark).pop()?.startTime;
    return { picture: time('tracecvt:preview-sketched') - time('tracecvt:chosen'), exact: time('tracecvt:preview-exact') };
  });
  check('huge: the first picture of 64 GiB comes while the pass reads on', exact === undefined, exact === undefined ? '' : 'the pass had ended');
  console.log(`note huge: the first picture came ${picture.toFixed(0)} ms after the file was chosen`);
  // The last frame, zoomed to samples with the keyboard.
  const slider = await person.find('slider', 'Cursor in ' + name);
  await slider.focus();
  await person.press('+', 36);
  await person.press('End');
  const last = huge.frames - 1;
  const said = 'channel ' + Array.from({ length: huge.channels }, (_, channel) => `${channel + 1}: ${huge.sample(last, channel)}`).join(', channel ');
  const valueText = () => page.evaluate((slider) => slider.getAttribute('aria-valuetext') || '', slider);
  await waitUntil(page, (slider, frame) => (slider.getAttribute('aria-valuetext') || '').includes(frame), { timeout: 120000 },
    slider, `(frame ${last.toLocaleString('en')})`).catch(() => {});
  const text = await valueText();
  check('huge: the cursor at the last frame reads its samples', text.endsWith('; ' + said), text.endsWith('; ' + said) ? '' : `${text}, expected …; ${said}`);
  // The last 100 frames, as WAV and as .sig.
  const first = huge.frames - 100;
  await typeInto(person, 'From', String(first / huge.frequency));
  await typeInto(person, 'to', String(huge.frames / huge.frequency));
  await person.click('button', 'Select the stretch of ' + name);
  const cut = sparseCut(huge, first, huge.frames);
  const cutFile = path.join(dir, 'cut.sig');
  fs.writeFileSync(cutFile, cut);
  const expected = { wav: native(options.tracecvt, { name: 'cut.sig', path: cutFile }, 'wav', dir).bytes, sig: cut };
  for (const [format, label] of [['wav', 'WAV'], ['sig', '.sig']]) {
    const before = await person.text('status', 'Status of ' + name, { role: 'listitem', name }).catch(() => '');
    await person.click('button', `Export as ${label} (stretch of ${name})`);
    const status = await person.waitForText('status', 'Status of ' + name, (text) => text !== before && /^(wrote|unable|cancelled)/m.test(text),
      { within: { role: 'listitem', name }, timeout: 120000 });
    const written = status.match(/wrote (\S+)/);
    const bytes = written ? Buffer.from(await takeOutput(page, written[1])) : null;
    check(`huge: the stretch at the end as ${label} is the program's for the cut`, bytes?.equals(expected[format]),
      written ? `${bytes.length} bytes, expected ${expected[format].length}` : status);
  }
  const heaps = await stop();
  const wasm = await page.evaluate(() => Number(document.documentElement.dataset.wasmMemory));
  checkMemory('huge', heaps, wasm);
  await page.close();
}

// The 2 GiB recording converted to WAV and to text.
async function convertBoth(browser, url, dir) {
  const file = path.join(dir, 'sparse.sig');
  fs.writeFileSync(file, recording({ channels: 2, frequency: 1000 }));
  fs.truncateSync(file, 326 + sampleBytes);
  const page = await browser.newPage();
  page.on('pageerror', (error) => check('no script error', false, error.message));
  await page.evaluateOnNewDocument(watchLongTasks);
  const person = new Person(page, 'chromium');
  await person.visit(url);
  const pageSession = await page.createCDPSession();
  await person.choose('Choose recordings…', [file], { keyboard: false });
  await person.find('table', 'Channels of sparse.sig', { timeout: 600000 });
  await waitUntil(page, () => !document.querySelector('[aria-busy="true"]'), { timeout: 600000 });
  await convertAndMeasure(person, page, pageSession, false, 44 + sampleBytes);
  await convertAndMeasure(person, page, pageSession, true, (sampleBytes / 4) * 5);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-memory-'));
  const pageFile = path.resolve(options.page);
  const server = await startServer(path.dirname(pageFile));
  let browser;
  try {
    browser = await launch('chromium', path.join(dir, 'profile'));
    const parts = options.parts.split(',');
    if (parts.includes('huge')) await runHuge(browser, server.url + path.basename(pageFile), dir);
    if (parts.includes('convert')) await convertBoth(browser, server.url + path.basename(pageFile), dir);
  } finally {
    if (browser) await browser.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(failed ? `${failed} FAILED` : 'all passed');
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  if (error && error.browserMissing) browserMissing('chromium', error.message);
  console.error(error);
  process.exit(1);
});
