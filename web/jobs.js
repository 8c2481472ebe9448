// The outputs a card writes, each a job of its card's: a whole conversion, a stretch's export,
// and what the viewer made (markers as CSV, a picture of the view), written where the page's
// outputs go under names made unique, with the card's progress, its Cancel and a status saying
// how it went. Bytes and messages come from the converter (converter.js), which runs the
// program's own code.
import { changed } from './changes.js';
import * as converter from './converter.js';
import { openWriter, writeOutput } from './conversions.js';
import { nameNote, outputPath } from './output-names.js';
import { openOutput } from './outputs.js';
import { ReadFailure, unreadable } from './read-failure.js';

/** @typedef {import('./card.js').Card} Card */
/** @typedef {import('./card.js').Check} Check */
/** @typedef {import('./recording.js').Recording} Recording */

/**
 * A recording on the page, as its jobs need it.
 * @typedef {object} Entry
 * @property {string} name       its file's name
 * @property {string} folder     the folder it came from, "" for a file alone
 * @property {symbol} key        its own, for output names
 * @property {Card} card
 * @property {boolean} busy      while a job writes
 * @property {boolean} cancel    Cancel pressed
 * @property {boolean} warned    its warning shown once
 * @property {Record<string, Check>} checks
 * @property {ArrayBuffer} head  its first bytes
 * @property {Recording} recording
 */

class Cancelled extends Error {}

/**
 * The formats the program converts a recording to.
 * @returns {{ name: string, label: string, extension: string }[]}
 */
export function conversionFormats() {
  return converter.library.formats.filter((format) => format.programConverts);
}

/** Converts `entry` to `format`, its warning said once on the card. @param {Entry} entry @param {string} format */
export async function convert(entry, format) {
  const check = entry.checks?.[format];
  if (!check?.ok || entry.busy) return;
  const name = outputPath(entry.key, entry.folder, format, check.output);
  const { write, discard } = throughWriter(entry, name, format);
  const warning = await writeCard(entry, name, write, discard);
  if (warning && !entry.warned) {
    entry.warned = true;
    entry.card.addLine(warning, 'warning');
  }
}

/**
 * Frames [first, last) of `chosen` channels, as the program writes the recording cut to them:
 * a .sig of those frames and channels, or its WAV or text.
 * @param {Entry} entry @param {string} format @param {{ first: number, last: number }} stretch @param {number[]} chosen
 */
export async function exportStretch(entry, format, { first, last }, chosen) {
  if (entry.busy) return;
  const cut = await converter.describeCut(entry.name, entry.recording.size, entry.head, first, last - first, chosen);
  if (cut.refusal) {
    entry.card.setStatus('unable to export the stretch: ' + cut.refusal, 'error');
    return;
  }
  // A .sig is the cut itself; the other outputs are the program's of it, and checked as such.
  const check = cut.checks[format];
  if (check && !check.ok) {
    entry.card.setStatus(check.message, 'error');
    return;
  }
  const program = check ? check.output : cut.name;
  const name = outputPath(entry.key, entry.folder, 'stretch ' + format + ' ' + program, program);
  const { write, discard } = throughWriter(entry, name, format, { first, count: last - first, chosen });
  await writeCard(entry, name, write, discard);
}

/**
 * The recording's name as the program cuts it for its outputs: its name before its last ".",
 * from the library's output name of a conversion.
 * @param {Entry} entry
 */
function baseName(entry) {
  const [format] = conversionFormats();
  return entry.checks[format.name].output.slice(0, -format.extension.length);
}

/**
 * The markers' CSV, named after the recording with `suffix`.
 * @param {Entry} entry @param {Blob} blob @param {string} suffix
 */
export function saveMarkers(entry, blob, suffix) {
  return saveBeside(entry, blob, baseName(entry) + suffix, 'markers');
}

/**
 * A picture of the view of frames [first, last): named as an export of that stretch of every
 * channel is, with the picture's extension.
 * @param {Entry} entry @param {Blob} blob @param {string} extension @param {{ first: number, last: number }} view
 */
export async function savePicture(entry, blob, extension, { first, last }) {
  const every = Array.from({ length: entry.recording.channels }, (_, channel) => channel);
  const cut = await converter.describeCut(entry.name, entry.recording.size, entry.head, first, last - first, every);
  const name = cut.refusal ? baseName(entry) + extension : cut.name.replace(/\.sig$/, '') + extension;
  await saveBeside(entry, blob, name, 'picture ' + name);
}

/**
 * Writes `blob`, made whole by the page, as an output named `program` of kind `kind`, where
 * the recording's outputs go.
 * @param {Entry} entry @param {Blob} blob @param {string} program @param {string} kind
 */
async function saveBeside(entry, blob, program, kind) {
  if (entry.busy) return;
  const name = outputPath(entry.key, entry.folder, kind, program);
  await writeCard(entry, name, async (output) => {
    await output.write(blob);
    return '';
  });
}

/**
 * `format`'s output of `entry` (whole, or `cut`) written under `name` through the library's
 * writer, opened at once, so that it opens while the output file is made: { write, discard }
 * for writeCard.
 * @param {Entry} entry @param {{ path: string }} name @param {string} format
 * @param {{ first: number, count: number, chosen: number[] } | null} [cut]
 */
function throughWriter(entry, name, format, cut = null) {
  const writer = openWriter({ recording: entry.recording, head: entry.head, format, cut });
  return {
    write: (/** @type {any} */ output, /** @type {(done: number, total: number) => void} */ progress) =>
      writeOutput({ writer, output, name: name.path.split('/').pop(), progress }),
    discard: writer.discard,
  };
}

/**
 * Writes the output `name` of `entry` with `write(output, progress)`, which may return a
 * warning, as the card's work: its progress, its Cancel, and a status saying how it went
 * (`discard()` where no output could be made). Returns the warning.
 * @param {Entry} entry
 * @param {{ path: string, wanted: string, program: string }} name
 * @param {(output: any, progress: (done: number, total: number) => void) => Promise<string>} write
 * @param {() => unknown} [discard]
 */
async function writeCard(entry, name, write, discard = () => {}) {
  let output;
  try {
    output = await openOutput(name.path);
  } catch (error) {
    discard();
    // A cancelled picker is the user's choice, not a fault.
    if (error.name === 'AbortError') entry.card.setStatus('no folder chosen: nothing was written');
    else entry.card.setStatus('unable to write ' + name.path + ': ' + error.message, 'error');
    return '';
  }
  changed();
  beginWork(entry);
  try {
    const warning = await write(output, (done, total) => progress(entry, done, total));
    await output.close();
    entry.card.setStatus((warning ? warning + '\n' : '') + 'wrote ' + name.path + nameNote(name), 'done');
    return warning;
  } catch (error) {
    await output.abort();
    entry.card.setStatus(error instanceof Cancelled ? 'cancelled: ' + name.path + ' was not written'
      : error instanceof ReadFailure ? 'unable to read file: ' + unreadable(error) + '; ' + name.path + ' was not written'
        : 'unable to write ' + name.path + ': ' + error.message, 'error');
    return '';
  } finally {
    endWork(entry);
  }
}

/** @param {Entry} entry */
function beginWork(entry) {
  entry.busy = true;
  entry.cancel = false;
  entry.card.beginWork();
  changed();
}

/** @param {Entry} entry */
function endWork(entry) {
  entry.busy = false;
  entry.card.endWork(entry.checks);
  changed();
}

/** @param {Entry} entry @param {number} done @param {number} total */
function progress(entry, done, total) {
  entry.card.showProgress(done, total);
  if (entry.cancel) throw new Cancelled('cancelled');
}
