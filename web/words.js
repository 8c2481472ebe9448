// How the page words numbers: counts with thousands separators, plurals, and sizes.

export function count(number) {
  return number.toLocaleString('en');
}

// "1 recording", "2 recordings"; "one of them", "2 of them".
export function plural(number, noun) {
  if (noun === 'of them') return number === 1 ? 'one of them' : number + ' of them';
  return number + ' ' + noun + (number === 1 ? '' : 's');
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
