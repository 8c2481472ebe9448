// The recordings the browser tests convert, built byte by byte from the recording layout
// (326-byte header: channel count at 0, frequency at 2..5; then 16-bit little-endian samples),
// and what the native program writes for each.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const headerLength = 326;

export function recording({ channels, frequency, frames = 0, extra = 0, sample = defaultSample }) {
  const bytes = Buffer.alloc(headerLength + frames * Math.max(channels, 0) * 2 + extra);
  bytes.writeInt8(channels, 0);
  bytes.writeInt32LE(frequency, 2);
  for (let frame = 0; frame < frames; frame++) {
    for (let channel = 0; channel < channels; channel++) {
      bytes.writeInt16LE(sample(frame, channel), headerLength + (frame * channels + channel) * 2);
    }
  }
  for (let i = 0; i < extra; i++) bytes[bytes.length - extra + i] = 0x5a + i;
  return bytes;
}

// A sparse recording of `frames` frames whose first and last `known` frames hold `sample(frame,
// channel)`, with a hole between, written to `file`.
export function writeSparseRecording(file, { channels, frequency, frames, known, sample }) {
  fs.writeFileSync(file, recording({ channels, frequency }));
  fs.truncateSync(file, headerLength + frames * channels * 2);
  const handle = fs.openSync(file, 'r+');
  for (const first of [0, frames - known]) {
    const bytes = Buffer.alloc(known * channels * 2);
    for (let frame = 0; frame < known; frame++) {
      for (let channel = 0; channel < channels; channel++) bytes.writeInt16LE(sample(first + frame, channel), (frame * channels + channel) * 2);
    }
    fs.writeSync(handle, bytes, 0, bytes.length, headerLength + first * channels * 2);
  }
  fs.closeSync(handle);
}

// Such a recording cut to its frames [first, last), every channel, made from the layout.
export function sparseCut({ channels, frequency, sample }, first, last) {
  return recording({ channels, frequency, frames: last - first, sample: (frame, channel) => sample(first + frame, channel) });
}

// Every digit count, both signs, and the extremes.
const values = [0, -1, 1, 9, -10, 99, -100, 999, -1000, 9999, -10000, 32767, -32768, 12345, -23456];
function defaultSample(frame, channel) {
  return values[(frame * 7 + channel * 3) % values.length];
}

// name: file name; bytes; or sparse: a size to make with a hole (only checked, not converted).
export function recordingTable() {
  return [
    { name: 'one.sig', bytes: recording({ channels: 1, frequency: 250, frames: 300 }) },
    { name: 'two.sig', bytes: recording({ channels: 2, frequency: 500, frames: 257 }) },
    { name: 'twelve.sig', bytes: recording({ channels: 12, frequency: 1000, frames: 100 }) },
    { name: 'sixteen.sig', bytes: recording({ channels: 16, frequency: 128, frames: 64 }) },
    { name: 'seventeen.sig', bytes: recording({ channels: 17, frequency: 100, frames: 40 }) },
    { name: 'odd-partial.sig', bytes: recording({ channels: 3, frequency: 200, frames: 50, extra: 3 }) },
    { name: 'even-partial.sig', bytes: recording({ channels: 3, frequency: 200, frames: 50, extra: 4 }) },
    { name: 'header-only.sig', bytes: recording({ channels: 4, frequency: 1000 }) },
    { name: 'max-channels.sig', bytes: recording({ channels: 127, frequency: 1, frames: 3 }) },
    { name: 'empty.sig', bytes: Buffer.alloc(0) },
    { name: 'short.sig', bytes: Buffer.alloc(325, 1) },
    { name: 'no-channels.sig', bytes: recording({ channels: 0, frequency: 500, extra: 10 }) },
    { name: 'negative-channels.sig', bytes: recording({ channels: -3, frequency: 500, extra: 12 }) },
    { name: 'zero-frequency.sig', bytes: recording({ channels: 2, frequency: 0, frames: 20, extra: 1 }) },
    { name: 'negative-frequency.sig', bytes: recording({ channels: 1, frequency: -44100, frames: 20 }) },
    { name: 'byte-rate.sig', bytes: recording({ channels: 127, frequency: 2147483647, frames: 2 }) },
    { name: 'several.dots.in.name.sig', bytes: recording({ channels: 1, frequency: 8000, frames: 10 }) },
    { name: 'no-extension', bytes: recording({ channels: 2, frequency: 8000, frames: 10 }) },
    // One byte past what WAV sizes can hold; text is not converted here, for its size.
    { name: 'too-large.sig', sparse: 4294967295 - 36 + 326 + 1, header: recording({ channels: 1, frequency: 1000 }), checkOnly: true },
  ];
}

export function writeRecordings(table, dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const entry of table) {
    const file = path.join(dir, entry.name);
    if (entry.sparse) {
      fs.writeFileSync(file, entry.header);
      fs.truncateSync(file, entry.sparse);
    } else {
      fs.writeFileSync(file, entry.bytes);
    }
    entry.path = file;
  }
}

// The progress lines that the page leaves out; every other line it shows as printed.
const progressLine = /^(processing file |\d+ bytes loaded in memory$|\d+ bytes processed$)/;

// What the program prints and writes for `entry` in `mode` ('wav' or 'text'), run in a
// directory of its own with the recording's bare name as its argument.
export function native(tracecvt, entry, mode, dir) {
  const work = path.join(dir, mode + '-' + entry.name);
  fs.mkdirSync(work, { recursive: true });
  fs.symlinkSync(path.resolve(entry.path), path.join(work, entry.name));
  const args = mode === 'text' ? ['-t', entry.name] : [entry.name];
  let stdout;
  let status = 0;
  try {
    stdout = execFileSync(path.resolve(tracecvt), args, { cwd: work, encoding: 'utf8' });
  } catch (error) {
    stdout = error.stdout;
    status = error.status;
  }
  const lines = stdout.split('\n').filter((line) => line !== '' && !progressLine.test(line));
  const dot = entry.name.lastIndexOf('.');
  const output = (dot < 0 ? entry.name : entry.name.slice(0, dot)) + (mode === 'text' ? '.txt' : '.wav');
  const outputPath = path.join(work, output);
  const bytes = status === 0 ? fs.readFileSync(outputPath) : null;
  fs.rmSync(work, { recursive: true, force: true });
  return { lines, status, output, bytes };
}

// The Windows program's text: the same lines, ended with CR LF.
export function withCrlf(bytes) {
  return Buffer.from(bytes.toString('latin1').replaceAll('\n', '\r\n'), 'latin1');
}
