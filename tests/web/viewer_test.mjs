// Browser tests of the page as a viewer, driven as a person drives it (tests/web/person.mjs):
//
//   node viewer_test.mjs --browser chromium|firefox|webkit --page PAGE --out DIR [--only PART]
//
// Going to a moment and to a typed stretch of time (the view's frames checked by its own
// fields and axis); each band's amplitude zoomed, moved and fitted (the band's ink on the canvas
// against the samples), units in the table, the cursor and the scale; two cursors' differences
// against the recording's own samples; band heights and every channel in sight with 127
// channels; and the faults a new user met, each as a case; axe-core's WCAG rules in each new
// state (Chromium and Firefox); the keyboard alone through each feature; screenshots in DIR.
import fs from 'node:fs';
import path from 'node:path';
import { recording } from './recordings.mjs';
import { recordKey } from './record-keys.mjs';
import { waitUntil } from './browsers.mjs';
import {
  channelRows, check, choose, drawn, fill, inkedColumns, noViolations, openPage, pause, pick, readout, runParts, ticks,
  tracesBox, typeInto,
  openRecording, partOptions,
} from './pages.mjs';

const options = partOptions();
const engine = options.browser;

// The view's own start and end, as its fields show them.
async function viewFields(person, name) {
  const from = await person.find('textbox', `Show the view of ${name} from`);
  const to = await person.find('textbox', `to (end of the view of ${name})`);
  return person.page.evaluate((from, to) => [from.value, to.value], from, to);
}

// Whether the cursor's words ("Cursor: TIME (frame N)" or "… (frames A to B)") hold `frame`.
function holds(cursor, frame) {
  const [first, last] = (cursor.match(/\(frames? ([\d,]+)(?: to ([\d,]+))?\)$/) ?? []).slice(1).map((text) => Number((text ?? '').replaceAll(',', '')));
  return first <= frame && (last || first) >= frame;
}

async function toolSays(person, name, pattern) {
  return person.page.evaluate((name, source) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    return [...item.querySelectorAll('[role=status]')].map((node) => node.innerText).find((text) => new RegExp(source).test(text)) ?? '';
  }, name, pattern.source);
}

// The topmost and bottommost inked rows of a band over all its columns, and the band's pad and
// span as the painter draws them (in device px).
async function bandInk(page, name, band) {
  const bands = await inkedColumns(page, name);
  const { height, columns } = bands[band];
  const inked = columns.filter((column) => column.count > 0);
  const pad = Math.max(height >= 12 ? 2 : 0, Math.round(height * 0.08));
  return { top: Math.min(...inked.map((column) => column.top)), bottom: Math.max(...inked.map((column) => column.bottom)), pad, span: height - 2 * pad - 1 };
}

// ---- going to a moment ----

async function runGoTo(browser, url, dir) {
  const label = `${engine} go to`;
  const name = 'minute.sig';
  const file = path.join(dir, name);
  fs.writeFileSync(file, recording({ channels: 2, frequency: 250, frames: 15000, sample: (frame, channel) => (frame * (channel + 1)) % 1000 }));
  const { context, person } = await openPage(browser, url, { width: 1100, height: 1000 });
  await choose(person, [file]);
  await drawn(person, name);
  await fill(person, `Show the view of ${name} from`, '0:00:10');
  await fill(person, `to (end of the view of ${name})`, '20');
  await person.click('button', `Show that stretch of ${name}`);
  await drawn(person, name);
  const shown = await viewFields(person, name);
  check(`${label}: a typed stretch is shown`, JSON.stringify(shown) === '["0:00:10.000","0:00:20.000"]', JSON.stringify(shown));
  const labels = (await ticks(person, name)).map((tick) => tick.label);
  check(`${label}: its axis runs within it`, labels.length >= 2 && labels[0] >= '0:00:10' && labels.at(-1) < '0:00:20', labels.join(' '));
  await fill(person, `Go to a moment of ${name}`, '0:00:40');
  await person.press('Enter');
  await drawn(person, name);
  const centred = await viewFields(person, name);
  check(`${label}: a moment gone to is in the view's middle, the view as wide`, JSON.stringify(centred) === '["0:00:35.000","0:00:45.000"]',
    JSON.stringify(centred));
  // A pixel column of the view holds a few frames: the cursor's column holds frame 10,000.
  const cursor = await readout(person, name);
  check(`${label}: the cursor is on it`, holds(cursor, 10000), cursor);
  // A frame by its number, as "#N" or as the cursor says it: the view as wide, centred on it.
  const byNumber = [
    ['#5000', 5000, '["0:00:15.000","0:00:25.000"]', '0:00:20.000 (frame 5,000)'],
    ['frame 12,500', 12500, '["0:00:45.000","0:00:55.000"]', '0:00:50.000 (frame 12,500)'],
    ['Frame 2', 2, '["0:00:00.000","0:00:10.000"]', '0:00:00.008 (frame 2)'],
  ];
  for (const [typed, frame, fields, moment] of byNumber) {
    await fill(person, `Go to a moment of ${name}`, typed);
    await person.press('Enter');
    await drawn(person, name);
    const view = await viewFields(person, name);
    const at = await readout(person, name);
    const said = await toolSays(person, name, /^Showing/);
    check(`${label}: "${typed}" goes to frame ${frame}`, JSON.stringify(view) === fields && holds(at, frame) &&
      said === `Showing ${moment}, the cursor on it.`, `${JSON.stringify(view)}; ${at}; ${said}`);
  }
  // A typed stretch of frames: frames 2,500 to 5,000 are 10 s to 20 s.
  await fill(person, `Show the view of ${name} from`, '#2500');
  await fill(person, `to (end of the view of ${name})`, 'frame 5000');
  await person.click('button', `Show that stretch of ${name}`);
  await drawn(person, name);
  const frames = await viewFields(person, name);
  check(`${label}: a typed stretch of frames is shown`, JSON.stringify(frames) === '["0:00:10.000","0:00:20.000"]', JSON.stringify(frames));
  for (const [typed, says] of [['soon', /^Not shown: that is not a time such as 0:01:30.250 or a frame such as #7500\.$/],
    ['0:02:00', /^Not shown: the recording ends at 0:01:00.000\.$/], ['#15000', /^Not shown: the recording's frames are 0 to 14,999\.$/]]) {
    await fill(person, `Go to a moment of ${name}`, typed);
    await person.press('Enter');
    const said = await toolSays(person, name, /^Not shown/);
    check(`${label}: "${typed}" is refused, saying why`, says.test(said), said);
  }
  // The stretch, shown whole.
  await typeInto(person, 'From', '0:00:50', { role: 'group', name: 'Take out a stretch' });
  await typeInto(person, 'to', '0:00:52', { role: 'group', name: 'Take out a stretch' });
  await person.click('button', 'Select the stretch of ' + name);
  await person.click('button', 'Show the stretch of ' + name);
  await drawn(person, name);
  const stretch = await viewFields(person, name);
  check(`${label}: "Show the stretch" shows just it`, JSON.stringify(stretch) === '["0:00:50.000","0:00:52.000"]', JSON.stringify(stretch));
  await noViolations(person, 'a moment gone to');
  await context.close();
}

// ---- amplitude and units ----

async function runAmplitude(browser, url, dir) {
  const label = `${engine} amplitude`;
  const name = 'loud-quiet.sig';
  const file = path.join(dir, name);
  // Channel 1: a square wave of 10,000 for 10 s, then of 1,000; channel 2: 7 throughout.
  const bytes = recording({ channels: 2, frequency: 1000, frames: 20000,
    sample: (frame, channel) => (channel === 1 ? 7 : (frame % 8 < 4 ? 1 : -1) * (frame < 10000 ? 10000 : 1000)) });
  fs.writeFileSync(file, bytes);
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1100 });
  await choose(person, [file]);
  await drawn(person, name);
  await fill(person, `Show the view of ${name} from`, '12');
  await fill(person, `to (end of the view of ${name})`, '14');
  await person.click('button', `Show that stretch of ${name}`);
  await drawn(person, name);
  // Drawn to the whole recording's range, -10,000 to 10,000: the quiet part spans a tenth.
  const y = (value, { pad, span }, low, high) => pad + Math.round(((high - value) / (high - low)) * span);
  const quiet = await bandInk(page, name, 0);
  check(`${label}: at first the quiet part spans a tenth of its band`,
    Math.abs(quiet.top - y(1000, quiet, -10000, 10000)) <= 1 && Math.abs(quiet.bottom - y(-1000, quiet, -10000, 10000)) <= 1, JSON.stringify(quiet));
  await pick(person, `Of ${name}:`, '0');
  await person.click('button', `Fit to the view (${name})`);
  await drawn(person, name);
  const fitted = await bandInk(page, name, 0);
  check(`${label}: fitted to the view, the quiet part fills its band`, fitted.top === fitted.pad && fitted.bottom === fitted.pad + fitted.span,
    JSON.stringify(fitted));
  const rows = async () => channelRows(person, name);
  check(`${label}: the table says what the band shows`, (await rows())[0]['Band shows'] === '-1000 to 1000', JSON.stringify((await rows())[0]));
  await person.click('button', `Shorter traces (${name})`);
  await drawn(person, name);
  const shorter = await bandInk(page, name, 0);
  check(`${label}: shorter, half the band`, Math.abs(shorter.top - y(1000, shorter, -2000, 2000)) <= 1 &&
    Math.abs(shorter.bottom - y(-1000, shorter, -2000, 2000)) <= 1, JSON.stringify(shorter));
  await person.click('button', `Up: move the traces up (${name})`);
  check(`${label}: up, the range moves down`, (await rows())[0]['Band shows'] === '-3000 to 1000', (await rows())[0]['Band shows']);
  await person.click('button', `Whole recording's range (${name})`);
  await drawn(person, name);
  check(`${label}: back to the whole recording's range`, (await rows())[0]['Band shows'] === '-10000 to 10000', (await rows())[0]['Band shows']);
  // Fitted on every view: the loud part fits too.
  await person.click('checkbox', `Fit every view (${name})`);
  await fill(person, `Show the view of ${name} from`, '2');
  await fill(person, `to (end of the view of ${name})`, '4');
  await person.click('button', `Show that stretch of ${name}`);
  await drawn(person, name);
  const loud = await bandInk(page, name, 0);
  check(`${label}: fitted on every view, the loud part fills its band`, loud.top === loud.pad && loud.bottom === loud.pad + loud.span,
    JSON.stringify(loud));
  // Units: 0.5 µV a sample unit, in the table, the scale and the cursor.
  await fill(person, `One sample unit is (factor, ${name})`, '0.5');
  await fill(person, `Unit (µV, mmHg…) (${name})`, 'µV');
  await person.click('button', `Set units (${name})`);
  const [first] = await rows();
  check(`${label}: the table says the units`, first['One sample unit'] === '0.5 µV' && first.Lowest === '-5000.0 µV' &&
    first.Highest === '5000.0 µV', JSON.stringify(first));
  const slider = await person.find('slider', 'Cursor in ' + name);
  await slider.focus();
  await drawn(person, name);
  const cursorValue = (await rows())[0]['At cursor'];
  check(`${label}: the cursor says the units`, /µV$/.test(cursorValue), cursorValue);
  const scaleInk = await page.evaluate((name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    const canvas = item.querySelectorAll('canvas')[1];
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let at = 0; at < pixels.length; at += 4) if (pixels[at + 3] > 128 && pixels[at] < 128) dark++;
    return dark;
  }, name);
  check(`${label}: each band has a scale beside it`, scaleInk > 50, `${scaleInk} dark pixels`);
  await page.screenshot({ path: path.join(options.out, `${engine}-amplitude.png`) });
  await noViolations(person, 'amplitude and units set');
  // Kept for the recording: chosen again in a new page, its units are back.
  await person.visit(url);
  await choose(person, [file]);
  await drawn(person, name);
  check(`${label}: the units are kept for the recording`, (await rows())[0]['One sample unit'] === '0.5 µV', (await rows())[0]['One sample unit']);
  // A factor too small for its values to be told apart is refused, saying why; one kept from
  // before is dropped, and the preview is drawn, its axis too.
  await fill(person, `One sample unit is (factor, ${name})`, '1e-120');
  await person.click('button', `Set units (${name})`);
  const refused = await toolSays(person, name, /^Units not set/);
  check(`${label}: a factor of 1e-120 is refused`,
    refused === 'Units not set: the factor is not between 1e-12 and 1e12 in size; a unit of another size (nV rather than V) brings it within.', refused);
  await page.evaluate((key) => localStorage.setItem(key, JSON.stringify({ units: { 0: ['1e-120', 'V'] } })), recordKey(bytes));
  await person.visit(url);
  await choose(person, [file]);
  const painted = await waitUntil(page, () => !document.querySelector('[aria-busy="true"]') && document.querySelectorAll('.axis .tick').length > 1,
    { timeout: 20000 }).then(() => true, () => false);
  const kept = painted ? (await rows())[0]['One sample unit'] : 'still busy, or no axis';
  check(`${label}: a kept factor of 1e-120 is dropped and the preview drawn`, kept === 'samples', kept);
  await context.close();
}

// ---- two cursors ----

function knownSample(frame, channel) {
  return ((frame * 7919 + channel * 104729) % 60001) - 30000;
}

async function runMeasure(browser, url, dir) {
  const label = `${engine} measure`;
  const name = 'measure.sig';
  const { context, page, person, slider } = await openRecording(browser, url, dir, name,
    { channels: 3, frequency: 500, frames: 20000, sample: knownSample });
  await slider.focus();
  await person.press('+', 12);
  await drawn(person, name);
  await person.press('Home');
  await person.press('ArrowRight', 10);
  await person.press('a');
  await person.press('ArrowRight', 5);
  await drawn(person, name);
  await waitUntil(page, () => [...document.querySelectorAll('.channels td')].some((cell) => !cell.hidden && cell.cellIndex === 9 && cell.textContent));
  const said = await page.evaluate(() => document.querySelector('.measure-says').innerText);
  check(`${label}: A and B and their difference`,
    said === 'A: 0:00:00.020 (frame 10); B: 0:00:00.030 (frame 15); B − A: 0.010 s (5 frames), 100 Hz', said);
  const rows = await channelRows(person, name);
  const expected = [0, 1, 2].map((channel) => [String(knownSample(10, channel)), String(knownSample(15, channel)),
    String(knownSample(15, channel) - knownSample(10, channel))]);
  check(`${label}: each channel at A, at B and B − A, against the recording's samples`,
    JSON.stringify(rows.map((row) => [row['At A'], row['At B'], row['B − A']])) === JSON.stringify(expected), JSON.stringify(rows));
  const spoken = await page.evaluate((slider) => slider.getAttribute('aria-valuetext'), slider);
  check(`${label}: a screen reader hears B − A`, spoken.includes('B − A: 0.010 s (5 frames), 100 Hz'), spoken);
  const announced = await person.announcements();
  check(`${label}: A is announced`, announced.includes('Cursor A at 0:00:00.020 (frame 10).'), JSON.stringify(announced));
  await noViolations(person, 'two cursors');
  // B before A: the difference is negative.
  await person.press('ArrowLeft', 8);
  await drawn(person, name);
  await waitUntil(page, () => document.querySelector('.measure-says').innerText.includes('frame 7)'));
  const back = await page.evaluate(() => document.querySelector('.measure-says').innerText);
  check(`${label}: B before A`, back.endsWith('B − A: −0.006 s (−3 frames), 166.667 Hz'), back);
  // A click of the mouse sets A where it points.
  const traces = await tracesBox(page, slider);
  const setsOfA = () => page.evaluate(() => [...document.getElementById('announcer').children].filter((said) => said.textContent.startsWith('Cursor A at ')).length);
  const sets = await setsOfA();
  await page.mouse.click(traces.x + traces.width * 0.9, traces.y + 20);
  await waitUntil(page, (sets) => [...document.getElementById('announcer').children].filter((said) => said.textContent.startsWith('Cursor A at ')).length > sets,
    {}, sets);
  const moved = await page.evaluate(() => document.querySelector('.measure-says').innerText);
  check(`${label}: a click sets A where it points`, /^A: 0:00:00\.0\d\d \(frame \d+\)/.test(moved) && !moved.startsWith('A: 0:00:00.020'), moved);
  await person.click('button', `Clear A (${name})`);
  const cleared = await page.evaluate(() => [...document.querySelectorAll('.channels th')].filter((cell) => cell.textContent === 'At A' && !cell.hidden).length);
  check(`${label}: cleared, the columns go`, cleared === 0, String(cleared));
  await context.close();
}

// ---- many channels ----

async function runBands(browser, url, dir) {
  const label = `${engine} bands`;
  const name = 'many.sig';
  const file = path.join(dir, name);
  fs.writeFileSync(file, recording({ channels: 127, frequency: 250, frames: 500, sample: (frame, channel) => ((frame + channel) % 50) * 10 }));
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1000 });
  await choose(person, [file]);
  await drawn(person, name);
  const geometry = () => page.evaluate(() => {
    const scroll = document.querySelector('.plot-scroll');
    const labels = [...document.querySelectorAll('.gutter .label')].filter((node) => !node.hidden);
    const box = scroll.getBoundingClientRect();
    const inSight = labels.filter((node) => {
      const at = node.getBoundingClientRect();
      return at.bottom > box.top && at.top < box.bottom;
    });
    return { scrolls: scroll.scrollHeight > scroll.clientHeight + 1, height: labels[0].offsetHeight, inSight: inSight.map((node) => node.firstChild.textContent) };
  });
  const normal = await geometry();
  check(`${label}: 127 normal bands scroll`, normal.scrolls && normal.height === 40 && normal.inSight.length <= 13, JSON.stringify(normal).slice(0, 200));
  const height = async (value) => {
    await pick(person, `Bands of ${name}`, value);
    await drawn(person, name);
  };
  await height('fit');
  const fit = await geometry();
  check(`${label}: every channel in sight`, !fit.scrolls && fit.inSight.length === 127, JSON.stringify({ ...fit, inSight: fit.inSight.length }));
  await page.screenshot({ path: path.join(options.out, `${engine}-127-channels.png`) });
  await noViolations(person, 'every channel in sight');
  await height('compact');
  const compact = await geometry();
  check(`${label}: compact bands`, compact.height === 24 && compact.scrolls, JSON.stringify({ ...compact, inSight: compact.inSight.length }));
  await noViolations(person, 'compact bands');
  const channelField = async (text) => {
    const field = await person.find('spinbutton', `Channel of ${name} to go to`);
    await field.click();
    await page.evaluate((field) => field.select(), field);
    await person.type(text);
  };
  await channelField('100');
  await person.press('Enter');
  await pause(300);
  const gone = await geometry();
  check(`${label}: channel 100 gone to`, gone.inSight.includes('ch 100'), gone.inSight.join(' '));
  await channelField('200');
  await person.press('Enter');
  const none = await toolSays(person, name, /^No channel/);
  check(`${label}: no channel 200`, none === 'No channel 200: the channels are 1 to 127.', none);
  await noViolations(person, 'no channel 200, said');
  // A screen reader hears the channels in sight, a few; V says every one.
  const slider = await person.find('slider', 'Cursor in ' + name);
  await slider.focus();
  await drawn(person, name);
  const spoken = await page.evaluate((slider) => slider.getAttribute('aria-valuetext'), slider);
  check(`${label}: the cursor's words are brief`, spoken.length < 400 && /and \d+ more in sight: V says every channel$/.test(spoken), spoken);
  await person.press('v');
  const all = (await person.announcements()).find((said) => said.startsWith('channel 1: '));
  check(`${label}: V says every channel`, Boolean(all) && all.includes('channel 127: '), (all ?? '').slice(0, 100));
  await context.close();
}

// ---- what a new user met ----

async function runFaults(browser, url, dir) {
  const label = `${engine} faults`;
  const sample = 'sample.sig';
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1000 });
  await person.click('button', 'Try the sample recording');
  await drawn(person, sample);
  const said = await person.announcements();
  check(`${label}: the read's start and end are announced`, said.includes('Reading sample.sig for its preview.') &&
    said.includes('Read sample.sig: its preview shows every frame.'), JSON.stringify(said));
  // The focus ring of the drawing is not clipped: its scroll box shows it.
  await person.tabTo('slider', 'Cursor in ' + sample);
  const ring = await page.evaluate(() => getComputedStyle(document.querySelector('.plot-scroll')).outlineStyle);
  check(`${label}: the focused drawing shows a ring`, ring === 'solid', ring);
  // Arrows at the whole view move the cursor, and say so at the end.
  const before = await readout(person, sample);
  await person.press('ArrowRight');
  await drawn(person, sample);
  const after = await readout(person, sample);
  check(`${label}: → at the whole view moves the cursor`, before !== after && after.startsWith('Cursor: '), `${before} then ${after}`);
  await person.press('End');
  await person.press('ArrowRight');
  await waitUntil(page, () => [...document.getElementById('announcer').children].some((node) => node.textContent === 'The cursor is at the end of the recording.'));
  check(`${label}: at the end, → says so`, true);
  // A stretch that rounds to no frame says so.
  const group = { role: 'group', name: 'Take out a stretch' };
  await typeInto(person, 'From', '29.998', group);
  await typeInto(person, 'to', '30', group);
  await person.click('button', 'Select the stretch of ' + sample);
  const empty = await person.text('status', 'Stretch of ' + sample);
  check(`${label}: a stretch between two frames' starts says so`,
    empty === 'Not selected: no frame starts from 29.998 to before 30 (frames start at 0:00:29.996 and 0:00:30.000).', empty);
  // ] before [: the stretch runs between them.
  const slider = await person.find('slider', 'Cursor in ' + sample);
  await slider.focus();
  await person.press('+', 12);
  await drawn(person, sample);
  await person.press('Home');
  await person.press('ArrowRight', 9);
  await person.press('[');
  await person.press('ArrowLeft', 6);
  await person.press(']');
  const ordered = await person.text('status', 'Stretch of ' + sample);
  check(`${label}: ] before [ gives the stretch between them`, ordered === 'Selected 0:00:00.012 to 0:00:00.040 (7 frames, 0.028 s).', ordered);
  await noViolations(person, 'a stretch selected with [ and ]');
  await person.press('Escape');
  check(`${label}: Escape clears the stretch`, (await person.text('status', 'Stretch of ' + sample)) === 'No stretch selected.');
  await person.click('button', 'Select the view of ' + sample);
  await person.click('button', 'Clear the stretch of ' + sample);
  check(`${label}: Clear clears it`, (await person.text('status', 'Stretch of ' + sample)) === 'No stretch selected.');
  await person.click('button', 'Select the view of ' + sample);
  for (const field of ['From', 'to']) {
    await typeInto(person, field, '', group);
    await person.press('Backspace');
  }
  await person.click('button', 'Select the stretch of ' + sample);
  check(`${label}: emptied fields clear it`, (await person.text('status', 'Stretch of ' + sample)) === 'No stretch selected.');
  // A drag at the deepest zoom moves the view and keeps its width: to later frames, then back
  // past the recording's start, where the view stops.
  const wide = await viewFields(person, sample);
  const traces = await tracesBox(page, slider);
  const drag = async (from, to) => {
    await page.mouse.move(traces.x + traces.width * from, traces.y + 20);
    await page.mouse.down();
    await page.mouse.move(traces.x + traces.width * to, traces.y + 20, { steps: 5 });
    await page.mouse.up();
    await drawn(person, sample);
    return viewFields(person, sample);
  };
  const seconds = (time) => Math.round(Number(time.split(':')[2]) * 1000);
  const width = ([from, to]) => seconds(to) - seconds(from);
  const views = [wide, await drag(0.8, 0.1), await drag(0.05, 0.95), await drag(0.05, 0.95)];
  const starts = views.map(([from]) => seconds(from));
  check(`${label}: a drag moves the view`, starts[1] > starts[0] && starts[2] < starts[1] && starts[3] === 0, views.join(' then '));
  check(`${label}: a drag keeps the view's width`, views.every((view) => width(view) === width(wide)), views.join(' then '));
  // Hidden channels: the conversions say they keep them.
  await person.click('checkbox', 'Show channel 2');
  const keeps = await person.text('listitem', sample);
  check(`${label}: the conversions say they keep a hidden channel`,
    keeps.includes('Converting keeps every channel, the hidden one too: to leave it out, export a stretch below.'), keeps.slice(0, 400));
  // At 390 px: the cursor's values are not cut, the axis has labels, the help speaks of touch.
  // WebKit's window keeps a least width of its own (447 px, within the page's rules for narrow
  // screens): there the page's root is narrowed to 390 px too, as a pane of a split screen is.
  const narrowTo = (width) => page.evaluate((width) => { document.documentElement.style.width = width; }, width);
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
  if (engine === 'webkit') await narrowTo('390px');
  await pause(400);
  await drawn(person, sample);
  await person.click('button', `Whole recording (${sample})`);
  await drawn(person, sample);
  await slider.focus();
  await person.press('ArrowRight');
  await drawn(person, sample);
  const phone = await page.evaluate(() => ({
    width: document.documentElement.getBoundingClientRect().width,
    scrollBar: window.innerWidth - document.documentElement.clientWidth,
    narrowRules: matchMedia('(max-width: 480px)').matches,
    cut: [...document.querySelectorAll('.label .value')].filter((node) => node.scrollWidth > node.clientWidth + 1 || node.scrollHeight > node.parentElement.clientHeight + 1)
      .map((node) => node.textContent),
    values: [...document.querySelectorAll('.label .value')].map((node) => node.textContent),
    ticks: document.querySelectorAll('.axis .tick').length,
    help: document.querySelector('.keys').textContent,
  }));
  // 390 px, less a scroll bar where the window shows one beside the page.
  check(`${label}: the page is laid out 390 px wide`, phone.width <= 390 && phone.width >= 390 - phone.scrollBar && phone.narrowRules,
    JSON.stringify(phone).slice(0, 100));
  check(`${label}: at 390 px the cursor's values are whole`, phone.cut.length === 0 && phone.values.some((value) => value.includes(' to ')),
    JSON.stringify(phone.values) + ' cut ' + JSON.stringify(phone.cut));
  check(`${label}: at 390 px the axis has labels`, phone.ticks >= 3, String(phone.ticks));
  check(`${label}: the help speaks of touch`, phone.help.includes('tap') && phone.help.includes('pinch'), phone.help);
  await page.screenshot({ path: path.join(options.out, `${engine}-viewer-phone.png`), fullPage: true });
  await noViolations(person, 'the viewer at 390 px');
  // Narrowed until the drawing has no width, the cursor's line goes (and a key moving the
  // cursor does not bring it back); with a width again, it is drawn where the cursor is.
  const line = () => page.evaluate(() => {
    const node = document.querySelector('.cursor-line');
    return { hidden: node.hidden, left: node.style.left, width: node.parentElement.clientWidth };
  });
  await narrowTo('100px');
  await waitUntil(page, () => document.querySelector('.traces').clientWidth === 0);
  await pause(300);
  await person.press('ArrowRight');
  const none = await line();
  check(`${label}: a drawing of no width shows no cursor line`, none.width === 0 && none.hidden && !none.left.includes('NaN'), JSON.stringify(none));
  await narrowTo(engine === 'webkit' ? '390px' : '');
  await waitUntil(page, () => !document.querySelector('.cursor-line').hidden, { timeout: 10000 }).catch(() => {});
  await drawn(person, sample);
  const back = await line();
  check(`${label}: with a width again, the cursor's line is back`, back.width > 0 && !back.hidden && /^\d+(\.\d+)?px$/.test(back.left),
    JSON.stringify(back));
  await context.close();
  await runFaultsOfFiles(browser, url, dir);
}

async function runFaultsOfFiles(browser, url, dir) {
  const label = `${engine} faults`;
  const notes = path.join(dir, 'notes.txt');
  fs.writeFileSync(notes, 'Patient notes: nothing to see here.\n'.repeat(40));
  const one = path.join(dir, 'one-frame.sig');
  fs.writeFileSync(one, recording({ channels: 1, frequency: 250, frames: 1 }));
  const empty = path.join(dir, 'nothing.sig');
  fs.writeFileSync(empty, Buffer.alloc(0));
  const sixHours = path.join(dir, 'six-hours.sig');
  fs.writeFileSync(sixHours, recording({ channels: 1, frequency: 1, frames: 21600, sample: (frame) => frame % 100 }));
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1000 });
  // The chooser offers .sig files first where its picker keeps every file choosable beside them
  // (Chromium's and Firefox's on a desktop); WebKit's (Safari's) would grey the others out.
  const accept = await page.evaluate(() => document.getElementById('choose-files').accept);
  check(`${label}: the chooser offers .sig files first where all files stay choosable`, accept === (engine === 'webkit' ? '' : '.sig'), accept);
  await choose(person, [notes]);
  const card_ = await person.text('listitem', 'notes.txt');
  check(`${label}: a file not named .sig says so`, card_.includes('notes.txt is not named like a recording (.sig): it is read as one all the same'), card_);
  check(`${label}: and is not previewed until asked`, !(await person.exists('slider', 'Cursor in notes.txt')));
  await noViolations(person, 'a file not named like a recording');
  await person.click('button', 'Show its preview (notes.txt)');
  await person.find('slider', 'Cursor in notes.txt');
  check(`${label}: its preview when asked`, true);
  await choose(person, [one]);
  const oneCard = await person.text('listitem', 'one-frame.sig');
  check(`${label}: "1 frame"`, oneCard.includes('0:00:00.004 (1 frame)'), oneCard);
  await choose(person, [empty]);
  const announced = await person.announcements();
  check(`${label}: a file that converts to nothing is said so`, announced.includes('Added 1 recording; it cannot be converted.'), JSON.stringify(announced));
  await choose(person, [sixHours]);
  await drawn(person, 'six-hours.sig');
  const clipped = await page.evaluate(() => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === 'six-hours.sig');
    const axis = item.querySelector('.axis').getBoundingClientRect();
    return [...item.querySelectorAll('.axis .tick')].filter((tick) => tick.getBoundingClientRect().right > axis.right + 0.5).map((tick) => tick.textContent);
  });
  check(`${label}: no axis label is clipped`, clipped.length === 0, JSON.stringify(clipped));
  await context.close();
  // On a touch screen, no filter. WebKit has none on any screen, and its driver runs the stand-in
  // for a touch screen only after the page's own script: there the case is left out.
  if (engine === 'webkit') {
    console.log(`skip ${label}: on a touch screen the chooser has no filter (WebKit's driver cannot make the page a touch screen before it runs)`);
    return;
  }
  const touchScreen = () => {
    const media = window.matchMedia.bind(window);
    window.matchMedia = (query) => (query === '(pointer: coarse)' ? { matches: true, media: query, addEventListener() {}, removeEventListener() {} } : media(query));
  };
  const touch = await openPage(browser, url, { width: 390, height: 844, before: [touchScreen] });
  const touchAccept = await touch.page.evaluate(() => document.getElementById('choose-files').accept);
  check(`${label}: on a touch screen the chooser has no filter`, touchAccept === '', touchAccept);
  await touch.context.close();
}

// ---- the keyboard alone ----

async function runKeys(browser, url, dir) {
  const label = `${engine} keyboard`;
  const name = 'keys.sig';
  const file = path.join(dir, name);
  fs.writeFileSync(file, recording({ channels: 2, frequency: 250, frames: 15000, sample: knownSample }));
  const { context, page, person } = await openPage(browser, url, { width: 1100, height: 1000 });
  await choose(person, [file]);
  await drawn(person, name);
  await person.tabTo('textbox', `Go to a moment of ${name}`);
  await person.type('0:00:20');
  await person.press('Enter');
  await drawn(person, name);
  check(`${label}: go to by keys`, holds(await readout(person, name), 5000), await readout(person, name));
  // The view's own start and end, typed: Tab from one to the other, Enter shows the stretch.
  await person.tabTo('textbox', `Show the view of ${name} from`);
  await person.type('0:00:10');
  await person.press('Tab');
  await person.type('0:00:14');
  await person.press('Enter');
  await drawn(person, name);
  const [from] = await viewFields(person, name);
  const labels = (await ticks(person, name)).map((tick) => tick.label);
  check(`${label}: a typed view by keys`, from === '0:00:10.000' && labels.length >= 2 && labels[0] >= '0:00:10' && labels.at(-1) < '0:00:14',
    `${from}; ${labels.join(' ')}`);
  await person.tabTo('spinbutton', `Channel of ${name} to go to`);
  await person.type('2');
  await person.press('Tab');
  await person.press('Enter');
  const channelSaid = await toolSays(person, name, /^Channel/);
  check(`${label}: a channel gone to by keys`, channelSaid === 'Channel 2\'s band is in sight.', channelSaid);
  await person.tabTo('slider', 'Cursor in ' + name);
  await person.press('a');
  await person.press('ArrowRight', 3);
  await drawn(person, name);
  await waitUntil(page, () => document.querySelector('.measure-says').innerText.includes('B − A'));
  check(`${label}: A and B by keys`, (await page.evaluate(() => document.querySelector('.measure-says').innerText)).includes('B − A: '));
  await person.tabTo('button', `Taller traces (${name})`);
  await person.press('Enter');
  check(`${label}: amplitude by keys`, (await toolSays(person, name, /^The bands of/)).startsWith('The bands of every shown channel show '));
  await person.tabTo('textbox', `One sample unit is (factor, ${name})`);
  await person.type('2');
  await person.press('Tab');
  await person.type('mV');
  await person.press('Enter');
  check(`${label}: units by keys`, (await channelRows(person, name))[0]['One sample unit'] === '2 mV');
  // "Of" chosen with the arrow keys: channel 1 alone is fitted to the view.
  const before = (await channelRows(person, name)).map((row) => row['Band shows']);
  await person.tabTo('combobox', `Of ${name}:`, { back: true });
  await person.press('ArrowDown');
  await person.tabTo('button', `Fit to the view (${name})`);
  await person.press('Enter');
  await drawn(person, name);
  const fitted = (await channelRows(person, name)).map((row) => row['Band shows']);
  const fitSaid = await toolSays(person, name, /^The bands of/);
  check(`${label}: "Of" by the arrow keys, then fit by keys`, fitSaid === `The bands of channel 1 show ${fitted[0]}.` && fitted[0] !== before[0] &&
    fitted[1] === before[1], `${fitSaid}; ${before} then ${fitted}`);
  // A stretch typed and shown, by keys.
  await person.tabTo('textbox', 'From');
  await person.type('0:00:30');
  await person.press('Tab');
  await person.type('0:00:31');
  await person.press('Enter');
  await person.tabTo('button', `Show the stretch of ${name}`);
  await person.press('Enter');
  await drawn(person, name);
  const stretch = await viewFields(person, name);
  check(`${label}: "Show the stretch" by keys`, JSON.stringify(stretch) === '["0:00:30.000","0:00:31.000"]', JSON.stringify(stretch));
  await person.tabTo('combobox', `Bands of ${name}`, { back: true });
  await person.press('ArrowDown');
  await drawn(person, name);
  const height = await page.evaluate(() => document.querySelector('.gutter .label').offsetHeight);
  check(`${label}: band height by keys`, height !== 180, String(height));
  await context.close();
}

// ---- the run ----

runParts(options, [
  ['goto', runGoTo],
  ['amplitude', runAmplitude],
  ['measure', runMeasure],
  ['bands', runBands],
  ['faults', runFaults],
  ['keys', runKeys],
]);
