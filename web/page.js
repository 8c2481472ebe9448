// The page: the recordings chosen, dropped or tried (the bundled sample), each in a card with
// its facts, the program's messages, its preview (preview.js) and its conversions, written to
// a folder or as downloads (outputs.js). Bytes and messages come from the converter
// (converter.js), which runs the program's own code.
'use strict';

const gibibyte = 1024 * 1024 * 1024;
// WAV samples are copied a stretch at a time, so that the progress bar moves.
const wavStretchBytes = 64 * 1024 * 1024;
// The text is formatted from blocks of this many bytes of samples (whole frames): large
// enough that the round trips to the worker and the writes cost little, small enough that
// memory stays a few tens of MiB.
const textBlockBytes = 4 * 1024 * 1024;
const formats = {
  wav: { label: 'WAV', toText: false },
  text: { label: 'text', toText: true },
};

const page = {
  entries: [],
  // The output path each recording's conversions have taken, so that a recording converted
  // again replaces its own output and never takes another recording's.
  pathsTaken: new Map(),
};

const element = (id) => document.getElementById(id);

// The program writes CR LF line ends on Windows and LF elsewhere; so does the page.
function onWindows() {
  return /^win/i.test(navigator.platform || '');
}

// ---- adding recordings ----

// Adds `files`, each { file, folder } (folder: the path of the folder it was found in, "" for a
// file chosen or dropped alone).
async function addRecordings(found) {
  await converter.ready;
  const added = found.map(({ file, folder }) => addEntry(file, folder));
  await Promise.all(added.map(describeEntry));
  const refused = added.filter((entry) => !entry.checks || !entry.checks.wav.ok || !entry.checks.text.ok).length;
  ui.announce('Added ' + plural(added.length, 'recording') +
    (refused ? '; ' + plural(refused, 'of them') + ' cannot be converted to every format' : '') + '.');
  updateSharedControls();
}

function plural(count, noun) {
  if (noun === 'of them') return count === 1 ? 'one of them' : count + ' of them';
  return count + ' ' + noun + (count === 1 ? '' : 's');
}

let cards = 0;

function addEntry(file, folder) {
  const entry = { file, name: file.name, folder, lines: [], busy: false, cancel: false, warned: false, id: ++cards };
  entry.card = buildCard(entry);
  element('files').append(entry.card);
  page.entries.push(entry);
  return entry;
}

async function describeEntry(entry) {
  entry.card.setAttribute('aria-busy', 'true');
  try {
    const head = await converter.readSlice(entry.file, 0, Math.min(entry.file.size, converter.headerLength));
    const facts = await converter.describe(entry.name, entry.file.size, head);
    Object.assign(entry, {
      checks: { wav: facts.wav, text: facts.text }, wavHeader: facts.wavHeader, head,
      channels: facts.channels, frequency: facts.frequency, frames: facts.frames, textBound: facts.textBound,
    });
  } catch (error) {
    entry.checks = null;
    entry.parts.facts.textContent = ui.size(entry.file.size);
    addLine(entry, 'unable to open file: ' + unreadable(error), 'error');
    entry.card.removeAttribute('aria-busy');
    return;
  }
  showFacts(entry);
  entry.card.removeAttribute('aria-busy');
  if (entry.checks.text.ok && entry.frames > 0) {
    entry.preview = preview.create(entry.parts.preview, {
      file: entry.file, name: displayName(entry), channels: entry.channels, frequency: entry.frequency,
      frames: entry.frames, headerLength: converter.headerLength,
    }, {
      onError: (message) => setStatus(entry, message, 'error'),
      onExport: (format) => exportStretch(entry, format),
    });
  }
}

// Why a file cannot be read, in words of ours rather than the browser's.
function unreadable(error) {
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

// ---- the cards ----

function buildCard(entry) {
  const card = ui.el('li', 'card');
  const parts = {};
  parts.title = ui.el('h2', 'name');
  parts.title.id = 'recording-' + entry.id;
  card.setAttribute('aria-labelledby', parts.title.id);
  if (entry.folder) parts.title.append(ui.el('span', 'folder', entry.folder + '/'));
  parts.title.append(entry.name);
  parts.facts = ui.el('p', 'facts', ui.size(entry.file.size));
  parts.lines = ui.el('pre', 'lines');
  parts.note = ui.el('p', 'note');
  parts.note.hidden = true;
  parts.actions = ui.el('div', 'actions');
  for (const [format, { label }] of Object.entries(formats)) {
    const button = ui.el('button', 'to-' + format, 'Convert to ' + label);
    button.type = 'button';
    button.append(ui.hiddenText(' (' + displayName(entry) + ')'));
    button.disabled = true;
    button.addEventListener('click', () => convert(entry, format));
    parts[format] = button;
  }
  parts.progress = ui.el('progress');
  parts.progress.max = 1;
  parts.progress.value = 0;
  parts.progress.hidden = true;
  parts.cancel = ui.el('button', 'cancel', 'Cancel');
  parts.cancel.type = 'button';
  parts.cancel.append(ui.hiddenText(' (' + displayName(entry) + ')'));
  parts.cancel.hidden = true;
  parts.cancel.addEventListener('click', () => {
    entry.cancel = true;
  });
  parts.actions.append(parts.wav, parts.text, parts.progress, parts.cancel);
  // Each card says how its conversions went in a live region of its own.
  parts.status = ui.el('pre', 'status');
  parts.status.setAttribute('role', 'status');
  parts.status.setAttribute('aria-label', 'Status of ' + displayName(entry));
  parts.preview = ui.el('div', 'preview-host');
  card.append(parts.title, parts.facts, parts.lines, parts.note, parts.actions, parts.status, parts.preview);
  entry.parts = parts;
  return card;
}

// The lines the program prints for this file, less its progress lines: the header's
// announcement and each refusal.
function showFacts(entry) {
  const { wav, text } = entry.checks;
  const facts = [ui.size(entry.file.size)];
  if (text.ok) facts.push(entry.channels + (entry.channels === 1 ? ' channel' : ' channels'), ui.duration(entry.frames, entry.frequency));
  entry.parts.facts.textContent = facts.join(' · ');
  const announcement = text.announcement || wav.announcement;
  if (announcement) addLine(entry, announcement, 'announcement');
  if (!wav.ok) addLine(entry, wav.message, 'refusal');
  if (!text.ok && text.message !== wav.message) addLine(entry, text.message, 'refusal');
  entry.parts.wav.disabled = !wav.ok;
  entry.parts.text.disabled = !text.ok;
  if (text.ok && !outputs.canWriteFolders() && entry.textBound > gibibyte) {
    entry.parts.note.hidden = false;
    entry.parts.note.textContent = 'Its text may pass 1 GiB. This browser gathers an output in ' +
      'memory before saving it, which may not hold that much; a Chromium-based browser writes ' +
      'it straight into a folder.';
  }
}

function addLine(entry, line, kind) {
  entry.parts.lines.append(ui.el('span', 'line ' + kind, line), '\n');
  entry.lines.push(line);
}

function setStatus(entry, line, kind = 'status') {
  entry.parts.status.replaceChildren(ui.el('span', kind, line));
}

// ---- names ----

// The path of an output of `entry`: its own from an earlier conversion, or the program's name
// for it (where a browser would change it, as the browser would keep it) in the folder the
// recording came from, made unique among the other recordings' outputs. Downloads keep no
// folders, so there the name alone is made unique.
function outputPath(entry, format, program = entry.checks[format].output) {
  const key = entry.key ??= Symbol(entry.name);
  const taken = page.pathsTaken;
  const mine = [...taken].find(([, owner]) => owner.key === key && owner.format === format);
  if (mine) return { path: mine[0], wanted: mine[1].wanted, program };
  const wanted = outputs.safeName(program);
  const folders = outputs.canWriteFolders() && entry.folder ? entry.folder + '/' : '';
  const dot = wanted.lastIndexOf('.');
  let path = folders + wanted;
  for (let number = 2; taken.has(path); number++) {
    path = folders + wanted.slice(0, dot) + ' (' + number + ')' + wanted.slice(dot);
  }
  taken.set(path, { key, format, wanted });
  return { path, wanted, program };
}

// What a status says of an output's name beyond "wrote PATH": why it differs from the
// program's.
function nameNote({ path, wanted, program }) {
  const notes = [];
  if (wanted !== program) notes.push('the program would name it ' + program + ', which browsers hide or rename');
  if (path.split('/').pop() !== wanted) notes.push('another recording\'s output is already named ' + wanted);
  return notes.length ? ' (' + notes.join('; ') + ')' : '';
}

// ---- converting ----

class Cancelled extends Error {}

async function convert(entry, format) {
  const check = entry.checks?.[format];
  if (!check?.ok || entry.busy) return;
  const name = outputPath(entry, format);
  const warning = await writeOutput(entry, name, (output) => (formats[format].toText
    ? writeText(entry, output, name.path.split('/').pop()) : writeWav(entry, output)));
  if (warning && !entry.warned) {
    entry.warned = true;
    addLine(entry, warning, 'warning');
  }
}

// Writes the output `name` of `entry` with `write(output)`, which may return a warning, as the
// card's work: its progress, its Cancel, and a status saying how it went. Returns the warning.
async function writeOutput(entry, name, write) {
  let output;
  try {
    output = await outputs.open(name.path);
  } catch (error) {
    // A cancelled picker is the user's choice, not a fault.
    if (error.name === 'AbortError') setStatus(entry, 'no folder chosen: nothing was written');
    else setStatus(entry, 'unable to write ' + name.path + ': ' + error.message, 'error');
    return '';
  }
  showWhere();
  beginWork(entry);
  try {
    const warning = await write(output);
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

function beginWork(entry) {
  entry.busy = true;
  entry.cancel = false;
  Object.assign(entry.parts.progress, { hidden: false, value: 0 });
  entry.parts.progress.setAttribute('aria-label', 'Converting ' + displayName(entry));
  entry.parts.cancel.hidden = false;
  entry.parts.wav.disabled = true;
  entry.parts.text.disabled = true;
  setStatus(entry, 'converting…');
  updateSharedControls();
}

function endWork(entry) {
  entry.busy = false;
  const cancelHadFocus = document.activeElement === entry.parts.cancel;
  entry.parts.progress.hidden = true;
  entry.parts.cancel.hidden = true;
  entry.parts.wav.disabled = !entry.checks.wav.ok;
  entry.parts.text.disabled = !entry.checks.text.ok;
  // Keyboard users stay where they were: Cancel is gone, so on to the card's first button.
  if (cancelHadFocus) (entry.parts.wav.disabled ? entry.parts.text : entry.parts.wav).focus();
  updateSharedControls();
}

function progress(entry, done, total) {
  entry.parts.progress.value = total > 0 ? done / total : 1;
  if (entry.cancel) throw new Cancelled('cancelled');
}

// The 44-byte header, then the recording from its header's end on, as slices of the file.
async function writeWav(entry, output) {
  const size = entry.file.size;
  const { headerLength } = converter;
  await output.write(entry.wavHeader);
  for (let start = headerLength; start < size; start += wavStretchBytes) {
    progress(entry, start - headerLength, size - headerLength);
    const end = Math.min(size, start + wavStretchBytes);
    await output.write(entry.file.slice(start, end)).catch(async (error) => {
      // The browser reads the slice as it writes it: tell a file that can no longer be read
      // from a write that failed.
      await converter.readSlice(entry.file, end - 1, 1);
      throw error;
    });
  }
  progress(entry, 1, 1);
  return '';
}

// The text, a block at a time: the next block is read and formatted while this one is
// written.
async function writeText(entry, output, name) {
  const { channels, frames } = entry;
  const frameBytes = channels * 2;
  const framesPerBlock = Math.max(1, Math.floor(textBlockBytes / frameBytes));
  const crlf = onWindows();
  let formatted = null;
  try {
    for (let first = 0; first < frames; first += framesPerBlock) {
      const count = Math.min(framesPerBlock, frames - first);
      const next = converter.formatText(entry.file, converter.headerLength + first * frameBytes, count * frameBytes, channels, crlf);
      if (formatted) await output.write(await formatted);
      formatted = next;
      progress(entry, first, frames);
    }
    if (formatted) await output.write(await formatted);
  } finally {
    if (formatted) formatted.catch(() => {});
  }
  progress(entry, 1, 1);
  return converter.textWarning(name, entry.file.size, entry.head);
}

// ---- exporting a stretch ----

// The preview's stretch of the channels shown, as the program writes the recording cut to
// them: a .sig of those frames and channels, or its WAV or text.
async function exportStretch(entry, format) {
  const shown = entry.preview;
  const { selection } = shown.stretch;
  if (!selection || entry.busy) return;
  const { first, last } = selection;
  const chosen = shown.chosenChannels();
  const cut = await converter.describeCut(entry.name, entry.file.size, entry.head, first, last - first, chosen);
  if (cut.refusal) {
    setStatus(entry, 'unable to export the stretch: ' + cut.refusal, 'error');
    return;
  }
  if (format !== 'sig' && !cut[format].ok) {
    setStatus(entry, cut[format].message, 'error');
    return;
  }
  const program = format === 'sig' ? cut.name : cut[format].output;
  shown.stretch.setExporting(true);
  try {
    const head = { wav: cut.wavHeader, sig: cut.header }[format] ?? null;
    await writeOutput(entry, outputPath(entry, 'stretch ' + format + ' ' + program, program), async (output) => {
      await writeCut(entry, output, { head, first, last, chosen, text: format === 'text' });
      return '';
    });
  } finally {
    shown.stretch.setExporting(false);
  }
}

// The cut's header `head` (or none), then its samples or their text, a block at a time, the
// next cut while this one is written; every channel in order needs no cutting: the file's own
// bytes are copied. The header goes with the first block: each write has a cost of its own.
async function writeCut(entry, output, { head, first, last, chosen, text }) {
  const { channels } = entry;
  const frameBytes = channels * 2;
  const at = (frame) => converter.headerLength + frame * frameBytes;
  let unwritten = head;
  const write = async (data) => {
    await output.write(unwritten ? new Blob([unwritten, data]) : data);
    unwritten = null;
  };
  const whole = !text && chosen.length === channels && chosen.every((channel, index) => channel === index);
  if (whole) {
    for (let frame = first; frame < last; frame += Math.floor(wavStretchBytes / frameBytes)) {
      progress(entry, frame - first, last - first);
      const end = Math.min(last, frame + Math.floor(wavStretchBytes / frameBytes));
      await write(entry.file.slice(at(frame), at(end)));
    }
    if (unwritten) await output.write(unwritten);
    progress(entry, 1, 1);
    return;
  }
  const framesPerBlock = Math.max(1, Math.floor(textBlockBytes / frameBytes));
  let pending = null;
  try {
    for (let frame = first; frame < last; frame += framesPerBlock) {
      const count = Math.min(framesPerBlock, last - frame);
      const next = converter.cutBlock(entry.file, at(frame), count * frameBytes, channels, chosen, { text, crlf: onWindows() });
      if (pending) await write(await pending);
      pending = next;
      progress(entry, frame - first, last - first);
    }
    if (pending) await write(await pending);
    if (unwritten) await output.write(unwritten);
  } finally {
    if (pending) pending.catch(() => {});
  }
  progress(entry, 1, 1);
}

async function convertAll(format) {
  for (const entry of page.entries) {
    if (entry.checks?.[format].ok) await convert(entry, format);
  }
}

// ---- the controls shared by every recording ----

// "Convert all" appears once a recording converts; the folder line once there is a recording.
function updateSharedControls() {
  const busy = page.entries.some((entry) => entry.busy);
  for (const format of Object.keys(formats)) {
    const button = element('convert-all-' + format);
    const convertible = page.entries.filter((entry) => entry.checks?.[format].ok).length;
    button.disabled = busy || convertible === 0;
    button.textContent = 'Convert all to ' + formats[format].label + ' (' + plural(convertible, 'recording') + ')';
  }
  element('convert-all-wav').parentElement.hidden = !page.entries.some((entry) => entry.checks);
  showWhere();
}

function showWhere() {
  const section = element('where-text').parentElement;
  section.hidden = page.entries.length === 0;
  const change = element('change-folder');
  if (!outputs.canWriteFolders()) {
    element('where-text').textContent = 'Each output is saved as a download. Downloads keep no ' +
      'folders: where two recordings would give outputs of one name, the second is numbered, ' +
      'and the page says so.';
    change.hidden = true;
    return;
  }
  change.hidden = false;
  if (outputs.folder) {
    element('where-text').textContent = 'Outputs go into the folder “' + outputs.folder.name + '”' +
      (page.entries.some((entry) => entry.folder) ? ', recordings from a folder under their paths in it.' : '.');
    change.textContent = 'Change folder…';
  } else {
    element('where-text').textContent = 'Outputs go into a folder you choose, asked for at the first conversion.';
    change.textContent = 'Choose the output folder…';
  }
}

// ---- choosing, dropping and the sample ----

function isRecordingName(name) {
  return /\.sig$/i.test(name);
}

// The recordings in a folder chosen with the folder picker: its .sig files, at any depth.
function fromFolderPicker(files) {
  return [...files].filter((file) => isRecordingName(file.name)).map((file) => {
    const path = file.webkitRelativePath || file.name;
    return { file, folder: path.slice(0, Math.max(0, path.lastIndexOf('/'))) };
  }).sort((a, b) => displayPath(a).localeCompare(displayPath(b)));
}

function displayPath({ file, folder }) {
  return folder + '/' + file.name;
}

// What was dropped: files as they are, folders as the .sig files inside them at any depth.
async function fromDrop(transfer) {
  const entries = [...transfer.items].map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (entries.some((entry) => entry)) {
    const found = [];
    for (const entry of entries.filter(Boolean)) await collect(entry, found, true);
    return found;
  }
  return [...transfer.files].map((file) => ({ file, folder: '' }));
}

async function collect(entry, found, chosen) {
  const path = entry.fullPath.replace(/^\/+/, '');
  const folder = path.split('/').slice(0, -1).join('/');
  if (entry.isFile) {
    if (chosen || isRecordingName(entry.name)) {
      try {
        found.push({ file: await new Promise((resolve, reject) => entry.file(resolve, reject)), folder });
      } catch (error) {
        found.push({ unreadable: path, error });
      }
    }
    return;
  }
  let children;
  try {
    children = await readFolder(entry);
  } catch (error) {
    found.push({ unreadable: path, error, folder: true });
    return;
  }
  for (const child of children) await collect(child, found, false);
}

// The entries of a dropped folder, by name.
async function readFolder(entry) {
  const children = [];
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    children.push(...batch);
  }
  return children.sort((a, b) => a.name.localeCompare(b.name));
}

// Adds what was found; says what could not be added, and why, under the choosers.
async function addFound(found) {
  performance.mark('tracecvt:chosen');
  const problems = found.filter((item) => item.unreadable).map((item) => item.unreadable + ': ' +
    (item.folder ? 'unable to open the folder: the browser cannot read it' : 'unable to open file: ' + unreadable(item.error)));
  if (found.length === 0) problems.push('no .sig recording was found there');
  const shown = element('choose-status');
  shown.replaceChildren(...problems.map((problem) => ui.el('span', 'error', problem + '\n')));
  for (const problem of problems) ui.announce(problem);
  const readable = found.filter((item) => item.file);
  if (readable.length) await addRecordings(readable);
}

function sampleRecording() {
  const text = atob(element('tc-sample').textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new File([bytes], 'sample.sig', { type: 'application/octet-stream' });
}

function attachChoosers() {
  // Enter opens a chooser as Space does, in every browser.
  for (const id of ['choose-files', 'choose-folder']) {
    element(id).addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      event.target.click();
    });
  }
  element('choose-files').addEventListener('change', (event) => {
    addFound([...event.target.files].map((file) => ({ file, folder: '' })));
    event.target.value = '';
  });
  element('choose-folder').addEventListener('change', (event) => {
    addFound(fromFolderPicker(event.target.files));
    event.target.value = '';
  });
  element('try-sample').addEventListener('click', () => addFound([{ file: sampleRecording(), folder: '' }]));
  element('change-folder').addEventListener('click', async () => {
    try {
      await outputs.chooseFolder();
      ui.announce('Outputs go into the folder ' + outputs.folder.name + '.');
    } catch (error) {
      if (error.name !== 'AbortError') ui.announce('unable to use that folder: ' + error.message);
    }
    showWhere();
  });
  for (const format of Object.keys(formats)) {
    element('convert-all-' + format).addEventListener('click', () => convertAll(format));
  }
}

function attachDropping() {
  const body = document.body;
  body.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dropping');
  });
  body.addEventListener('dragleave', () => body.classList.remove('dropping'));
  body.addEventListener('drop', async (event) => {
    event.preventDefault();
    body.classList.remove('dropping');
    addFound(await fromDrop(event.dataTransfer));
  });
}

attachChoosers();
attachDropping();
converter.ready.then(() => {
  element('version').textContent = 'tracecvt ' + converter.version;
});
