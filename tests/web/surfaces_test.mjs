// Browser tests of the one painter: the screen, a picture saved as PNG and as SVG, and the
// printed page draw the same picture at the same times, driven as a person drives the page
// (tests/web/person.mjs):
//
//   node surfaces_test.mjs --browser chromium|firefox|webkit --page PAGE --out DIR [--only PART]
//
// places: a marker, the selected stretch's edges and two of the axis's labels found on each
// surface (the screen's canvas's pixels and its axis's elements, the PNG's pixels, the SVG's
// elements, the printed page: its elements as Chromium's print emulation lays them out at an
// A4 page's width, and the pixels of the PDF Firefox prints, as its own viewer shows it) where
// the rule says their frames lie: a frame's share of the traces' width begins at its number,
// and a frame or a time is drawn in the middle of its share; the pictures with the screen's
// labels; the selection a tint on each, the traces under it still seen. WebKit's driver can
// neither print nor lay a page out as printed.
// labels: the axis's labels never overlap nor run past the axis, on the screen and in the
// saved SVG, for a table of views from whole recordings to a few frames, at 1, 3, 250 and
// 44,100 Hz, 1100 and 390 px wide.
import fs from 'node:fs';
import path from 'node:path';
import { recording } from './recordings.mjs';
import { waitUntil } from './browsers.mjs';
import { card, check, drawn, fill, openPage, openRecording, partOptions, pause, readOutput, runParts, statusOf, choose } from './pages.mjs';

const options = partOptions();
const engine = options.browser;
const chromium = engine === 'chromium';
const how = chromium ? 'stream' : 'download';

// The light look's colours (web/style.css), as [red, green, blue].
const colors = {
  marker: [4, 120, 87], edge: [180, 83, 9], words: [55, 65, 81],
};
// A picture's parts (doc/web.md): the gutter and the scale beside the traces, the title above
// the bands and the axis below them, in CSS px.
const picture = { gutter: 96, scale: 60, title: 26, axis: 24 };

function sample(frame, channel) {
  return Math.round(1000 * Math.sin((frame * (channel + 1)) / 40));
}

// Saves the view of `name` as a picture of `kind` ('PNG', 'SVG') and reads it back.
async function savePicture(person, page, name, kind) {
  const before = await statusOf(person, name);
  await person.click('button', `Save a picture (${kind}) of the view of ${name}`);
  const status = await person.waitForText('status', 'Status of ' + name, (text) => text !== before && text.startsWith('wrote'), { within: card(name) });
  return readOutput(page, how, status.slice('wrote '.length));
}

// In the page: a raster's pixels probed. `source`: the traces' canvas of the card `card`, or an
// image's data: URL (which the page's policy allows). `probes`: { rows: { name: y }, colors: {
// name: [r, g, b] }, ink: { name: { top, bottom, from, to } }, points: { name: [x, y] } }.
// Gives each row's runs of each colour ([first, last + 1) px), the traces' ink in each region
// (pixels of the traces' colour, tinted or not, a column), and each point's colour.
async function rasterSeen(page, source, probes) {
  return page.evaluate(async (source, probes) => {
    let canvas;
    if (source.card) {
      const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === source.card);
      canvas = item.querySelector('.traces canvas');
    } else {
      const image = new Image();
      await new Promise((resolve, reject) => {
        image.onload = resolve;
        image.onerror = () => reject(new Error('not a picture'));
        image.src = source.url;
      });
      canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      canvas.getContext('2d').drawImage(image, 0, 0);
    }
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const at = (x, y) => Array.from(pixels.subarray((y * width + x) * 4, (y * width + x) * 4 + 3));
    const near = (color, wanted) => color.every((value, index) => Math.abs(value - wanted[index]) <= 40);
    const runs = {};
    for (const [row, y] of Object.entries(probes.rows)) {
      runs[row] = {};
      for (const [name, wanted] of Object.entries(probes.colors)) {
        const found = [];
        for (let x = 0; x < width; x++) {
          if (!near(at(x, Math.round(y)), wanted)) continue;
          if (found.length && found.at(-1)[1] === x) found.at(-1)[1] = x + 1;
          else found.push([x, x + 1]);
        }
        runs[row][name] = found;
      }
    }
    const ink = {};
    for (const [name, { top, bottom, from, to }] of Object.entries(probes.ink ?? {})) {
      let count = 0;
      for (let x = Math.round(from); x < Math.round(to); x++) {
        for (let y = Math.round(top); y < Math.round(bottom); y++) {
          const [r, g, b] = at(x, y);
          if (b > 150 && r < 130 && g < 160) count++;
        }
      }
      ink[name] = count / Math.max(1, Math.round(to) - Math.round(from));
    }
    const points = Object.fromEntries(Object.entries(probes.points ?? {}).map(([name, [x, y]]) => [name, at(Math.round(x), Math.round(y))]));
    return { width, height, runs, ink, points };
  }, source, probes);
}

// A run's middle, and the runs of a row in CSS px (`ratio` device px to one).
const middle = ([first, last]) => (first + last) / 2;

// The seconds a label of the axis says (h:mm:ss.fff).
function secondsOf(label) {
  const [hours, minutes, seconds] = label.split(':').map(Number);
  return (hours * 60 + minutes) * 60 + seconds;
}

// Checks each thing found against where it should be: `found` and `wanted` in CSS px from the
// traces' left; within a pixel.
function checkPlaces(label, found) {
  for (const [what, at, wanted] of found) {
    check(`${label}: ${what} at ${wanted.toFixed(1)} px`, Number.isFinite(at) && Math.abs(at - wanted) <= 1, `found at ${at}`);
  }
}

// The selection a tint: the traces under it as inked as those beside it, its ground tinted
// but still light.
function checkTint(label, seen) {
  const { inside, outside } = seen.ink;
  const [tinted, plain] = [seen.points.tinted, seen.points.plain];
  check(`${label}: the selection is a tint, the traces under it seen`, inside > 0.5 * outside && outside > 0,
    `ink a column: ${inside} under the selection, ${outside} beside it`);
  check(`${label}: the selection's ground is tinted, not blank`, tinted.some((value, index) => Math.abs(value - plain[index]) >= 10) &&
    tinted.reduce((sum, value) => sum + value, 0) > 600, JSON.stringify({ tinted, plain }));
}

// ---- places ----

const view = { first: 0, last: 7500, frequency: 250 };
const markerFrame = 2500;
const selected = { first: 1250, last: 5000 };
// Where frame `frame` is drawn, and where its share begins, across `width` px.
const middleOf = (frame, width) => ((frame + 0.5 - view.first) / (view.last - view.first)) * width;
const edgeOf = (frame, width) => ((frame - view.first) / (view.last - view.first)) * width;

// The probes of a raster whose traces lie `left` to `left + width` and whose bands lie `top`
// to `bottom` (the first `band` tall), all in its px: a row near the bands' foot, and the first
// band's ink under the selection and beside it.
function tracesProbes({ left, width, top, bottom, band }, axisRow = null) {
  const pad = band * 0.1;
  return {
    rows: { foot: bottom - 3, ...(axisRow === null ? {} : { axis: axisRow }) },
    colors,
    ink: {
      inside: { top: top + pad, bottom: top + band - pad, from: left + edgeOf(selected.first, width) + 4, to: left + edgeOf(selected.last, width) - 4 },
      outside: { top: top + pad, bottom: top + band - pad, from: left + edgeOf(selected.last, width) + 4, to: left + width - 4 },
    },
    points: { tinted: [left + edgeOf(selected.first, width) + 6, top + band - 2], plain: [left + edgeOf(selected.last, width) + 6, top + band - 2] },
  };
}

// From a raster's runs in CSS px from the traces' left: the marker, the selection's edges.
function placesInRuns(runs, left, ratio, width) {
  const css = (x) => x / ratio - left;
  const edges = runs.edge;
  return [
    ['the marker', css(middle(runs.marker[0] ?? [NaN, NaN])), middleOf(markerFrame, width)],
    ['the selection\'s start', css((edges[0] ?? [NaN])[0]), edgeOf(selected.first, width)],
    ['the selection\'s end', css((edges.at(-1) ?? [NaN, NaN])[1]), edgeOf(selected.last, width)],
  ];
}

// Two of the axis's labels ({ label, x } from the traces' left), each at its time's frame.
function labelPlaces(ticks, width) {
  const chosen = ticks.length > 2 ? [ticks[1], ticks.at(-1)] : ticks;
  if (chosen.length < 2) return [['two labels of the axis', NaN, 0]];
  return chosen.map((tick) => [`the label ${tick.label}`, tick.x, middleOf(secondsOf(tick.label) * view.frequency, width)]);
}

// In the page: what an SVG shows, from its elements, in CSS px from its own left: the traces'
// box (the first band's ground), the marker, the selection's edges and tint, the axis's ticks.
// `markup`: a saved SVG, put in the page to be read; or null: the printed one.
async function svgSeen(page, markup) {
  return page.evaluate((markup) => {
    let holder = null;
    let svg = document.querySelector('.printed-view svg');
    if (markup !== null) {
      holder = document.createElement('div');
      holder.innerHTML = markup;
      document.body.append(holder);
      svg = holder.querySelector('svg');
    }
    const box = svg.getBoundingClientRect();
    const rect = (node) => {
      const { left, right, top, bottom } = node.getBoundingClientRect();
      return { left: left - box.left, right: right - box.left, top: top - box.top, bottom: bottom - box.top };
    };
    const grounds = [...svg.querySelectorAll('g.picture-bands > rect')].filter((node) => Number(node.getAttribute('width')) > 100);
    const marker = svg.querySelector('g.picture-marker rect');
    // The tint, and the edges (one path where both are drawn, of one colour).
    const selection = [...svg.querySelectorAll('g.picture-selection > *')];
    const tint = selection.find((node) => node.hasAttribute('fill-opacity'));
    const edges = selection.filter((node) => node !== tint);
    const seen = {
      width: box.width, height: box.height, pageWidth: document.documentElement.clientWidth, right: box.right,
      traces: rect(grounds[0]), bands: grounds.map(rect),
      marker: marker && rect(marker), edges: edges.map(rect), tint: tint && { opacity: Number(tint.getAttribute('fill-opacity')), ...rect(tint) },
      ticks: [...svg.querySelectorAll('g.picture-axis rect')].map(rect),
      labels: [...svg.querySelectorAll('g.picture-axis text')].map((node) => node.textContent),
    };
    holder?.remove();
    return seen;
  }, markup);
}

// The places an SVG's elements give, in CSS px from its traces' left.
function svgPlaces(seen) {
  const { left, right } = seen.traces;
  const width = right - left;
  const ticks = seen.labels.map((label, index) => ({ label, x: (seen.ticks[index].left + seen.ticks[index].right) / 2 - left }));
  return {
    width,
    places: [
      ['the marker', seen.marker ? (seen.marker.left + seen.marker.right) / 2 - left : NaN, middleOf(markerFrame, width)],
      ['the selection\'s start', seen.edges.length ? seen.edges[0].left - left : NaN, edgeOf(selected.first, width)],
      ['the selection\'s end', seen.edges.length ? seen.edges.at(-1).right - left : NaN, edgeOf(selected.last, width)],
      ...labelPlaces(ticks, width),
    ],
  };
}

async function runPlaces(browser, url, dir) {
  const label = `${engine} places`;
  const name = 'placed.sig';
  const { context, page, person } = await openRecording(browser, url, dir, name, { channels: 3, ...view, frames: view.last, sample },
    { stream: chromium });
  // A marker at 0:00:10 (frame 2,500), the stretch from 0:00:05 to 0:00:20 (frames 1,250 to
  // 5,000) selected, and the whole recording in view.
  await fill(person, `Go to a moment of ${name}`, '0:00:10');
  await person.press('Enter');
  await drawn(person, name);
  await person.click('button', `Add at the cursor (markers of ${name})`);
  await fill(person, 'From', '0:00:05');
  await fill(person, 'to', '0:00:20');
  await person.click('button', `Select the stretch of ${name}`);
  await person.click('button', `Whole recording (${name})`);
  await drawn(person, name);
  await pause(200);

  // The screen: the canvas's pixels, the axis's elements.
  const screen = await page.evaluate((name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    const traces = item.querySelector('.traces').getBoundingClientRect();
    const canvas = item.querySelector('.traces canvas');
    return {
      width: traces.width, canvas: { width: canvas.width, height: canvas.height },
      ticks: [...item.querySelectorAll('.axis .tick')].map((tick) => {
        const box = tick.getBoundingClientRect();
        return { label: tick.textContent, x: (tick.classList.contains('end') ? box.right : box.left) - traces.left };
      }),
    };
  }, name);
  const ratio = screen.canvas.width / screen.width;
  const band = 120 * ratio;
  const onScreen = await rasterSeen(page, { card: name }, tracesProbes({ left: 0, width: screen.canvas.width, top: 0, bottom: 3 * band, band }));
  checkPlaces(`${label}: on the screen`, [...placesInRuns(onScreen.runs.foot, 0, ratio, screen.width), ...labelPlaces(screen.ticks, screen.width)]);
  checkTint(`${label}: on the screen`, onScreen);
  await page.screenshot({ path: path.join(options.out, `${engine}-surfaces-screen.png`) });

  // The SVG, from its elements; the PNG, from its pixels (the device's px), its ticks beside the
  // SVG's labels (the same picture).
  const svgBytes = await savePicture(person, page, name, 'SVG');
  const svgSaw = svgBytes && await svgSeen(page, svgBytes.toString('utf8'));
  const svg = svgSaw && svgPlaces(svgSaw);
  check(`${label}: the SVG's traces are as wide as the screen's`, svg && Math.abs(svg.width - screen.width) <= 1,
    svg && `${svg.width}, the screen's ${screen.width}`);
  if (svg) checkPlaces(`${label}: in the SVG`, svg.places);
  check(`${label}: the SVG's axis has the screen's labels`, svgSaw && JSON.stringify(svgSaw.labels) === JSON.stringify(screen.ticks.map((tick) => tick.label)),
    svgSaw && `${svgSaw.labels.join(' ')}; on the screen ${screen.ticks.map((tick) => tick.label).join(' ')}`);
  if (svgBytes) {
    checkTint(`${label}: in the SVG`, await rasterSeen(page, { url: 'data:image/svg+xml;base64,' + svgBytes.toString('base64') },
      tracesProbes({ left: picture.gutter, width: screen.width, top: picture.title, bottom: picture.title + 360, band: 120 })));
  }
  const png = await savePicture(person, page, name, 'PNG');
  if (png && svgSaw) {
    const px = (value) => value * ratio;
    const seen = await rasterSeen(page, { url: 'data:image/png;base64,' + png.toString('base64') },
      tracesProbes({ left: px(picture.gutter), width: px(screen.width), top: px(picture.title), bottom: px(picture.title + 360), band: px(120) },
        px(picture.title + 360 + 2)));
    const marks = seen.runs.axis.words.map((run) => middle(run) / ratio - picture.gutter);
    check(`${label}: the PNG has the SVG's ticks`, marks.length === svgSaw.labels.length, `${marks.length} and ${svgSaw.labels.length}`);
    checkPlaces(`${label}: in the PNG`, [...placesInRuns(seen.runs.foot, picture.gutter, ratio, screen.width),
      ...labelPlaces(svgSaw.labels.map((text, index) => ({ label: text, x: marks[index] })), screen.width)]);
    checkTint(`${label}: in the PNG`, seen);
  }

  // Printed: Chromium's print emulation at an A4 page's width (96 px an inch).
  if (chromium) await page.setViewport({ width: 794, height: 1123 });
  const printable = chromium && (await page.emulateMediaType('print').then(() => true, () => false));
  if (printable) {
    await waitUntil(page, () => document.querySelector('.printed-view svg')?.getBoundingClientRect().width > 0, { timeout: 10000 }).catch(() => {});
    const seen = await svgSeen(page, null);
    const printed = svgPlaces(seen);
    check(`${label}: printed, the picture fits the page`, seen.right <= seen.pageWidth && seen.width > 600, JSON.stringify(seen).slice(0, 200));
    check(`${label}: printed, nothing of the screen's drawing shows`, await page.evaluate(() => [...document.querySelectorAll('.plot-scroll, .axis')]
      .every((node) => node.getClientRects().length === 0)));
    checkPlaces(`${label}: printed`, printed.places);
    const shot = await (await page.$('.printed-view svg')).screenshot({ encoding: 'base64' });
    const { traces, bands } = seen;
    const raster = await rasterSeen(page, { url: 'data:image/png;base64,' + shot }, tracesProbes({ left: traces.left, width: traces.right - traces.left,
      top: traces.top, bottom: bands.at(-1).bottom, band: traces.bottom - traces.top }));
    checkTint(`${label}: printed`, raster);
    await page.screenshot({ path: path.join(options.out, `${engine}-surfaces-print.png`), fullPage: true });
    await page.emulateMediaType(null);
  } else if (engine === 'firefox') {
    await checkFirefoxPrint(browser, page, label, dir);
  } else {
    console.log(`note ${engine}: its driver cannot print the page: the printed picture is checked in Chromium and Firefox`);
  }
  await context.close();
}

// Firefox's driver prints the page as a PDF (firing beforeprint and the print media as a
// person's printing does), which its own PDF viewer shows: the printed page's pixels, read as
// the PNG's are, its traces found by the stripe of the second band.
async function checkFirefoxPrint(browser, page, label, dir) {
  // What the printed picture's axis says, kept as the page makes it.
  await page.evaluate(() => {
    window.testPrinted = [];
    new MutationObserver((records) => {
      for (const svg of records.flatMap((record) => [...record.addedNodes]).filter((node) => node.nodeName === 'svg')) {
        window.testPrinted.push([...svg.querySelectorAll('g.picture-axis text')].map((node) => node.textContent));
      }
    }).observe(document.querySelector('.printed-view'), { childList: true });
  });
  const file = path.join(dir, 'printed.pdf');
  fs.writeFileSync(file, await page.pdf({ width: '210mm', height: '297mm' }));
  const labels = (await page.evaluate(() => window.testPrinted)).at(-1) ?? [];
  const viewer = await browser.newPage();
  await viewer.setViewport({ width: 1000, height: 1400 });
  await viewer.goto('file://' + file);
  await pause(3000);
  const shot = await viewer.screenshot({ encoding: 'base64' });
  fs.writeFileSync(path.join(options.out, `${engine}-surfaces-print.png`), Buffer.from(shot, 'base64'));
  await viewer.close();
  const seen = await page.evaluate(async (url) => {
    const image = new Image();
    await new Promise((resolve, reject) => {
      image.onload = resolve;
      image.onerror = () => reject(new Error('not a picture'));
      image.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    canvas.getContext('2d').drawImage(image, 0, 0);
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const at = (x, y) => Array.from(pixels.subarray((y * width + x) * 4, (y * width + x) * 4 + 3));
    const stripe = ([r, g, b]) => Math.abs(r - 243) < 6 && Math.abs(g - 244) < 6 && Math.abs(b - 246) < 6;
    const amber = ([r, , b]) => r > 150 && r - b > 30;
    const counted = (y, test) => {
      let count = 0;
      for (let x = 0; x < width; x++) count += test(at(x, y)) ? 1 : 0;
      return count;
    };
    // The second band: the rows whose ground, between its traces, is its stripe.
    let top = 0;
    while (top < height && counted(top, stripe) < 100) top++;
    let bottom = top;
    while (bottom < height && counted(bottom, stripe) >= 100) bottom++;
    const band = bottom - top;
    const row = (y, test) => {
      const found = [];
      for (let x = 0; x < width; x++) {
        if (!test(at(x, y))) continue;
        if (found.length && found.at(-1)[1] === x) found.at(-1)[1] = x + 1;
        else found.push([x, x + 1]);
      }
      return found;
    };
    // Its ground, plain or tinted, from the traces' left to their right.
    const ground = row(top + 2, (color) => stripe(color) || amber(color));
    const traces = { left: ground[0]?.[0], right: ground.at(-1)?.[1] };
    const tinted = row(top + 2, amber);
    const near = (wanted) => (color) => color.every((value, index) => Math.abs(value - wanted[index]) <= 40);
    const foot = bottom + band - 2;
    // The first band's traces' ink a column, under the selection and beside it.
    const inkIn = (from, to) => {
      let count = 0;
      for (let x = from; x < to; x++) {
        for (let y = top - band + 8; y < top - 8; y++) {
          const [r, g, b] = at(x, y);
          if (b > 150 && r < 130 && g < 160) count++;
        }
      }
      return count / Math.max(1, to - from);
    };
    const selection = { from: tinted[0]?.[0], to: tinted.at(-1)?.[1] };
    return {
      top, band, traces, selection,
      ink: { inside: inkIn(selection.from + 4, selection.to - 4), outside: inkIn(selection.to + 4, traces.right - 4) },
      marker: row(foot, near([4, 120, 87])),
      // The ticks' marks, one px wide and drawn paler where the viewer scales them: anything
      // darker than the ground below the bands, within the traces' width.
      ticks: row(bottom + band + 3, ([r, g, b]) => r + g + b < 600).filter(([from, to]) => from >= traces.left - 2 && to <= traces.right + 2),
    };
  }, 'data:image/png;base64,' + shot);
  const { left, right } = seen.traces;
  const width = right - left;
  check(`${label}: printed by Firefox, the picture found`, seen.band > 50 && width > 500, JSON.stringify(seen).slice(0, 300));
  const ticks = labels.map((text, index) => ({ label: text, x: seen.ticks[index] ? middle(seen.ticks[index]) - left : NaN }));
  check(`${label}: printed by Firefox, its ticks are its labels'`, seen.ticks.length === labels.length && labels.length >= 2,
    `${seen.ticks.length} ticks, labels ${labels.join(' ')}`);
  checkPlaces(`${label}: printed by Firefox (its viewer's px)`, [
    ['the marker', middle(seen.marker[0] ?? [NaN, NaN]) - left, middleOf(markerFrame, width)],
    ['the selection\'s start', seen.selection.from - left, edgeOf(selected.first, width)],
    ['the selection\'s end', seen.selection.to - left, edgeOf(selected.last, width)],
    ...labelPlaces(ticks, width),
  ]);
  check(`${label}: printed by Firefox, the selection a tint, the traces under it seen`, seen.ink.inside > 0.5 * seen.ink.outside && seen.ink.outside > 0,
    JSON.stringify(seen.ink));
}

// ---- labels ----

// Views (frames [first, last)) from the whole recording to a few frames, and one whose last tick
// lies near the axis's end.
const labelled = [
  { name: 'hertz1.sig', frequency: 1, frames: 43200 },
  { name: 'hertz3.sig', frequency: 3, frames: 9000 },
  { name: 'ecg.sig', frequency: 250, frames: 7500, more: [[0, 5208], [7487, 7500]] },
  { name: 'cd.sig', frequency: 44100, frames: 441000 },
].map((entry) => ({ ...entry, views: [[0, entry.frames], [Math.floor(entry.frames / 3), Math.floor(entry.frames / 3) + 97], [0, 4],
  [entry.frames - 4, entry.frames], ...(entry.more ?? [])] }));

// In the page: the screen's labels of `name`'s axis, as boxes from its traces' left, and the
// traces' width.
function screenLabels(page, name) {
  return page.evaluate((name) => {
    const item = [...document.querySelectorAll('li.card')].find((node) => node.querySelector('h2').textContent === name);
    const traces = item.querySelector('.traces').getBoundingClientRect();
    return {
      width: traces.width,
      boxes: [...item.querySelectorAll('.axis .tick')].map((tick) => {
        const { left, right } = tick.getBoundingClientRect();
        return { label: tick.textContent, left: left - traces.left, right: right - traces.left };
      }),
    };
  }, name);
}

// In the page: an SVG's labels of its axis, as boxes (their text's extent, measured as drawn),
// from its traces' left, and the traces' width.
function svgLabels(page, markup) {
  return page.evaluate((markup) => {
    const holder = document.createElement('div');
    holder.style.position = 'absolute';
    holder.style.visibility = 'hidden';
    holder.innerHTML = markup;
    document.body.append(holder);
    const svg = holder.querySelector('svg');
    const ground = svg.querySelector('g.picture-bands > rect').getBoundingClientRect();
    const seen = {
      width: ground.width,
      boxes: [...svg.querySelectorAll('g.picture-axis text')].map((node) => {
        const { left, right } = node.getBoundingClientRect();
        return { label: node.textContent, left: left - ground.left, right: right - ground.left };
      }),
    };
    holder.remove();
    return seen;
  }, markup);
}

// Labels that never overlap and stay within the traces' width, and at least one.
function checkLabels(label, { width, boxes }) {
  const overlapping = boxes.slice(1).filter((box, index) => box.left < boxes[index].right);
  const outside = boxes.filter((box) => box.left < -0.5 || box.right > width + 0.5);
  check(`${label}: labels that never overlap, within the axis`, boxes.length >= 1 && overlapping.length === 0 && outside.length === 0,
    JSON.stringify({ width, boxes: boxes.map(({ label: text, left, right }) => `${text} ${left.toFixed(1)}-${right.toFixed(1)}`) }));
}

async function runLabels(browser, url, dir) {
  // A page for each recording, as WebKit's window stops painting after some twenty downloads.
  for (const width of [1100, 390]) {
    for (const { name, frequency, frames, views } of labelled) {
      const file = path.join(dir, name);
      fs.writeFileSync(file, recording({ channels: 1, frequency, frames, sample }));
      const { context, page, person } = await openPage(browser, url, { width, height: 900, stream: chromium });
      // WebKit's window keeps a least width of its own (447 px): its page's root is narrowed.
      if (engine === 'webkit' && width < 447) await page.evaluate((width) => { document.documentElement.style.width = width + 'px'; }, width);
      await choose(person, [file]);
      await drawn(person, name);
      for (const [first, last] of views) {
        const label = `${engine} labels: ${name} (${frequency} Hz), frames ${first} to ${last}, ${width} px`;
        await fill(person, `Show the view of ${name} from`, '#' + first);
        await fill(person, `to (end of the view of ${name})`, '#' + last);
        await person.click('button', `Show that stretch of ${name}`);
        await drawn(person, name);
        checkLabels(`${label}: on the screen`, await screenLabels(page, name));
        const svg = await savePicture(person, page, name, 'SVG');
        if (svg) checkLabels(`${label}: in the SVG`, await svgLabels(page, svg.toString('utf8')));
        else check(`${label}: the SVG saved`, false);
      }
      if (frequency === 250) await page.screenshot({ path: path.join(options.out, `${engine}-surfaces-${width}.png`), fullPage: true });
      await context.close();
    }
  }
}

runParts(options, [
  ['places', runPlaces],
  ['labels', runLabels],
]);
