// A recording's marker list (web/viewer/marker-list.js), the one place its limits are kept: 200
// characters a label (UTF-16 code units, as a text field counts them) and 10,000 markers, for
// markers added, renamed, read from CSV and restored from the stored record. In Node.js.
//
//   node --test tests/web/marker_list_test.mjs    (CTest web_tools)
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { MarkerList, markerProblem } from '../../web/viewer/marker-list.js';
import { markersFromCsv } from '../../web/viewer/markers-csv.js';

const frames = 20000;
const notWhole = 'the frame is not a whole number';
const pastTheEnd = 'frame 20,000 is past the recording\'s end (its frames are 0 to 19,999)';
const tooLong = 'a label longer than 200 characters';
// 😀 is two UTF-16 code units.
const cases = [
  // frame, label, the problem ('' for a marker)
  [0, 'first frame', ''],
  [19999, 'last frame', ''],
  [20000, 'a', pastTheEnd],
  [-1, 'a', notWhole],
  [1.5, 'a', notWhole],
  [NaN, 'a', notWhole],
  ['3', 'a', notWhole],
  [0, 'x'.repeat(200), ''],
  [0, 'x'.repeat(201), tooLong],
  [0, '😀'.repeat(100), ''],
  [0, '😀'.repeat(100) + 'x', tooLong],
  [0, '', ''],
  [0, 7, 'the label is not text'],
];

describe('what a marker may be', () => {
  for (const [frame, label, problem] of cases) {
    test(`frame ${String(frame)}, a label of ${String(label).length} characters: ${problem || 'a marker'}`, () => {
      assert.equal(markerProblem({ frame, label }, frames), problem);
      // The same rule, word for word, where a CSV file holds it.
      if (typeof frame === 'number' && Number.isInteger(frame) && frame >= 0 && typeof label === 'string') {
        const text = 'frame,time,label\r\n' + frame + ',,"' + label + '"\r\n';
        if (problem) assert.throws(() => markersFromCsv(text, frames, 250), { message: 'line 2: ' + problem });
        else assert.deepEqual(markersFromCsv(text, frames, 250), [{ frame, label }]);
      }
    });
  }
});

// Markers at frames from..from + count - 1, labelled by their frame.
const markersFrom = (from, count) => Array.from({ length: count }, (_, index) => ({ frame: from + index, label: 'at ' + (from + index) }));

describe('the limits of the list', () => {
  const limits = [
    // markers held, markers added (new ones), what add answers, markers held after
    [0, 10000, { added: 10000 }, 10000],
    [9999, 1, { added: 1 }, 10000],
    [10000, 1, { added: 0, wouldHave: 10001 }, 10000],
    [5000, 5001, { added: 0, wouldHave: 10001 }, 5000],
  ];
  for (const [held, added, answer, after] of limits) {
    test(`${held} held, ${added} added`, () => {
      const list = new MarkerList(frames);
      list.add(markersFrom(0, held));
      assert.deepEqual(list.add(markersFrom(held, added)), answer);
      assert.equal(list.length, after);
      assert.equal(list.full(), after === 10000);
    });
  }

  test('markers already held are not new, even in a full list', () => {
    const list = new MarkerList(frames);
    list.add(markersFrom(0, 10000));
    assert.deepEqual(list.add(markersFrom(5, 3)), { added: 0 });
  });

  test('a label added or renamed past 200 characters is cut to 200; a frame not the recording\'s is refused', () => {
    const list = new MarkerList(frames);
    list.add([{ frame: 4, label: 'y'.repeat(250) }]);
    assert.deepEqual(list.list(), [{ frame: 4, label: 'y'.repeat(200) }]);
    list.rename(list.held()[0], 'z'.repeat(300));
    assert.deepEqual(list.list(), [{ frame: 4, label: 'z'.repeat(200) }]);
    assert.throws(() => list.add([{ frame: frames, label: 'late' }]), RangeError);
    assert.equal(list.length, 1);
  });

  test('restored from the record: what is not a marker left out, and no more than 10,000', () => {
    const list = new MarkerList(frames);
    const kept = [[20000, 'past the end'], [3, 'x'.repeat(201)], 'not a pair', [5, 5], [-2, 'before'],
      ...markersFrom(0, 10001).map(({ frame, label }) => [frame, label])];
    list.restore(kept);
    assert.equal(list.length, 10000);
    assert.deepEqual(list.list().slice(0, 2), [{ frame: 0, label: 'at 0' }, { frame: 1, label: 'at 1' }]);
    assert.deepEqual(list.saved().at(-1), [9999, 'at 9999']);
    list.restore('nothing');
    assert.equal(list.length, 10000);
  });
});

describe('the list', () => {
  test('by time, then by label; each frame and label once; removed, and the next found', () => {
    const list = new MarkerList(frames);
    assert.deepEqual(list.add([{ frame: 9, label: 'b' }, { frame: 2, label: 'z' }, { frame: 9, label: 'a' }, { frame: 2, label: 'z' }]),
      { added: 3 });
    assert.deepEqual(list.list(), [{ frame: 2, label: 'z' }, { frame: 9, label: 'a' }, { frame: 9, label: 'b' }]);
    const [first, second] = list.held();
    assert.equal(list.next(first), second);
    assert.equal(list.next(list.held()[2]), null);
    list.remove(second);
    assert.deepEqual(list.saved(), [[2, 'z'], [9, 'b']]);
  });
});
