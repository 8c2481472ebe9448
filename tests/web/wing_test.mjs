// Browser tests of what the page keeps for a recording, driven as a person drives the page
// (tests/web/person.mjs):
//
//   node wing_test.mjs --browser chromium|firefox|webkit --page PAGE --out DIR [--only PART]
//
// A recording is known by its content: two recordings of one name and size, their samples
// different, each keep their own markers and units, each chosen again after a reload; a record
// an earlier version kept under the recording's name and size (planted before the page's
// script) opens with the recording it belongs to, under its own key after, and no other
// recording of that name and size takes it up. The keys are worked out here (record-keys.mjs).
import fs from 'node:fs';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { recording } from './recordings.mjs';
import { oldRecordKey, recordKey } from './record-keys.mjs';
import { channelRows, check, choose, drawn, fill, openRecording, partOptions, runParts } from './pages.mjs';

const options = partOptions();
const engine = options.browser;
const name = 'rec.sig';
// One name and size; A's samples and B's differ everywhere.
const layout = { channels: 2, frequency: 250, frames: 5000 };
const layouts = {
  A: { ...layout, sample: (frame, channel) => Math.round(800 * Math.sin(frame / 25)) + channel },
  B: { ...layout, sample: (frame, channel) => ((frame * 37 + channel * 11) % 2000) - 1000 },
};
const samples = { A: recording(layouts.A), B: recording(layouts.B) };

// The markers' list as a person reads it: each row's time and label.
async function markerRows(person) {
  if (!(await person.exists('table', 'Markers of ' + name))) return [];
  const table = await person.find('table', 'Markers of ' + name);
  return person.page.evaluate((table) => [...table.tBodies[0].rows].map((row) => [row.cells[0].innerText,
    row.cells[1].querySelector('.printed').textContent]), table);
}

// What the recording on the page keeps: its markers and channel 1's units.
async function keptOf(person) {
  const [first] = await channelRows(person, name);
  return { markers: await markerRows(person), units: first['One sample unit'] };
}

// The recording `which` written to its own folder, as rec.sig.
function fileOf(dir, which) {
  fs.mkdirSync(path.join(dir, which), { recursive: true });
  const file = path.join(dir, which, name);
  fs.writeFileSync(file, samples[which]);
  return file;
}

// The page reloaded, and the recording of `file` chosen and drawn.
async function chooseAgain(person, url, file) {
  await person.visit(url);
  await choose(person, [file], [name]);
  await drawn(person, name);
}

// A marker labelled `label` at the recording's start or end (`key`: Home or End), and channel
// 1's units, set as a person sets them.
async function mark(person, slider, label, key, [factor, unit]) {
  await slider.focus();
  await drawn(person, name);
  await person.press(key);
  await fill(person, `Label of a new marker in ${name}`, label);
  await person.click('button', `Add at the cursor (markers of ${name})`);
  await fill(person, `One sample unit is (factor, ${name})`, factor);
  await fill(person, `Unit (µV, mmHg…) (${name})`, unit);
  await person.click('button', `Set units (${name})`);
}

// Alike whatever the order of an object's keys, which a driver may change as it hands them over.
const same = (actual, expected) => isDeepStrictEqual(actual, expected);

async function runOwn(browser, url, dir) {
  const label = `${engine} own records`;
  const files = { A: fileOf(dir, 'A'), B: fileOf(dir, 'B') };
  const { context, page, person, slider } = await openRecording(browser, url, path.join(dir, 'A'), name, layouts.A);
  const markedA = { markers: [['0:00:00.000 (frame 0)', 'seizure onset, subject A']], units: '0.5 µV' };
  const markedB = { markers: [['0:00:19.996 (frame 4,999)', 'subject B']], units: '2 mV' };
  await mark(person, slider, 'seizure onset, subject A', 'Home', ['0.5', 'µV']);
  check(`${label}: A marked`, same(await keptOf(person), markedA), JSON.stringify(await keptOf(person)));
  await chooseAgain(person, url, files.B);
  let kept = await keptOf(person);
  check(`${label}: B, of A's name and size, shows none of A's markers and units`, same(kept, { markers: [], units: 'samples' }),
    JSON.stringify(kept));
  await mark(person, await person.find('slider', 'Cursor in ' + name), 'subject B', 'End', ['2', 'mV']);
  for (const [which, expected] of [['A', markedA], ['B', markedB]]) {
    await chooseAgain(person, url, files[which]);
    kept = await keptOf(person);
    check(`${label}: ${which} chosen again keeps its own`, same(kept, expected), JSON.stringify(kept));
  }
  const stored = await page.evaluate((keys) => keys.map((key) => JSON.parse(localStorage.getItem(key))?.markers),
    [recordKey(samples.A), recordKey(samples.B)]);
  check(`${label}: each kept under its own content's key`, same(stored, [[[0, 'seizure onset, subject A']], [[4999, 'subject B']]]),
    JSON.stringify(stored));
  await context.close();
}

// Run in the page before its own script (after it, in WebKit): a record as an earlier version
// kept it, unless the page has one there already.
function plantOld(key, record) {
  if (localStorage.getItem(key) === null) localStorage.setItem(key, JSON.stringify(record));
}

async function runOld(browser, url, dir) {
  const label = `${engine} old record`;
  const files = { A: fileOf(dir, 'A'), B: fileOf(dir, 'B') };
  const oldKey = oldRecordKey(name, samples.A.length);
  const old = { markers: [[5, 'seizure onset, subject A']], units: { 0: ['0.5', 'µV'] } };
  const { context, page, person } = await openRecording(browser, url, path.join(dir, 'A'), name, layouts.A,
    { before: [plantOld, oldKey, old] });
  const markedA = { markers: [['0:00:00.020 (frame 5)', 'seizure onset, subject A']], units: '0.5 µV' };
  let kept = await keptOf(person);
  check(`${label}: opens with the recording it belongs to`, same(kept, markedA), JSON.stringify(kept));
  const stored = await page.evaluate((keys) => keys.map((key) => JSON.parse(localStorage.getItem(key))), [oldKey, recordKey(samples.A)]);
  check(`${label}: kept where it was, marked as taken up by A, and copied under A's own key`,
    same(stored[0], { ...old, adoptedBy: recordKey(samples.A).split(':').pop() }) && same(stored[1]?.markers, old.markers),
    JSON.stringify(stored));
  await chooseAgain(person, url, files.B);
  kept = await keptOf(person);
  check(`${label}: B, of its name and size, does not take it up`, same(kept, { markers: [], units: 'samples' }), JSON.stringify(kept));
  await chooseAgain(person, url, files.A);
  kept = await keptOf(person);
  check(`${label}: A chosen again still has it`, same(kept, markedA), JSON.stringify(kept));
  await context.close();
}

runParts(options, [
  ['own', runOwn],
  ['old', runOld],
]);
