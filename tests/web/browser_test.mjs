// Browser tests of the web page (build-web/index.html), driven with puppeteer-core:
//
//   node browser_test.mjs --browser chromium|firefox|webkit --page PAGE --tracecvt PROGRAM --out DIR
//
// A table of recordings is shown and converted in both modes, for both line-end platforms,
// opened from file:// and from a server on 127.0.0.1, and every output and message compared
// byte for byte with what the native program writes; Chromium writes through the File System
// Access API (handles from the origin-private file system stand in for the folder picker,
// which needs a real origin) and through downloads, the other engines through downloads.
// Every request is recorded: the page may ask for itself, data: and blob: URLs, nothing else.
// The preview of known shapes is checked on the canvas's pixels, and screenshots are kept in
// DIR.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import puppeteer from 'puppeteer-core';
import { native, recording, recordingTable, withCrlf, writeRecordings } from './recordings.mjs';
import { startServer } from './server.mjs';
import { browserMissing, launch, waitUntil } from './browsers.mjs';

const { values: options } = parseArgs({
  options: {
    browser: { type: 'string', default: 'chromium' },
    page: { type: 'string', default: 'build-web/index.html' },
    tracecvt: { type: 'string', default: 'build/tracecvt' },
    out: { type: 'string', default: 'build-web/test-output' },
  },
});

const failures = [];
function check(name, ok, detail = '') {
  console.log((ok ? 'ok   ' : 'FAIL ') + name + (ok || !detail ? '' : ': ' + detail));
  if (!ok) failures.push(name);
}

function sameBytes(name, actual, expected) {
  if (actual.equals(expected)) {
    check(name, true);
    return;
  }
  let at = 0;
  while (at < actual.length && at < expected.length && actual[at] === expected[at]) at++;
  check(name, false, `${actual.length} bytes, expected ${expected.length}; first difference at byte ${at}`);
}

function sameLines(name, actual, expected) {
  check(name, JSON.stringify(actual) === JSON.stringify(expected),
    'shown ' + JSON.stringify(actual) + ', the program prints ' + JSON.stringify(expected));
}

// Run in the page before its own script: the platform it believes it is on, and either the
// origin-private file system in place of the folder picker, or no folder writing at all.
function preparePage({ platform, stream }) {
  Object.defineProperty(Navigator.prototype, 'platform', { get: () => platform, configurable: true });
  if (stream) {
    window.showDirectoryPicker = async () => navigator.storage.getDirectory();
  } else {
    window.showDirectoryPicker = undefined;
  }
  // The downloads' contents, kept for engines whose downloads the test cannot reach.
  window.testBlobs = new Map();
  window.testDownloads = new Map();
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = createObjectURL.call(URL, blob);
    window.testBlobs.set(url, blob);
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function clickAndKeep() {
    if (this.download) window.testDownloads.set(this.download, window.testBlobs.get(this.href));
    return click.call(this);
  };
}

async function readInPage(page, how, name) {
  const base64 = await page.evaluate(async (how, name) => {
    let blob;
    if (how === 'stream') {
      const root = await navigator.storage.getDirectory();
      blob = await (await root.getFileHandle(name)).getFile();
    } else {
      blob = window.testDownloads.get(name);
      if (!blob) return null;
    }
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
    return btoa(text);
  }, how, name);
  return base64 === null ? null : Buffer.from(base64, 'base64');
}

async function readDownload(dir, name) {
  const file = path.join(dir, name);
  for (let tries = 0; tries < 100; tries++) {
    const pending = fs.readdirSync(dir).some((entry) => entry.endsWith('.crdownload'));
    if (fs.existsSync(file) && !pending) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return null;
}

async function openPage(browser, url, setup, requests) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => check('no script error on ' + url, false, error.message));
  // Content-Security-Policy refusals, the worker's too, come as console errors.
  page.on('console', (message) => {
    if (message.type() === 'error') check('no console error on ' + url, false, message.text());
  });
  await page.evaluateOnNewDocument(preparePage, setup);
  await page.goto(url);
  await waitUntil(page, () => window.tracecvtPage && window.tracecvtPage.version, { timeout: 20000 });
  return { context, page };
}

async function addFiles(page, files) {
  const input = await page.$('#choose');
  await input.uploadFile(...files);
  await waitUntil(page, (count) => tracecvtPage.entries.length === count &&
    tracecvtPage.entries.every((entry) => entry.described || entry.checks === null), { timeout: 30000 }, files.length);
}

// What the page shows for each file, and the lines a conversion adds.
function shownChecks(page) {
  return page.evaluate(() => tracecvtPage.entries.map((entry) => ({
    name: entry.name, checks: entry.checks, lines: entry.lines,
    shown: entry.parts.lines.textContent,
  })));
}

async function convertInPage(page, index, toText) {
  return page.evaluate(async (index, toText) => {
    const entry = tracecvtPage.entries[index];
    await tracecvtPage.convert(entry, toText);
    return entry.status;
  }, index, toText);
}

function expectedLines(checks) {
  return [checks.announcement, checks.message].filter((line) => line);
}

async function runTable(browser, table, expected, { origin, url, platform, how, downloads }) {
  const label = `${options.browser} ${origin} ${platform} ${how}`;
  const requests = [];
  const { context, page } = await openPage(browser, url,
    { platform: platform === 'windows' ? 'Win32' : 'Linux x86_64', stream: how === 'stream' }, requests);
  let downloadDir = null;
  if (how === 'download' && downloads) {
    downloadDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-downloads-'));
    await downloads(context, downloadDir);
  }
  await addFiles(page, table.map((entry) => entry.path));
  const shown = await shownChecks(page);
  for (const [index, entry] of table.entries()) {
    const { wav, text } = expected[index];
    const facts = shown[index];
    sameLines(`${label} ${entry.name}: WAV messages`, expectedLines(facts.checks.wav), wav.lines);
    if (!entry.checkOnly) {
      sameLines(`${label} ${entry.name}: text messages`, expectedLines(facts.checks.text),
        text.lines.filter((line) => !line.startsWith('warning: ')));
    }
    for (const line of new Set([...wav.lines, ...(entry.checkOnly ? [] : text.lines)])) {
      if (!line.startsWith('warning: ')) {
        check(`${label} ${entry.name}: shows "${line}"`, facts.shown.split('\n').includes(line));
      }
    }
    check(`${label} ${entry.name}: never "bytes loaded in memory"`, !facts.shown.includes('loaded in memory'));
    if (entry.checkOnly) continue;
    for (const [mode, result] of [['wav', wav], ['text', text]]) {
      if (result.status !== 0) continue;
      const status = await convertInPage(page, index, mode === 'text');
      check(`${label} ${entry.name}: ${mode} converted`, status.endsWith('wrote ' + result.output), status);
      const want = mode === 'text' && platform === 'windows' ? withCrlf(result.bytes) : result.bytes;
      const got = downloadDir ? await readDownload(downloadDir, result.output)
        : await readInPage(page, how, result.output);
      if (!got) {
        check(`${label} ${entry.name}: ${mode} output saved`, false, 'no ' + result.output);
        continue;
      }
      sameBytes(`${label} ${entry.name}: ${mode} bytes`, got, want);
      const warnings = result.lines.filter((line) => line.startsWith('warning: '));
      sameLines(`${label} ${entry.name}: ${mode} warning`, status.split('\n').filter((line) => line.startsWith('warning: ')), warnings);
    }
  }
  // Where the driver shows no requests (WebDriver), the page's own record of what it loaded.
  requests.push(...await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name)));
  const strays = requests.filter((request) => !(request === url || request.startsWith('data:') || request.startsWith('blob:')));
  check(`${label}: asks for nothing but its own page, data: and blob:`, strays.length === 0, strays.join(' '));
  await context.close();
  if (downloadDir) fs.rmSync(downloadDir, { recursive: true, force: true });
}

// Three channels of known shapes: a square wave of 8-frame periods (so that each pixel column
// holds both levels), a ramp over the whole recording from -32768 to 32767, and a flat line.
function shapesRecording(frames) {
  return recording({
    channels: 3, frequency: 1000, frames,
    sample: (frame, channel) => [frame % 8 < 4 ? 1000 : -1000,
      Math.round(-32768 + (65535 * frame) / (frames - 1)), 42][channel],
  });
}

async function runPreview(browser, url, dir) {
  const label = `${options.browser} preview`;
  const file = path.join(dir, 'shapes.sig');
  fs.writeFileSync(file, shapesRecording(200000));
  const { context, page } = await openPage(browser, url, { platform: 'Linux x86_64', stream: false }, []);
  await page.setViewport({ width: 1100, height: 900 });
  await addFiles(page, [file]);
  await waitUntil(page, () => tracecvtPage.entries[0].canvas && tracecvtPage.entries[0].canvas.dataset.drawn, { timeout: 20000 });
  const result = await page.evaluate(() => {
    const canvas = tracecvtPage.entries[0].canvas;
    const layout = JSON.parse(canvas.dataset.layout);
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const ink = (x, y) => {
      const at = (y * canvas.width + x) * 4;
      return pixels[at + 2] > 150 && pixels[at] < 100;
    };
    // For each band, each column's topmost and bottommost inked row, relative to the band.
    return {
      layout,
      ranges: tracecvtPage.entries[0].parts.ranges.textContent,
      bands: layout.bands.map((band) => {
        const columns = [];
        for (let x = 0; x < layout.width; x++) {
          let top = -1;
          let bottom = -1;
          let count = 0;
          for (let y = band.top; y < band.top + band.height; y++) {
            if (ink(x, y)) {
              if (top < 0) top = y - band.top;
              bottom = y - band.top;
              count++;
            }
          }
          columns.push({ top, bottom, count });
        }
        return columns;
      }),
    };
  });
  const [square, ramp, flat] = result.bands;
  const height = result.layout.bands[0].height;
  const pad = Math.max(2, Math.round(height * 0.08));
  const span = height - 2 * pad - 1;
  check(`${label}: the square wave fills its band from top to bottom in every column`,
    square.every((column) => column.top === pad && column.bottom === pad + span && column.count === span + 1),
    JSON.stringify(square.find((column) => column.top !== pad || column.bottom !== pad + span)));
  check(`${label}: the flat line is one row across its band's middle`,
    flat.every((column) => column.top === Math.floor(height / 2) && column.count === 1),
    JSON.stringify(flat.find((column) => column.count !== 1)));
  const width = result.layout.width;
  const off = ramp.map((column, x) => {
    const expectedTop = pad + span * (1 - (x + 1) / width);
    return Math.abs(column.top - expectedTop);
  });
  check(`${label}: the ramp rises from its band's bottom to its top`,
    ramp[0].bottom === pad + span && ramp[width - 1].top === pad && Math.max(...off) <= 2,
    'largest distance from the line ' + Math.max(...off).toFixed(1) + ' px');
  check(`${label}: each channel's range is shown`,
    result.ranges === 'channel 1: -1000 to 1000 · channel 2: -32768 to 32767 · channel 3: 42 to 42', result.ranges);
  await page.screenshot({ path: path.join(options.out, `${options.browser}-overview.png`), fullPage: true });
  // Zoomed with the keyboard, 14 halvings, to a dozen frames about the middle.
  await page.focus('canvas');
  for (let i = 0; i < 14; i++) {
    const before = await page.$eval('canvas', (canvas) => canvas.dataset.drawn);
    await page.keyboard.press('+');
    await waitUntil(page, (before) => document.querySelector('canvas').dataset.drawn !== before, {}, before);
  }
  const view = await page.evaluate(() => tracecvtPage.entries[0].view);
  check(`${label}: zooms with the keyboard down to a few samples`, view.last - view.first <= 16, JSON.stringify(view));
  await page.screenshot({ path: path.join(options.out, `${options.browser}-zoomed.png`), fullPage: true });
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
  await waitUntil(page, () => {
    const canvas = document.querySelector('canvas');
    return canvas.getBoundingClientRect().right <= document.documentElement.clientWidth;
  }, { timeout: 5000 }).then(() => check(`${label}: fits a phone's width`, true),
    () => check(`${label}: fits a phone's width`, false));
  await page.screenshot({ path: path.join(options.out, `${options.browser}-phone.png`), fullPage: true });
  await context.close();
}

// A cancelled conversion leaves no output; two inputs of one name give two outputs.
async function runCancelAndNames(browser, url, how, dir) {
  const label = `${options.browser} ${how}`;
  const big = path.join(dir, 'big.sig');
  fs.writeFileSync(big, recording({ channels: 1, frequency: 1000 }));
  fs.truncateSync(big, 326 + 64 * 1024 * 1024);
  const same = ['first', 'second'].map((folder, index) => {
    fs.mkdirSync(path.join(dir, folder), { recursive: true });
    const file = path.join(dir, folder, 'rec.sig');
    fs.writeFileSync(file, recording({ channels: 2, frequency: 100, frames: 10 + index }));
    return file;
  });
  const { context, page } = await openPage(browser, url, { platform: 'Linux x86_64', stream: how === 'stream' }, []);
  await addFiles(page, [big, ...same]);
  const status = await page.evaluate(async () => {
    const entry = tracecvtPage.entries[0];
    const done = tracecvtPage.convert(entry, true);
    while (entry.parts.progress.value === 0) await new Promise((resolve) => setTimeout(resolve, 5));
    entry.cancel = true;
    await done;
    return entry.status;
  });
  check(`${label}: a cancelled conversion says so`, status === 'cancelled: big.txt was not written', status);
  const left = await readInPage(page, how, 'big.txt').catch(() => null);
  check(`${label}: a cancelled conversion leaves no output`, left === null, left && left.length + ' bytes');
  for (const index of [1, 2]) await convertInPage(page, index, false);
  const outputs = [await readInPage(page, how, 'rec.wav'), await readInPage(page, how, 'rec (2).wav')];
  same.forEach((file, index) => {
    const bytes = fs.readFileSync(file);
    const output = outputs[index];
    check(`${label}: the ${index ? 'second' : 'first'} rec.sig has its own WAV`,
      output !== null && output.length === 44 + bytes.length - 326 && output.subarray(44).equals(bytes.subarray(326)));
  });
  await context.close();
}

// What the page says, and leaves, when the folder picker is cancelled, a write fails or the
// file cannot be read any more (Chromium's folder path); and, where outputs are downloads, its
// note before a recording whose text may pass 1 GiB.
async function runErrorPaths(browser, url, dir) {
  const label = `${options.browser} errors`;
  const chromium = options.browser === 'chromium';
  const gone = path.join(dir, 'gone.sig');
  const sig = recording({ channels: 1, frequency: 1000, frames: 1000 });
  fs.writeFileSync(gone, sig);
  const huge = path.join(dir, 'huge.sig');
  fs.writeFileSync(huge, recording({ channels: 1, frequency: 1000 }));
  // 9 bytes of text at most per one-sample frame: 1 GiB of text needs 119,304,648 frames.
  fs.truncateSync(huge, 326 + 2 * 119304648);
  const { context, page } = await openPage(browser, url, { platform: 'Linux x86_64', stream: false }, []);
  await addFiles(page, [huge]);
  const note = await page.evaluate(() => tracecvtPage.entries[0].parts.note);
  check(`${label}: a text that may pass 1 GiB is announced where outputs are downloads`,
    note !== null && (await page.evaluate(() => !tracecvtPage.entries[0].parts.note.hidden &&
      tracecvtPage.entries[0].parts.note.textContent.startsWith('Its text may pass 1 GiB'))));
  await context.close();
  if (!chromium) return;

  const stream = await openPage(browser, url, { platform: 'Linux x86_64', stream: true }, []);
  await addFiles(stream.page, [gone]);
  await waitUntil(stream.page, () => tracecvtPage.entries[0].canvas && tracecvtPage.entries[0].canvas.dataset.drawn);
  const statuses = await stream.page.evaluate(async () => {
    const entry = tracecvtPage.entries[0];
    const root = await navigator.storage.getDirectory();
    const shown = async (toText) => {
      await tracecvtPage.convert(entry, toText);
      return { status: entry.status, kind: entry.parts.status.firstChild.className };
    };
    const result = {};
    window.showDirectoryPicker = async () => {
      throw new DOMException('The user aborted a request.', 'AbortError');
    };
    result.aborted = await shown(true);
    // A folder whose files take the first write and refuse the next, as a full disk does.
    window.showDirectoryPicker = async () => ({
      getFileHandle: async (name, how) => {
        const handle = await root.getFileHandle(name, how);
        return {
          createWritable: async () => {
            const writable = await handle.createWritable();
            let writes = 0;
            return {
              write: (data) => (++writes > 1 ? Promise.reject(new DOMException('no space left', 'QuotaExceededError'))
                : writable.write(data)),
              close: () => writable.close(),
              abort: () => writable.abort(),
            };
          },
        };
      },
      removeEntry: (name) => root.removeEntry(name),
    });
    result.full = await shown(false);
    tracecvtPage.outputs.folder = null;
    window.showDirectoryPicker = async () => root;
    result.left = [];
    for await (const name of root.keys()) result.left.push(name);
    return result;
  });
  check(`${label}: a cancelled picker is no fault`, statuses.aborted.status === 'no folder chosen: nothing was written' &&
    statuses.aborted.kind !== 'error', JSON.stringify(statuses.aborted));
  check(`${label}: a failed write says so`, statuses.full.status === 'unable to write gone.wav: no space left' &&
    statuses.full.kind === 'error', JSON.stringify(statuses.full));
  check(`${label}: neither leaves a file`, statuses.left.length === 0, statuses.left.join(' '));
  // Chromium refuses to read a chosen file that has changed on disk since.
  fs.truncateSync(gone, 326 + 100);
  for (const toText of [true, false]) {
    const name = toText ? 'gone.txt' : 'gone.wav';
    const status = await convertInPage(stream.page, 0, toText);
    check(`${label}: a file that cannot be read any more gives a message (${name})`,
      status.startsWith('unable to read file: ') && status.endsWith('; ' + name + ' was not written'), status);
    const left = await readInPage(stream.page, 'stream', name).catch(() => null);
    check(`${label}: and leaves no ${name}`, left === null, left && left.length + ' bytes');
  }
  await stream.page.focus('canvas.plot');
  await stream.page.keyboard.press('+');
  await waitUntil(stream.page, () => tracecvtPage.entries[0].parts.status.textContent.endsWith('was not drawn'),
    { timeout: 20000 }).catch(() => {});
  const shown = await stream.page.evaluate(() => tracecvtPage.entries[0].parts.status.textContent);
  check(`${label}: a preview that cannot read the file any more says so`,
    /^unable to read file: .+; the preview was not drawn$/.test(shown), shown);
  await stream.context.close();
}

async function main() {
  fs.mkdirSync(options.out, { recursive: true });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-web-'));
  try {
    const table = recordingTable();
    writeRecordings(table, path.join(dir, 'recordings'));
    const expected = table.map((entry) => ({
      wav: native(options.tracecvt, entry, 'wav', dir),
      text: entry.checkOnly ? { lines: [], status: 1 } : native(options.tracecvt, entry, 'text', dir),
    }));
    const pageFile = path.resolve(options.page);
    const server = await startServer(path.dirname(pageFile));
    const browser = await launch(options.browser, path.join(dir, 'profile'));
    try {
      const fileUrl = 'file://' + pageFile;
      const httpUrl = server.url + path.basename(pageFile);
      const chromium = options.browser === 'chromium';
      const downloads = chromium ? chromiumDownloads(browser) : null;
      for (const platform of ['linux', 'windows']) {
        await runTable(browser, table, expected, { origin: 'file', url: fileUrl, platform, how: 'download', downloads });
        await runTable(browser, table, expected, { origin: 'http', url: httpUrl, platform, how: chromium ? 'stream' : 'download', downloads });
      }
      await runCancelAndNames(browser, httpUrl, chromium ? 'stream' : 'download', dir);
      await runPreview(browser, fileUrl, dir);
      await runErrorPaths(browser, httpUrl, dir);
      check(`${options.browser}: the server was asked for the page alone`,
        server.requests.every((request) => request === '/' + path.basename(pageFile)), server.requests.join(' '));
    } finally {
      await browser.close();
      server.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(failures.length ? `${failures.length} FAILED` : 'all passed');
  process.exit(failures.length ? 1 : 0);
}

// Chromium saves downloads where the DevTools protocol says, under their own names.
function chromiumDownloads(browser) {
  return async (context, dir) => {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir, browserContextId: context.id });
  };
}

main().catch((error) => {
  if (error && error.browserMissing) {
    browserMissing(options.browser, error.message);
  }
  console.error(error);
  process.exit(1);
});
