// The page's parts that decide a value by themselves, in Node.js: a band's amplitude, a
// channel's units and the ticks of its scale.
//
//   node parts_test.mjs
import { Amplitude } from '../../web/viewer/amplitude.js';
import { scaleTicks } from '../../web/viewer/scale.js';
import { Units } from '../../web/viewer/units.js';
import { markersFromCsv, markersToCsv } from '../../web/viewer/markers-csv.js';

let failures = 0;
function check(name, ok, detail = '') {
  if (!ok) {
    failures++;
    console.log('FAIL ' + name + (detail ? ': ' + detail : ''));
  }
}
const same = (name, actual, expected) => check(name, JSON.stringify(actual) === JSON.stringify(expected),
  `${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);

// ---- amplitude ----

const wholes = [{ low: -1000, high: 1000 }, { low: 42, high: 42 }, { low: 0, high: 100 }];
const amplitude = new Amplitude(3);
same('at first, the whole recording\'s range', amplitude.rangeOf(0, wholes[0]), { low: -1000, high: 1000 });
same('a flat channel gets a range about its value', amplitude.rangeOf(1, wholes[1]), { low: 41, high: 43 });
amplitude.zoom([0, 2], 2, wholes);
same('taller: half the range about its middle', [amplitude.rangeOf(0, wholes[0]), amplitude.rangeOf(2, wholes[2])],
  [{ low: -500, high: 500 }, { low: 25, high: 75 }]);
amplitude.move([0], 0.25, wholes);
same('up a quarter: the range moves down a quarter of itself', amplitude.rangeOf(0, wholes[0]), { low: -750, high: 250 });
amplitude.zoom([1], 1e9, wholes);
same('zoomed past a sample unit, a range stays 2 units wide', amplitude.rangeOf(1, wholes[1]), { low: 41, high: 43 });
amplitude.fit([0, 2], [{ low: -30, high: 70 }, { low: 0, high: 0 }, { low: 5, high: -5 }]);
same('fitted to the view; a channel the view holds nothing of keeps its range',
  [amplitude.rangeOf(0, wholes[0]), amplitude.rangeOf(2, wholes[2])], [{ low: -30, high: 70 }, { low: 25, high: 75 }]);
amplitude.fit([2], [null, null, { low: 10, high: 20 }], true);
amplitude.refit([{ low: 0, high: 1 }, null, { low: -7, high: 3 }]);
same('a channel that follows the view is fitted to each new one; others are not',
  [amplitude.rangeOf(0, wholes[0]), amplitude.rangeOf(2, wholes[2])], [{ low: -30, high: 70 }, { low: -7, high: 3 }]);
amplitude.whole([0, 2]);
same('back to the whole range, following nothing', [amplitude.rangeOf(2, wholes[2]), amplitude.following[2]],
  [{ low: 0, high: 100 }, false]);

// ---- units ----

const units = new Units(4);
const cases = [
  // factor, unit, sample, words
  ['0.5', 'µV', 241, '120.5 µV'],
  ['0.5', 'µV', -3, '-1.5 µV'],
  ['1e-3', 'mV', 1234, '1.234 mV'],
  ['2', '', -7, '-14'],
  ['0.025', 'mmHg', 0, '0.000 mmHg'],
  ['-1', 'V', 5, '-5 V'],
  ['0.1', 'µV', -0, '0.0 µV'],
];
for (const [factor, unit, sample, words] of cases) {
  check(`units ${factor} ${unit}: set`, units.set(0, factor, unit) === '');
  same(`${sample} samples at ${factor} ${unit}`, units.format(0, sample), words);
}
for (const [factor, unit] of [['', 'µV'], ['0', 'µV'], ['abc', ''], ['1', 'a unit name far too long']]) {
  check(`units "${factor}" "${unit}" refused`, units.set(1, factor, unit) !== '', units.set(1, factor, unit));
}
same('refused units leave sample units', units.format(1, 300), '300');
units.set(2, '0.5', 'µV');
units.set(2, '', '');
same('emptied units go back to samples', units.format(2, 300), '300');
units.set(3, '0.25', 'mV');
const kept = new Units(4);
kept.restore(units.saved());
same('units kept and restored', [kept.format(0, 10), kept.format(3, 10), kept.describe(3)], [units.format(0, 10), '2.50 mV', '0.25 mV']);
kept.restore({ 9: ['1', 'V'], 1: [1, 2] });
same('a kept channel the recording lacks, or a malformed one, is left out', kept.format(1, 10), '10');

// ---- scales ----

const scales = [
  // low, high, band height, factor: expected ticks in the channel's units
  [-1000, 1000, 120, 1, [-1000, -500, 0, 500, 1000]],
  [-1000, 1000, 60, 1, [-1000, 0, 1000]],
  [0, 100, 120, 0.5, [0, 10, 20, 30, 40, 50]],
  [-3, 3, 120, 0.001, [-0.002, 0, 0.002]],
  [41, 43, 120, 1, [41, 41.5, 42, 42.5, 43]],
  [-100, 100, 120, -2, [-200, -100, 0, 100, 200]],
];
for (const [low, high, height, factor, expected] of scales) {
  const ticks = scaleTicks(low, high, height, factor);
  same(`scale of ${low} to ${high} at ${factor} over ${height} px`, ticks.map((tick) => tick.scaled), expected);
  check(`scale of ${low} to ${high} at ${factor}: each tick lies at its value`,
    ticks.every((tick) => Math.abs(tick.value * factor - tick.scaled) < 1e-9 && tick.value >= low - 1e-9 && tick.value <= high + 1e-9));
}
for (const [low, high, height, factor] of [[0, 0, 120, 1], [5, 1, 120, 1], [0, 1, 0, 1], [0, 1, NaN, 1], [0, 1, 120, 0], [NaN, 1, 120, 1]]) {
  same(`no scale for ${low} to ${high}, ${height} px, factor ${factor}`, scaleTicks(low, high, height, factor), []);
}

// ---- markers as CSV ----

const markers = [
  { frame: 0, label: 'start' },
  { frame: 2, label: 'comma, here' },
  { frame: 250, label: 'a "quoted" word' },
  { frame: 7499, label: 'two\nlines' },
  { frame: 100, label: 'Ωμέγα 心電図 — ✓' },
  { frame: 5, label: '' },
];
const csv = markersToCsv(markers, 250);
same('markers written as RFC 4180 says', csv, 'frame,time,label\r\n0,0:00:00.000,start\r\n2,0:00:00.008,"comma, here"\r\n' +
  '250,0:00:01.000,"a ""quoted"" word"\r\n7499,0:00:29.996,"two\nlines"\r\n100,0:00:00.400,Ωμέγα 心電図 — ✓\r\n5,0:00:00.020,\r\n');
same('and read back', markersFromCsv(csv, 7500, 250), markers);
same('with LF lines, a byte-order mark, a header in capitals and no last line end',
  markersFromCsv('\uFEFFFrame,Time,Label\n3,,a\n,0:00:01.001,from its time', 7500, 250), [{ frame: 3, label: 'a' }, { frame: 251, label: 'from its time' }]);
same('without a frequency, no time', markersToCsv([{ frame: 7, label: 'x' }], 0), 'frame,time,label\r\n7,,x\r\n');
const refusals = [
  ['', 1, 'the first line is not the header "frame,time,label"'],
  ['frame,label\r\n1,a\r\n', 1, 'the first line is not the header "frame,time,label"'],
  // Two fields, the first holding a comma: their text joined would read as the header.
  ['"frame,time",label\r\n1,,a\r\n', 1, 'the first line is not the header "frame,time,label"'],
  ['frame,"time,label"\r\n1,,a\r\n', 1, 'the first line is not the header "frame,time,label"'],
  ['frame,time,label\r\n1,,a\r\n2,,b,c\r\n', 3, '4 fields, where a marker has 3: frame, time, label'],
  ['frame,time,label\r\n7500,,end\r\n', 2, 'frame 7,500 is past the recording\'s end (its frames are 0 to 7,499)'],
  ['frame,time,label\r\nx,,a\r\n', 2, 'the frame "x" is not a whole number'],
  ['frame,time,label\r\n-1,,a\r\n', 2, 'the frame "-1" is not a whole number'],
  ['frame,time,label\r\n1,,a\r\n2,,"never\r\nclosed\r\n', 3, 'a quote that never closes'],
  ['frame,time,label\r\n1,,ab"c\r\n', 2, 'a quote inside a field that does not start with one'],
  ['frame,time,label\r\n1,,"a"b\r\n', 2, 'text after a field\'s closing quote'],
  ['frame,time,label\r\n1,,"a\r\nb"\r\n3,,b,\r\n', 4, '4 fields, where a marker has 3: frame, time, label'],
  ['frame,time,label\r\n,soon,a\r\n', 2, 'no frame, and no time such as 0:01:30.250 to take it from'],
];
for (const [text, line, why] of refusals) {
  let error = null;
  try {
    markersFromCsv(text, 7500, 250);
  } catch (caught) {
    error = caught;
  }
  same(`CSV refused at line ${line}: ${why}`, error && [error.line, error.message], [line, `line ${line}: ${why}`]);
}

console.log(failures ? `${failures} FAILED` : 'all passed');
process.exit(failures ? 1 : 0);
