// Browser tests of the web page (build-web/index.html), driven as a person drives it: controls
// found by their role and accessible name, used with the pointer and the keyboard, and checked
// by the text the page shows (tests/web/person.mjs):
//
//   node browser_test.mjs --browser chromium|firefox|webkit --page PAGE --tracecvt PROGRAM --out DIR
//
// A table of recordings is shown and converted in both modes, for both line-end platforms,
// opened from file:// and from a server on 127.0.0.1, and every output and message compared
// byte for byte with what the native program writes; Chromium writes through the File System
// Access API (handles from the origin-private file system stand in for the folder picker,
// which needs a real origin) and through downloads, the other engines through downloads.
// Every request is recorded: the page may ask for itself, data: and blob: URLs, nothing else.
// Then: the preview of known shapes, checked on the canvas's pixels; the cursor's values
// against the recording's own samples; time labels and durations; zooming and panning; the
// keyboard alone, from choosing a file to reading a sample; folders chosen and dropped; the
// same recording converted twice; names a browser would change; the sample recording; the
// error paths; axe-core's WCAG 2.2 AA rules in each state (Chromium and Firefox); screenshots
// wide and phone-sized in DIR.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { native, recording, recordingTable, withCrlf, writeRecordings } from './recordings.mjs';
import { startServer } from './server.mjs';
import { browserMissing, launch, waitUntil } from './browsers.mjs';
import {
  card, channelRows, check, choose, configure, convert, drawn, failures, inkedColumns, isDisabled, openPage, pause,
  privateFiles, readOutput, readout, sameBytes, statusOf, ticks, tracesBox, typeInto, waitForCards,
} from './pages.mjs';

const { values: options } = parseArgs({
  options: {
    browser: { type: 'string', default: 'chromium' },
    page: { type: 'string', default: 'build-web/index.html' },
    tracecvt: { type: 'string', default: 'build/tracecvt' },
    out: { type: 'string', default: 'build-web/test-output' },
    sample: { type: 'string', default: 'examples/sample.sig' },
    // Runs the parts whose names match this (a regular expression), for working on one.
    only: { type: 'string', default: '' },
  },
});
const engine = options.browser;
configure({ engine });
const chromium = engine === 'chromium';
// axe-core runs in the two engines the release is checked in by hand as well.
const checksAccessibility = engine !== 'webkit';

// ---- the page, as the tests open it ----

// ---- recordings in the page ----

// ---- the table: every output and message as the program's ----

function pageName(output) {
  return output.replace(/^\.+/, (dots) => '_'.repeat(dots.length));
}

async function runTable(browser, table, expected, { origin, url, platform, how, downloads }) {
  const label = `${engine} ${origin} ${platform} ${how}`;
  const { context, page, person, requests } = await openPage(browser, url, { platform, stream: how === 'stream' });
  let downloadDir = null;
  if (how === 'download' && downloads) {
    downloadDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-downloads-'));
    await downloads(context, downloadDir);
  }
  await choose(person, table.map((entry) => entry.path));
  for (const [index, entry] of table.entries()) {
    const { wav, text } = expected[index];
    const shown = (await person.text('listitem', entry.name)).split('\n');
    const lines = new Set([...wav.lines, ...(entry.checkOnly ? [] : text.lines)]);
    for (const line of lines) {
      if (!line.startsWith('warning: ')) check(`${label} ${entry.name}: shows "${line}"`, shown.includes(line));
    }
    check(`${label} ${entry.name}: never "bytes loaded in memory"`, !shown.some((line) => line.includes('loaded in memory')));
    check(`${label} ${entry.name}: WAV offered exactly when the program converts it`,
      (await isDisabled(person, 'button', `Convert to WAV (${entry.name})`)) === (wav.status !== 0));
    if (entry.checkOnly) continue;
    check(`${label} ${entry.name}: text offered exactly when the program converts it`,
      (await isDisabled(person, 'button', `Convert to text (${entry.name})`)) === (text.status !== 0));
    for (const [format, result] of [['wav', wav], ['text', text]]) {
      if (result.status !== 0) continue;
      const name = pageName(result.output);
      const status = await convert(person, entry.name, format);
      const renamed = name !== result.output ? ` (the program would name it ${result.output}, which browsers hide or rename)` : '';
      check(`${label} ${entry.name}: ${format} converted`, status.split('\n').pop() === 'wrote ' + name + renamed, status);
      const want = format === 'text' && platform === 'windows' ? withCrlf(result.bytes) : result.bytes;
      sameBytes(`${label} ${entry.name}: ${format} bytes`, await readOutput(page, how, name, downloadDir), want);
      const warnings = result.lines.filter((line) => line.startsWith('warning: ')).map((line) => line.replace(result.output, name));
      check(`${label} ${entry.name}: ${format} warning`,
        JSON.stringify(status.split('\n').filter((line) => line.startsWith('warning: '))) === JSON.stringify(warnings), status);
    }
  }
  // Where the driver shows no requests (WebDriver), the page's own record of what it loaded.
  requests.push(...await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name)));
  const strays = requests.filter((request) => !(request === url || request.startsWith('data:') || request.startsWith('blob:')));
  check(`${label}: asks for nothing but its own page, data: and blob:`, strays.length === 0, strays.join(' '));
  await context.close();
  if (downloadDir) fs.rmSync(downloadDir, { recursive: true, force: true });
}

// ---- names: a cancelled conversion, one name from two folders, one recording converted twice ----

async function runNames(browser, url, how, dir) {
  const label = `${engine} ${how}`;
  const big = path.join(dir, 'big.sig');
  fs.writeFileSync(big, recording({ channels: 1, frequency: 1000 }));
  fs.truncateSync(big, 326 + 64 * 1024 * 1024);
  const same = ['first', 'second'].map((folder, index) => {
    fs.mkdirSync(path.join(dir, folder), { recursive: true });
    const file = path.join(dir, folder, 'rec.sig');
    fs.writeFileSync(file, recording({ channels: 2, frequency: 100, frames: 10 + index, extra: 1 }));
    return file;
  });
  const { context, page, person } = await openPage(browser, url, { stream: how === 'stream' });
  await choose(person, [big]);
  await person.click('button', 'Convert to text (big.sig)');
  await person.find('progressbar', 'Converting big.sig');
  await person.click('button', 'Cancel (big.sig)');
  const cancelled = await person.waitForText('status', 'Status of big.sig', (text) => text.startsWith('cancelled'), { within: card('big.sig') });
  check(`${label}: a cancelled conversion says so`, cancelled === 'cancelled: big.txt was not written', cancelled);
  check(`${label}: a cancelled conversion leaves no output`, (await readOutput(page, how, 'big.txt')) === null);
  await choose(person, [same[0]], ['rec.sig']);
  await person.choose('Choose recordings…', [same[1]], { keyboard: false });
  await waitUntil(page, () => document.querySelectorAll('li.card').length === 3 && !document.querySelector('[aria-busy="true"]'));
  const cards = await person.count('listitem', 'rec.sig');
  check(`${label}: two recordings of one name have a card each`, cards === 2, String(cards));
  // Two cards of one name: the buttons and statuses of each, in the order of the cards.
  const statusOf2 = async (index) => page.evaluate((node) => node.innerText,
    await person.findNth('status', 'Status of rec.sig', index).catch(() => null));
  const outcomes = [];
  for (const index of [0, 1]) {
    await (await person.findNth('button', 'Convert to WAV (rec.sig)', index)).click();
    const until = Date.now() + 30000;
    let said = '';
    while (!said.startsWith('wrote') && Date.now() < until) {
      said = await statusOf2(index).catch(() => '');
      await pause(100);
    }
    outcomes.push(said);
  }
  const [one, two] = outcomes;
  check(`${label}: the first rec.sig gives rec.wav`, one === 'wrote rec.wav', one);
  check(`${label}: the second gets a name of its own, and says why`,
    two === "wrote rec (2).wav (another recording's output is already named rec.wav)", two);
  const outputs = [await readOutput(page, how, 'rec.wav'), await readOutput(page, how, 'rec (2).wav')];
  same.forEach((file, index) => {
    const bytes = fs.readFileSync(file);
    const output = outputs[index];
    check(`${label}: the ${index ? 'second' : 'first'} rec.sig has its own WAV`,
      output !== null && output.length === 44 + bytes.length - 326 && output.subarray(44).equals(bytes.subarray(326)));
  });
  await context.close();
}

async function runConvertedTwice(browser, url, how, dir) {
  const label = `${engine} ${how} converted twice`;
  const file = path.join(dir, 'twice.sig');
  const bytes = recording({ channels: 3, frequency: 200, frames: 30, extra: 1 });
  fs.writeFileSync(file, bytes);
  const { context, page, person } = await openPage(browser, url, { stream: how === 'stream' });
  await choose(person, [file]);
  const warning = 'warning: twice.txt leaves out the last 1 byte of the recording, which do not make a whole frame';
  const outcomes = [];
  for (const format of ['text', 'wav', 'text']) {
    outcomes.push((await convert(person, 'twice.sig', format)).split('\n').pop());
    if (how === 'download' && format === 'text') {
      // A download is made again each time; the test keeps each copy apart.
      const copy = await readOutput(page, how, 'twice.txt');
      check(`${label}: the text is downloaded again, whole`, copy !== null && copy.length > 0);
      await page.evaluate(() => window.testDownloads.delete('twice.txt'));
    }
  }
  check(`${label}: takes its own names again`, JSON.stringify(outcomes) ===
    JSON.stringify(['wrote twice.txt', 'wrote twice.wav', 'wrote twice.txt']), JSON.stringify(outcomes));
  const shown = await person.text('listitem', 'twice.sig');
  const times = shown.split('\n').filter((line) => line === warning).length;
  check(`${label}: the partial-frame warning stands once on the card, and once in the status`, times === 2, shown);
  if (how === 'stream') {
    check(`${label}: replaces its own earlier output`, JSON.stringify(await privateFiles(page)) === '["twice.txt","twice.wav"]',
      JSON.stringify(await privateFiles(page)));
  }
  await context.close();
}

// ---- the preview ----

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
  const label = `${engine} preview`;
  const file = path.join(dir, 'shapes.sig');
  fs.writeFileSync(file, shapesRecording(200000));
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1000 });
  await choose(person, [file]);
  await drawn(person, 'shapes.sig');
  const [square, ramp, flat] = await inkedColumns(page, 'shapes.sig');
  const pad = Math.max(2, Math.round(square.height * 0.08));
  const span = square.height - 2 * pad - 1;
  check(`${label}: the square wave fills its band from top to bottom in every column`,
    square.columns.every((column) => column.top === pad && column.bottom === pad + span && column.count === span + 1),
    JSON.stringify(square.columns.find((column) => column.top !== pad || column.bottom !== pad + span)));
  check(`${label}: the flat line is one row across its band's middle`,
    flat.columns.every((column) => column.top === Math.floor(flat.height / 2) && column.count === 1),
    JSON.stringify(flat.columns.find((column) => column.count !== 1)));
  const width = ramp.columns.length;
  const off = ramp.columns.map((column, x) => Math.abs(column.top - (pad + span * (1 - (x + 1) / width))));
  check(`${label}: the ramp rises from its band's bottom to its top`,
    ramp.columns[0].bottom === pad + span && ramp.columns[width - 1].top === pad && Math.max(...off) <= 2,
    'largest distance from the line ' + Math.max(...off).toFixed(1) + ' px');
  const rows = await channelRows(person, 'shapes.sig');
  check(`${label}: each channel's range is in the table`,
    JSON.stringify(rows.map((row) => [row.channel, row.low, row.high])) ===
    JSON.stringify([['1', '-1000', '1000'], ['2', '-32768', '32767'], ['3', '42', '42']]), JSON.stringify(rows));
  const text = await person.text();
  check(`${label}: the gutter names each channel`, ['ch 1', 'ch 2', 'ch 3'].every((name) => text.includes(name)));
  await page.screenshot({ path: path.join(options.out, `${engine}-overview.png`), fullPage: true });
  // Hidden and shown again from the table.
  await person.click('checkbox', 'Show channel 2');
  await waitUntil(page, () => document.querySelectorAll('.gutter .label:not([hidden])').length === 2);
  const hidden = await inkedColumns(page, 'shapes.sig');
  check(`${label}: a hidden channel leaves its band`, hidden.length === 2, String(hidden.length));
  await person.click('button', 'Show every channel');
  await waitUntil(page, () => document.querySelectorAll('.gutter .label:not([hidden])').length === 3);
  await context.close();
}

// ---- a read that never comes back ----

// Before the page's own script (after it, in WebKit, which reads on the page's thread): in each
// worker the page starts, its `nth` read of a file's stream never comes back; on the page, its
// `nth` read of a slice of 1 MiB or more.
function stallARead(nth) {
  const stallIn = (scope, nth) => {
    const never = () => new Promise(() => {});
    if (typeof ReadableStreamBYOBReader === 'function') {
      let reads = 0;
      const read = ReadableStreamBYOBReader.prototype.read;
      ReadableStreamBYOBReader.prototype.read = function stalledRead(...args) {
        return ++reads === nth ? never() : read.apply(this, args);
      };
    }
    if (scope === 'page') {
      let reads = 0;
      const arrayBuffer = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = function stalledArrayBuffer() {
        return this.size >= 1 << 20 && ++reads === nth ? never() : arrayBuffer.call(this);
      };
    }
  };
  stallIn('page', nth);
  // The workers' scripts, made into blob: URLs by the page, start with the same.
  const prelude = `(${stallIn})('worker', ${nth});\n`;
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = (blob) => createObjectURL.call(URL, blob instanceof Blob && blob.type === 'text/javascript'
    ? new Blob([prelude, blob], { type: blob.type }) : blob);
}

// A read of the preview's pass stalls for good: the page goes on from the same byte another way,
// and the picture and the ranges are the recording's, every column of it.
async function runStalledRead(browser, url, dir) {
  const label = `${engine} stalled read`;
  const name = 'stalled.sig';
  const file = path.join(dir, name);
  // 18 MB: the pass reads it in several blocks.
  fs.writeFileSync(file, shapesRecording(3000000));
  const { context, page, person } = await openPage(browser, url, { width: 1000, before: [stallARead, 3] });
  const started = Date.now();
  await choose(person, [file]);
  const stuck = await drawn(person, name).then(() => null, (error) => error.message);
  check(`${label}: the preview is drawn`, !stuck, stuck);
  if (stuck) {
    await context.close();
    return;
  }
  const stalls = await page.evaluate(() => performance.getEntriesByName('tracecvt:read-stalled').length);
  check(`${label}: a read stalled, and the preview went on (${((Date.now() - started) / 1000).toFixed(1)} s)`, stalls > 0, 'no read stalled');
  // A pass that went on from the wrong byte would leave frames out, which the preview reads
  // again, and mends: so it must have read nothing again.
  const again = await page.evaluate(() => performance.getEntriesByName('tracecvt:read-again').map(({ detail }) => detail.first));
  check(`${label}: the pass went on from the first byte not yet handed over`, again.length === 0, 'read again from frames ' + again.join(', '));
  const [square, ramp] = await inkedColumns(page, name);
  const pad = Math.max(2, Math.round(square.height * 0.08));
  const span = square.height - 2 * pad - 1;
  const gap = square.columns.findIndex((column) => column.top !== pad || column.bottom !== pad + span);
  check(`${label}: every column of the square wave is drawn`, gap < 0, `column ${gap}: ${JSON.stringify(square.columns[gap])}`);
  const width = ramp.columns.length;
  const off = ramp.columns.map((column, x) => (column.count ? Math.abs(column.top - (pad + span * (1 - (x + 1) / width))) : Infinity));
  check(`${label}: the ramp rises through every column`, Math.max(...off) <= 2, 'largest distance from the line ' + Math.max(...off));
  const rows = await channelRows(person, name);
  check(`${label}: the ranges are exact`, JSON.stringify(rows.map((row) => [row.low, row.high])) ===
    JSON.stringify([['-1000', '1000'], ['-32768', '32767'], ['42', '42']]), JSON.stringify(rows));
  await context.close();
}

// The cursor's values against the recording's samples, at the whole view, zoomed in, and at
// single samples.
function cursorSample(frame, channel) {
  return ((frame * 7919 + channel * 104729) % 60001) - 30000;
}

function expectedAtCursor(from, to, channels) {
  const values = [];
  for (let channel = 0; channel < channels; channel++) {
    let low = Infinity;
    let high = -Infinity;
    for (let frame = from; frame <= to; frame++) {
      low = Math.min(low, cursorSample(frame, channel));
      high = Math.max(high, cursorSample(frame, channel));
    }
    values.push(low === high ? String(low) : low + ' to ' + high);
  }
  return values;
}

// "Cursor: TIME (frame N)" or "Cursor: TIME to TIME (frames A to B)": [A, B].
function cursorFrames(readout) {
  const one = readout.match(/\(frame ([\d,]+)\)$/);
  if (one) return [Number(one[1].replaceAll(',', '')), Number(one[1].replaceAll(',', ''))];
  const range = readout.match(/\(frames ([\d,]+) to ([\d,]+)\)$/);
  return range ? [Number(range[1].replaceAll(',', '')), Number(range[2].replaceAll(',', ''))] : null;
}

async function checkCursor(person, label, name, channels) {
  const text = await readout(person, name);
  const frames = cursorFrames(text);
  if (!frames) {
    check(label + ': the cursor reads a time and frames', false, text);
    return null;
  }
  const rows = await channelRows(person, name);
  const expected = expectedAtCursor(frames[0], frames[1], channels);
  check(label + `: values at ${text}`, JSON.stringify(rows.map((row) => row.cursor)) === JSON.stringify(expected),
    JSON.stringify(rows.map((row) => row.cursor)) + ' expected ' + JSON.stringify(expected));
  return frames;
}

async function runCursor(browser, url, dir) {
  const label = `${engine} cursor`;
  const file = path.join(dir, 'cursor.sig');
  const frames = 20000;
  fs.writeFileSync(file, recording({ channels: 3, frequency: 500, frames, sample: cursorSample }));
  const { context, page, person } = await openPage(browser, url, { width: 1000, height: 1000 });
  await choose(person, [file]);
  await drawn(person, 'cursor.sig');
  const slider = await person.find('slider', 'Cursor in cursor.sig');
  // The traces begin after the gutter: points across their width.
  const traces = await tracesBox(page, slider);
  let previous = -1;
  for (const share of [0.02, 0.37, 0.5, 0.91]) {
    await page.mouse.move(traces.x + traces.width * share, traces.y + 20);
    await pause(100);
    const range = await checkCursor(person, `${label} whole view at ${share}`, 'cursor.sig', 3);
    if (!range) continue;
    const under = share * frames;
    check(`${label} whole view at ${share}: the frames are those under the pointer`,
      range[0] > previous && Math.abs((range[0] + range[1]) / 2 - under) <= (range[1] - range[0] + 1) * 1.5 + 1,
      `${range} for frame ${under}`);
    previous = range[1];
  }
  await slider.focus();
  await person.press('+', 6);
  await drawn(person, 'cursor.sig');
  await page.mouse.move(traces.x + traces.width * 0.3, traces.y + 20);
  await pause(100);
  await checkCursor(person, `${label} zoomed 64 times`, 'cursor.sig', 3);
  await slider.focus();
  await person.press('+', 10);
  await drawn(person, 'cursor.sig');
  await person.press('Home');
  await drawn(person, 'cursor.sig');
  await person.press('ArrowRight', 5);
  await drawn(person, 'cursor.sig');
  const at = await checkCursor(person, `${label} at single samples`, 'cursor.sig', 3);
  check(`${label}: Home, then five steps right, is frame 5`, at && at[0] === 5 && at[1] === 5, JSON.stringify(at));
  const spoken = await page.evaluate((slider) => slider.getAttribute('aria-valuetext'), slider);
  check(`${label}: the cursor's time and values are what a screen reader says`,
    spoken === '0:00:00.010 (frame 5); ' + expectedAtCursor(5, 5, 3).map((value, channel) => `channel ${channel + 1}: ${value}`).join(', '), spoken);
  await context.close();
}

// ---- time labels, durations, zooming and panning ----

// Seconds of an "h:mm:ss.fff" label, exactly as a count of its last digit's units.
function parseLabel(label) {
  const match = label.match(/^(\d+):(\d\d):(\d\d)(?:\.(\d+))?$/);
  if (!match) return null;
  const decimals = match[4] ? match[4].length : 0;
  const units = ((Number(match[1]) * 60 + Number(match[2])) * 60 + Number(match[3])) * 10 ** decimals + Number(match[4] || 0);
  return { units, decimals };
}

// Labels exact to their step: each a whole multiple of one step, with just the decimals the
// step needs, the step 1, 2 or 5 times a power of ten of seconds, or round minutes or hours.
function checkTicks(label, shown) {
  const parsed = shown.map((tick) => parseLabel(tick.label));
  if (shown.length < 2 || parsed.some((tick) => !tick)) {
    check(label + ': labelled ticks', false, JSON.stringify(shown));
    return null;
  }
  const decimals = parsed[0].decimals;
  const steps = new Set(parsed.slice(1).map((tick, index) => tick.units - parsed[index].units));
  const [step] = steps;
  const seconds = step / 10 ** decimals;
  const round = [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400].includes(seconds) ||
    (seconds < 60 && [1, 2, 5].includes(step / 10 ** Math.floor(Math.log10(step))) && (decimals === 0 || step % 10 !== 0));
  check(label + ': ticks evenly spaced in time', steps.size === 1 && parsed.every((tick) => tick.decimals === decimals), JSON.stringify(shown));
  check(label + `: every label a multiple of its step (${seconds} s), with the decimals it needs`,
    round && parsed.every((tick) => tick.units % step === 0), JSON.stringify(shown));
  const gaps = shown.slice(1).map((tick, index) => tick.left - shown[index].left);
  check(label + ': ticks evenly spaced on screen', Math.max(...gaps) - Math.min(...gaps) <= 1.5, JSON.stringify(gaps));
  return seconds;
}

async function runTime(browser, url, dir) {
  const label = `${engine} time`;
  // 59.99998 s, which reads 0:01:00.000 to the millisecond; 12 hours at 1 Hz; 4 ms frames.
  const files = [
    { name: 'minute.sig', channels: 1, frequency: 50000, frames: 2999999, duration: '0:01:00.000 (2,999,999 frames)' },
    { name: 'half-day.sig', channels: 1, frequency: 1, frames: 43200, duration: '12:00:00.000 (43,200 frames)' },
    { name: 'ecg.sig', channels: 1, frequency: 250, frames: 7500, duration: '0:00:30.000 (7,500 frames)' },
  ];
  for (const file of files) {
    file.path = path.join(dir, file.name);
    fs.writeFileSync(file.path, recording({ channels: file.channels, frequency: file.frequency, frames: file.frames, sample: (frame) => frame % 2000 }));
  }
  const { context, person } = await openPage(browser, url, { width: 1000, height: 900 });
  await choose(person, files.map((file) => file.path));
  for (const file of files) {
    const facts = await person.text('listitem', file.name);
    check(`${label} ${file.name}: its duration reads ${file.duration}`, facts.includes(file.duration), facts.split('\n')[1]);
  }
  for (const file of files.slice(1)) {
    await drawn(person, file.name);
    const slider = await person.find('slider', 'Cursor in ' + file.name);
    const seen = new Set();
    let zooms = 0;
    let seconds = Infinity;
    // From the whole recording down to single frames: the step shrinks and stays exact.
    for (; zooms < 24; zooms++) {
      const step = checkTicks(`${label} ${file.name} zoomed ${zooms} times`, await ticks(person, file.name));
      if (step === null) break;
      check(`${label} ${file.name} zoomed ${zooms} times: the step shrinks`, step <= seconds, `${step} after ${seconds}`);
      seconds = step;
      seen.add(step);
      const text = await readout(person, file.name).catch(() => '');
      if (/\(frame [\d,]+\)$/.test(text) && zooms > 4) break;
      await slider.focus();
      await person.press('+');
      await drawn(person, file.name);
    }
    check(`${label} ${file.name}: many tick steps from the whole recording to its frames`, seen.size >= 4, [...seen].join(' '));
  }
  await context.close();
}

async function runZoomAndPan(browser, url, dir) {
  const label = `${engine} zoom`;
  const file = path.join(dir, 'long.sig');
  fs.writeFileSync(file, recording({ channels: 1, frequency: 1000, frames: 150001, sample: (frame) => frame % 1000 }));
  const { context, page, person } = await openPage(browser, url, { width: 1000, height: 900 });
  await choose(person, [file]);
  await drawn(person, 'long.sig');
  const slider = await person.find('slider', 'Cursor in long.sig');
  await slider.focus();
  const value = () => page.evaluate((slider) => Number(slider.getAttribute('aria-valuenow')), slider);
  for (let press = 0; press < 16; press++) {
    await person.press('+');
    await drawn(person, 'long.sig');
  }
  const shown = await ticks(person, 'long.sig');
  const times = shown.map((tick) => parseLabel(tick.label)).map((tick) => tick.units / 10 ** tick.decimals);
  check(`${label}: sixteen zooms stay about the middle`, (await value()) === 75000 && times.every((time) => Math.abs(time - 75) < 0.01),
    `cursor ${await value()}, ticks ${shown.map((tick) => tick.label).join(' ')}`);
  const before = await readout(person, 'long.sig');
  await person.press('ArrowRight');
  await drawn(person, 'long.sig');
  const after = await readout(person, 'long.sig');
  check(`${label}: at the deepest zoom an arrow moves a frame`, before.endsWith('(frame 75,000)') && after.endsWith('(frame 75,001)'), `${before} then ${after}`);
  // Past the view's edge the view follows the cursor; Page Down moves a whole view.
  await person.press('ArrowRight', 12);
  await drawn(person, 'long.sig');
  const moved = await ticks(person, 'long.sig');
  check(`${label}: the view follows the cursor`, moved[0].label !== shown[0].label, `${shown[0].label} then ${moved[0].label}`);
  await person.press('PageDown');
  await drawn(person, 'long.sig');
  const paged = await ticks(person, 'long.sig');
  check(`${label}: Page Down moves the view`, paged[0].label !== moved[0].label, `${moved[0].label} then ${paged[0].label}`);
  await person.press('0');
  await drawn(person, 'long.sig');
  const whole = await ticks(person, 'long.sig');
  check(`${label}: 0 shows the whole recording again`, whole[0].label === '0:00:00', whole.map((tick) => tick.label).join(' '));
  await context.close();
}

// ---- the keyboard alone ----

async function runKeyboard(browser, url, dir) {
  const label = `${engine} keyboard`;
  const file = path.join(dir, 'keys.sig');
  const bytes = recording({ channels: 2, frequency: 250, frames: 2000, extra: 3 });
  fs.writeFileSync(file, bytes);
  const { context, page, person } = await openPage(browser, url, { stream: chromium });
  const tabs = await person.tabTo('button', 'Choose recordings…');
  check(`${label}: the chooser is the first thing Tab reaches`, tabs <= 2, `${tabs} presses`);
  await person.choose('Choose recordings…', [file]);
  await waitForCards(person, ['keys.sig']);
  const said = await person.announcements();
  check(`${label}: the page said the recording was added`, said.some((line) => line.startsWith('Added 1 recording')), JSON.stringify(said));
  await person.tabTo('slider', 'Cursor in keys.sig');
  await drawn(person, 'keys.sig');
  await person.press('+', 9);
  await drawn(person, 'keys.sig');
  await person.press('Home');
  await person.press('ArrowRight', 2);
  await drawn(person, 'keys.sig');
  const text = await readout(person, 'keys.sig');
  check(`${label}: reads a sample with the arrow keys`, text === 'Cursor: 0:00:00.008 (frame 2)', text);
  await person.tabTo('checkbox', 'Show channel 2');
  await person.press(' ');
  await waitUntil(page, () => document.querySelectorAll('.gutter .label:not([hidden])').length === 1);
  check(`${label}: hides a channel with the space bar`, true);
  await person.tabTo('button', 'Show every channel');
  await person.press('Enter');
  await waitUntil(page, () => document.querySelectorAll('.gutter .label:not([hidden])').length === 2);
  check(`${label}: and shows it again`, true);
  // Last, as a download takes the keyboard from a headless Firefox's page.
  await person.tabTo('button', 'Convert to text (keys.sig)', { back: true });
  await person.press('Enter');
  const status = await person.waitForText('status', 'Status of keys.sig', (text) => text.includes('wrote'), { within: card('keys.sig') });
  check(`${label}: converts with Enter`, status.endsWith('wrote keys.txt'), status);
  if (checksAccessibility) {
    const violations = await person.violations();
    check(`${label}: no accessibility violation after a conversion`, violations.length === 0, violations.join('\n'));
  }
  await context.close();
}

// ---- accessibility in each state ----

async function runAccessibility(browser, url, dir, table) {
  const label = `${engine} accessibility`;
  const big = path.join(dir, 'slow.sig');
  fs.writeFileSync(big, recording({ channels: 4, frequency: 1000 }));
  fs.truncateSync(big, 326 + 256 * 1024 * 1024);
  const { context, person } = await openPage(browser, url, { stream: chromium });
  const states = [];
  const state = async (name) => {
    const violations = await person.violations();
    states.push(name);
    check(`${label}: ${name}: no violations`, violations.length === 0, violations.join('\n'));
  };
  await state('the empty page');
  check(`${label}: nothing to convert offers no conversion`, !(await person.exists('button', /^Convert all/)));
  await choose(person, table.filter((entry) => !entry.checkOnly).slice(0, 14).map((entry) => entry.path));
  await state('recordings, refusals among them');
  await choose(person, [big]);
  await person.click('button', 'Convert to text (slow.sig)');
  await person.find('progressbar', 'Converting slow.sig');
  await state('during a conversion');
  await person.click('button', 'Cancel (slow.sig)');
  await person.waitForText('status', 'Status of slow.sig', (text) => text.startsWith('cancelled'), { within: card('slow.sig') });
  await convert(person, 'one.sig', 'wav');
  await state('after a conversion');
  await context.close();
}

// ---- folders ----

// A folder tree dropped on the page: the drop's entries are made in the page from bytes the
// test gives, as the browser's would be, so that the page's own reading of a dropped folder
// runs in every engine.
function dropTree(tree) {
  const file = (name, base64) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return new File([bytes], name);
  };
  const entryOf = (path, node) => {
    const name = path.split('/').pop();
    if (typeof node === 'string') {
      return { isFile: true, isDirectory: false, name, fullPath: '/' + path, file: (done) => done(file(name, node)) };
    }
    const children = Object.entries(node).map(([child, value]) => entryOf(path + '/' + child, value));
    return {
      isFile: false, isDirectory: true, name, fullPath: '/' + path,
      createReader: () => {
        let given = false;
        return { readEntries: (done) => { done(given ? [] : children); given = true; } };
      },
    };
  };
  const entries = Object.entries(tree).map(([name, node]) => entryOf(name, node));
  const transfer = { items: entries.map((entry) => ({ kind: 'file', webkitGetAsEntry: () => entry })), files: [] };
  const drop = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(drop, 'dataTransfer', { value: transfer });
  document.querySelector('main').dispatchEvent(drop);
}

async function runFolders(browser, url, dir, how) {
  const label = `${engine} ${how} folders`;
  const top = path.join(dir, 'tree', 'top');
  const made = { 'a/rec.sig': recording({ channels: 2, frequency: 100, frames: 20 }),
    'a/b/rec.sig': recording({ channels: 1, frequency: 100, frames: 30 }),
    'c/other.sig': recording({ channels: 3, frequency: 100, frames: 10 }), 'notes.txt': Buffer.from('not a recording') };
  for (const [name, bytes] of Object.entries(made)) {
    fs.mkdirSync(path.dirname(path.join(top, name)), { recursive: true });
    fs.writeFileSync(path.join(top, name), bytes);
  }
  const recordings = ['top/a/b/rec.sig', 'top/a/rec.sig', 'top/c/other.sig'];
  const check3 = async (person, page, what) => {
    await waitForCards(person, recordings);
    const titles = await page.evaluate(() => [...document.querySelectorAll('li.card h2')].map((title) => title.textContent));
    check(`${label} ${what}: the recordings inside, with their paths, and nothing else`,
      JSON.stringify(titles) === JSON.stringify(recordings), JSON.stringify(titles));
    const outputs = [];
    for (const name of recordings) outputs.push((await convert(person, name, 'wav')).split('\n').pop());
    const expected = how === 'stream'
      ? ['wrote top/a/b/rec.wav', 'wrote top/a/rec.wav', 'wrote top/c/other.wav']
      : ['wrote rec.wav', "wrote rec (2).wav (another recording's output is already named rec.wav)", 'wrote other.wav'];
    check(`${label} ${what}: outputs ${how === 'stream' ? 'keep the paths' : 'made unique'}`, JSON.stringify(outputs) === JSON.stringify(expected), JSON.stringify(outputs));
    const names = how === 'stream' ? ['top/a/b/rec.wav', 'top/a/rec.wav', 'top/c/other.wav'] : ['rec.wav', 'rec (2).wav', 'other.wav'];
    for (const [index, name] of names.entries()) {
      const source = made[recordings[index].slice(4)];
      const output = await readOutput(page, how, name);
      check(`${label} ${what}: ${name} holds ${recordings[index]}`, output !== null && output.subarray(44).equals(source.subarray(326)));
    }
    const where = await person.text();
    if (how === 'download') check(`${label} ${what}: the page says downloads are made unique`, where.includes('the second is numbered'));
  };
  if (chromium && how === 'stream') {
    const { context, page, person } = await openPage(browser, url, { stream: true });
    await (await person.find('button', 'Choose a folder…')).uploadFile(top);
    await check3(person, page, 'chosen');
    await context.close();
  }
  const { context, page, person } = await openPage(browser, url, { stream: how === 'stream' });
  const tree = { top: {} };
  for (const [name, bytes] of Object.entries(made)) {
    let node = tree.top;
    const parts = name.split('/');
    for (const part of parts.slice(0, -1)) node = node[part] ??= {};
    node[parts[parts.length - 1]] = bytes.toString('base64');
  }
  await page.evaluate(dropTree, tree);
  await check3(person, page, 'dropped');
  await context.close();
}

// ---- what the browser cannot read ----

async function runUnreadable(browser, url) {
  const label = `${engine} unreadable`;
  const { context, page, person } = await openPage(browser, url);
  // A dropped item whose reading fails as a folder's does where only files are taken; the
  // browser gives it the folder's size on disk, 4,096 bytes, which is no recording's size.
  await page.evaluate(() => {
    const file = new File([new Uint8Array(4096)], 'folder.sig');
    file.slice = () => ({ arrayBuffer: () => Promise.reject(new DOMException('A requested file or directory could not be found at the time an operation was processed.', 'NotFoundError')) });
    const transfer = { items: [{ kind: 'file', webkitGetAsEntry: null }], files: [file] };
    const drop = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(drop, 'dataTransfer', { value: transfer });
    document.querySelector('main').dispatchEvent(drop);
  });
  await waitForCards(person, ['folder.sig']);
  const shown = await person.text('listitem', 'folder.sig');
  check(`${label}: a folder or unreadable file is told in the program's words`,
    shown.includes('unable to open file: it is a folder, or it was moved or deleted since it was chosen') &&
    !shown.includes('A requested file'), shown);
  check(`${label}: and is not described by a size`, !/bytes|KiB/.test(shown), shown);
  await context.close();
}

// ---- a stretch taken out ----

// The recording cut to frames [first, last) and `chosen` channels (indices from 0), made here
// from the layout: its header with byte 0 the channel count, then the chosen samples.
function cutOf(bytes, first, last, chosen) {
  const channels = bytes.readInt8(0);
  const cut = Buffer.alloc(326 + (last - first) * chosen.length * 2);
  bytes.copy(cut, 0, 0, 326);
  cut.writeInt8(chosen.length, 0);
  let at = 326;
  for (let frame = first; frame < last; frame++) {
    for (const channel of chosen) {
      cut.writeInt16LE(bytes.readInt16LE(326 + (frame * channels + channel) * 2), at);
      at += 2;
    }
  }
  return cut;
}

async function runExport(browser, url, dir, how) {
  const label = `${engine} ${how} export`;
  const name = 'cuts.sig';
  const file = path.join(dir, name);
  // Three channels at 1000 Hz, 5,000 frames and three bytes that make no frame.
  const bytes = recording({ channels: 3, frequency: 1000, frames: 5000, extra: 3, sample: (frame, channel) => ((frame * 31 + channel * 7001) % 65536) - 32768 });
  fs.writeFileSync(file, bytes);
  const { context, page, person } = await openPage(browser, url, { stream: how === 'stream', width: 1000 });
  await choose(person, [file]);
  await drawn(person, name);
  const stretch = { role: 'group', name: 'Take out a stretch' };
  const cases = [
    { what: 'the first frame', from: '0', to: '0.001', first: 0, last: 1, chosen: [0, 1, 2] },
    { what: 'the last frame', from: '0:00:04.999', to: '0:00:05.000', first: 4999, last: 5000, chosen: [0, 1, 2] },
    { what: 'every frame, not the partial one after them', from: '0:00:00', to: '5', first: 0, last: 5000, chosen: [0, 1, 2] },
    { what: 'one channel', from: '1.5', to: '2', first: 1500, last: 2000, chosen: [1] },
    { what: 'two channels', from: '0:00:01', to: '0:00:01.010', first: 1000, last: 1010, chosen: [0, 2] },
  ];
  let shown = [0, 1, 2];
  for (const item of cases) {
    for (const channel of [0, 1, 2]) {
      if (shown.includes(channel) !== item.chosen.includes(channel)) await person.click('checkbox', 'Show channel ' + (channel + 1));
    }
    shown = item.chosen;
    await typeInto(person, 'From', item.from, stretch);
    await typeInto(person, 'to', item.to, stretch);
    await person.click('button', 'Select the stretch of ' + name);
    const says = await person.text('status', 'Stretch of ' + name);
    check(`${label} ${item.what}: selected`, says.includes(`(${(item.last - item.first).toLocaleString('en')} frame`), says);
    const cut = cutOf(bytes, item.first, item.last, item.chosen);
    const cutFile = path.join(dir, 'cut-' + item.first + '-' + item.chosen.join('') + '.sig');
    fs.writeFileSync(cutFile, cut);
    const expected = { sig: { bytes: cut } };
    for (const mode of ['wav', 'text']) {
      const result = native(options.tracecvt, { name: path.basename(cutFile), path: cutFile }, mode, dir);
      expected[mode] = result;
    }
    for (const format of ['wav', 'text', 'sig']) {
      const before = await statusOf(person, name);
      await person.click('button', `Export as ${format === 'sig' ? '.sig' : format === 'wav' ? 'WAV' : 'text'} (stretch of ${name})`);
      const status = await person.waitForText('status', 'Status of ' + name, (text) => text !== before && !text.startsWith('converting'),
        { within: card(name) }).catch((error) => error.message);
      const written = status.match(/^wrote (\S+)/);
      if (!written) {
        check(`${label} ${item.what}: ${format} exported`, false, status);
        continue;
      }
      const output = await readOutput(page, how, written[1]);
      sameBytes(`${label} ${item.what}: ${format} is the program's for the cut`, output, expected[format].bytes);
    }
  }
  const names = await person.text('listitem', name);
  check(`${label}: names say what they hold`, names.includes('wrote cuts_0-00-01_0-00-01.010_ch1+3.sig'), names.split('\n').pop());
  // The keyboard: [ and ] at the cursor, zoomed to single samples.
  for (const channel of [0, 1]) await person.click('checkbox', 'Show channel ' + (channel + 1));
  const slider = await person.find('slider', 'Cursor in ' + name);
  await slider.focus();
  await person.press('+', 10);
  await drawn(person, name);
  await person.press('Home');
  await person.press('ArrowRight', 3);
  await person.press('[');
  await person.press('ArrowRight', 2);
  await person.press(']');
  const says = await person.text('status', 'Stretch of ' + name);
  check(`${label}: [ and ] select at the cursor`, says === 'Selected 0:00:00.003 to 0:00:00.006 (3 frames, 0.003 s).', says);
  await context.close();
}

// ---- one time for a frame: the words, the cursor, a typed stretch and the names agree ----

// The time of frame `frame` at `frequency` Hz, worked out here from the rule: f / F seconds,
// rounded down, with 3 decimals up to 1000 Hz, one more for each further power of ten.
function timeOfFrame(frame, frequency, separator) {
  let digits = 3;
  for (let scale = 1000; scale < frequency; scale *= 10) digits++;
  const whole = Math.floor(frame / frequency);
  const fraction = String((BigInt(frame % frequency) * 10n ** BigInt(digits)) / BigInt(frequency)).padStart(digits, '0');
  const clock = [Math.floor(whole / 3600), String(Math.floor(whole / 60) % 60).padStart(2, '0'), String(whole % 60).padStart(2, '0')].join(separator);
  return { clock: clock + '.' + fraction, name: clock + (/^0+$/.test(fraction) ? '' : '.' + fraction) };
}

async function runRules(browser, url, dir) {
  const label = `${engine} rules`;
  // At each frequency a stretch typed in seconds, between frames: [first, last) are the frames
  // that start at or after each typed time; and a frame for the cursor. 0 Hz counts frames.
  const cases = [
    { frequency: 3, frames: 30, from: '0.5', to: '1.5', first: 2, last: 5, cursor: 2 },
    { frequency: 1, frames: 100, from: '2.5', to: '0:00:07', first: 3, last: 7, cursor: 3 },
    { frequency: 300, frames: 900, from: '0.5001', to: '1.2', first: 151, last: 360, cursor: 7 },
    { frequency: 44100, frames: 88200, from: '1.00001', to: '1.5', first: 44101, last: 66150, cursor: 7 },
    { frequency: 0, frames: 50, from: '7', to: '19', first: 7, last: 19, cursor: 7 },
  ];
  for (const item of cases) {
    // A page of its own: one stretch group in it.
    const { context, person } = await openPage(browser, url, { stream: chromium, width: 1000 });
    const name = `rules-${item.frequency}.sig`;
    const file = path.join(dir, name);
    fs.writeFileSync(file, recording({ channels: 1, frequency: item.frequency, frames: item.frames, sample: (frame) => frame % 100 }));
    await choose(person, [file]);
    await drawn(person, name);
    const what = `${label} ${item.frequency} Hz`;
    const shown = (frame) => (item.frequency > 0 ? timeOfFrame(frame, item.frequency, ':').clock : String(frame));
    const named = (frame) => (item.frequency > 0 ? timeOfFrame(frame, item.frequency, '-').name : String(frame));
    const typeAndSelect = async (from, to) => {
      await typeInto(person, 'From', from, { role: 'group', name: 'Take out a stretch' });
      await typeInto(person, 'to', to, { role: 'group', name: 'Take out a stretch' });
      await person.click('button', 'Select the stretch of ' + name);
      return person.text('status', 'Stretch of ' + name);
    };
    const count = item.last - item.first;
    const says = await typeAndSelect(item.from, item.to);
    const expected = `Selected ${shown(item.first)} to ${shown(item.last)} (${count.toLocaleString('en')} frame${count === 1 ? '' : 's'}`;
    check(`${what}: the typed stretch is said with the frames' times`, says.startsWith(expected), `${says} (expected ${expected}…)`);
    // What is shown, typed back, selects the same frames.
    const again = await typeAndSelect(shown(item.first), shown(item.last));
    check(`${what}: the times shown, typed back, select the same frames`, again === says, `${again} after ${says}`);
    // The export's name holds the same times.
    const status = await (async () => {
      const before = await statusOf(person, name);
      await person.click('button', `Export as .sig (stretch of ${name})`);
      return person.waitForText('status', 'Status of ' + name, (text) => text !== before && !text.startsWith('converting'), { within: card(name) });
    })();
    const stem = `rules-${item.frequency}_` + (item.frequency > 0 ? `${named(item.first)}_${named(item.last)}` : `frames${item.first}-${item.last}`);
    check(`${what}: the export is named with the same times`, status === `wrote ${stem}.sig`, status);
    // The cursor on a frame reads its time as the words and names give it.
    const slider = await person.find('slider', 'Cursor in ' + name);
    await slider.focus();
    await person.press('+', 16);
    await drawn(person, name);
    await person.press('Home');
    await person.press('ArrowRight', item.cursor);
    await drawn(person, name);
    const cursor = await readout(person, name);
    const reads = item.frequency > 0 ? `Cursor: ${shown(item.cursor)} (frame ${item.cursor})` : `Cursor: frame ${item.cursor}`;
    check(`${what}: the cursor reads the same time`, cursor === reads, `${cursor}, expected ${reads}`);
    await context.close();
  }
}

// ---- the levels: a picture at once, redraws from memory ----

// Before the page's own script: every slice of a file the page makes (the only way it reads
// one), counted with the bytes it covers.
function countReads() {
  window.testReads = { count: 0, bytes: 0, largest: 0 };
  const slice = Blob.prototype.slice;
  Blob.prototype.slice = function countedSlice(start = 0, end = this.size, ...rest) {
    if (this instanceof File) {
      const bytes = Math.max(0, Math.min(end, this.size) - start);
      window.testReads.count++;
      window.testReads.bytes += bytes;
      window.testReads.largest = Math.max(window.testReads.largest, bytes);
    }
    return slice.call(this, start, end, ...rest);
  };
}

async function runLevels(browser, url, dir) {
  const label = `${engine} levels`;
  const name = 'long-ecg.sig';
  const file = path.join(dir, name);
  // 12 channels at 500 Hz for 200 minutes: 144 MB, enough for the sketch, and for the pass to
  // take longer than drawing it.
  const frames = 500 * 12000;
  const bytes = recording({ channels: 12, frequency: 500, frames, sample: (frame, channel) => ((frame * (channel + 3)) % 4001) - 2000 });
  fs.writeFileSync(file, bytes);
  const { context, page, person } = await openPage(browser, url, { width: 1000 });
  await page.evaluate(countReads);
  await choose(person, [file]);
  await drawn(person, name);
  const picture = await inkedColumns(page, name);
  // The frames the pass had read when the sketch was drawn.
  const sketched = await page.evaluate(() => performance.getEntriesByName('tracecvt:preview-sketched').map((mark) => mark.detail.complete));
  check(`${label}: the first picture comes before the read pass ends`, sketched.length === 1 && sketched[0] < frames,
    `${JSON.stringify(sketched)} of ${frames} frames read when it came`);
  const rows = await channelRows(person, name);
  check(`${label}: the ranges are exact once read`, rows[0].low === '-2000' && rows[0].high === '2000', JSON.stringify(rows[0]));
  const reads = () => page.evaluate(() => ({ ...window.testReads }));
  const before = await reads();
  // The pass and the sketch's slices (8 MiB); a view drawn from the file would read it all again.
  check(`${label}: the preview reads the file once`, before.bytes < 1.2 * bytes.length, `${before.bytes} bytes of ${bytes.length}`);
  await page.setViewport({ width: 760, height: 900 });
  await pause(400);
  await drawn(person, name);
  const resized = await reads();
  check(`${label}: a resize redraws without reading the file`, resized.count === before.count, `${resized.count - before.count} reads`);
  // Zoomed with the keyboard, the cursor reads each channel's exact extremes of its column:
  // the levels, and the few frames at the column's edges from the file; never the view's frames.
  const slider = await person.find('slider', 'Cursor in ' + name);
  await slider.focus();
  await page.evaluate(() => {
    window.testReads.largest = 0;
  });
  await person.press('+', 3);
  await drawn(person, name);
  const after = await reads();
  check(`${label}: zooms redraw without reading the view from the file`, after.largest < 64 * 1024,
    `${after.count - resized.count} reads, the largest ${after.largest} bytes`);
  await person.press('+', 14);
  await drawn(person, name);
  const fine = await reads();
  // The views too fine for the levels, each read alone: a few MB, against the whole 144 MB.
  check(`${label}: a zoom to samples reads just its stretch`, fine.count > after.count && fine.bytes - after.bytes < 4e6,
    `${fine.count - after.count} reads of ${fine.bytes - after.bytes} bytes`);
  const build = await page.evaluate(() => document.documentElement.dataset.levelsKernel);
  await context.close();
  await runPlainBuild(browser, url, { file, name, picture, build });
}

// Before the page's own script: its workers start without WebAssembly SIMD, as in an engine
// that lacks it.
function withoutSimd() {
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = (blob) => createObjectURL.call(URL, blob instanceof Blob && blob.type === 'text/javascript'
    ? new Blob(['WebAssembly.validate = () => false;\n', blob], { type: blob.type }) : blob);
}

// The page's build without SIMD draws the levels' recording as the SIMD build did (`picture`),
// with the same exact ranges.
async function runPlainBuild(browser, url, { file, name, picture, build }) {
  const label = `${engine} levels`;
  check(`${label}: the page runs its SIMD build`, build === 'simd', build);
  // WebKit's driver runs scripts only after the page's own, once its worker has started.
  if (engine === 'webkit') return;
  const { context, page, person } = await openPage(browser, url, { width: 1000, before: [withoutSimd] });
  await choose(person, [file]);
  await drawn(person, name);
  check(`${label}: without SIMD, the page runs its plain build`,
    (await page.evaluate(() => document.documentElement.dataset.levelsKernel)) === 'plain');
  const rows = await channelRows(person, name);
  check(`${label}: without SIMD, the ranges are exact`, rows.every((row) => row.low === '-2000' && row.high === '2000'), JSON.stringify(rows));
  const plain = await inkedColumns(page, name);
  check(`${label}: without SIMD, the picture is the same`, JSON.stringify(plain) === JSON.stringify(picture));
  await context.close();
}

// ---- the sample recording, and the page at a phone's width ----

async function runSample(browser, url, samplePath) {
  const label = `${engine} sample`;
  const { context, page, person } = await openPage(browser, url);
  const empty = await person.text();
  check(`${label}: the empty page says what a recording is and what each output is for`,
    empty.includes('A recording (.sig) holds the samples') && empty.includes('WAV: ') && empty.includes('Text: '));
  await page.screenshot({ path: path.join(options.out, `${engine}-empty.png`), fullPage: true });
  await person.click('button', 'Try the sample recording');
  await drawn(person, 'sample.sig');
  const facts = await person.text('listitem', 'sample.sig');
  check(`${label}: its card tells its channels and duration`, facts.includes('4 channels · 0:00:30.000 (7,500 frames)'), facts);
  const status = await convert(person, 'sample.sig', 'wav');
  check(`${label}: converts`, status === 'wrote sample.wav', status);
  const sample = fs.readFileSync(samplePath);
  const wav = await readOutput(page, 'download', 'sample.wav');
  check(`${label}: its WAV is the sample's`, wav !== null && wav.subarray(44).equals(sample.subarray(326)) && wav.length === sample.length - 282);
  await person.click('button', 'Try the sample recording');
  await waitUntil(page, () => document.getElementById('announcer').textContent.includes('on the page already'), { timeout: 20000 }).catch(() => {});
  const again = (await person.announcements()).join(' ');
  const cards = await page.evaluate(() => document.querySelectorAll('li.card').length);
  check(`${label}: tried again, it is not added twice`, cards === 1 && again.includes('sample.sig is on the page already'), `${cards} cards; ${again}`);
  await page.screenshot({ path: path.join(options.out, `${engine}-sample.png`), fullPage: true });
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
  await pause(400);
  await drawn(person, 'sample.sig');
  const fits = await page.evaluate(() => {
    const wide = [...document.querySelectorAll('body *')].filter((node) => node.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5 &&
      !node.closest('.visually-hidden') && !node.closest('.channels-box'));
    return { scroll: document.documentElement.scrollWidth, width: document.documentElement.clientWidth, wide: wide.map((node) => node.className || node.tagName) };
  });
  check(`${label}: fits a phone's width`, fits.scroll <= fits.width && fits.wide.length === 0, JSON.stringify(fits));
  await page.screenshot({ path: path.join(options.out, `${engine}-phone.png`), fullPage: true });
  await context.close();
}

// ---- a drawing with no width ----

// The sample's page narrowed until its drawing has no width, then widened again: the page
// answers after every step, and draws again once it has a width.
async function runNarrow(browser, url) {
  const label = `${engine} narrow`;
  const { context, page, person } = await openPage(browser, url);
  await person.click('button', 'Try the sample recording');
  await drawn(person, 'sample.sig');
  const traceWidth = () => page.evaluate(() => document.querySelector('.traces')?.clientWidth ?? -1);
  const answers = async (what) => {
    const answer = await Promise.race([page.evaluate(() => 'yes'), pause(10000).then(() => 'no answer in 10 s')]);
    check(`${label}: the page answers ${what}`, answer === 'yes', answer);
    return answer === 'yes';
  };
  // WebKit's window keeps a least width of its own: there the page's body is narrowed as a
  // pane of a split screen would narrow it.
  const narrow = async (width) => {
    await page.setViewport({ width, height: 800 });
    if (engine === 'webkit') await page.evaluate((width) => { document.body.style.width = width + 'px'; }, width);
  };
  const widths = [];
  for (const width of [400, 200, 150, 120, 100, 80, 60, 40]) {
    await narrow(width);
    await pause(300);
    if (!(await answers(`at ${width} px`))) break;
    widths.push(await traceWidth());
  }
  check(`${label}: the drawing got no width`, widths.includes(0), JSON.stringify(widths));
  const slider = await person.find('slider', 'Cursor in sample.sig');
  await slider.focus();
  await person.press('+');
  await person.press('ArrowRight');
  await answers('to keys with no width');
  await narrow(1000);
  await drawn(person, 'sample.sig');
  // The width comes back through a resize observer and the picture with the next animation
  // frame after it: on a loaded machine, some time after the page has answered.
  const drawnAgain = (inked, width) => width > 500 && inked.length === 4 && inked.every((band) => band.columns.length >= width &&
    band.columns.filter((column) => column.count > 0).length > band.columns.length / 2);
  let inked = [];
  let drawnWidth = 0;
  for (let tries = 0; tries < 100 && !drawnAgain(inked, drawnWidth); tries++) {
    await pause(100);
    inked = await inkedColumns(page, 'sample.sig');
    drawnWidth = await traceWidth();
  }
  check(`${label}: drawn again at full width`, drawnAgain(inked, drawnWidth), `${drawnWidth} px, ${inked.length} bands, ` +
    `inked columns ${inked.map((band) => band.columns.filter((column) => column.count > 0).length).join(', ')}`);
  await context.close();
}

// ---- the error paths ----

// What the page says, and leaves, when the folder picker is cancelled, a write fails or the
// file cannot be read any more (Chromium's folder path); and, where outputs are downloads, its
// note before a recording whose text may pass 1 GiB.
async function runErrorPaths(browser, url, dir) {
  const label = `${engine} errors`;
  const gone = path.join(dir, 'gone.sig');
  fs.writeFileSync(gone, recording({ channels: 1, frequency: 1000, frames: 1000 }));
  const huge = path.join(dir, 'huge.sig');
  fs.writeFileSync(huge, recording({ channels: 1, frequency: 1000 }));
  // 9 bytes of text at most per one-sample frame: 1 GiB of text needs 119,304,648 frames.
  fs.truncateSync(huge, 326 + 2 * 119304648);
  const { context, person } = await openPage(browser, url);
  await choose(person, [huge]);
  const shown = await person.text('listitem', 'huge.sig');
  check(`${label}: a text that may pass 1 GiB is announced where outputs are downloads`, shown.includes('Its text may pass 1 GiB'), shown);
  await context.close();
  if (!chromium) return;

  const stream = await openPage(browser, url, { stream: true });
  await choose(stream.person, [gone]);
  await drawn(stream.person, 'gone.sig');
  await stream.page.evaluate(() => {
    window.showDirectoryPicker = async () => {
      throw new DOMException('The user aborted a request.', 'AbortError');
    };
  });
  const aborted = await convert(stream.person, 'gone.sig', 'text');
  check(`${label}: a cancelled picker is no fault`, aborted === 'no folder chosen: nothing was written', aborted);
  // A folder whose files take their first 40 bytes and refuse a write past them, as a full disk
  // does: the WAV's 44-byte header does not fit.
  await stream.page.evaluate(() => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return {
        name: 'full',
        getDirectoryHandle: (name, how) => root.getDirectoryHandle(name, how),
        getFileHandle: async (name, how) => {
          const handle = await root.getFileHandle(name, how);
          return {
            createWritable: async () => {
              const writable = await handle.createWritable();
              let room = 40;
              return {
                write: (data) => {
                  room -= data.size ?? data.byteLength;
                  return room < 0 ? Promise.reject(new DOMException('no space left', 'QuotaExceededError')) : writable.write(data);
                },
                close: () => writable.close(),
                abort: () => writable.abort(),
              };
            },
          };
        },
        removeEntry: (name) => root.removeEntry(name),
      };
    };
  });
  const full = await convert(stream.person, 'gone.sig', 'wav');
  check(`${label}: a failed write says so`, full === 'unable to write gone.wav: no space left', full);
  check(`${label}: neither leaves a file`, (await privateFiles(stream.page)).length === 0, JSON.stringify(await privateFiles(stream.page)));
  await stream.page.evaluate(() => {
    window.showDirectoryPicker = async () => navigator.storage.getDirectory();
  });
  await stream.person.click('button', 'Change folder…');
  // Chromium refuses to read a chosen file that has changed on disk since.
  fs.truncateSync(gone, 326 + 100);
  for (const format of ['text', 'wav']) {
    const name = format === 'text' ? 'gone.txt' : 'gone.wav';
    const status = await convert(stream.person, 'gone.sig', format);
    check(`${label}: a file that cannot be read any more gives a message (${name})`,
      status.startsWith('unable to read file: ') && status.endsWith('; ' + name + ' was not written') && !status.includes('A requested'), status);
    check(`${label}: and leaves no ${name}`, (await readOutput(stream.page, 'stream', name)) === null);
  }
  const slider = await stream.person.find('slider', 'Cursor in gone.sig');
  await slider.focus();
  await stream.person.press('+');
  const preview = await stream.person.waitForText('status', 'Status of gone.sig', (text) => text.endsWith('was not drawn'), { within: card('gone.sig'), timeout: 20000 }).catch((error) => error.message);
  check(`${label}: a preview that cannot read the file any more says so`, /^unable to read file: .+; the preview was not drawn$/.test(preview), preview);
  await stream.context.close();
}

// ---- the run ----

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
    const browser = await launch(engine, path.join(dir, 'profile'));
    try {
      const fileUrl = 'file://' + pageFile;
      const httpUrl = server.url + path.basename(pageFile);
      const downloads = chromium ? chromiumDownloads(browser) : null;
      const how = chromium ? 'stream' : 'download';
      const parts = [
        ['table', async () => {
          for (const platform of ['linux', 'windows']) {
            await runTable(browser, table, expected, { origin: 'file', url: fileUrl, platform, how: 'download', downloads });
            await runTable(browser, table, expected, { origin: 'http', url: httpUrl, platform, how, downloads });
          }
        }],
        ['names', () => runNames(browser, httpUrl, how, dir)],
        ['twice', async () => {
          await runConvertedTwice(browser, httpUrl, how, dir);
          if (chromium) await runConvertedTwice(browser, httpUrl, 'download', dir);
        }],
        ['preview', () => runPreview(browser, fileUrl, dir)],
        ['cursor', () => runCursor(browser, fileUrl, dir)],
        ['time', () => runTime(browser, fileUrl, dir)],
        ['zoom', () => runZoomAndPan(browser, fileUrl, dir)],
        ['keyboard', () => runKeyboard(browser, httpUrl, dir)],
        ['accessibility', () => (checksAccessibility ? runAccessibility(browser, httpUrl, dir, table) : null)],
        ['folders', async () => {
          await runFolders(browser, httpUrl, dir, how);
          if (chromium) await runFolders(browser, httpUrl, dir, 'download');
        }],
        ['unreadable', () => runUnreadable(browser, fileUrl)],
        ['sample', () => runSample(browser, fileUrl, options.sample)],
        ['narrow', () => runNarrow(browser, fileUrl)],
        ['export', async () => {
          await runExport(browser, httpUrl, dir, how);
          if (chromium) await runExport(browser, httpUrl, dir, 'download');
        }],
        ['rules', () => runRules(browser, httpUrl, dir)],
        ['levels', () => runLevels(browser, fileUrl, dir)],
        ['stall', () => runStalledRead(browser, httpUrl, dir)],
        ['errors', () => runErrorPaths(browser, httpUrl, dir)],
      ];
      for (const [name, run] of parts) {
        if (!options.only || new RegExp(options.only).test(name)) await run();
      }
      check(`${engine}: the server was asked for the page alone`,
        server.requests.every((request) => request === '/' + path.basename(pageFile)), server.requests.join(' '));
    } finally {
      await browser.close();
      server.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(failures().length ? `${failures().length} FAILED` : 'all passed');
  process.exit(failures().length ? 1 : 0);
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
    browserMissing(engine, error.message);
  }
  console.error(error);
  process.exit(1);
});
