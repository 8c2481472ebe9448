// The web page's memory on a recording larger than 2 GiB, in Chromium:
//
//   node memory_test.mjs --page PAGE
//
// A sparse recording of 2 GiB of samples is converted to WAV and to text through the folder path
// (the origin-private file system standing in for the picker), from a server on 127.0.0.1.
// Throughout, the JavaScript heaps of the page and of its worker (the DevTools protocol's
// Runtime.getHeapUsage, per target) and the WebAssembly memory (as the page reports it on its
// root element) must stay under 64 MiB. The longest task of the page's thread is shown, not
// checked: it is a time, and a busy machine stretches it (bench/web_bench.mjs holds its target).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { browserMissing, launch, waitUntil } from './browsers.mjs';
import { recording } from './recordings.mjs';
import { startServer } from './server.mjs';
import { Person } from './person.mjs';

const { values: options } = parseArgs({
  options: { page: { type: 'string', default: 'build-web/index.html' } },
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

// Samples the heaps every 100 ms until stop() is called; gives the highest of each.
function sampleHeaps(page, pageSession) {
  const highest = { page: 0, worker: 0 };
  let running = true;
  const loop = (async () => {
    while (running) {
      const { usedSize } = await pageSession.send('Runtime.getHeapUsage');
      highest.page = Math.max(highest.page, usedSize);
      for (const worker of page.workers()) {
        const usage = await worker.client.send('Runtime.getHeapUsage').catch(() => ({ usedSize: 0 }));
        highest.worker = Math.max(highest.worker, usage.usedSize);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return highest;
  };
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
  const mib = (bytes) => (bytes / mebibyte).toFixed(1) + ' MiB';
  check(`${mode}: the page's heap stays under 64 MiB`, heaps.page < limit, 'at most ' + mib(heaps.page));
  check(`${mode}: the worker's heap stays under 64 MiB`, heaps.worker > 0 && heaps.worker < limit, 'at most ' + mib(heaps.worker));
  check(`${mode}: the WebAssembly memory stays under 64 MiB`, result.wasm < limit, mib(result.wasm));
  console.log(`note ${mode}: the page's longest task took ${result.longest.toFixed(0)} ms`);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-memory-'));
  const pageFile = path.resolve(options.page);
  const server = await startServer(path.dirname(pageFile));
  let browser;
  try {
    const file = path.join(dir, 'sparse.sig');
    fs.writeFileSync(file, recording({ channels: 2, frequency: 1000 }));
    fs.truncateSync(file, 326 + sampleBytes);
    browser = await launch('chromium', path.join(dir, 'profile'));
    const page = await browser.newPage();
    page.on('pageerror', (error) => check('no script error', false, error.message));
    await page.evaluateOnNewDocument(watchLongTasks);
    const person = new Person(page, 'chromium');
    await person.visit(server.url + path.basename(pageFile));
    const pageSession = await page.createCDPSession();
    await person.choose('Choose recordings…', [file], { keyboard: false });
    await person.find('table', 'Channels of sparse.sig', { timeout: 600000 });
    await waitUntil(page, () => !document.querySelector('[aria-busy="true"]'), { timeout: 600000 });
    await convertAndMeasure(person, page, pageSession, false, 44 + sampleBytes);
    await convertAndMeasure(person, page, pageSession, true, (sampleBytes / 4) * 5);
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
