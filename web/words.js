// How the page words numbers: counts with thousands separators, plurals, and sizes.

export function count(number) {
  return number.toLocaleString('en');
}

// The word for `number` things: `noun` for one, `many` (the noun and an "s") for any other
// number: nounOf(2, 'frame') is "frames", nounOf(1, 'the hidden one', 'the hidden ones') the
// first.
export function nounOf(number, noun, many = noun + 's') {
  return number === 1 ? noun : many;
}

// "1 recording", "2 recordings"; "one of them", "2 of them": small numbers, as they are.
export function plural(number, noun) {
  if (noun === 'of them') return number === 1 ? 'one of them' : number + ' of them';
  return number + ' ' + nounOf(number, noun);
}

// "1 frame", "7,500 frames": counts of any size, with their separators.
export function counted(number, noun, many = noun + 's') {
  return count(number) + ' ' + nounOf(number, noun, many);
}

// "512 bytes", "1.50 KiB (1,536 bytes)", "86.1 MiB (90,243,398 bytes)".
export function size(bytes) {
  const units = ['bytes', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  if (unit === 0) return value + ' bytes';
  return value.toFixed(value < 10 ? 2 : 1) + ' ' + units[unit] + ' (' + count(bytes) + ' bytes)';
}
