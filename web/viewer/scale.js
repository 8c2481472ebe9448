// The scale of a band: ticks at round values of the channel's units (1, 2 or 5 times a power of
// ten), at least `spacing` pixels apart over a band `height` pixels tall that shows sample
// values [low, high]. Total: a band of no height, a range of nothing, or a factor so small or
// so large that no step can be said gets no ticks.
import { decimalSteps, firstStep } from './increments.js';

const mostTicks = 20;
// A step needing more decimals than this could not be labelled (toFixed stops at 100, and a
// label of 20 zeros says nothing): such a scale has no ticks.
const mostDecimals = 20;

// The ticks: { value (in sample units, where the tick lies), scaled (in the channel's units),
// decimals (those the step needs) }.
export function scaleTicks(low, high, height, factor, spacing = 24) {
  if (!(height > 0) || !Number.isFinite(height) || !Number.isFinite(low) || !Number.isFinite(high) || !(high > low) ||
    !Number.isFinite(factor) || factor === 0 || !(spacing > 0)) return [];
  const scale = Math.abs(factor);
  const least = ((high - low) * scale * spacing) / height;
  if (!(least > 0) || !Number.isFinite(least)) return [];
  const exponent = Math.floor(Math.log10(least));
  // Of 1, 2 and 5 times 10^exponent and 10^(exponent + 1), the least that is at least `least`.
  const { value: step, decimals } = firstStep(decimalSteps(exponent, exponent + 1), ({ value }) => value >= least);
  if (!(step > 0) || !Number.isFinite(step) || decimals > mostDecimals) return [];
  // In the channel's units, from the lower end up; a negative factor turns the band over.
  const [from, to] = factor > 0 ? [low * scale, high * scale] : [-high * scale, -low * scale];
  const ticks = [];
  const firstTick = Math.ceil(from / step - 1e-9);
  for (let index = 0; ticks.length < mostTicks; index++) {
    const tick = (firstTick + index) * step;
    if (!(tick <= to + 1e-9 * step)) break;
    // To the digits a decimal value has, so that 3 x 0.1 is 0.3.
    const rounded = Number(tick.toPrecision(15));
    ticks.push({ value: rounded / factor, scaled: rounded, decimals });
  }
  return ticks;
}
