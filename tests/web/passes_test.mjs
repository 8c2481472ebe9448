// The preview's read pass, many times over: a sparse recording of 2 GiB previewed twenty times,
// each time in a fresh page, as a person chooses it, in Chromium or Firefox:
//
//   node passes_test.mjs --browser chromium|firefox --page PAGE [--rounds 20]
//
// Each preview must reach its exact picture: the channel table gives the recording's ranges,
// which only frames at its start, its middle and its end hold, where no sketch reads them, so
// that they come from a pass that read every block. A pass that stalls for good fails; a slow
// one, on a busy machine, does not: each has minutes. How often the page's watchdog found a read
// stalled, and went on another way, is shown.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { browserMissing, launch, waitUntil } from './browsers.mjs';
import { recording } from './recordings.mjs';
import { startServer } from './server.mjs';
import { Person } from './person.mjs';
import { channelRows } from './pages.mjs';

const { values: options } = parseArgs({
  options: {
    browser: { type: 'string', default: 'chromium' },
    page: { type: 'string', default: 'build-web/index.html' },
    rounds: { type: 'string', default: '20' },
  },
});
const engine = options.browser;
const channels = 2;
const frameBytes = 2 * channels;
const frames = (2 * 1024 * 1024 * 1024) / frameBytes;
// Each preview has this long to reach its exact picture.
const limit = 5 * 60 * 1000;

let failed = 0;
function check(name, ok, detail = '') {
  console.log((ok ? 'ok   ' : 'FAIL ') + name + (ok || !detail ? '' : ': ' + detail));
  if (!ok) failed++;
}

// Frames that hold each channel's lowest and highest sample, at the start, in the middle (off
// the sketch's slices, which start at multiples of frames / 128) and at the end: every other
// frame is 0, a hole of the file.
const marks = [
  { frame: 0, samples: [-1200, 17] },
  { frame: frames / 2 + 1000003, samples: [5, -31000] },
  { frame: frames - 1, samples: [2400, 29000] },
];

function writeRecording(file) {
  fs.writeFileSync(file, recording({ channels, frequency: 1000 }));
  fs.truncateSync(file, 326 + frames * frameBytes);
  const handle = fs.openSync(file, 'r+');
  for (const { frame, samples } of marks) {
    const bytes = Buffer.alloc(frameBytes);
    samples.forEach((sample, channel) => bytes.writeInt16LE(sample, 2 * channel));
    fs.writeSync(handle, bytes, 0, frameBytes, 326 + frame * frameBytes);
  }
  fs.closeSync(handle);
}

// The ranges as the channel table gives them, [[low, high], ...], once the preview is no longer
// busy: the table gives them once they are exact.
async function exactRanges(person) {
  await person.find('table', 'Channels of two-gib.sig', { timeout: limit });
  await waitUntil(person.page, () => !document.querySelector('[aria-busy="true"]'), { timeout: limit });
  return (await channelRows(person, 'two-gib.sig')).map(({ low, high }) => [low, high]);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-passes-'));
  const pageFile = path.resolve(options.page);
  const server = await startServer(path.dirname(pageFile));
  let browser;
  try {
    const file = path.join(dir, 'two-gib.sig');
    writeRecording(file);
    const expected = Array.from({ length: channels }, (_, channel) => {
      const values = [0, ...marks.map(({ samples }) => samples[channel])];
      return [String(Math.min(...values)), String(Math.max(...values))];
    });
    browser = await launch(engine, path.join(dir, 'profile'));
    const times = [];
    const stalls = [];
    for (let round = 1; round <= Number(options.rounds); round++) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      page.on('pageerror', (error) => check(`round ${round}: no script error`, false, error.message));
      const person = new Person(page, engine);
      await person.visit(server.url + path.basename(pageFile));
      const started = Date.now();
      await person.choose('Choose recordings…', [file], { keyboard: false });
      const ranges = await exactRanges(person).catch((error) => error.message);
      times.push((Date.now() - started) / 1000);
      check(`${engine} round ${round}: the preview reaches its exact picture (${times.at(-1).toFixed(1)} s)`,
        JSON.stringify(ranges) === JSON.stringify(expected), `ranges ${JSON.stringify(ranges)}, expected ${JSON.stringify(expected)}`);
      const again = await page.evaluate(() => performance.getEntriesByName('tracecvt:read-again').length);
      check(`${engine} round ${round}: the pass read every frame once`, again === 0, `read again ${again} times`);
      stalls.push(...await page.evaluate(() => performance.getEntriesByName('tracecvt:read-stalled')
        .map(({ detail }) => `${detail.where} ${detail.way}` + (detail.handed === undefined ? '' : ` at byte ${detail.start + detail.handed} of ${detail.end}`))));
      await context.close();
    }
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`note ${engine}: previews took ${sorted[0].toFixed(1)} to ${sorted.at(-1).toFixed(1)} s, ` +
      `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} s; reads found stalled and read another way: ${stalls.length}` +
      (stalls.length ? ` (${stalls.join(', ')})` : ''));
  } finally {
    if (browser) await browser.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(failed ? `${failed} FAILED` : 'all passed');
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  if (error && error.browserMissing) browserMissing(engine, error.message);
  console.error(error);
  process.exit(1);
});
