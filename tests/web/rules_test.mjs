// The page's rules against the library's, without a browser: the time of a frame (labels, the
// cursor, typed times, exported names), the frames of each pixel column, and the view's and
// the time axis's arithmetic, which must answer at once whatever they are given.
//
//   node rules_test.mjs RULES        (RULES: the rules program, tests/support/rules.cpp)
//
// The library's answers come from RULES, which runs the format layer's own functions; the
// page's from its modules, imported here as the page imports them.
import { execFileSync } from 'node:child_process';
import { Worker } from 'node:worker_threads';
import { clockOf, frameOfTyped, fractionDigits, lengthOf, typedTimeBefore } from '../../web/time.js';
import { columnFirst, columnOf } from '../../web/viewer/view.js';

const rules = process.argv[2];
let failures = 0;
function check(name, ok, detail = '') {
  if (!ok) {
    failures++;
    console.log('FAIL ' + name + (detail ? ': ' + detail : ''));
  }
}

// The library's answers to `lines`, one each.
function library(lines) {
  return execFileSync(rules, { input: lines.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 26 }).trimEnd().split('\n');
}

const largest = 2 ** 31 - 1;
const frequencies = [1, 2, 3, 7, 250, 300, 999, 1000, 1001, 9999, 10000, 10001, 44100, 50000, 100000, 1000003, largest];

function framesFor(frequency) {
  const frames = [0, 1, 2, frequency - 1, frequency, frequency + 1, 60 * frequency - 1, 3600 * frequency + 1,
    86400 * frequency - 1, 2 ** 31, 2 ** 32 + 7, 2 ** 53 - 1];
  for (let i = 1; i <= 40; i++) frames.push(Math.floor((i * 7919 * frequency) / 13) + i);
  return frames.filter((frame) => frame >= 0 && Number.isSafeInteger(frame));
}

// ---- the time of a frame ----

const times = frequencies.flatMap((frequency) => framesFor(frequency).map((frame) => ({ frame, frequency })));
const told = library(times.map(({ frame, frequency }) => `time ${frame} ${frequency}`));
times.forEach(({ frame, frequency }, index) => {
  const page = clockOf(frame, frequency);
  check(`time of frame ${frame} at ${frequency} Hz`, page === told[index], `page ${page}, library ${told[index]}`);
  check(`typed back, frame ${frame} at ${frequency} Hz`, frameOfTyped(page, frequency) === frame, `${page} gives ${frameOfTyped(page, frequency)}`);
});
check('the 3 Hz case: frame 2', clockOf(2, 3) === '0:00:00.666', clockOf(2, 3));

// A length is the time of its count of frames: a stretch's length agrees with its ends.
for (const frequency of frequencies) {
  for (const frames of [1, 2, frequency, 59 * frequency + 1]) {
    const length = lengthOf(frames, frequency);
    const clock = clockOf(frames, frequency);
    const expected = frames < 60 * frequency ? Number(clock.split(':')[2]).toFixed(fractionDigits(frequency)) + ' s' : clock;
    check(`length of ${frames} frames at ${frequency} Hz`, length === expected.replace(/^0(\d)/, '$1'), `${length}, ${expected}`);
  }
}

// Typed times: the first frame that starts at or after them; other forms of a time; refusals.
const typed = [
  ['0.5', 3, 2], ['1.5', 3, 5], ['0.666', 3, 2], ['0.667', 3, 3], ['29.998', 250, 7500], ['29.996', 250, 7499],
  ['1:30', 1000, 90000], ['1:00:00', 1, 3600], ['0:00:01.000001', 1000000, 1000001], ['10', 0, 10], ['', 250, null],
  ['1:2:3', 250, 930750], ['1:60:00', 250, null], ['2:75', 250, null], ['75', 1, 75], ['-1', 250, null], ['1e3', 250, null], ['1.5', 0, null], ['2.', 4, 8],
];
for (const [text, frequency, frame] of typed) {
  check(`typed "${text}" at ${frequency} Hz`, frameOfTyped(text, frequency) === frame, String(frameOfTyped(text, frequency)));
}
// Which of two typed times comes first, exactly: past the digits a double holds too.
const orders = [
  ['29.998', '30', true], ['30', '29.998', false], ['1.50', '1.5', false], ['0:01:00', '59.999', false],
  ['59.99999999999999999', '1:00', true], ['1:00', '1:00.000000000000000001', true], ['2', 'soon', false],
];
for (const [earlier, later, before] of orders) {
  check(`"${earlier}" before "${later}"`, typedTimeBefore(earlier, later) === before, String(!before));
}

// ---- the frames of each pixel column ----

const columns = [];
for (const count of [1, 2, 3, 7, 1000, 7501, 2 ** 31, 2 ** 40 + 3, 2 ** 53 - 1]) {
  for (const width of [1, 2, 3, 390, 1366, 3840]) {
    for (const column of new Set([0, 1, Math.floor(width / 3), width - 1, width])) {
      if (column <= width) columns.push({ count, width, column });
    }
  }
}
const firsts = library(columns.map(({ count, width, column }) => `column ${count} ${width} ${column}`));
columns.forEach(({ count, width, column }, index) => {
  const page = columnFirst(count, width, column);
  check(`column ${column} of ${width} over ${count} frames`, String(page) === firsts[index], `page ${page}, library ${firsts[index]}`);
  // The column of a frame is the one whose frames hold it.
  if (column < width && page < count) {
    const owner = columnOf(count, width, page);
    check(`frame ${page} of ${count} lies in its column`,
      columnFirst(count, width, owner) <= page && page < columnFirst(count, width, owner + 1), `column ${owner}`);
  }
});

// ---- totality: every computation of the view and its axis answers at once ----

// Run in a worker, so that a case that never returns is named, not just waited on.
const totality = new Worker(new URL('./totality.mjs', import.meta.url));
const done = await new Promise((resolve) => {
  let current = 'starting';
  let timer = null;
  const wait = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      totality.terminate();
      resolve({ hung: current });
    }, 5000);
  };
  wait();
  totality.on('message', (message) => {
    if (message.case) {
      current = message.case;
      wait();
    } else if (message.failure) {
      check(message.failure.name, false, message.failure.detail);
    } else if (message.done) {
      clearTimeout(timer);
      resolve({ cases: message.done });
    }
  });
  totality.on('error', (error) => {
    clearTimeout(timer);
    resolve({ hung: current + ': ' + error.message });
  });
});
check('every view and axis computation returns at once', !done.hung, 'no answer within 5 s: ' + done.hung);

console.log(`${times.length} times, ${typed.length} typed times, ${columns.length} columns, ${done.cases ?? 0} view and axis cases`);
console.log(failures ? `${failures} FAILED` : 'all passed');
process.exit(failures ? 1 : 0);
