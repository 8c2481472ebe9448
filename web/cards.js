// The recordings on the page, each in a card (card.js): added once each, described by the
// library (its checks, facts and fingerprint), given its viewer (viewer/viewer.js) and its jobs
// (jobs.js), and removed, one or all.
import { changed } from './changes.js';
import * as converter from './converter.js';
import { announce } from './dom.js';
import { Card } from './card.js';
import { conversionFormats, convert, exportStretch, saveMarkers, savePicture } from './jobs.js';
import { unreadable } from './read-failure.js';
import { isRecordingName, recordingOf } from './recording.js';
import { pageSettings, savePageSetting } from './settings.js';
import { plural } from './words.js';
import { Viewer } from './viewer/viewer.js';

/**
 * A recording on the page.
 * @typedef {import('./jobs.js').Entry & { file: File, id: number, shownName: string, textBound?: number,
 *   viewer?: Viewer }} Entry
 */

/** Every recording added, in order. @type {Entry[]} */
export const entries = [];

export function busy() {
  return entries.some((entry) => entry.busy);
}

let cards = 0;

/**
 * Adds `found`, each { file, folder } (folder: the path of the folder it was found in, "" for a
 * file chosen or dropped alone). A file on the page already (of one name, size, time and
 * folder) is not added again: the page says so and shows its card, whose markers and outputs a
 * second card would share.
 * @param {{ file: File, folder: string }[]} found
 */
export async function addRecordings(found) {
  await converter.whenReady();
  /** @type {Entry[]} */
  const again = [];
  /** @type {{ file: File, folder: string }[]} */
  const fresh = [];
  for (const item of found) {
    const held = [...entries, ...fresh].find((other) => sameFile(other, item));
    if (!held) fresh.push(item);
    else if (entries.includes(/** @type {Entry} */ (held)) && !again.includes(/** @type {Entry} */ (held))) again.push(/** @type {Entry} */ (held));
  }
  const added = fresh.map(({ file, folder }) => addEntry(file, folder));
  if (again.length) {
    const names = again.map((entry) => entry.shownName);
    announce((names.length === 1 ? names[0] + ' is' : names.slice(0, -1).join(', ') + ' and ' + names.at(-1) + ' are') +
      ' on the page already' + (added.length ? '' : ': nothing was added') + '.');
    if (!added.length) again[0].card.showAgain();
  }
  await Promise.all(added.map(describeEntry));
  if (added.length) announce('Added ' + plural(added.length, 'recording') + refusals(added) + '.');
  changed();
}

/** @param {{ file: File, folder: string }} entry @param {{ file: File, folder: string }} item */
function sameFile(entry, { file, folder }) {
  return entry.folder === folder && entry.file.name === file.name && entry.file.size === file.size &&
    entry.file.lastModified === file.lastModified;
}

/**
 * What an announcement of added recordings says of those that do not convert.
 * @param {Entry[]} added
 */
function refusals(added) {
  const checks = (/** @type {Entry} */ entry) => Object.values(entry.checks ?? {});
  const none = added.filter((entry) => !checks(entry).some((check) => check.ok)).length;
  const some = added.filter((entry) => checks(entry).some((check) => check.ok) && checks(entry).some((check) => !check.ok)).length;
  if (added.length === 1) return none ? '; it cannot be converted' : some ? '; it cannot be converted to every format' : '';
  return (none ? '; ' + plural(none, 'of them') + ' cannot be converted' : '') +
    (some ? '; ' + plural(some, 'of them') + ' cannot be converted to every format' : '');
}

/** @param {File} file @param {string} folder */
function addEntry(file, folder) {
  const id = ++cards;
  const shownName = folder ? folder + '/' + file.name : file.name;
  /** @type {Entry} */
  const entry = /** @type {any} */ ({ file, name: file.name, folder, shownName, busy: false, cancel: false, warned: false, id,
    key: Symbol(file.name) });
  entry.card = new Card({ id, name: file.name, folder, shownName, size: file.size }, conversionFormats(), {
    remove: () => removeEntry(entry),
    convert: (format) => convert(entry, format),
    cancel: () => {
      entry.cancel = true;
    },
  });
  document.getElementById('files').append(entry.card.root);
  entries.push(entry);
  return entry;
}

/**
 * The library's checks and facts of the recording, its fingerprint, and its preview: at once
 * for a recording, on request for a file not named like one, whose "channels" may be any bytes.
 * @param {Entry} entry
 */
async function describeEntry(entry) {
  entry.card.setBusy(true);
  try {
    const head = await converter.readSlice(entry.file, 0, Math.min(entry.file.size, converter.library.headerLength));
    const facts = await converter.describe(entry.name, entry.file.size, head);
    const fingerprint = await converter.fingerprint(entry.file, facts.fingerprintBytes);
    Object.assign(entry, { checks: facts.checks, head, textBound: facts.textBound });
    entry.recording = recordingOf(entry.file, entry.shownName, { ...facts, fingerprint }, converter.library.headerLength);
  } catch (error) {
    entry.checks = null;
    entry.card.showUnopened(unreadable(error));
    entry.card.setBusy(false);
    return;
  }
  entry.card.showFacts({ ...entry.recording, name: entry.name, textBound: entry.textBound, checks: entry.checks });
  entry.card.setBusy(false);
  if (!entry.checks.text.ok || entry.recording.frames === 0) return;
  if (isRecordingName(entry.name)) showViewer(entry);
  else {
    entry.card.offerPreview(() => {
      showViewer(entry);
      entry.viewer?.focus();
    });
  }
}

/** @param {Entry} entry */
function showViewer(entry) {
  const viewer = new Viewer(entry.card.previewHost, entry.recording, {
    onError: (message) => entry.card.setStatus(message, 'error'),
    formats: converter.library.formats,
    exportStretch: (format, stretch, channels) => exportStretch(entry, format, stretch, channels),
    saveMarkers: (blob, suffix) => saveMarkers(entry, blob, suffix),
    savePicture: (blob, extension, view) => savePicture(entry, blob, extension, view),
    bandHeight: pageSettings().bands,
    keepBandHeight: (height) => savePageSetting('bands', height),
  });
  entry.viewer = viewer;
  viewer.onChannels(() => entry.card.showKeeps(entry.recording.channels - viewer.shownChannels().length));
  viewer.start();
}

/**
 * Takes `entry`'s card off the page at once and returns its viewer's closing (its reading
 * stopped, its memory given back), or null while it converts: Cancel first. The outputs written
 * stay. The focus goes on to the next card, or back to the choosers.
 * @param {Entry} entry
 */
function removeEntry(entry, { quietly = false } = {}) {
  if (entry.busy) return null;
  const index = entries.indexOf(entry);
  if (index < 0) return null;
  entries.splice(index, 1);
  const hadFocus = entry.card.root.contains(document.activeElement);
  entry.card.root.remove();
  if (hadFocus) {
    const next = entries[index] ?? entries[index - 1];
    (next ? next.card.remove : document.getElementById('choose-files')).focus();
  }
  if (!quietly) announce('Removed ' + entry.shownName + '.');
  changed();
  return Promise.resolve(entry.viewer?.close());
}

// Every card that is not converting, taken off and announced at once; resolves with how many
// went once their viewers have stopped.
export async function removeAll() {
  const closings = [...entries].map((entry) => removeEntry(entry, { quietly: true })).filter(Boolean);
  const removed = closings.length;
  announce(removed ? 'Removed ' + plural(removed, 'recording') + (entries.length ? '; ' + plural(entries.length, 'recording') + ' converting stay.' : '.')
    : 'Nothing removed: every recording is converting.');
  changed();
  await Promise.all(closings);
  return removed;
}
