// The ticks of a time axis: where they fall and what they say. Total: any width (0, 1 px, not
// a number), any stretch of frames and any frequency gives an answer at once, with no ticks
// where nothing can be drawn.
import { clockOfUnits } from '../time.js';
import { count } from '../words.js';
import { decimalSteps, firstStep, timeSteps } from './increments.js';

// The most ticks an axis gets, whatever it is asked.
const mostTicks = 1000;

// The ticks of an axis over frames [first, last) drawn `width` pixels wide: each { frame,
// label }, the frame fractional where a tick falls between frames, at least `spacing(label)`
// pixels apart. Times where the frequency is positive, frame numbers otherwise. None where the
// axis has no width or no frames.
export function ticks(first, last, width, frequency, spacing) {
  if (!(width >= 1) || !Number.isFinite(width) || !Number.isFinite(first) || !Number.isFinite(last) || !(last > first)) return [];
  const framesPerPixel = (last - first) / width;
  if (!(frequency > 0) || !Number.isFinite(frequency)) return frameTicks(first, last, framesPerPixel, spacing);
  const start = first / frequency;
  const end = last / frequency;
  // The widest label is about that of the end, at the step's decimals. Where no step fits, the
  // longest: one tick at most.
  const step = firstStep(timeSteps(), (candidate) => (candidate.seconds * frequency) / framesPerPixel >=
    spacing(clockOfUnits(Math.round(end * 10 ** candidate.decimals), candidate.decimals)));
  const scale = 10 ** step.decimals;
  const found = [];
  for (let unit = Math.ceil((start * scale) / step.units - 1e-6) * step.units; unit < end * scale && found.length < mostTicks; unit += step.units) {
    found.push({ frame: (unit / scale) * frequency, label: clockOfUnits(unit, step.decimals) });
  }
  return found;
}

// Frame numbers, as the page writes them (7,500); a step past the whole stretch gives one tick
// at most.
function frameTicks(first, last, framesPerPixel, spacing) {
  const room = spacing(count(last));
  const { value: step } = firstStep(decimalSteps(0, 16), ({ value }) => value / framesPerPixel >= room || value > last - first);
  const found = [];
  for (let frame = Math.ceil(first / step) * step; frame < last && found.length < mostTicks; frame += step) {
    found.push({ frame, label: count(frame) });
  }
  return found;
}
