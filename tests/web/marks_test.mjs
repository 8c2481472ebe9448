// Browser tests of marking and keeping, driven as a person drives the page
// (tests/web/person.mjs):
//
//   node marks_test.mjs --browser chromium|firefox|webkit --page PAGE --out DIR [--only PART]
//
// Markers added, renamed, removed, saved as CSV (compared with CSV built here from RFC 4180)
// and read back, with labels holding a comma, a quote, a line break and non-Latin letters;
// kept over a reload; the page's own CSV read back; bad CSV refused, saying where, with nothing
// lost; a stretch from one marker to the next; labels of 200 characters and 10,000 markers at
// most, however they are made, and such a list saved and read back; storage refused or full.
// A picture of the view as PNG (its size, its axis and markers, read back in the page) and
// SVG; the print layout with the marker list, and the dark look, chosen and the system's
// (screenshots in DIR, to be looked at); settings kept over a reload; cards removed one and
// all; a recording chosen again; axe-core in each new state (Chromium and Firefox); the
// keyboard alone.
import fs from 'node:fs';
import path from 'node:path';
import { recording } from './recordings.mjs';
import { launch, waitUntil } from './browsers.mjs';
import {
  card, check, choose, drawn, fill, noViolations, openPage, pause, pick, readOutput, readout, runParts, statusOf,
  openRecording, partOptions,
} from './pages.mjs';

const options = partOptions();
const engine = options.browser;
const chromium = engine === 'chromium';

// The markers' list as a person reads it: each row's time and label (the label as printed,
// which keeps its line breaks, where its field has none).
async function markerRows(person, name) {
  if (!(await person.exists('table', 'Markers of ' + name))) return [];
  const table = await person.find('table', 'Markers of ' + name);
  return person.page.evaluate((table) => [...table.tBodies[0].rows].map((row) => [row.cells[0].innerText,
    row.cells[1].querySelector('.printed').textContent]), table);
}

// The label fields of the markers' list: whether each shows its marker's label (less its line
// breaks, which a field cannot hold).
async function fieldsShowLabels(person, name) {
  return person.page.evaluate((name) => [...document.querySelectorAll('table.marker-list')]
    .filter((table) => table.caption.textContent === 'Markers of ' + name)
    .flatMap((table) => [...table.tBodies[0].rows])
    .every((row) => row.querySelector('input').value === row.querySelector('.printed').textContent.replace(/[\r\n]/g, '')), name);
}

async function markersSay(person, name) {
  return person.page.evaluate((name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    return item.querySelector('.markers [role=status]').innerText;
  }, name);
}

// A file given to a file control named `label` (the page's own chooser of markers).
async function give(person, label, file) {
  await (await person.find('button', label)).uploadFile(file);
}

// CSV as RFC 4180 has it, built here: a header, CR LF lines, fields with a comma, a quote or a
// line break quoted, their quotes doubled.
function csvOf(rows) {
  const field = (text) => (/[",\r\n]/.test(text) ? '"' + text.replaceAll('"', '""') + '"' : text);
  return ['frame,time,label', ...rows.map((row) => row.map(field).join(','))].join('\r\n') + '\r\n';
}

function sample250(frame, channel) {
  return Math.round(1000 * Math.sin((frame * (channel + 1)) / 40));
}

// The time of `frame` at 250 Hz, each frame 4 ms: h:mm:ss.fff.
function clock250(frame) {
  const ms = frame * 4;
  const two = (value) => String(value).padStart(2, '0');
  return Math.floor(ms / 3600000) + ':' + two(Math.floor(ms / 60000) % 60) + ':' + two(Math.floor(ms / 1000) % 60) + '.' +
    String(ms % 1000).padStart(3, '0');
}

// ---- markers ----

async function runMarkers(browser, url, dir) {
  const label = `${engine} markers`;
  const name = 'marked.sig';
  const how = chromium ? 'stream' : 'download';
  const { context, page, person, file, slider } = await openRecording(browser, url, dir, name,
    { channels: 2, frequency: 250, frames: 7500, sample: sample250 }, { stream: chromium });
  // By the keyboard: the cursor at frame 5, M.
  await slider.focus();
  await person.press('+', 12);
  await drawn(person, name);
  await person.press('Home');
  await person.press('ArrowRight', 5);
  await person.press('m');
  // With a label, by the button.
  await person.press('ArrowRight', 3);
  await fill(person, `Label of a new marker in ${name}`, 'Ωμέγα 心電図 — beat');
  await person.click('button', `Add at the cursor (markers of ${name})`);
  let rows = await markerRows(person, name);
  check(`${label}: added by key and by button`, JSON.stringify(rows) === JSON.stringify([['0:00:00.020 (frame 5)', 'Marker 1'],
    ['0:00:00.032 (frame 8)', 'Ωμέγα 心電図 — beat']]), JSON.stringify(rows));
  await noViolations(person, 'markers listed');
  // Renamed in its field, with a comma and quotes.
  await fill(person, `Label of marker 1 of ${name}, at 0:00:00.020 (frame 5)`, 'onset, "P" wave');
  await person.press('Tab');
  rows = await markerRows(person, name);
  check(`${label}: renamed`, rows[0][1] === 'onset, "P" wave', JSON.stringify(rows));
  // Read from CSV: a label with a line break, one with a time and no frame.
  const imported = path.join(dir, 'more.csv');
  fs.writeFileSync(imported, csvOf([['1000', '', 'two\nlines'], ['', '0:00:20.000', 'from a time']]));
  await give(person, `Read from CSV… (markers of ${name})`, imported);
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 4);
  check(`${label}: read from CSV`, (await markersSay(person, name)) === 'Read 2 markers from more.csv; 2 new.', await markersSay(person, name));
  // Saved as CSV: the bytes as RFC 4180 writes them.
  const expected = csvOf([['5', '0:00:00.020', 'onset, "P" wave'], ['8', '0:00:00.032', 'Ωμέγα 心電図 — beat'],
    ['1000', '0:00:04.000', 'two\nlines'], ['5000', '0:00:20.000', 'from a time']]);
  const before = await statusOf(person, name);
  await person.click('button', `Save as CSV (markers of ${name})`);
  const status = await person.waitForText('status', 'Status of ' + name, (text) => text !== before && text.startsWith('wrote'), { within: card(name) });
  check(`${label}: saved as CSV`, status === 'wrote marked_markers.csv', status);
  const saved = await readOutput(page, how, 'marked_markers.csv');
  check(`${label}: the CSV's bytes`, saved !== null && saved.toString('utf8') === expected, saved && JSON.stringify(saved.toString('utf8')));
  // Refused, saying where, with nothing lost.
  const bad = [
    ['wrong-column.csv', 'frame,when,label\r\n1,,a\r\n', 'line 1: the first line is not the header "frame,time,label"'],
    ['past-the-end.csv', csvOf([['3', '', 'fine'], ['7500', '', 'too late']]), 'line 3: frame 7,500 is past the recording\'s end (its frames are 0 to 7,499)'],
    ['broken-quote.csv', 'frame,time,label\r\n3,,"never closed\r\n', 'line 2: a quote that never closes'],
    // Larger than 10,000 markers of 200 characters can be: refused before it is read.
    ['too-large.csv', csvOf([['3', '', 'fine']]), 'it is 9.00 MiB (9,437,184 bytes), where 10,000 markers with labels of 200 ' +
      'characters take 8.00 MiB (8,388,608 bytes) at most', 9 * 1024 * 1024],
  ];
  for (const [fileName, text, why, length] of bad) {
    const badFile = path.join(dir, fileName);
    fs.writeFileSync(badFile, text);
    if (length) fs.truncateSync(badFile, length);
    await give(person, `Read from CSV… (markers of ${name})`, badFile);
    await waitUntil(page, (fileName) => document.querySelector('.markers [role=status]').textContent.includes(fileName), {}, fileName);
    const said = await markersSay(person, name);
    check(`${label}: ${fileName} refused, saying where`, said === `Markers not read from ${fileName}: ${why}. Nothing was changed.`, said);
    check(`${label}: ${fileName}: nothing lost`, (await markerRows(person, name)).length === 4);
  }
  await noViolations(person, 'a CSV refused');
  // From one marker to the next.
  await person.click('button', `Select to the next (marker 2 of ${name})`);
  const says = await person.text('status', 'Stretch of ' + name);
  check(`${label}: a stretch from one marker to the next`, says === 'Selected 0:00:00.032 to 0:00:04.000 (992 frames, 3.968 s).', says);
  // Removed: the third, and only it.
  await person.click('button', `Remove (marker 3 of ${name})`);
  rows = await markerRows(person, name);
  const left = [['0:00:00.020 (frame 5)', 'onset, "P" wave'], ['0:00:00.032 (frame 8)', 'Ωμέγα 心電図 — beat'],
    ['0:00:20.000 (frame 5,000)', 'from a time']];
  check(`${label}: removed`, JSON.stringify(rows) === JSON.stringify(left), JSON.stringify(rows));
  // On the drawing: the whole view shows every marker, a line of the markers' colour at its
  // frame's middle on the traces' canvas.
  await person.click('button', `Whole recording (${name})`);
  await drawn(person, name);
  const lines = await page.evaluate((frames) => {
    const canvas = document.querySelector('.traces canvas');
    const y = canvas.height - 3;
    const row = canvas.getContext('2d').getImageData(0, y, canvas.width, 1).data;
    const marker = (x) => row[x * 4] < 40 && row[x * 4 + 1] > 100 && row[x * 4 + 2] > 60 && row[x * 4 + 2] < 120;
    return frames.map((frame) => {
      const x = Math.round(((frame + 0.5) / 7500) * canvas.width);
      return [x - 1, x, x + 1].some((at) => at >= 0 && at < canvas.width && marker(at));
    });
  }, [5, 8, 5000]);
  check(`${label}: shown on the drawing`, lines.every(Boolean), JSON.stringify(lines));
  // Kept: the same recording chosen again in a new page.
  await person.visit(url);
  await choose(person, [file]);
  await drawn(person, name);
  rows = await markerRows(person, name);
  check(`${label}: kept over a reload`, JSON.stringify(rows) === JSON.stringify(left), JSON.stringify(rows));
  // The page's own CSV read back: every marker removed, then the file saved above read.
  for (let count = 3; count > 0; count--) await person.click('button', `Remove (marker 1 of ${name})`);
  check(`${label}: every marker removed`, (await markerRows(person, name)).length === 0);
  const own = path.join(dir, 'marked_markers.csv');
  fs.writeFileSync(own, saved ?? '');
  await give(person, `Read from CSV… (markers of ${name})`, own);
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 4);
  rows = await markerRows(person, name);
  check(`${label}: its own CSV read back, every label as it was`, JSON.stringify(rows) === JSON.stringify([
    ['0:00:00.020 (frame 5)', 'onset, "P" wave'], ['0:00:00.032 (frame 8)', 'Ωμέγα 心電図 — beat'],
    ['0:00:04.000 (frame 1,000)', 'two\nlines'], ['0:00:20.000 (frame 5,000)', 'from a time']]) &&
    (await markersSay(person, name)) === 'Read 4 markers from marked_markers.csv; 4 new.', JSON.stringify(rows));
  check(`${label}: each field shows its label`, await fieldsShowLabels(person, name));
  const again = await statusOf(person, name);
  await person.click('button', `Save as CSV (markers of ${name})`);
  await person.waitForText('status', 'Status of ' + name, (text) => text !== again && text.startsWith('wrote'), { within: card(name) });
  const resaved = await readOutput(page, how, 'marked_markers.csv');
  check(`${label}: saved again, the same bytes`, resaved !== null && resaved.toString('utf8') === expected,
    resaved && JSON.stringify(resaved.toString('utf8')));
  await context.close();
}

// ---- the limits: labels of 200 characters, 10,000 markers ----

async function runLimits(browser, url, dir) {
  const label = `${engine} limits`;
  const name = 'full.sig';
  const how = chromium ? 'stream' : 'download';
  const { context, page, person, slider } = await openRecording(browser, url, dir, name,
    { channels: 1, frequency: 250, frames: 20000, sample: sample250 }, { stream: chromium });
  const rowCount = () => page.evaluate(() => document.querySelectorAll('.marker-list tbody tr').length);
  // Typed past 200 characters, a label stops at 200; renamed, too.
  await slider.focus();
  await drawn(person, name);
  await person.press('Home');
  const long = 'ω'.repeat(190) + '0123456789abcdef';
  await fill(person, `Label of a new marker in ${name}`, long);
  const typed = await page.evaluate((field) => field.value, await person.find('textbox', `Label of a new marker in ${name}`));
  await person.click('button', `Add at the cursor (markers of ${name})`);
  let rows = await markerRows(person, name);
  check(`${label}: a label typed stops at 200 characters`, typed === long.slice(0, 200) && rows.length === 1 && rows[0][1] === long.slice(0, 200),
    JSON.stringify({ typed, rows }));
  await (await person.find('textbox', `Label of marker 1 of ${name}, at ${rows[0][0]}`)).focus();
  await person.press('End');
  await person.type('more');
  await person.press('Tab');
  const first = rows[0][0].match(/frame ([\d,]+)/)[1].replaceAll(',', '');
  rows = await markerRows(person, name);
  check(`${label}: a label renamed stops at 200 characters`, rows.length === 1 && rows[0][1] === long.slice(0, 200) &&
    (await fieldsShowLabels(person, name)), JSON.stringify(rows));
  // A file that would take the list past 10,000 markers is refused, nothing changed; one that
  // takes it to 10,000 is read.
  const markersFrom = (from, count) => Array.from({ length: count }, (_, index) => [String(from + index), '', 'at ' + (from + index)]);
  const over = path.join(dir, 'over.csv');
  fs.writeFileSync(over, csvOf(markersFrom(10000, 10000)));
  await give(person, `Read from CSV… (markers of ${name})`, over);
  await waitUntil(page, () => document.querySelector('.markers [role=status]').textContent.includes('over.csv'), { timeout: 60000 });
  let said = await markersSay(person, name);
  check(`${label}: past 10,000 markers refused, nothing changed`, said === 'Markers not read from over.csv: with its 10,000 new markers ' +
    'this recording would have 10,001, more than the 10,000 it can have. Nothing was changed.' && (await rowCount()) === 1, said);
  const reach = path.join(dir, 'reach.csv');
  fs.writeFileSync(reach, csvOf(markersFrom(10001, 9999)));
  await give(person, `Read from CSV… (markers of ${name})`, reach);
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 10000, { timeout: 120000 });
  said = await markersSay(person, name);
  check(`${label}: 10,000 markers read`, said === 'Read 9,999 markers from reach.csv; 9,999 new.', said);
  // Then no marker is added at the cursor.
  await slider.focus();
  await person.press('ArrowRight', 3);
  await person.press('m');
  said = await markersSay(person, name);
  check(`${label}: no 10,001st marker at the cursor`, said === 'No marker added: this recording has 10,000 markers, the most it ' +
    'can have. Remove some first.' && (await rowCount()) === 10000, said);
  // The list saved reads back.
  const before = await statusOf(person, name);
  await person.click('button', `Save as CSV (markers of ${name})`);
  await person.waitForText('status', 'Status of ' + name, (text) => text !== before && text.startsWith('wrote'), { within: card(name), timeout: 120000 });
  const saved = await readOutput(page, how, 'full_markers.csv');
  const expected = csvOf([[first, clock250(Number(first)), long.slice(0, 200)],
    ...markersFrom(10001, 9999).map(([frame, , text]) => [frame, clock250(Number(frame)), text])]);
  check(`${label}: 10,000 markers saved as CSV`, saved !== null && saved.toString('utf8') === expected, saved && `${saved.length} bytes`);
  const own = path.join(dir, 'full_markers.csv');
  fs.writeFileSync(own, saved ?? '');
  await give(person, `Read from CSV… (markers of ${name})`, own);
  await waitUntil(page, () => document.querySelector('.markers [role=status]').textContent.includes('full_markers.csv'), { timeout: 60000 });
  said = await markersSay(person, name);
  check(`${label}: and read back`, said === 'Read 10,000 markers from full_markers.csv; 0 new.', said);
  await context.close();
}

// ---- storage refused or full ----

// Run in the page before its own script: the browser's storage as a private window or a policy
// leaves it, every use refused; or full, with the look kept before it filled up.
function refuseStorage(how) {
  if (how === 'refused') {
    Object.defineProperty(window, 'localStorage', { get: () => { throw new DOMException('refused', 'SecurityError'); }, configurable: true });
  } else {
    window.localStorage.setItem('tracecvt:page', JSON.stringify({ look: 'dark' }));
    Storage.prototype.setItem = () => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
  }
}

async function runRefusedStorage(browser, url, dir) {
  // Where it goes wrong: refused from the start, full from the start, refused once the page is
  // open. (WebKit's driver runs a script only after the page's own.)
  const cases = [['refused at the start', 'refused', true], ['full', 'full', true], ['refused once open', 'refused', false]];
  for (const [what, how, atStart] of cases) {
    const label = `${engine} storage ${what}`;
    const name = 'unkept.sig';
    const { context, page, person, slider } = await openRecording(browser, url, dir, name,
      { channels: 1, frequency: 250, frames: 2000, sample: sample250 }, atStart ? { before: [refuseStorage, how] } : {});
    if (!atStart) await page.evaluate(refuseStorage, how);
    const look = () => page.evaluate(() => document.documentElement.dataset.look);
    if (how === 'full' && engine !== 'webkit') check(`${label}: what was kept is read`, (await look()) === 'dark', await look());
    await slider.focus();
    await drawn(person, name);
    await person.press('m');
    await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 1);
    let said = await markersSay(person, name);
    check(`${label}: the page says markers will not be kept`, said.includes('the markers will not be kept after the page is closed'), said);
    if (how === 'full') await noViolations(person, 'storage full');
    // And goes on: a second marker, the look switched, the bands' height changed.
    await slider.focus();
    await person.press('ArrowRight', 4);
    await person.press('m');
    await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 2);
    said = await markersSay(person, name);
    const other = (await look()) === 'dark' ? 'light' : 'dark';
    await pick(person, 'Look', other);
    await pick(person, `Bands of ${name}`, 'compact');
    await drawn(person, name);
    const state = await page.evaluate(() => ({ look: document.documentElement.dataset.look, bands: document.querySelector('.bands select').value }));
    check(`${label}: and goes on working: a marker added, the look and the bands changed`,
      said.startsWith('Added "Marker 2" at ') && said.includes('will not be kept') && state.look === other && state.bands === 'compact',
      JSON.stringify({ said, ...state }));
    await context.close();
  }
}

// ---- a picture of the view ----

// In the page: what a saved picture shows, drawn from its own bytes: its size, and how many of
// its pixels are of the markers' colour and how many of the axis's text.
async function pictureSeen(page, base64, type) {
  return page.evaluate(async (base64, type) => {
    // A data: URL, as the page's own policy allows its images.
    const url = 'data:' + type + ';base64,' + base64;
    const image = new Image();
    await new Promise((resolve, reject) => {
      image.onload = resolve;
      image.onerror = () => reject(new Error('not a picture'));
      image.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let marker = 0;
    let axisInk = 0;
    const axisTop = canvas.height - Math.round(canvas.height * 0.06);
    for (let at = 0; at < pixels.length; at += 4) {
      const [r, g, b] = [pixels[at], pixels[at + 1], pixels[at + 2]];
      if (g > 100 && r < 40 && b > 80 && b < 160) marker++;
      if (Math.floor(at / 4 / canvas.width) >= axisTop && r < 120 && g < 120 && b < 120) axisInk++;
    }
    return { width: canvas.width, height: canvas.height, marker, axisInk };
  }, base64, type);
}

async function runPicture(browser, url, dir) {
  const label = `${engine} picture`;
  const name = 'pictured.sig';
  const how = chromium ? 'stream' : 'download';
  const { context, page, person, slider } = await openRecording(browser, url, dir, name,
    { channels: 3, frequency: 250, frames: 7500, sample: sample250 }, { stream: chromium });
  await slider.focus();
  await drawn(person, name);
  await person.press('m');
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 1);
  const traces = await page.evaluate(() => document.querySelector('.traces').clientWidth);
  for (const kind of ['PNG', 'SVG']) {
    const before = await statusOf(person, name);
    await person.click('button', `Save a picture (${kind}) of the view of ${name}`);
    const status = await person.waitForText('status', 'Status of ' + name, (text) => text !== before && text.startsWith('wrote'), { within: card(name) });
    const extension = kind.toLowerCase();
    check(`${label}: ${kind} saved, named as the view's stretch`, status === `wrote pictured_0-00-00_0-00-30.${extension}`, status);
    const bytes = await readOutput(page, how, `pictured_0-00-00_0-00-30.${extension}`);
    if (!bytes) {
      check(`${label}: ${kind} written`, false);
      continue;
    }
    if (kind === 'SVG') {
      const text = bytes.toString('utf8');
      check(`${label}: the SVG has the axis's labels, the marker and every band`, text.startsWith('<svg') && text.includes('>0:00:00<') &&
        text.includes('>Marker 1<') && ['ch 1', 'ch 2', 'ch 3'].every((band) => text.includes('>' + band + '<')), text.slice(0, 300));
    }
    const seen = await pictureSeen(page, bytes.toString('base64'), kind === 'PNG' ? 'image/png' : 'image/svg+xml');
    // The gutter (96 px), the traces as wide as on the page, the scale (60 px); a title, three
    // bands of 120 px and the axis.
    const width = kind === 'PNG' ? 96 + traces + 60 : 96 + traces + 60;
    check(`${label}: the ${kind}'s size`, Math.abs(seen.width - width) <= 1 && seen.height === 26 + 3 * 120 + 24, JSON.stringify({ ...seen, expected: width }));
    check(`${label}: the ${kind} shows the marker and the axis`, seen.marker > 50 && seen.axisInk > 50, JSON.stringify(seen));
    if (kind === 'PNG') fs.writeFileSync(path.join(options.out, `${engine}-picture.png`), bytes);
  }
  await context.close();
}

// ---- print, the dark look, settings, removing ----

// The page's ground and the drawing's, by the sum of a pixel's red, green and blue.
function groundOf(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('.traces canvas');
    const [r, g, b] = canvas.getContext('2d').getImageData(2, 2, 1, 1).data;
    const ground = getComputedStyle(document.documentElement).backgroundColor.match(/\d+/g).slice(0, 3).map(Number);
    return { root: document.documentElement.dataset.look, canvas: r + g + b, page: ground[0] + ground[1] + ground[2] };
  });
}

// Firefox's driver cannot set the system's colour scheme: a Firefox of its own, whose profile
// says the system is dark, shows the page with the look as the system's.
async function systemDarkFirefox(url, dir, file, label) {
  const profile = path.join(dir, 'profile-dark');
  fs.mkdirSync(profile, { recursive: true });
  fs.writeFileSync(path.join(profile, 'prefs.js'), 'user_pref("ui.systemUsesDarkTheme", 1);\n');
  const browser = await launch('firefox', profile);
  try {
    const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1200 });
    await choose(person, [file]);
    await drawn(person, path.basename(file));
    const system = await groundOf(page);
    const look = await page.evaluate(() => document.getElementById('look').value);
    check(`${label}: following the system's dark setting, the page and the drawing are dark`, look === 'system' && system.root === 'dark' &&
      system.page < 150 && system.canvas < 150, JSON.stringify({ look, ...system }));
    await page.screenshot({ path: path.join(options.out, `${engine}-dark-system.png`), fullPage: true });
    await context.close();
  } finally {
    await browser.close();
  }
}

async function runLooks(browser, url, dir) {
  const label = `${engine} looks`;
  const names = ['first.sig', 'second.sig', 'third.sig'];
  const files = names.map((name, index) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, recording({ channels: 2 + index, frequency: 250, frames: 2500, sample: sample250 }));
    return file;
  });
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1200 });
  await choose(person, files);
  for (const name of names) await drawn(person, name);
  const ground = () => groundOf(page);
  // The look as the system's, the start: the system's dark setting, then its light one.
  const scheme = (value) => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value }]).then(() => true, () => false);
  if (page.emulateMediaFeatures && (await scheme('dark'))) {
    await pause(300);
    await drawn(person, 'first.sig');
    const system = await ground();
    const look = await page.evaluate(() => document.getElementById('look').value);
    check(`${label}: following the system's dark setting, the page and the drawing are dark`, look === 'system' && system.root === 'dark' &&
      system.page < 150 && system.canvas < 150, JSON.stringify({ look, ...system }));
    await page.screenshot({ path: path.join(options.out, `${engine}-dark-system.png`), fullPage: true });
    await scheme('light');
    await pause(300);
    await drawn(person, 'first.sig');
    const light = await ground();
    check(`${label}: and its light one, light`, light.root === 'light' && light.page > 600 && light.canvas > 600, JSON.stringify(light));
    await scheme('');
  } else if (engine === 'firefox') {
    await systemDarkFirefox(url, dir, files[0], label);
  } else {
    console.log(`note ${engine}: its driver cannot set the system's colour scheme: the look following it is checked in Chromium and Firefox`);
  }
  // The dark look, chosen; the canvas follows.
  await pick(person, 'Look', 'dark');
  await pause(300);
  await drawn(person, 'first.sig');
  const dark = await ground();
  check(`${label}: dark, the drawing too`, dark.root === 'dark' && dark.page < 150 && dark.canvas < 150, JSON.stringify(dark));
  await page.screenshot({ path: path.join(options.out, `${engine}-dark.png`), fullPage: true });
  await noViolations(person, 'the dark look');
  // Settings kept: the look and the bands' height, over a reload.
  await pick(person, 'Bands of first.sig', 'compact');
  await person.visit(url);
  await choose(person, [files[0]]);
  await drawn(person, 'first.sig');
  const kept = await page.evaluate(() => ({ look: document.documentElement.dataset.look, bands: document.querySelector('.bands select').value }));
  check(`${label}: the look and the bands' height kept over a reload`, kept.look === 'dark' && kept.bands === 'compact', JSON.stringify(kept));
  await pick(person, 'Look', 'light');
  await pick(person, 'Bands of first.sig', 'normal');
  await choose(person, files.slice(1), names.slice(1));
  for (const name of names) await drawn(person, name);
  // A marker on the second recording, to be printed.
  const marked = 'onset, "P" — Ωμέγα';
  await (await person.find('slider', 'Cursor in second.sig')).focus();
  await person.press('End');
  await fill(person, 'Label of a new marker in second.sig', marked);
  await person.click('button', 'Add at the cursor (markers of second.sig)');
  const [[markedAt]] = await markerRows(person, 'second.sig');
  // Printed: the drawings whole, the tables, the marker list as text, no controls.
  const printable = page.emulateMediaType && (await page.emulateMediaType('print').then(() => true, () => false));
  if (printable) {
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    await pause(300);
    const printed = await page.evaluate(() => {
      const shown = (selector) => [...document.querySelectorAll(selector)].filter((node) => node.getClientRects().length > 0);
      return {
        controls: shown('button, select, input, textarea, .button').map((node) => node.outerHTML.slice(0, 80)),
        drawings: shown('.printed-view svg').length,
        tables: shown('table.channels').length,
        markers: shown('table.marker-list').map((table) => [table.closest('li.card').querySelector('h2').textContent,
          ...[...table.tBodies[0].rows].map((row) => [...row.cells].filter((cell) => cell.getClientRects().length > 0)
            .map((cell) => cell.innerText.trim()))]),
        look: document.documentElement.dataset.look,
      };
    });
    check(`${label}: printed, no controls, every drawing and table`, printed.controls.length === 0 && printed.drawings === 3 && printed.tables === 3,
      JSON.stringify(printed));
    check(`${label}: printed, the marker list with its time and label`,
      JSON.stringify(printed.markers) === JSON.stringify([['second.sig', [markedAt, marked]]]), JSON.stringify(printed.markers));
    check(`${label}: printed in the light look`, printed.look === 'light', printed.look);
    await page.screenshot({ path: path.join(options.out, `${engine}-print.png`), fullPage: true });
    await noViolations(person, 'the print layout');
    await page.emulateMediaType(null);
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  } else {
    console.log(`note ${engine}: its driver cannot show the page as printed: the print layout is checked in Chromium`);
  }
  // Removing: one card, the focus going on to the next; then every card.
  await person.click('button', 'Remove second.sig from the page');
  await waitUntil(page, () => document.querySelectorAll('li.card').length === 2);
  const focus = await person.focused();
  check(`${label}: one card removed, the focus on the next`, focus.name === 'Remove third.sig from the page', JSON.stringify(focus));
  check(`${label}: removing is announced`, (await person.announcements()).includes('Removed second.sig.'));
  await noViolations(person, 'a card removed');
  await person.click('button', 'Remove all');
  await waitUntil(page, () => document.querySelectorAll('li.card').length === 0);
  check(`${label}: every card removed`, (await person.announcements()).includes('Removed 2 recordings.'));
  await context.close();
}

// ---- the keyboard alone ----

// Whether the cursor of `name` is on frame `frame`: the readout names it, or a column of frames
// holding it.
async function cursorOn(person, name, frame) {
  const words = (await readout(person, name)).replaceAll(',', '');
  const one = words.match(/\(frame (\d+)\)/);
  const many = words.match(/\(frames (\d+) to (\d+)\)/);
  return one ? Number(one[1]) === frame : many ? Number(many[1]) <= frame && frame <= Number(many[2]) : false;
}

async function runKeys(browser, url, dir) {
  const label = `${engine} keyboard`;
  const [name, other] = ['keyed.sig', 'other.sig'];
  const files = [name, other].map((fileName) => {
    const file = path.join(dir, fileName);
    fs.writeFileSync(file, recording({ channels: 1, frequency: 250, frames: 2500, sample: sample250 }));
    return file;
  });
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1000 });
  await person.tabTo('combobox', 'Look');
  await person.press('ArrowDown');
  check(`${label}: the look by keys`, await page.evaluate(() => document.getElementById('look').value !== 'system'));
  await choose(person, files);
  await drawn(person, name);
  await drawn(person, other);
  // Chosen again: no second card; the page says so, its card focused.
  await person.tabTo('button', 'Choose recordings…');
  await person.choose('Choose recordings…', [files[0]]);
  await waitUntil(page, () => [...document.getElementById('announcer').children].some((said) => said.textContent.includes('already')))
    .catch(() => {});
  const said = await person.announcements();
  const focusAgain = await person.focused();
  check(`${label}: a recording chosen again is not added twice, and the page says so`, (await person.count('listitem', name)) === 1 &&
    (await person.count('button', `Convert to WAV (${name})`)) === 1 && said.includes(`${name} is on the page already: nothing was added.`),
  JSON.stringify(said));
  check(`${label}: its card is focused`, focusAgain.role === 'heading' && focusAgain.name === name, JSON.stringify(focusAgain));
  // Markers: added, renamed, read from CSV, gone to, a stretch to the next, removed.
  await person.tabTo('slider', 'Cursor in ' + name);
  await drawn(person, name);
  await person.press('Home');
  await person.press('m');
  await person.tabTo('textbox', `Label of marker 1 of ${name}, at ` + (await markerRows(person, name))[0][0]);
  await person.press('End');
  await person.type(' renamed');
  await person.press('Tab');
  check(`${label}: a marker added and renamed by keys`, (await markerRows(person, name))[0][1] === 'Marker 1 renamed');
  const csv = path.join(dir, 'keys.csv');
  fs.writeFileSync(csv, csvOf([['500', '', 'from the file'], ['1500', '', 'later']]));
  await person.tabTo('button', `Read from CSV… (markers of ${name})`, { back: true });
  await person.choose(`Read from CSV… (markers of ${name})`, [csv]);
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 3);
  check(`${label}: markers read from CSV by keys`, (await markersSay(person, name)) === 'Read 2 markers from keys.csv; 2 new.',
    await markersSay(person, name));
  await person.tabTo('button', `Go to (marker 2 of ${name})`);
  await person.press('Enter');
  await waitUntil(page, () => !document.querySelector('[aria-busy="true"]'));
  check(`${label}: a marker gone to by keys`, await cursorOn(person, name, 500), await readout(person, name));
  await person.tabTo('button', `Select to the next (marker 2 of ${name})`);
  await person.press('Enter');
  const stretch = await person.text('status', 'Stretch of ' + name);
  check(`${label}: a stretch to the next marker by keys`, stretch === 'Selected 0:00:02.000 to 0:00:06.000 (1,000 frames, 4.000 s).', stretch);
  await person.tabTo('button', `Remove (marker 2 of ${name})`);
  await person.press('Enter');
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 2);
  const rows = await markerRows(person, name);
  const focusRemoved = await person.focused();
  check(`${label}: a marker removed by keys, the focus on the next one's Remove`, JSON.stringify(rows.map((row) => row[1])) ===
    JSON.stringify(['Marker 1 renamed', 'later']) && focusRemoved.name === `Remove (marker 2 of ${name})`,
  JSON.stringify({ rows, focusRemoved }));
  // Cards: one removed, then every one.
  await person.tabTo('button', `Remove ${name} from the page`, { back: true });
  await person.press('Enter');
  await waitUntil(page, () => document.querySelectorAll('li.card').length === 1);
  const focus = await person.focused();
  check(`${label}: removed by keys, the focus on the next card`, focus.name === `Remove ${other} from the page`, JSON.stringify(focus));
  await person.tabTo('button', 'Remove all', { back: true });
  await person.press('Enter');
  await waitUntil(page, () => document.querySelectorAll('li.card').length === 0);
  const focusAll = await person.focused();
  check(`${label}: every card removed by keys, the focus back on the choosers`, focusAll.name === 'Choose recordings…', JSON.stringify(focusAll));
  // Last, as a download takes the keyboard from a headless Firefox: the markers, kept, saved
  // as CSV. The recording given to the chooser directly (it was chosen by keys above): Firefox's
  // driver answers one chooser of a control in a page.
  await person.choose('Choose recordings…', [files[0]], { keyboard: false });
  await drawn(person, name);
  await person.tabTo('button', `Save as CSV (markers of ${name})`);
  await person.press('Enter');
  const savedCsv = await person.waitForText('status', 'Status of ' + name, (text) => text.startsWith('wrote'), { within: card(name) });
  const bytes = await readOutput(page, 'download', 'keyed_markers.csv');
  check(`${label}: markers saved as CSV by keys`, savedCsv === 'wrote keyed_markers.csv' && bytes?.toString('utf8') ===
    csvOf([['0', '0:00:00.000', 'Marker 1 renamed'], ['1500', '0:00:06.000', 'later']]), bytes && JSON.stringify(bytes.toString('utf8')));
  await context.close();
  // The view saved as PNG and as SVG, each in a page of its own; in Firefox, of a browser of
  // its own, as a download takes the keyboard from each page of its headless browser.
  for (const kind of ['PNG', 'SVG']) {
    const own = engine === 'firefox' ? await launch(engine, path.join(dir, 'profile-' + kind)) : browser;
    try {
      const pictured = await openPage(own, url, { width: 1100, height: 1000 });
      await choose(pictured.person, [files[0]]);
      await drawn(pictured.person, name);
      await pictured.person.tabTo('button', `Save a picture (${kind}) of the view of ${name}`);
      await pictured.person.press('Enter');
      const saved = await pictured.person.waitForText('status', 'Status of ' + name, (text) => text.startsWith('wrote'), { within: card(name) });
      const file = 'keyed_0-00-00_0-00-10.' + kind.toLowerCase();
      const picture = await readOutput(pictured.page, 'download', file);
      const opening = kind === 'PNG' ? '\x89PNG' : '<svg';
      check(`${label}: a picture saved as ${kind} by keys`, saved === 'wrote ' + file && picture?.toString('latin1').startsWith(opening), saved);
      await pictured.context.close();
    } finally {
      if (own !== browser) await own.close();
    }
  }
}

// ---- the run ----

runParts(options, [
  ['markers', runMarkers],
  ['limits', runLimits],
  ['storage', runRefusedStorage],
  ['picture', runPicture],
  ['looks', runLooks],
  ['keys', runKeys],
]);
