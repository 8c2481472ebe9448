// The time of a frame, as the library gives it (convert/frame_time.h): frame f of a recording
// sampled at F hertz starts at f / F seconds, rounded down to the digits that give every frame
// a time of its own, at least milliseconds. Labels, the cursor, typed times and the names of
// exported stretches all take their times from here, so that what the page says and what it
// writes agree. Exact for any frame up to 2^53 and any frequency up to 2^31 - 1.

import { count, counted } from './words.js';

// The digits of a fraction of a second: 3, then one more each time the frequency passes a
// further power of ten (4 above 1 kHz, 5 above 10 kHz, ...).
export function fractionDigits(frequency) {
  let digits = 3;
  for (let scale = 1000; scale < frequency; scale *= 10) digits++;
  return digits;
}

// Frame `frame`'s time: { hours, minutes, seconds, fraction }, the fraction a string of
// fractionDigits(frequency) digits, rounded down. `frequency` is positive.
function frameTime(frame, frequency) {
  const f = BigInt(Math.max(0, Math.floor(frame)));
  const rate = BigInt(Math.floor(frequency));
  const whole = f / rate;
  const digits = fractionDigits(frequency);
  const fraction = ((f % rate) * 10n ** BigInt(digits)) / rate;
  return {
    hours: Number(whole / 3600n),
    minutes: Number((whole / 60n) % 60n),
    seconds: Number(whole % 60n),
    fraction: String(fraction).padStart(digits, '0'),
  };
}

// h:mm:ss.fff, the fraction always shown.
export function clockOf(frame, frequency) {
  const { hours, minutes, seconds, fraction } = frameTime(frame, frequency);
  return hours + ':' + twoDigits(minutes) + ':' + twoDigits(seconds) + '.' + fraction;
}

// A stretch of `frames` frames as a length: the time of frame `frames`, in seconds below a
// minute ("2.500 s"), h:mm:ss.fff from a minute on.
export function lengthOf(frames, frequency) {
  const { hours, minutes, seconds, fraction } = frameTime(frames, frequency);
  if (hours === 0 && minutes === 0) return seconds + '.' + fraction + ' s';
  return clockOf(frames, frequency);
}

// What the page calls frame `frame`: its time and number, or its number alone without a
// positive frequency.
export function momentOf(frame, frequency) {
  if (!(frequency > 0)) return 'frame ' + count(frame);
  return clockOf(frame, frequency) + ' (frame ' + count(frame) + ')';
}

// A frame as the stretch's fields show it: its time, or its number without a frequency.
export function fieldOf(frame, frequency) {
  return frequency > 0 ? clockOf(frame, frequency) : String(frame);
}

// A typed time ("h:mm:ss.fff", "m:ss", or seconds, as many decimals as wished) as the first
// frame that starts at it or after it: so the time shown for a frame, typed back, gives that
// frame. Without a positive frequency, a frame number. null when the text is neither.
export function frameOfTyped(text, frequency) {
  const typed = text.trim();
  if (!(frequency > 0)) return /^\d+$/.test(typed) ? Number(typed) : null;
  const time = secondsOfTyped(typed);
  if (!time) return null;
  const { units, scale } = time;
  const product = units * BigInt(Math.floor(frequency));
  const frame = (product + scale - 1n) / scale;
  return frame > BigInt(Number.MAX_SAFE_INTEGER) ? null : Number(frame);
}

// A typed time as frameOfTyped takes it, exactly: units / scale seconds (BigInts), the scale
// 10^decimals, so that products with a frequency are exact; null when it is not a time.
function secondsOfTyped(typed) {
  const match = typed.trim().match(/^(?:(?:(\d+):)?(\d{1,2}):)?(\d+)(?:\.(\d*))?$/);
  if (!match) return null;
  const [, hours, minutes, seconds, decimals = ''] = match;
  // Seconds past a minute, or minutes past an hour, are a slip of the keyboard.
  if ((minutes !== undefined && Number(seconds) >= 60) || (hours !== undefined && Number(minutes) >= 60)) return null;
  const scale = 10n ** BigInt(decimals.length);
  const units = ((BigInt(hours ?? 0) * 60n + BigInt(minutes ?? 0)) * 60n + BigInt(seconds)) * scale + BigInt(decimals || 0);
  return { units, scale };
}

// Whether the typed time `earlier` comes before the typed time `later`; false where either is
// not a time.
export function typedTimeBefore(earlier, later) {
  const [a, b] = [secondsOfTyped(earlier), secondsOfTyped(later)];
  return Boolean(a && b) && a.units * b.scale < b.units * a.scale;
}

// A typed moment: a frame by its number, "#7500" or "frame 7,500" (as the cursor says it),
// or else a time as frameOfTyped takes it. { frame, byNumber }, or null when it is neither.
export function momentOfTyped(text, frequency) {
  const number = text.trim().match(/^(?:#|frame)\s*(\d{1,3}(?:,\d{3})+|\d+)$/i);
  if (number) {
    const frame = Number(number[1].replaceAll(',', ''));
    return Number.isSafeInteger(frame) ? { frame, byNumber: true } : null;
  }
  const frame = frameOfTyped(text, frequency);
  return frame === null ? null : { frame, byNumber: !(frequency > 0) };
}

function twoDigits(value) {
  return String(value).padStart(2, '0');
}

// A whole number of units of 10^-decimals seconds as h:mm:ss, and the fraction with
// `decimals` digits where there are any: the labels of a time axis, whose steps are exact.
export function clockOfUnits(units, decimals) {
  const scale = 10 ** decimals;
  const whole = Math.floor(units / scale);
  const fraction = units - whole * scale;
  const text = Math.floor(whole / 3600) + ':' + twoDigits(Math.floor((whole % 3600) / 60)) + ':' + twoDigits(whole % 60);
  return decimals > 0 ? text + '.' + String(fraction).padStart(decimals, '0') : text;
}

// A recording's length: its time to the millisecond, rounded once (59.9999 s reads
// 0:01:00.000), with its frames; frames alone without a positive frequency.
export function durationOf(frames, frequency) {
  const frameCount = counted(frames, 'frame');
  if (!(frequency > 0)) return frameCount + ' (no positive frequency to give a time)';
  return clockOfUnits(Math.round((frames / frequency) * 1000), 3) + ' (' + frameCount + ')';
}
