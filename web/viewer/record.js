// What the page keeps for a recording in the browser's storage, in one record a recording:
// its markers, its units, and any other kind the viewer comes to keep (a kind is a key of the
// record). The record is known by the recording's content, its fingerprint (the library's,
// convert/fingerprint.h), under "record:FINGERPRINT", so that another recording of the same
// name and size never shows these markers and units.
//
// Records of earlier versions of the page were kept under the recording's name and size
// ("recording:NAME:SIZE"). The first recording of that name and size opened since takes one
// up: its kinds are copied into the recording's own record, and the old record is kept, marked
// with the fingerprint that took it up, so that no other recording takes it up again. Nothing
// is deleted.
import * as settings from '../settings.js';

/** @typedef {import('./host.js').RecordKind} RecordKind */
/** @typedef {Record<string, unknown>} Kept */

/** @param {string} fingerprint */
function keyOf(fingerprint) {
  return 'record:' + fingerprint;
}

/** Where earlier versions kept a recording's record. @param {string} name @param {number} size */
function oldKeyOf(name, size) {
  return 'recording:' + name + ':' + size;
}

/** @param {unknown} value @returns {value is Kept} */
function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

class RecordingRecord {
  /**
   * @param {string} key where the record is kept
   * @param {{ oldKey: string, fingerprint: string } | null} [pending] an earlier version's
   *   record not yet taken up, as the browser kept no copy of it: read until a copy is kept
   */
  constructor(key, pending = null) {
    this.key = key;
    this.pending = pending;
  }

  /** @returns {Kept} */
  read() {
    const record = settings.load(this.key) ?? (this.pending && settings.load(this.pending.oldKey));
    return isRecord(record) ? record : {};
  }

  /** What the record keeps of `kind`, or undefined. @param {RecordKind} kind */
  kept(kind) {
    return this.read()[kind];
  }

  /**
   * Keeps `value` as the record's `kind`, the other kinds as they were: whether the browser
   * kept it.
   * @param {RecordKind} kind @param {unknown} value
   */
  keep(kind, value) {
    if (this.pending && adopt(this.key, this.pending.oldKey, this.pending.fingerprint)) this.pending = null;
    return settings.save(this.key, { ...this.read(), [kind]: value });
  }
}

/**
 * The record of the recording `name` of `size` bytes whose fingerprint is `fingerprint`; an
 * earlier version's record of its name and size taken up where it has none of its own.
 * @param {{ name: string, size: number, fingerprint: string }} recording
 */
export function openRecord({ name, size, fingerprint }) {
  const key = keyOf(fingerprint);
  if (settings.load(key) !== null) return new RecordingRecord(key);
  const oldKey = oldKeyOf(name, size);
  return new RecordingRecord(key, adopt(key, oldKey, fingerprint) ? null : { oldKey, fingerprint });
}

/**
 * Takes up the old record at `oldKey` for the recording of `fingerprint`, unless another took
 * it up already: copied under `key`, then marked as taken. Whether there is nothing left to
 * read there: false while the copy could not be kept, so that the old record is neither lost
 * nor marked.
 * @param {string} key @param {string} oldKey @param {string} fingerprint
 */
function adopt(key, oldKey, fingerprint) {
  const old = settings.load(oldKey);
  if (!isRecord(old) || old.adoptedBy !== undefined) return true;
  if (!settings.save(key, { ...old, adoptedFrom: oldKey })) return false;
  settings.save(oldKey, { ...old, adoptedBy: fingerprint });
  return true;
}
