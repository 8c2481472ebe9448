// The view's, the time axis's (its ticks, and the labels drawn of them) and the bands' scales'
// arithmetic on everything that can reach them: drawings of no width, one pixel or not a number
// wide; recordings of 0, 1, 2 and 2^31 frames, and counts that are not whole numbers; frequencies
// of 0, -1, 1, 3 and 2^31 - 1 Hz; bands of no height or an endless one, and channel factors from
// the least a double holds to 1e300. Run by rules_test.mjs in a worker: each case is said before
// it runs, so that one that never returns is named; each answer is checked for sense.
import { parentPort } from 'node:worker_threads';
import { ticks } from '../../web/viewer/axis.js';
import { axisLabels, frameEdge } from '../../web/viewer/layout.js';
import { View } from '../../web/viewer/view.js';
import { scaleTicks } from '../../web/viewer/scale.js';
import { Units } from '../../web/viewer/units.js';

const widths = [0, 1, NaN, -5, Infinity, 1000];
const frameCounts = [0, 1, 2, 2 ** 31, 2 ** 53 - 1];
const frequencies = [0, -1, 1, 3, 2 ** 31 - 1, NaN];
const spacing = (label) => label.length * 7.5 + 24;
let cases = 0;

function fail(name, detail) {
  parentPort.postMessage({ failure: { name, detail } });
}

function run(name, work) {
  parentPort.postMessage({ case: name });
  cases++;
  work();
}

const finite = (...values) => values.every(Number.isFinite);

for (const frames of frameCounts) {
  for (const width of widths) {
    for (const frequency of frequencies) {
      for (const [first, last] of [[0, frames], [0, Math.min(frames, 1)], [Math.max(0, frames - 4), frames]]) {
        const name = `ticks of frames ${first} to ${last}, ${width} px, ${frequency} Hz`;
        run(name, () => {
          const found = ticks(first, last, width, frequency, spacing);
          if (!Array.isArray(found) || found.length > 1000) fail(name, `${found?.length} ticks`);
          if (!(width >= 1) && found.length) fail(name, 'ticks on an axis of no width');
          if (found.some((tick) => !finite(tick.frame) || typeof tick.label !== 'string')) fail(name, JSON.stringify(found.slice(0, 3)));
          // The labels drawn of them: each within the axis.
          const placed = axisLabels({ first, last }, width, frequency, (label) => label.length * 7.5);
          if (placed.some((tick) => !finite(tick.x, tick.width) || tick.x < 0 || tick.x > width)) fail(name, JSON.stringify(placed.slice(0, 3)));
        });
      }
    }
    const name = `the view of ${frames} frames, ${width} px`;
    run(name, () => {
      const view = new View(frames);
      view.zoom(0.5, NaN);
      view.zoom(2 ** 60, 3);
      view.zoom(0, frames / 2);
      view.pan(NaN);
      view.pan(Infinity);
      view.pan(-(2 ** 70));
      view.reveal(frames - 1);
      view.set(NaN, NaN);
      view.set(-1, 0);
      for (let i = 0; i < 200; i++) view.zoom(0.5, frames / 3);
      const { first, last } = view.bounds();
      const geometry = view.geometry(width);
      const under = view.columnUnder(view.frameAt(NaN), geometry.columns);
      const at = view.frameAt(0.5);
      const x = frameEdge(first, view.bounds(), width);
      if (!finite(view.start, view.span, first, last, geometry.columns, under.from, under.to, under.column, at)) {
        fail(name, JSON.stringify({ start: view.start, span: view.span, first, last, geometry, under, at }));
      }
      if (first < 0 || last > frames || (frames > 0 && last <= first)) fail(name, `frames ${first} to ${last}`);
      if (!(width >= 1) && geometry.columns !== 0) fail(name, `${geometry.columns} columns without a width`);
      if (width >= 1 && Number.isFinite(width) && !Number.isFinite(x)) fail(name, `x ${x}`);
    });
  }
}

// A view of a count that is not a whole number of frames is a view of a whole number.
for (const [frames, whole] of [[NaN, 0], [Infinity, 0], [-Infinity, 0], [-3, 0], [2.5, 2], [7500.9, 7500]]) {
  const name = `the view of ${frames} frames`;
  run(name, () => {
    const view = new View(frames);
    view.zoom(0.5, NaN);
    view.pan(3);
    const { first, last } = view.bounds();
    const { columns } = view.geometry(1000);
    if (view.frames !== whole || !finite(view.start, view.span, first, last, columns)) {
      fail(name, JSON.stringify({ frames: view.frames, start: view.start, span: view.span, first, last, columns }));
    }
  });
}

// A band's scale: ticks that lie in the band, in order, each with a label that can be written;
// none where the band has no height or the factor is too small or too large for a step.
const factors = [1e-120, 1e-102, 5e-324, -5e-324, 1e300, -1e300, 1e308, 1e-12, 1e12, 0.5, -1];
const heights = [0, NaN, Infinity, -Infinity, 1, 24, 90, 1e6];
const bandRanges = [[-32768, 32767], [41, 43], [0, 0], [NaN, 1], [-Infinity, Infinity], [1e300, 1.5e300]];
const units = new Units(1);
for (const factor of factors) {
  for (const height of heights) {
    for (const [low, high] of bandRanges) {
      const name = `the scale of ${low} to ${high}, ${height} px, factor ${factor}`;
      run(name, () => {
        const found = scaleTicks(low, high, height, factor, 24);
        if (!Array.isArray(found) || found.length > 20) fail(name, `${found?.length} ticks`);
        if (!(height > 0 && Number.isFinite(height)) && found.length) fail(name, 'ticks on a band of no height');
        for (const [index, tick] of found.entries()) {
          let label = null;
          try {
            label = units.formatScaled(0, tick.scaled, tick.decimals);
          } catch (error) {
            fail(name, `tick ${tick.scaled}: ${error.message}`);
          }
          if (!finite(tick.value, tick.scaled) || !Number.isInteger(tick.decimals) || tick.decimals < 0 || tick.decimals > 20 ||
            tick.value < low - 1e-9 * Math.abs(low) - 1 || tick.value > high + 1e-9 * Math.abs(high) + 1 ||
            (index > 0 && !(tick.scaled > found[index - 1].scaled)) || !/^-?\d/.test(label ?? '')) {
            fail(name, JSON.stringify({ ...tick, label }));
          }
        }
      });
    }
  }
}
// The factors of units: one too small or too large to be said is refused as typed and when
// kept from before, so that it never reaches a scale; values are written at any decimals.
run('units of 1e-120 and 1e300 refused', () => {
  const kept = new Units(3);
  const refused = ['1e-120', '5e-324', '1e300', '-1e13', '1e-13'].filter((factor) => kept.set(0, factor, 'V') === '');
  if (refused.length) fail('units of 1e-120 and 1e300 refused', 'taken: ' + refused.join(', '));
  kept.restore({ 0: ['1e-120', 'V'], 1: ['1e300', 'V'], 2: ['1e-12', 'pV'] });
  const said = [kept.format(0, 7), kept.format(1, 7), kept.format(2, 7), kept.formatScaled(2, 1e-98, 98), kept.formatScaled(2, 3, NaN)];
  if (JSON.stringify(said) !== JSON.stringify(['7', '7', '0.000000000007 pV', '0.00000000000000000000 pV', '3 pV'])) {
    fail('units of 1e-120 and 1e300 refused', JSON.stringify(said));
  }
});
parentPort.postMessage({ done: cases });
