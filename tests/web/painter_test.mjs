// The painter's arithmetic, without a browser: the round steps of axes and scales, where a
// frame is drawn, the axis's labels (never overlapping, at any zoom), the marks' labels on
// their rows, the selection's span, and the SVG surface's markup.
//
//   node --test painter_test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ticks } from '../../web/viewer/axis.js';
import { decimalSteps, firstStep, timeSteps } from '../../web/viewer/increments.js';
import { axisLabels, frameEdge, frameMiddle, placeMarks, selectionSpan } from '../../web/viewer/layout.js';
import { scaleTicks } from '../../web/viewer/scale.js';
import { svgSurface } from '../../web/viewer/surface.js';

// Labels measured as a proportional font would: narrow punctuation, wide digits.
const measure = (label) => [...label].reduce((width, char) => width + (/[\d]/.test(char) ? 7 : /[:.,]/.test(char) ? 3.5 : 8), 0);

test('decimal steps are 1, 2 and 5 times each power of ten, with the decimals their multiples need', () => {
  assert.deepEqual([...decimalSteps(-2, 1)].map(({ value, decimals }) => [value, decimals]),
    [[0.01, 2], [0.02, 2], [0.05, 2], [0.1, 1], [0.2, 1], [0.5, 1], [1, 0], [2, 0], [5, 0], [10, 0], [20, 0], [50, 0]]);
});

test('time steps ascend from a microsecond through round minutes and hours to days, each exact in its units', () => {
  const steps = [...timeSteps()];
  const seconds = steps.map((step) => step.seconds);
  assert.deepEqual(seconds.slice(0, 3), [1e-6, 2e-6, 5e-6]);
  for (const wanted of [0.05, 1, 50, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 2 * 86400, 2 ** 20 * 86400]) {
    assert.ok(seconds.includes(wanted), `${wanted} s is a step`);
  }
  for (const [index, step] of steps.entries()) {
    assert.ok(Number.isInteger(step.units) && step.units > 0, JSON.stringify(step));
    assert.ok(Math.abs(step.units / 10 ** step.decimals - step.seconds) < 1e-12 * step.seconds, JSON.stringify(step));
    if (index) assert.ok(step.seconds > steps[index - 1].seconds, `${step.seconds} after ${steps[index - 1].seconds}`);
  }
});

test('the first step that suits, or the last where none does', () => {
  assert.equal(firstStep(decimalSteps(0, 2), ({ value }) => value >= 30).value, 50);
  assert.equal(firstStep(decimalSteps(0, 2), () => false).value, 500);
  assert.equal(firstStep([], () => true), null);
});

test('the scales and the frame axis count in the same 1, 2, 5 steps', () => {
  // A band of 100 px over 0 to 1000 with ticks 24 px apart at least: a step of 240 at least, 500.
  assert.deepEqual(scaleTicks(0, 1000, 100, 1, 24).map((tick) => tick.scaled), [0, 500, 1000]);
  // 0.1 units a sample: 0 to 100 units, 25 at least, so 50.
  assert.deepEqual(scaleTicks(0, 1000, 100, 0.1, 24).map((tick) => tick.scaled), [0, 50, 100]);
  // 7,500 frames across 1000 px with labels 50 px apart: 375 frames at least, so 500; numbers as the page writes them.
  const frames = ticks(0, 7500, 1000, 0, () => 50);
  assert.deepEqual(frames.map((tick) => tick.label), Array.from({ length: 15 }, (_, index) => (index * 500).toLocaleString('en')));
  assert.equal(frames[2].label, '1,000');
});

test('a frame is drawn in the middle of its share of the width; its share begins at its number', () => {
  const view = { first: 100, last: 200 };
  for (const [frame, width, middle, edge] of [[100, 1000, 5, 0], [150, 1000, 505, 500], [199, 1000, 995, 990], [200, 1000, 1005, 1000],
    [100, 390, 1.95, 0], [120.5, 200, 42, 41]]) {
    assert.ok(Math.abs(frameMiddle(frame, view, width) - middle) < 1e-9, `frame ${frame} across ${width}`);
    assert.ok(Math.abs(frameEdge(frame, view, width) - edge) < 1e-9, `frame ${frame} across ${width}`);
  }
  assert.equal(frameEdge(5, { first: 3, last: 3 }, 100), 0);
});

// Views from the whole recording down to a few frames, at several frequencies and widths.
const views = [];
for (const [frequency, frames] of [[1, 43200], [3, 9000], [250, 7500], [44100, 441000], [0, 50000], [1, 2 ** 40]]) {
  for (const width of [240, 300, 838, 1000]) {
    const spans = [frames, Math.floor(frames / 7), 1000, 97, 13, 4];
    for (const span of spans) {
      for (const first of [0, Math.floor((frames - span) / 3), frames - span]) views.push({ frequency, width, first, last: first + span });
    }
  }
}

test('the axis\'s labels never overlap and stay within the axis, each at its frame\'s middle', () => {
  let labelled = 0;
  for (const { frequency, width, first, last } of views) {
    const name = `frames ${first} to ${last} at ${frequency} Hz across ${width} px`;
    const placed = axisLabels({ first, last }, width, frequency, measure);
    let right = -Infinity;
    for (const tick of placed) {
      const x = ((tick.frame + 0.5 - first) / (last - first)) * width;
      assert.ok(Math.abs(tick.x - x) < 1e-6, name);
      const wide = measure(tick.label) + 4;
      const [from, to] = tick.end ? [x - wide, x] : [x, x + wide];
      assert.ok(from >= 0 && to <= width, `${name}: "${tick.label}" runs past the axis`);
      assert.ok(from >= right + 4, `${name}: "${tick.label}" overlaps the label before it`);
      right = to;
    }
    // A label dropped leaves its neighbours evenly spaced: only those at the ends are dropped.
    const gaps = placed.slice(1).map((tick, index) => tick.frame - placed[index].frame);
    assert.ok(gaps.every((gap) => Math.abs(gap - gaps[0]) < 1e-6 * gaps[0]), `${name}: ${placed.map((tick) => tick.label).join(' ')}`);
    labelled += placed.length >= 2 ? 1 : 0;
  }
  assert.ok(labelled > views.length * 0.9, `${labelled} of ${views.length} views have two labels or more`);
});

test('the last label stands before its tick where it would run past the end, or is dropped where it would meet the one before', () => {
  // 250 Hz, 13 frames across 1000 px: a tick each 0.005 s (1.25 frames, 96 px); the last, at
  // 0:00:00.050, lies at the very end, and before it its label would meet 0:00:00.045's.
  const zoomed = axisLabels({ first: 0, last: 13 }, 1000, 250, measure);
  assert.deepEqual(zoomed.map((tick) => [tick.label, tick.end]),
    Array.from({ length: 10 }, (_, index) => ['0:00:00.0' + String(index * 5).padStart(2, '0'), false]));
  // 5,208 frames: 0:00:20 lies 40 px from the end, too near for its label after it, and far
  // enough from 0:00:18 for it before.
  const near = axisLabels({ first: 0, last: 5208 }, 1000, 250, measure);
  assert.deepEqual(near.slice(-2).map((tick) => [tick.label, tick.end]), [['0:00:18', false], ['0:00:20', true]]);
});

test('marks\' labels: on the first row free, cut to fit, dropped where every row is taken', () => {
  const view = { first: 0, last: 1000 };
  const marks = [
    { frame: 100, label: 'one', kind: 'marker' }, { frame: 101, label: 'two', kind: 'marker' }, { frame: 102, label: 'three', kind: 'a' },
    { frame: 103, label: 'four', kind: 'marker' }, { frame: 500, label: 'x'.repeat(60), kind: 'marker' },
    { frame: 998, label: 'end', kind: 'b' }, { frame: 1000, label: 'past the view', kind: 'marker' }, { frame: 700, kind: 'marker' },
  ];
  const placed = placeMarks(marks, view, 1000, measure);
  assert.deepEqual(placed.map((mark) => [mark.frame, mark.tag?.row ?? null]), [[100, 0], [101, 1], [102, 2], [103, null], [500, 0], [700, null],
    [998, 0]]);
  const long = placed.find((mark) => mark.frame === 500).tag;
  assert.ok(long.text.endsWith('…') && long.width <= 140, JSON.stringify(long));
  // At the traces' end, the label stands before its line.
  const end = placed.find((mark) => mark.frame === 998);
  assert.ok(end.tag.from + end.tag.width <= end.x && end.tag.from >= 0, JSON.stringify(end));
  assert.ok(Math.abs(end.x - 998.5) < 1e-9);
});

test('the selection\'s span within the traces, and which of its edges are in sight', () => {
  const view = { first: 1000, last: 2000 };
  assert.deepEqual(selectionSpan({ first: 1250, last: 1500 }, view, 400), { from: 100, to: 200, startShown: true, endShown: true });
  assert.deepEqual(selectionSpan({ first: 500, last: 1500 }, view, 400), { from: 0, to: 200, startShown: false, endShown: true });
  assert.deepEqual(selectionSpan({ first: 1900, last: 5000 }, view, 400), { from: 360, to: 400, startShown: true, endShown: false });
  assert.equal(selectionSpan({ first: 2000, last: 2100 }, view, 400), null);
  assert.equal(selectionSpan(null, view, 400), null);
});

test('the SVG surface: one path for rectangles of a colour in a row, translucent colours as opacity, text as XML holds it', () => {
  const surface = svgSurface(2, '"DejaVu Sans", sans-serif', (words) => words.length * 10);
  surface.group('bands', () => {
    surface.rect(0, 0, 4, 4, '#123456');
    surface.rect(4, 0, 4, 2, '#123456');
  });
  surface.rect(1, 1, 2, 2, 'rgba(245, 158, 11, 0.18)');
  surface.text(5, 6, 'a < b & "c"\u0001', { color: '#000', size: 22, align: 'right' });
  assert.equal(surface.measure('four', { size: 10 }), 40);
  const markup = surface.markup({ width: 50, height: 20, title: 'rec.sig · 0:00:00.000 to 0:00:30.000' });
  assert.match(markup, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" width="50" height="20" viewBox="0 0 100 40" font-family="&quot;DejaVu Sans&quot;, sans-serif">/);
  assert.ok(markup.includes('<g class="bands">\n<path d="M0 0h4v4h-4ZM4 0h4v2h-4Z" fill="#123456"/>\n</g>'), markup);
  assert.ok(markup.includes('<rect x="1" y="1" width="2" height="2" fill="rgb(245, 158, 11)" fill-opacity="0.18"/>'), markup);
  assert.ok(markup.includes('text-anchor="end" fill="#000">a &lt; b &amp; &quot;c&quot;</text>'), markup);
  assert.ok(markup.includes('<title>rec.sig · 0:00:00.000 to 0:00:30.000</title>'), markup);
});
