// What the browser tests share: the page opened as a person opens it (a fresh context, the
// platform it believes it runs on, the folder picker stood in for), the outputs read back,
// recordings chosen and waited for, and what the page shows read as a person reads it: cards,
// statuses, the channel table, the cursor, the axis, the ink of each band. And the checks'
// record: configure() names the engine; check() prints each outcome; failures() lists those
// that failed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { recording } from './recordings.mjs';
import { browserMissing, launch, waitUntil } from './browsers.mjs';
import { startServer } from './server.mjs';
import { Person } from './person.mjs';

let engine = 'chromium';
const failed = [];

export function configure(options) {
  engine = options.engine;
}

export function failures() {
  return failed;
}

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const card = (name) => ({ role: 'listitem', name });

export function check(name, ok, detail = '') {
  console.log((ok ? 'ok   ' : 'FAIL ') + name + (ok || !detail ? '' : ': ' + detail));
  if (!ok) failed.push(name);
}

export function sameBytes(name, actual, expected) {
  if (actual && actual.equals(expected)) {
    check(name, true);
    return;
  }
  if (!actual) {
    check(name, false, 'no output');
    return;
  }
  let at = 0;
  while (at < actual.length && at < expected.length && actual[at] === expected[at]) at++;
  check(name, false, `${actual.length} bytes, expected ${expected.length}; first difference at byte ${at}`);
}

// Run in the page before its own script (after it, in WebKit): the platform it believes it is
// on, and either the origin-private file system in place of the folder picker, or no folder
// writing at all; and a copy of each download, for engines whose downloads the test cannot reach.
function preparePage({ platform, stream }) {
  Object.defineProperty(Navigator.prototype, 'platform', { get: () => platform, configurable: true });
  if (stream) {
    window.showDirectoryPicker = async () => navigator.storage.getDirectory();
  } else {
    window.showDirectoryPicker = undefined;
  }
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

// `before`: [function, ...arguments] run in the page before its own script, as preparePage is.
export async function openPage(browser, url, { platform = 'linux', stream = false, width = 1100, height = 900, before = null } = {}) {
  const requests = [];
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => check('no script error on ' + url, false, error.message));
  // Content-Security-Policy refusals, the worker's too, come as console errors.
  page.on('console', (message) => {
    if (message.type() === 'error') check('no console error on ' + url, false, message.text());
  });
  await page.evaluateOnNewDocument(preparePage, { platform: platform === 'windows' ? 'Win32' : 'Linux x86_64', stream });
  if (before) await page.evaluateOnNewDocument(...before);
  await page.setViewport({ width, height });
  const person = new Person(page, engine);
  await person.visit(url);
  return { context, page, person, requests };
}

// The bytes of output `file` (a path in the chosen folder, or a download's name).
export async function readOutput(page, how, file, downloadDir = null) {
  if (downloadDir) return readDownload(downloadDir, file);
  const base64 = await page.evaluate(async (how, file) => {
    let blob;
    try {
      if (how === 'stream') {
        let folder = await navigator.storage.getDirectory();
        const names = file.split('/');
        for (const name of names.slice(0, -1)) folder = await folder.getDirectoryHandle(name);
        blob = await (await folder.getFileHandle(names[names.length - 1])).getFile();
      } else {
        blob = window.testDownloads.get(file);
      }
    } catch (error) {
      return null;
    }
    if (!blob) return null;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
    return btoa(text);
  }, how, file);
  return base64 === null ? null : Buffer.from(base64, 'base64');
}

async function readDownload(dir, name) {
  const file = path.join(dir, name);
  for (let tries = 0; tries < 100; tries++) {
    const pending = fs.readdirSync(dir).some((entry) => entry.endsWith('.crdownload'));
    if (fs.existsSync(file) && !pending) return fs.readFileSync(file);
    await pause(100);
  }
  return null;
}

// Every file in the origin-private file system, by path.
export function privateFiles(page) {
  return page.evaluate(async () => {
    const found = [];
    const walk = async (folder, prefix) => {
      for await (const [name, handle] of folder.entries()) {
        if (handle.kind === 'directory') await walk(handle, prefix + name + '/');
        else found.push(prefix + name);
      }
    };
    await walk(await navigator.storage.getDirectory(), '');
    return found.sort();
  });
}

// Chooses `paths` with "Choose recordings…" and waits until each has its card, described.
export async function choose(person, paths, names = paths.map((file) => path.basename(file))) {
  await person.choose('Choose recordings…', paths, { keyboard: false });
  await waitForCards(person, names);
}

// Waits until each recording's card says what it is (its preview may still be reading).
export async function waitForCards(person, names) {
  for (const name of names) await person.find('listitem', name, { timeout: 60000 });
  await waitUntil(person.page, () => !document.querySelector('li.card[aria-busy="true"]'), { timeout: 120000 });
}

// What the status of `name`'s card says; nothing is shown before a first conversion.
export async function statusOf(person, name) {
  if (!(await person.exists('status', 'Status of ' + name, card(name)))) return '';
  return person.text('status', 'Status of ' + name, card(name));
}

// Clicks "Convert to WAV" or "Convert to text" on `name`'s card and waits for the outcome.
export async function convert(person, name, format) {
  const before = await statusOf(person, name);
  await person.click('button', `Convert to ${format === 'wav' ? 'WAV' : 'text'} (${name})`);
  return person.waitForText('status', 'Status of ' + name,
    (text) => text !== before && text !== '' && !text.startsWith('converting'), { within: card(name), timeout: 300000 });
}

export async function isDisabled(person, role, name) {
  const element = await person.find(role, name);
  return person.page.evaluate((element) => element.disabled, element);
}

// For each band of the preview's canvas, each pixel column's topmost and bottommost inked row.
export function inkedColumns(page, name) {
  return page.evaluate((name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    const canvas = item.querySelector('canvas');
    const ratio = canvas.width / canvas.getBoundingClientRect().width;
    const labels = [...item.querySelectorAll('.gutter .label')].filter((label) => !label.hidden);
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const ink = (x, y) => {
      const at = (y * canvas.width + x) * 4;
      return pixels[at + 2] > 150 && pixels[at] < 100;
    };
    return labels.map((label) => {
      const top = Math.round(label.offsetTop * ratio);
      const height = Math.round(label.offsetHeight * ratio);
      const columns = [];
      for (let x = 0; x < canvas.width; x++) {
        let first = -1;
        let last = -1;
        let count = 0;
        for (let y = top; y < top + height; y++) {
          if (ink(x, y)) {
            if (first < 0) first = y - top;
            last = y - top;
            count++;
          }
        }
        columns.push({ top: first, bottom: last, count });
      }
      return { height, columns };
    });
  }, name);
}

// The rows of a recording's channel table, each cell by its column's heading: { Channel,
// Lowest, Highest, 'At cursor', ... }, and as { channel, low, high, cursor }.
export async function channelRows(person, name) {
  const table = await person.find('table', 'Channels of ' + name);
  return person.page.evaluate((table) => {
    const heads = [...table.tHead.rows[0].cells].map((cell) => cell.innerText.trim());
    return [...table.tBodies[0].rows].map((row) => {
      const cells = Object.fromEntries(heads.map((head, index) => [head, row.cells[index].innerText.trim()]));
      return { ...cells, channel: cells.Channel, low: cells.Lowest, high: cells.Highest, cursor: cells['At cursor'] };
    });
  }, table);
}

// Waits until the preview of `name` has drawn what it was last asked for.
export async function drawn(person, name) {
  await person.find('table', 'Channels of ' + name, { timeout: 60000 });
  await waitUntil(person.page, () => !document.querySelector('[aria-busy="true"]'), { timeout: 120000 });
  // The table's ranges are filled in once the first picture is drawn.
  await waitUntil(person.page, (name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    const table = item && [...item.querySelectorAll('table')].find((node) => node.caption?.textContent === 'Channels of ' + name);
    const column = table && [...table.tHead.rows[0].cells].findIndex((cell) => cell.textContent === 'Lowest');
    return table && column >= 0 && table.tBodies[0].rows[0].cells[column].textContent !== '';
  }, { timeout: 60000 }, name);
}

export async function readout(person, name) {
  return person.page.evaluate((name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    return item.querySelector('.readout').innerText;
  }, name);
}

export async function ticks(person, name) {
  return person.page.evaluate((name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    return [...item.querySelectorAll('.axis .tick')].map((tick) => ({ label: tick.textContent, left: parseFloat(tick.style.left) }));
  }, name);
}

export async function typeInto(person, label, text, within) {
  const field = await person.find('textbox', label, { within });
  await field.click();
  await person.page.evaluate((field) => field.select(), field);
  await person.type(text);
}

// The box of the traces of the drawing `slider` (the preview's slider), scrolled into sight
// first, as a person scrolls to what they point at.
export async function tracesBox(page, slider) {
  await page.evaluate((slider) => slider.scrollIntoView({ block: 'center' }), slider);
  return (await page.evaluateHandle((slider) => slider.querySelector('.traces'), slider)).asElement().boundingBox();
}

// axe-core's WCAG rules on the page as it is now, in Chromium and Firefox (the engines the
// release is checked in by hand as well): a check that there is no violation.
export async function noViolations(person, what) {
  if (engine === 'webkit') return;
  const violations = await person.violations();
  check(`${engine} accessibility: ${what}: no violations`, violations.length === 0, violations.join('\n'));
}

// Types `text` into the text box named `label`, over what it held.
export async function fill(person, label, text) {
  const field = await person.find('textbox', label);
  await field.click();
  await person.page.evaluate((field) => field.select(), field);
  await person.type(text);
}

// Chooses the option of value `value` in the list box named `label`, as a person picks it.
export async function pick(person, label, value) {
  const select = await person.find('combobox', label);
  await person.page.evaluate((select, value) => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, select, value);
}

// Runs a test file's `parts` ([name, run(browser, url, dir)]) in `engine`, on the page `page`
// served from 127.0.0.1, those whose names match `only`; says how it went and exits with it. A
// missing browser skips (fails under CI=true).
export async function runParts({ page, only }, parts) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-web-'));
  try {
    const pageFile = path.resolve(page);
    const server = await startServer(path.dirname(pageFile));
    try {
      const browser = await launch(engine, path.join(dir, 'profile'));
      try {
        const url = server.url + path.basename(pageFile);
        for (const [name, run] of parts) {
          if (!only || new RegExp(only).test(name)) await run(browser, url, dir);
        }
      } finally {
        await browser.close();
      }
    } finally {
      server.close();
    }
  } catch (error) {
    if (error && error.browserMissing) browserMissing(engine, error.message);
    console.error(error);
    process.exit(1);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(failed.length ? `${failed.length} FAILED` : 'all passed');
  process.exit(failed.length ? 1 : 0);
}

// The options of a test file of parts, `--browser ENGINE --page PAGE --out DIR --only PART`,
// the engine configured.
export function partOptions() {
  const { values } = parseArgs({
    options: {
      browser: { type: 'string', default: 'chromium' },
      page: { type: 'string', default: 'build-web/index.html' },
      out: { type: 'string', default: 'build-web/test-output' },
      only: { type: 'string', default: '' },
    },
  });
  configure({ engine: values.browser });
  fs.mkdirSync(values.out, { recursive: true });
  return values;
}

// A recording named `name` made from `layout` (recordings.mjs's recording()) in `dir`, chosen in
// a new page (`pageOptions`: openPage's) and drawn: { context, page, person, file, slider }.
export async function openRecording(browser, url, dir, name, layout, pageOptions = {}) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, recording(layout));
  const opened = await openPage(browser, url, { width: 1100, height: 1000, ...pageOptions });
  await choose(opened.person, [file]);
  await drawn(opened.person, name);
  return { ...opened, file, slider: await opened.person.find('slider', 'Cursor in ' + name) };
}
