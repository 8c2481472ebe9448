// A preview's scales in words, as the channel table and the amplitude tool say them: each
// channel's units, its range over the whole recording, the range its band shows, and values,
// all in the channel's units.

/** @typedef {import('./units.js').Units} Units */
/** @typedef {import('./amplitude.js').Amplitude} Amplitude */
/** @typedef {{ low: number, high: number }} Extremes */

/**
 * The range channel `channel`'s band shows, in its units: "−1000 to 1000"; "…" while the
 * recording's range is not known.
 * @param {{ units: Units, amplitude: Amplitude, ranges: Extremes[] | null }} scales
 * @param {number} channel
 */
export function bandRangeWords({ units, amplitude, ranges }, channel) {
  const whole = ranges?.[channel];
  const range = whole && whole.low <= whole.high ? amplitude.rangeOf(channel, whole) : null;
  const value = (/** @type {number} */ sample) => units.formatScaled(channel, sample * units.factorOf(channel),
    units.of[channel]?.decimals ?? 0);
  return range ? value(range.low) + ' to ' + value(range.high) : '…';
}

/**
 * Each channel's { low, high } in its units, as the table says them: "240", or "−3 to 240".
 * @param {Units} units
 * @param {Extremes[]} values
 */
export function valuesInWords(units, values) {
  return values.map(({ low, high }, channel) => (low === high ? units.format(channel, low)
    : units.format(channel, low) + ' to ' + units.format(channel, high)));
}

/**
 * Each channel's units, its range over the whole recording (where `final`: once exact) and the
 * range its band shows, in the channel table.
 * @param {import('./channel-table.js').ChannelTable} table
 * @param {{ units: Units, amplitude: Amplitude, ranges: Extremes[] | null, final: boolean }} scales
 */
export function showScales(table, scales) {
  const { units, ranges, final } = scales;
  const channels = units.of.length;
  table.showRanges(Array.from({ length: channels }, (_, channel) => {
    const whole = final && ranges ? ranges[channel] : null;
    return whole && whole.low <= whole.high ? { low: units.format(channel, whole.low), high: units.format(channel, whole.high) } : null;
  }));
  table.showScales(Array.from({ length: channels }, (_, channel) => ({
    units: units.describe(channel) || 'samples',
    drawn: bandRangeWords(scales, channel),
  })));
}
