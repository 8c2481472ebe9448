// The ticks of a time axis: where they fall and what they say. Total: any width (0, 1 px, not
// a number), any stretch of frames and any frequency gives an answer at once, with no ticks
// where nothing can be drawn.
import { clockOfUnits } from '../time.js';

// The most ticks an axis gets, whatever it is asked.
const mostTicks = 1000;

// The steps an axis may take, each with the decimals that print its multiples exactly: 1, 2
// and 5 times a power of ten of seconds below a minute, then round minutes and hours, then
// days doubling; in whole units of 10^-decimals seconds (0.05 s is 5 units of 0.01 s).
const timeSteps = (() => {
  const steps = [];
  for (let power = -6; power <= 1; power++) {
    for (const factor of [1, 2, 5]) {
      const decimals = Math.max(0, -power);
      steps.push({ units: Math.round(factor * 10 ** (power + decimals)), decimals, seconds: factor * 10 ** power });
    }
  }
  for (const seconds of [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400]) {
    steps.push({ units: seconds, decimals: 0, seconds });
  }
  // Up to 2^20 days: past any recording's length (2^53 frames at 1 Hz is 2^36 s).
  for (let days = 2; days <= 2 ** 20; days *= 2) steps.push({ units: days * 86400, decimals: 0, seconds: days * 86400 });
  return steps;
})();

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
  const fits = (step) => (step.seconds * frequency) / framesPerPixel >= spacing(clockOfUnits(Math.round(end * 10 ** step.decimals), step.decimals));
  // Where no step fits, the longest: one tick at most.
  const step = timeSteps.find(fits) ?? timeSteps[timeSteps.length - 1];
  const scale = 10 ** step.decimals;
  const found = [];
  for (let unit = Math.ceil((start * scale) / step.units - 1e-6) * step.units; unit < end * scale && found.length < mostTicks; unit += step.units) {
    found.push({ frame: (unit / scale) * frequency, label: clockOfUnits(unit, step.decimals) });
  }
  return found;
}

// Frame numbers, 1, 2 or 5 times a power of ten apart.
function frameTicks(first, last, framesPerPixel, spacing) {
  const room = spacing(String(last));
  let step = 0;
  for (let power = 1; !step; power *= 10) {
    const factor = [1, 2, 5].find((candidate) => (candidate * power) / framesPerPixel >= room);
    // Past the whole stretch, a step gives one tick at most.
    if (factor) step = factor * power;
    else if (power > last - first) step = power;
  }
  const found = [];
  for (let frame = Math.ceil(first / step) * step; frame < last && found.length < mostTicks; frame += step) {
    found.push({ frame, label: String(frame) });
  }
  return found;
}
