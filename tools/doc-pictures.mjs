// Makes the pictures of the web page that doc/web.md shows, from build-web/index.html, in
// Debian's Chromium, driving the page as a person does (tests/web/person.mjs):
//
//   cd tests/web && npm ci && node ../../tools/doc-pictures.mjs
//
// doc/web-viewer.png: the sample recording as a viewer: a moment gone to, channel 1 in µV
// fitted to the view, cursors A and B, a stretch selected. doc/web-marks.png: markers on the
// drawing and in their list, in the dark look.
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import { launch } from '../tests/web/browsers.mjs';
import { startServer } from '../tests/web/server.mjs';
import { configure, drawn, openPage, pause, typeInto } from '../tests/web/pages.mjs';

const root = path.resolve(new URL('..', import.meta.url).pathname);
configure({ engine: 'chromium' });
const server = await startServer(path.join(root, 'build-web'));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-pictures-'));
const browser = await launch('chromium', profile);
try {
  const { page, person } = await openPage(browser, server.url + 'index.html', { width: 1000, height: 1500 });
  const name = 'sample.sig';
  await person.click('button', 'Try the sample recording');
  await drawn(person, name);
  const fill = async (label, text) => {
    const field = await person.find('textbox', label);
    await field.click();
    await page.evaluate((field) => field.select(), field);
    await person.type(text);
  };
  await fill(`Show the view of ${name} from`, '0:00:10');
  await fill(`to (end of the view of ${name})`, '0:00:14');
  await person.click('button', `Show that stretch of ${name}`);
  await drawn(person, name);
  const of = await person.find('combobox', `Of ${name}:`);
  await page.evaluate((select) => {
    select.value = '0';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, of);
  await fill(`One sample unit is (factor, ${name})`, '0.5');
  await fill(`Unit (µV, mmHg…) (${name})`, 'µV');
  await person.click('button', `Set units (${name})`);
  await person.click('button', `Fit to the view (${name})`);
  await typeInto(person, 'From', '0:00:11.5', { role: 'group', name: 'Take out a stretch' });
  await typeInto(person, 'to', '0:00:12.5', { role: 'group', name: 'Take out a stretch' });
  await person.click('button', 'Select the stretch of ' + name);
  const slider = await person.find('slider', 'Cursor in ' + name);
  await slider.focus();
  await drawn(person, name);
  await person.press('ArrowLeft', 60);
  await person.press('a');
  await person.press('ArrowRight', 190);
  await drawn(person, name);
  await pause(500);
  const card = await person.find('listitem', name);
  const box = await card.boundingBox();
  await page.screenshot({ path: path.join(root, 'doc', 'web-viewer.png'), clip: { x: box.x, y: box.y, width: box.width, height: Math.min(box.height, 1050) } });
  console.log('doc-pictures: doc/web-viewer.png');
  await marks(page, person, name);
  console.log('doc-pictures: doc/web-marks.png');
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

async function marks(page, person, name) {
  const look = await person.find('combobox', 'Look');
  await page.evaluate((select) => {
    select.value = 'dark';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, look);
  await person.click('button', `Clear A (${name})`);
  await person.click('button', 'Clear the stretch of ' + name);
  await person.click('button', `Whole recording's range (${name})`);
  const slider = await person.find('slider', 'Cursor in ' + name);
  for (const [label, steps] of [['P wave', 0], ['QRS onset', 40], ['T wave', 70]]) {
    await slider.focus();
    await person.press('ArrowRight', steps);
    const field = await person.find('textbox', `Label of a new marker in ${name}`);
    await field.click();
    await person.type(label);
    await person.press('Enter');
  }
  await slider.focus();
  await drawn(person, name);
  await pause(500);
  const clip = await page.evaluate((name) => {
    const card = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    const markers = card.querySelector('.markers');
    const top = card.getBoundingClientRect().top + window.scrollY;
    const end = markers.getBoundingClientRect().bottom + window.scrollY;
    const { left, width } = card.getBoundingClientRect();
    return { x: left, y: top, width, height: end - top + 8 };
  }, name);
  await page.screenshot({ path: path.join(root, 'doc', 'web-marks.png'), clip, captureBeyondViewport: true });
}
