// A recording's record in the browser's storage (web/viewer/record.js): one a recording, known
// by its fingerprint, its kinds kept apart; and a record of an earlier version of the page,
// kept under the recording's name and size, taken up by the first recording of that name and
// size and by no other, and never lost. In Node.js, over a storage of its own.
//
//   node --test tests/web/record_test.mjs          (CTest web_tools)
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { installDocument } from './fake-dom.mjs';
import { openRecord } from '../../web/viewer/record.js';

const stored = (key) => JSON.parse(localStorage.getItem(key));
const old = { markers: [[5, 'seizure onset, subject A']], units: { 0: ['0.5', 'µV'] } };
const oldKey = 'tracecvt:recording:rec.sig:4326';

beforeEach(() => installDocument());

test('a record a recording, under its fingerprint, each kind kept beside the others', () => {
  const record = openRecord({ name: 'rec.sig', size: 4326, fingerprint: '00000000000000aa' });
  assert.equal(record.kept('markers'), undefined);
  assert.ok(record.keep('markers', [[1, 'a']]));
  assert.ok(record.keep('units', { 1: ['2', 'mV'] }));
  assert.deepEqual(stored('tracecvt:record:00000000000000aa'), { markers: [[1, 'a']], units: { 1: ['2', 'mV'] } });
  const other = openRecord({ name: 'rec.sig', size: 4326, fingerprint: '00000000000000bb' });
  assert.equal(other.kept('markers'), undefined);
});

test('an earlier version\'s record is taken up by the first recording of its name and size, and by no other', () => {
  localStorage.setItem(oldKey, JSON.stringify(old));
  const first = openRecord({ name: 'rec.sig', size: 4326, fingerprint: '00000000000000aa' });
  assert.deepEqual([first.kept('markers'), first.kept('units')], [old.markers, old.units]);
  assert.deepEqual(stored(oldKey), { ...old, adoptedBy: '00000000000000aa' });
  const second = openRecord({ name: 'rec.sig', size: 4326, fingerprint: '00000000000000bb' });
  assert.equal(second.kept('markers'), undefined);
  const other = openRecord({ name: 'other.sig', size: 4326, fingerprint: '00000000000000cc' });
  assert.equal(other.kept('markers'), undefined);
  first.keep('markers', []);
  const again = openRecord({ name: 'rec.sig', size: 4326, fingerprint: '00000000000000aa' });
  assert.deepEqual([again.kept('markers'), again.kept('units')], [[], old.units]);
  assert.deepEqual(stored(oldKey), { ...old, adoptedBy: '00000000000000aa' });
});

test('with storage full, the old record is read, neither marked nor lost, and taken up once a copy is kept', () => {
  localStorage.setItem(oldKey, JSON.stringify(old));
  const setItem = localStorage.setItem;
  localStorage.setItem = () => {
    throw new Error('QuotaExceededError');
  };
  const record = openRecord({ name: 'rec.sig', size: 4326, fingerprint: '00000000000000aa' });
  assert.deepEqual(record.kept('markers'), old.markers);
  assert.equal(record.keep('markers', []), false);
  assert.deepEqual(stored(oldKey), old);
  localStorage.setItem = setItem;
  assert.ok(record.keep('markers', [[7, 'b']]));
  assert.deepEqual(stored('tracecvt:record:00000000000000aa').units, old.units);
  assert.equal(stored(oldKey).adoptedBy, '00000000000000aa');
});
