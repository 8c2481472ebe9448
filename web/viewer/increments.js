// The round steps that scales and axes count in: 1, 2 and 5 times a power of ten for numbers
// (a band's values, frame numbers, seconds below a minute), then round minutes, hours and days
// for time. Each list is finite and ascending; firstStep() takes the least step that suits.

// 1, 2 and 5 times 10^power for each power from `from` to `to`, ascending: each { value,
// decimals }, decimals being the digits after the point that the step's multiples need.
export function* decimalSteps(from, to) {
  for (let power = from; power <= to; power++) {
    for (const multiple of [1, 2, 5]) {
      // Divided where the power is negative, so that 5 x 10^-6 is the double nearest 0.000005.
      const value = power < 0 ? multiple / 10 ** -power : multiple * 10 ** power;
      yield { value, multiple, power, decimals: Math.max(0, -power) };
    }
  }
}

// The steps of a time axis: { units, decimals, seconds }, the step being `units` units of
// 10^-decimals seconds (0.05 s is 5 units of 0.01 s), so that its multiples are whole numbers.
// From a microsecond to 50 s, then round minutes and hours, then days doubling up to 2^37 days:
// past any recording's length (2^53 frames at 1 Hz is about 2^36.6 days).
export function* timeSteps() {
  for (const { multiple, power, decimals } of decimalSteps(-6, 1)) {
    const units = Math.round(multiple * 10 ** (power + decimals));
    yield { units, decimals, seconds: units / 10 ** decimals };
  }
  for (const seconds of [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400]) yield { units: seconds, decimals: 0, seconds };
  for (let days = 2; days <= 2 ** 37; days *= 2) yield { units: days * 86400, decimals: 0, seconds: days * 86400 };
}

// The first of `steps` for which `suits(step)` holds; the last of them where none does, and
// null where there are none.
export function firstStep(steps, suits) {
  let last = null;
  for (const step of steps) {
    if (suits(step)) return step;
    last = step;
  }
  return last;
}
