// Browser tests of marking and keeping, driven as a person drives the page
// (tests/web/person.mjs):
//
//   node marks_test.mjs --browser chromium|firefox|webkit --page PAGE --out DIR [--only PART]
//
// Markers added, renamed, removed, saved as CSV (compared with CSV built here from RFC 4180)
// and read back, with labels holding a comma, a quote, a line break and non-Latin letters;
// kept over a reload; bad CSV refused, saying where, with nothing lost; a stretch from one
// marker to the next; storage refused. A picture of the view as PNG (its size, its axis and
// markers, read back in the page) and SVG; the print layout and the dark look (screenshots in
// DIR, to be looked at); settings kept over a reload; cards removed one and all; axe-core in
// each new state (Chromium and Firefox); the keyboard alone.
import fs from 'node:fs';
import path from 'node:path';
import { recording } from './recordings.mjs';
import { waitUntil } from './browsers.mjs';
import {
  card, check, choose, drawn, fill, noViolations, openPage, pause, pick, readOutput, runParts, statusOf,
  openRecording, partOptions,
} from './pages.mjs';

const options = partOptions();
const engine = options.browser;
const chromium = engine === 'chromium';

// The markers' list as a person reads it: each row's time and label.
async function markerRows(person, name) {
  if (!(await person.exists('table', 'Markers of ' + name))) return [];
  const table = await person.find('table', 'Markers of ' + name);
  return person.page.evaluate((table) => [...table.tBodies[0].rows].map((row) => [row.cells[0].innerText, row.cells[1].querySelector('input').value]), table);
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
  ];
  for (const [fileName, text, why] of bad) {
    const badFile = path.join(dir, fileName);
    fs.writeFileSync(badFile, text);
    await give(person, `Read from CSV… (markers of ${name})`, badFile);
    await waitUntil(page, (fileName) => document.querySelector('.markers [role=status]').textContent.includes(fileName), {}, fileName);
    const said = await markersSay(person, name);
    check(`${label}: ${fileName} refused, saying where`, said === `Markers not read from ${fileName}: ${why}. Nothing was changed.`, said);
    check(`${label}: ${fileName}: nothing lost`, (await markerRows(person, name)).length === 4);
  }
  // From one marker to the next.
  await person.click('button', `Select to the next (marker 2 of ${name})`);
  const says = await person.text('status', 'Stretch of ' + name);
  check(`${label}: a stretch from one marker to the next`, says === 'Selected 0:00:00.032 to 0:00:04.000 (992 frames, 3.968 s).', says);
  // Removed.
  await person.click('button', `Remove (marker 3 of ${name})`);
  rows = await markerRows(person, name);
  check(`${label}: removed`, rows.length === 3 && !rows.some((row) => row[1] === 'two\nlines'), JSON.stringify(rows));
  // On the drawing: the whole view shows every marker.
  await person.click('button', `Whole recording (${name})`);
  await drawn(person, name);
  const lines = await page.evaluate(() => [...document.querySelectorAll('.marker')].map((line) => line.textContent));
  check(`${label}: shown on the drawing`, lines.length === 3 && lines.includes('from a time'), JSON.stringify(lines));
  // Kept: the same recording chosen again in a new page.
  await person.visit(url);
  await choose(person, [file]);
  await drawn(person, name);
  rows = await markerRows(person, name);
  check(`${label}: kept over a reload`, rows.length === 3 && rows[0][1] === 'onset, "P" wave', JSON.stringify(rows));
  await context.close();
}

// ---- storage refused ----

async function runRefusedStorage(browser, url, dir) {
  const label = `${engine} storage refused`;
  const name = 'unkept.sig';
  const { context, page, person, slider } = await openRecording(browser, url, dir, name,
    { channels: 1, frequency: 250, frames: 2000, sample: sample250 });
  // As a private window or a policy refuses it: every use of the storage throws.
  await page.evaluate(() => {
    Object.defineProperty(window, 'localStorage', { get: () => { throw new DOMException('refused', 'SecurityError'); }, configurable: true });
  });
  await slider.focus();
  await drawn(person, name);
  await person.press('m');
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 1);
  const said = await markersSay(person, name);
  check(`${label}: the page says markers will not be kept`, said.includes('the markers will not be kept after the page is closed'), said);
  await person.press('ArrowRight');
  await person.press('m');
  await waitUntil(page, () => document.querySelectorAll('.marker-list tbody tr').length === 2);
  check(`${label}: and goes on working`, true);
  await context.close();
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
  // The dark look, chosen; the canvas follows.
  await pick(person, 'Look', 'dark');
  await pause(300);
  await drawn(person, 'first.sig');
  const ground = () => page.evaluate(() => {
    const canvas = document.querySelector('.traces canvas');
    const [r, g, b] = canvas.getContext('2d').getImageData(2, 2, 1, 1).data;
    return { root: document.documentElement.dataset.look, canvas: r + g + b };
  });
  const dark = await ground();
  check(`${label}: dark, the drawing too`, dark.root === 'dark' && dark.canvas < 150, JSON.stringify(dark));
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
  // Printed: the drawings whole, the tables, no controls.
  const printable = page.emulateMediaType && (await page.emulateMediaType('print').then(() => true, () => false));
  if (printable) {
    await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    await pause(300);
    const printed = await page.evaluate(() => ({
      buttons: [...document.querySelectorAll('button, select, input, .button')].filter((node) => node.getClientRects().length > 0)
        .map((node) => node.outerHTML.slice(0, 80)),
      drawings: [...document.querySelectorAll('.traces canvas')].filter((node) => node.getClientRects().length > 0).length,
      tables: [...document.querySelectorAll('table.channels')].filter((node) => node.getClientRects().length > 0).length,
      look: document.documentElement.dataset.look,
    }));
    check(`${label}: printed, no controls, every drawing and table`, printed.buttons.length === 0 && printed.drawings === 3 && printed.tables === 3,
      JSON.stringify(printed));
    await page.screenshot({ path: path.join(options.out, `${engine}-print.png`), fullPage: true });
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
  await person.tabTo('slider', 'Cursor in ' + name);
  await drawn(person, name);
  await person.press('m');
  await person.tabTo('textbox', `Label of marker 1 of ${name}, at ` + (await markerRows(person, name))[0][0]);
  await person.press('End');
  await person.type(' renamed');
  await person.press('Tab');
  check(`${label}: a marker added and renamed by keys`, (await markerRows(person, name))[0][1] === 'Marker 1 renamed');
  await person.tabTo('button', `Remove ${name} from the page`, { back: true });
  await person.press('Enter');
  await waitUntil(page, () => document.querySelectorAll('li.card').length === 1);
  const focus = await person.focused();
  check(`${label}: removed by keys, the focus on the next card`, focus.name === `Remove ${other} from the page`, JSON.stringify(focus));
  // Last, as a download takes the keyboard from a headless Firefox's page.
  await person.tabTo('button', `Save a picture (PNG) of the view of ${other}`);
  await person.press('Enter');
  await person.waitForText('status', 'Status of ' + other, (text) => text.startsWith('wrote'), { within: card(other) });
  check(`${label}: a picture saved by keys`, true);
  await context.close();
}

// ---- the run ----

runParts(options, [
  ['markers', runMarkers],
  ['storage', runRefusedStorage],
  ['picture', runPicture],
  ['looks', runLooks],
  ['keys', runKeys],
]);
