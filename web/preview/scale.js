// The scale of a band: ticks at round values of the channel's units (1, 2 or 5 times a power of
// ten), at least `spacing` pixels apart over a band `height` pixels tall that shows sample
// values [low, high]. Total: a band of no height, or a range of nothing, gets no ticks.

const mostTicks = 20;

// The ticks: { value (in sample units, where the tick lies), scaled (in the channel's units),
// decimals (those the step needs) }.
export function scaleTicks(low, high, height, factor, spacing = 24) {
  if (!(height > 0) || !Number.isFinite(low) || !Number.isFinite(high) || !(high > low) || !Number.isFinite(factor) || factor === 0) return [];
  const scale = Math.abs(factor);
  const least = ((high - low) * scale * spacing) / height;
  const power = 10 ** Math.floor(Math.log10(least));
  const step = [1, 2, 5, 10].find((multiple) => multiple * power >= least) * power;
  const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  // In the channel's units, from the lower end up; a negative factor turns the band over.
  const [from, to] = factor > 0 ? [low * scale, high * scale] : [-high * scale, -low * scale];
  const ticks = [];
  for (let tick = Math.ceil(from / step - 1e-9) * step; tick <= to + 1e-9 * step && ticks.length < mostTicks; tick += step) {
    const rounded = Number(tick.toFixed(decimals));
    ticks.push({ value: rounded / factor, scaled: rounded, decimals });
  }
  return ticks;
}
