// The recordings on the page, each in a card: its name, facts and the program's lines about
// it, its conversions with their progress, Cancel and status, and its preview with the stretch
// to take out. Bytes and messages come from the converter (converter.js), which runs the
// program's own code.
import * as converter from './converter.js';
import { announce, button, el, hiddenText } from './dom.js';
import { ReadFailure } from './read-failure.js';
import { isRecordingName, recordingOf } from './recording.js';
import { canWriteFolders, openOutput } from './outputs.js';
import { nameNote, outputPath } from './output-names.js';
import { openWriter, writeOutput } from './conversions.js';
import { durationOf } from './time.js';
import { plural, size } from './words.js';
import { Preview } from './preview/preview.js';
import { GoToTool } from './preview/goto.js';
import { BandsTool } from './preview/bands-tool.js';
import { MeasureTool } from './preview/measure.js';
import { AmplitudeTool } from './preview/amplitude-tool.js';
import { MarkerTool } from './preview/markers.js';
import { PictureTool } from './preview/picture.js';
import { pageSettings, savePageSetting } from './settings.js';
import { StretchTool } from './stretch.js';

const gibibyte = 1024 * 1024 * 1024;

// Every recording added, in order: { file, name, folder, checks, ... }.
export const entries = [];

const listeners = [];

// `listener()` after any card changes what the page-wide controls depend on.
export function onChange(listener) {
  listeners.push(listener);
}

function changed() {
  for (const listener of listeners) listener();
}

export function busy() {
  return entries.some((entry) => entry.busy);
}

// The formats the program converts a recording to.
export function conversionFormats() {
  return converter.library.formats.filter((format) => format.programConverts);
}

class Cancelled extends Error {}

let cards = 0;

// Adds `found`, each { file, folder } (folder: the path of the folder it was found in, "" for a
// file chosen or dropped alone).
// A file on the page already (of one name, size, time and folder) is not added again: the page
// says so and shows its card, whose markers and outputs a second card would share.
export async function addRecordings(found) {
  await converter.whenReady();
  const again = [];
  const fresh = [];
  for (const item of found) {
    const held = [...entries, ...fresh].find((other) => sameFile(other, item));
    if (!held) fresh.push(item);
    else if (entries.includes(held) && !again.includes(held)) again.push(held);
  }
  const added = fresh.map(({ file, folder }) => addEntry(file, folder));
  if (again.length) {
    const names = again.map(displayName);
    announce((names.length === 1 ? names[0] + ' is' : names.slice(0, -1).join(', ') + ' and ' + names.at(-1) + ' are') +
      ' on the page already' + (added.length ? '' : ': nothing was added') + '.');
    if (!added.length) showAgain(again[0]);
  }
  await Promise.all(added.map(describeEntry));
  if (added.length) announce('Added ' + plural(added.length, 'recording') + refusals(added) + '.');
  changed();
}

function sameFile(entry, { file, folder }) {
  return entry.folder === folder && entry.file.name === file.name && entry.file.size === file.size &&
    entry.file.lastModified === file.lastModified;
}

// The card of `entry` brought into sight, its heading focused and marked for a while.
function showAgain(entry) {
  entry.card.classList.add('again');
  entry.parts.title.focus();
  setTimeout(() => entry.card.classList.remove('again'), 4000);
}

// What an announcement of added recordings says of those that do not convert.
function refusals(added) {
  const checks = (entry) => Object.values(entry.checks ?? {});
  const none = added.filter((entry) => !checks(entry).some((check) => check.ok)).length;
  const some = added.filter((entry) => checks(entry).some((check) => check.ok) && checks(entry).some((check) => !check.ok)).length;
  if (added.length === 1) return none ? '; it cannot be converted' : some ? '; it cannot be converted to every format' : '';
  return (none ? '; ' + plural(none, 'of them') + ' cannot be converted' : '') +
    (some ? '; ' + plural(some, 'of them') + ' cannot be converted to every format' : '');
}

function addEntry(file, folder) {
  const entry = { file, name: file.name, folder, busy: false, cancel: false, warned: false, id: ++cards, key: Symbol(file.name) };
  entry.card = buildCard(entry);
  document.getElementById('files').append(entry.card);
  entries.push(entry);
  return entry;
}

async function describeEntry(entry) {
  entry.card.setAttribute('aria-busy', 'true');
  try {
    const head = await converter.readSlice(entry.file, 0, Math.min(entry.file.size, converter.library.headerLength));
    const facts = await converter.describe(entry.name, entry.file.size, head);
    Object.assign(entry, { checks: facts.checks, head, textBound: facts.textBound });
    entry.recording = recordingOf(entry.file, displayName(entry), facts, converter.library.headerLength);
  } catch (error) {
    entry.checks = null;
    // Not its size: a folder, or a file gone, has none worth saying.
    entry.parts.facts.textContent = '';
    addLine(entry, 'unable to open file: ' + unreadable(error), 'error');
    entry.card.removeAttribute('aria-busy');
    return;
  }
  showFacts(entry);
  entry.card.removeAttribute('aria-busy');
  if (!entry.checks.text.ok || entry.recording.frames === 0) return;
  // A file not named like a recording is read as one only when asked: its "channels" may be
  // any bytes.
  if (isRecordingName(entry.name)) showPreview(entry);
  else offerPreview(entry);
}

function offerPreview(entry) {
  const offer = button('Show its preview', { hidden: ' (' + displayName(entry) + ')' });
  offer.addEventListener('click', () => {
    offer.remove();
    showPreview(entry);
    entry.preview.focus();
  });
  entry.parts.preview.append(offer);
}

function showPreview(entry) {
  const preview = new Preview(entry.parts.preview, entry.recording, (message) => setStatus(entry, message, 'error'));
  entry.preview = preview;
  new GoToTool(preview);
  new BandsTool(preview, { height: pageSettings().bands, onHeight: (height) => savePageSetting('bands', height) });
  new MeasureTool(preview);
  new AmplitudeTool(preview);
  entry.stretch = new StretchTool(preview, converter.library.formats, (format) => exportStretch(entry, format));
  new MarkerTool(preview, entry.stretch, (blob, suffix) => saveBeside(entry, blob, baseName(entry) + suffix, 'markers'));
  new PictureTool(preview, (blob, extension, view) => savePicture(entry, blob, extension, view));
  preview.addEventListener('channels', () => showKeeps(entry));
  preview.start();
}

// The recording's name as the program cuts it for its outputs: its name before its last ".",
// from the library's output name of a conversion.
function baseName(entry) {
  const [format] = conversionFormats();
  return entry.checks[format.name].output.slice(0, -format.extension.length);
}

// A picture of the view of frames [first, last): named as an export of that stretch of every
// channel is, with the picture's extension.
async function savePicture(entry, blob, extension, { first, last }) {
  const every = Array.from({ length: entry.recording.channels }, (_, channel) => channel);
  const cut = await converter.describeCut(entry.name, entry.file.size, entry.head, first, last - first, every);
  const name = cut.refusal ? baseName(entry) + extension : cut.name.replace(/\.sig$/, '') + extension;
  await saveBeside(entry, blob, name, 'picture ' + name);
}

// Writes `blob`, made whole by the page (markers, a picture), as an output named `program`,
// where the recording's outputs go.
async function saveBeside(entry, blob, program, kind) {
  if (entry.busy) return;
  const name = outputPath(entry.key, entry.folder, kind, program);
  await writeCard(entry, name, async (output) => {
    await output.write(blob);
    return '';
  });
}

// Why a file cannot be read, in words of ours rather than the browser's.
export function unreadable(error) {
  const cause = error instanceof ReadFailure ? error.cause : error;
  switch (cause?.name) {
    case 'NotFoundError': return 'it is a folder, or it was moved or deleted since it was chosen';
    case 'NotReadableError': return 'the system does not let the browser read it, or it changed since it was chosen';
    case 'SecurityError': case 'EncodingError': case 'AbortError': return 'the browser cannot read it';
    default: return error.message;
  }
}

// The recording's path in the folder it came from, or its name.
function displayName(entry) {
  return entry.folder ? entry.folder + '/' + entry.name : entry.name;
}

// ---- the card ----

function buildCard(entry) {
  const card = el('li', 'card');
  const parts = {};
  parts.title = el('h2', 'name');
  parts.title.id = 'recording-' + entry.id;
  // Focused when the recording is chosen again.
  parts.title.tabIndex = -1;
  card.setAttribute('aria-labelledby', parts.title.id);
  if (entry.folder) parts.title.append(el('span', 'folder', entry.folder + '/'));
  parts.title.append(entry.name);
  parts.remove = button('Remove', { hidden: ' ' + displayName(entry) + ' from the page' });
  parts.remove.addEventListener('click', () => removeEntry(entry));
  const head = el('div', 'card-head');
  head.append(parts.title, parts.remove);
  parts.facts = el('p', 'facts', size(entry.file.size));
  parts.lines = el('pre', 'lines');
  parts.note = el('p', 'note');
  parts.note.hidden = true;
  parts.actions = el('div', 'actions');
  parts.convert = {};
  for (const { name: format, label } of conversionFormats()) {
    const control = el('button', 'to-' + format, 'Convert to ' + label);
    control.type = 'button';
    control.append(hiddenText(' (' + displayName(entry) + ')'));
    control.disabled = true;
    control.addEventListener('click', () => convert(entry, format));
    parts.convert[format] = control;
    parts.actions.append(control);
  }
  parts.progress = el('progress');
  parts.progress.max = 1;
  parts.progress.value = 0;
  parts.progress.hidden = true;
  parts.cancel = button('Cancel', { className: 'cancel', hidden: ' (' + displayName(entry) + ')' });
  parts.cancel.hidden = true;
  parts.cancel.addEventListener('click', () => {
    entry.cancel = true;
  });
  // What a whole conversion holds, whatever the preview shows.
  parts.keeps = el('span', 'hint keeps', 'Converting keeps every channel and frame.');
  parts.actions.append(parts.progress, parts.cancel, parts.keeps);
  // Each card says how its conversions went in a live region of its own.
  parts.status = el('pre', 'status');
  parts.status.setAttribute('role', 'status');
  parts.status.setAttribute('aria-label', 'Status of ' + displayName(entry));
  parts.preview = el('div', 'preview-host');
  card.append(head, parts.facts, parts.lines, parts.note, parts.actions, parts.status, parts.preview);
  entry.parts = parts;
  return card;
}

// The lines the program prints for this file, less its progress lines: the header's
// announcement and each refusal.
function showFacts(entry) {
  const { wav, text } = entry.checks;
  const { channels, frequency, frames } = entry.recording;
  const facts = [size(entry.file.size)];
  if (text.ok) facts.push(channels + (channels === 1 ? ' channel' : ' channels'), durationOf(frames, frequency));
  entry.parts.facts.textContent = facts.join(' · ');
  const announcement = text.announcement || wav.announcement;
  if (!isRecordingName(entry.name)) {
    addLine(entry, entry.name + ' is not named like a recording (.sig): it is read as one all the same, so check ' +
      'that its channels and frequency look right.', 'warning');
  }
  if (announcement) addLine(entry, announcement, 'announcement');
  if (!wav.ok) addLine(entry, wav.message, 'refusal');
  if (!text.ok && text.message !== wav.message) addLine(entry, text.message, 'refusal');
  enableConversions(entry);
  if (text.ok && !canWriteFolders() && entry.textBound > gibibyte) {
    entry.parts.note.hidden = false;
    entry.parts.note.textContent = 'Its text may pass 1 GiB. This browser gathers an output in ' +
      'memory before saving it, which may not hold that much; a Chromium-based browser writes ' +
      'it straight into a folder.';
  }
}

// Next to the conversions: that they keep every channel, said the more plainly when the
// preview hides some.
function showKeeps(entry) {
  const hidden = entry.recording.channels - entry.preview.shownChannels().length;
  entry.parts.keeps.textContent = hidden === 0 ? 'Converting keeps every channel and frame.'
    : 'Converting keeps every channel, ' + (hidden === 1 ? 'the hidden one' : 'the ' + hidden + ' hidden ones') +
      ' too: to leave ' + (hidden === 1 ? 'it' : 'them') + ' out, export a stretch below.';
}

function enableConversions(entry) {
  for (const [format, control] of Object.entries(entry.parts.convert)) control.disabled = !entry.checks[format].ok;
}

function addLine(entry, line, kind) {
  entry.parts.lines.append(el('span', 'line ' + kind, line), '\n');
}

function setStatus(entry, line, kind = 'status') {
  entry.parts.status.replaceChildren(el('span', kind, line));
}

// ---- converting and exporting ----

export async function convert(entry, format) {
  const check = entry.checks?.[format];
  if (!check?.ok || entry.busy) return;
  const name = outputPath(entry.key, entry.folder, format, check.output);
  const { write, discard } = throughWriter(entry, name, format);
  const warning = await writeCard(entry, name, write, discard);
  if (warning && !entry.warned) {
    entry.warned = true;
    addLine(entry, warning, 'warning');
  }
}

// The preview's stretch of the channels shown, as the program writes the recording cut to
// them: a .sig of those frames and channels, or its WAV or text.
async function exportStretch(entry, format) {
  const { selection } = entry.stretch;
  if (!selection || entry.busy) return;
  const { first, last } = selection;
  const chosen = entry.preview.shownChannels();
  const cut = await converter.describeCut(entry.name, entry.file.size, entry.head, first, last - first, chosen);
  if (cut.refusal) {
    setStatus(entry, 'unable to export the stretch: ' + cut.refusal, 'error');
    return;
  }
  // A .sig is the cut itself; the other outputs are the program's of it, and checked as such.
  const check = cut.checks[format];
  if (check && !check.ok) {
    setStatus(entry, check.message, 'error');
    return;
  }
  const program = check ? check.output : cut.name;
  entry.stretch.setExporting(true);
  try {
    const name = outputPath(entry.key, entry.folder, 'stretch ' + format + ' ' + program, program);
    const { write, discard } = throughWriter(entry, name, format, { first, count: last - first, chosen });
    await writeCard(entry, name, write, discard);
  } finally {
    entry.stretch.setExporting(false);
  }
}

// `format`'s output of `entry` (whole, or `cut`) written under `name` through the library's
// writer, opened at once, so that it opens while the output file is made: { write, discard }
// for writeCard.
function throughWriter(entry, name, format, cut = null) {
  const writer = openWriter({ recording: entry.recording, head: entry.head, format, cut });
  return {
    write: (output, progress) => writeOutput({ writer, output, name: name.path.split('/').pop(), progress }),
    discard: writer.discard,
  };
}

// Writes the output `name` of `entry` with `write(output, progress)`, which may return a
// warning, as the card's work: its progress, its Cancel, and a status saying how it went
// (`discard()` where no output could be made). Returns the warning.
async function writeCard(entry, name, write, discard = () => {}) {
  let output;
  try {
    output = await openOutput(name.path);
  } catch (error) {
    discard();
    // A cancelled picker is the user's choice, not a fault.
    if (error.name === 'AbortError') setStatus(entry, 'no folder chosen: nothing was written');
    else setStatus(entry, 'unable to write ' + name.path + ': ' + error.message, 'error');
    return '';
  }
  changed();
  beginWork(entry);
  try {
    const warning = await write(output, (done, total) => progress(entry, done, total));
    await output.close();
    setStatus(entry, (warning ? warning + '\n' : '') + 'wrote ' + name.path + nameNote(name), 'done');
    return warning;
  } catch (error) {
    await output.abort();
    setStatus(entry, error instanceof Cancelled ? 'cancelled: ' + name.path + ' was not written'
      : error instanceof ReadFailure ? 'unable to read file: ' + unreadable(error) + '; ' + name.path + ' was not written'
        : 'unable to write ' + name.path + ': ' + error.message, 'error');
    return '';
  } finally {
    endWork(entry);
  }
}

// ---- removing ----

// Takes `entry`'s card off the page at once and returns its preview's closing (its reading
// stopped, its memory given back), or null while it converts: Cancel first. The outputs written
// stay. The focus goes on to the next card, or back to the choosers.
function removeEntry(entry, { quietly = false } = {}) {
  if (entry.busy) return null;
  const index = entries.indexOf(entry);
  if (index < 0) return null;
  entries.splice(index, 1);
  const hadFocus = entry.card.contains(document.activeElement);
  entry.card.remove();
  if (hadFocus) {
    const next = entries[index] ?? entries[index - 1];
    (next ? next.parts.remove : document.getElementById('choose-files')).focus();
  }
  if (!quietly) announce('Removed ' + displayName(entry) + '.');
  changed();
  return Promise.resolve(entry.preview?.close());
}

// Every card that is not converting, taken off and announced at once; resolves with how many
// went once their previews have stopped.
export async function removeAll() {
  const closings = [...entries].map((entry) => removeEntry(entry, { quietly: true })).filter(Boolean);
  const removed = closings.length;
  announce(removed ? 'Removed ' + plural(removed, 'recording') + (entries.length ? '; ' + plural(entries.length, 'recording') + ' converting stay.' : '.')
    : 'Nothing removed: every recording is converting.');
  changed();
  await Promise.all(closings);
  return removed;
}

function beginWork(entry) {
  entry.busy = true;
  entry.parts.remove.disabled = true;
  entry.cancel = false;
  Object.assign(entry.parts.progress, { hidden: false, value: 0 });
  entry.parts.progress.setAttribute('aria-label', 'Converting ' + displayName(entry));
  entry.parts.cancel.hidden = false;
  for (const control of Object.values(entry.parts.convert)) control.disabled = true;
  setStatus(entry, 'converting…');
  changed();
}

function endWork(entry) {
  entry.busy = false;
  entry.parts.remove.disabled = false;
  const cancelHadFocus = document.activeElement === entry.parts.cancel;
  entry.parts.progress.hidden = true;
  entry.parts.cancel.hidden = true;
  enableConversions(entry);
  // Keyboard users stay where they were: Cancel is gone, so on to the card's first button.
  if (cancelHadFocus) Object.values(entry.parts.convert).find((control) => !control.disabled)?.focus();
  changed();
}

function progress(entry, done, total) {
  entry.parts.progress.value = total > 0 ? done / total : 1;
  if (entry.cancel) throw new Cancelled('cancelled');
}
