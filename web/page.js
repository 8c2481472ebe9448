// The page: the files chosen or dropped, their facts and messages, their previews
// (preview.js), and their conversions to a folder or to downloads (outputs.js). Bytes and
// messages come from the converter (converter.js), which runs the program's own code.
'use strict';

const gibibyte = 1024 * 1024 * 1024;
// WAV samples are copied a stretch at a time, so that the progress bar moves.
const wavStretchBytes = 64 * 1024 * 1024;
// The text is formatted from blocks of this many bytes of samples (whole frames): large
// enough that the round trips to the worker and the writes cost little, small enough that
// memory stays a few tens of MiB.
const textBlockBytes = 4 * 1024 * 1024;

const page = {
  entries: [],
  outputs,
  // Output names given in this page's lifetime, so that two inputs of one name never
  // overwrite each other's output.
  namesGiven: new Set(),
  ready: converter.ready.then(() => {
    page.version = converter.version;
    document.getElementById('version').textContent = 'tracecvt ' + converter.version;
  }),
  version: '',
};
window.tracecvtPage = page;

// The program writes CR LF line ends on Windows and LF elsewhere; so does the page.
function onWindows() {
  return /^win/i.test(navigator.platform || '');
}

function durationText(entry) {
  const { frames } = entry;
  if (entry.frequency > 0) {
    return ui.time(frames / entry.frequency, 3) + ' (' + frames.toLocaleString('en') + ' frames)';
  }
  return frames.toLocaleString('en') + ' frames (no positive frequency to give a time)';
}

async function addFiles(files) {
  await page.ready;
  const list = document.getElementById('files');
  const added = [];
  for (const file of files) {
    const entry = { file, name: file.name, lines: [], busy: false, cancel: false };
    entry.card = buildCard(entry);
    list.append(entry.card);
    page.entries.push(entry);
    added.push(describeEntry(entry));
  }
  await Promise.all(added);
}

async function describeEntry(entry) {
  try {
    const head = await converter.readSlice(entry.file, 0, Math.min(entry.file.size, converter.headerLength));
    const facts = await converter.describe(entry.name, entry.file.size, head);
    Object.assign(entry, {
      checks: { wav: facts.wav, text: facts.text }, wavHeader: facts.wavHeader, head,
      channels: facts.channels, frequency: facts.frequency, frames: facts.frames,
      headerLength: converter.headerLength, textBound: facts.textBound,
      onPreviewError: (message) => setStatus(entry, message, 'error'),
    });
    showFacts(entry);
  } catch (error) {
    entry.checks = null;
    entry.parts.facts.textContent = '';
    addLine(entry, 'unable to read file: ' + error.message, 'error');
    return;
  }
  entry.described = true;
  if (entry.checks.text.ok && entry.frames > 0) {
    await preview.start(entry);
  }
}

function buildCard(entry) {
  const card = ui.el('li', 'card');
  const parts = {};
  parts.title = ui.el('h2', 'name', entry.name);
  parts.facts = ui.el('p', 'facts', ui.size(entry.file.size));
  parts.lines = ui.el('pre', 'lines');
  parts.note = ui.el('p', 'note');
  parts.note.hidden = true;
  parts.actions = ui.el('div', 'actions');
  parts.wav = ui.el('button', 'to-wav', 'Convert to WAV');
  parts.text = ui.el('button', 'to-text', 'Convert to text');
  parts.cancel = ui.el('button', 'cancel', 'Cancel');
  parts.progress = ui.el('progress');
  parts.progress.max = 1;
  parts.progress.value = 0;
  parts.progress.hidden = true;
  parts.cancel.hidden = true;
  parts.wav.disabled = true;
  parts.text.disabled = true;
  parts.wav.onclick = () => convert(entry, false);
  parts.text.onclick = () => convert(entry, true);
  parts.cancel.onclick = () => {
    entry.cancel = true;
  };
  parts.actions.append(parts.wav, parts.text, parts.progress, parts.cancel);
  parts.status = ui.el('pre', 'status');
  parts.preview = ui.el('div', 'preview');
  card.append(parts.title, parts.facts, parts.lines, parts.note, parts.actions, parts.status, parts.preview);
  entry.parts = parts;
  return card;
}

// The lines the program prints for this file, less its progress lines: the header's
// announcement and each refusal.
function showFacts(entry) {
  const { wav, text } = entry.checks;
  const facts = [ui.size(entry.file.size)];
  if (text.ok) {
    facts.push(durationText(entry));
  }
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
  const node = ui.el('span', 'line ' + kind, line);
  entry.parts.lines.append(node, '\n');
  entry.lines.push(line);
}

function setStatus(entry, line, kind = 'status') {
  entry.parts.status.textContent = '';
  entry.parts.status.append(ui.el('span', kind, line));
  entry.status = line;
}

// ---- outputs ----

class Cancelled extends Error {}

// A name no other input has had an output under in this page's lifetime.
function freshName(wanted) {
  if (!page.namesGiven.has(wanted)) {
    return wanted;
  }
  const dot = wanted.lastIndexOf('.');
  for (let number = 2; ; number++) {
    const name = wanted.slice(0, dot) + ' (' + number + ')' + wanted.slice(dot);
    if (!page.namesGiven.has(name)) return name;
  }
}

async function convert(entry, toText) {
  const check = toText ? entry.checks.text : entry.checks.wav;
  if (!check.ok || entry.busy) {
    return;
  }
  const name = freshName(check.output);
  let output;
  try {
    output = await outputs.open(name);
  } catch (error) {
    // A cancelled picker is the user's choice, not a fault.
    if (error.name === 'AbortError') setStatus(entry, 'no folder chosen: nothing was written');
    else setStatus(entry, 'unable to write ' + name + ': ' + error.message, 'error');
    return;
  }
  page.namesGiven.add(name);
  const renamed = name !== check.output
    ? ' (another input already gave ' + check.output + ')' : '';
  beginWork(entry);
  try {
    const warning = toText ? await writeText(entry, output, name) : await writeWav(entry, output);
    await output.close();
    setStatus(entry, (warning ? warning + '\n' : '') + 'wrote ' + name + renamed, 'done');
    if (warning) addLine(entry, warning, 'warning');
  } catch (error) {
    await output.abort();
    page.namesGiven.delete(name);
    setStatus(entry, error instanceof Cancelled ? 'cancelled: ' + name + ' was not written'
      : error instanceof ReadFailure ? 'unable to read file: ' + error.message + '; ' + name + ' was not written'
        : 'unable to write ' + name + ': ' + error.message, 'error');
  } finally {
    endWork(entry);
  }
}

function beginWork(entry) {
  entry.busy = true;
  entry.cancel = false;
  Object.assign(entry.parts.progress, { hidden: false, value: 0 });
  entry.parts.cancel.hidden = false;
  entry.parts.wav.disabled = true;
  entry.parts.text.disabled = true;
  setStatus(entry, 'converting…');
}

function endWork(entry) {
  entry.busy = false;
  entry.parts.progress.hidden = true;
  entry.parts.cancel.hidden = true;
  entry.parts.wav.disabled = !entry.checks.wav.ok;
  entry.parts.text.disabled = !entry.checks.text.ok;
}

function progress(entry, done, total) {
  entry.parts.progress.value = total > 0 ? done / total : 1;
  if (entry.cancel) throw new Cancelled('cancelled');
}

// The 44-byte header, then the recording from byte 326 on, as slices of the file.
async function writeWav(entry, output) {
  const size = entry.file.size;
  await output.write(entry.wavHeader);
  const { headerLength } = entry;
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
  const { channels, frames, headerLength } = entry;
  const frameBytes = channels * 2;
  const framesPerBlock = Math.max(1, Math.floor(textBlockBytes / frameBytes));
  const crlf = onWindows();
  let formatted = null;
  try {
    for (let first = 0; first < frames; first += framesPerBlock) {
      const count = Math.min(framesPerBlock, frames - first);
      const next = converter.formatText(entry.file, headerLength + first * frameBytes, count * frameBytes, channels, crlf);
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

// ---- choosing and dropping ----

document.getElementById('choose').addEventListener('change', (event) => {
  addFiles([...event.target.files]);
  event.target.value = '';
});

const dropZone = document.body;
dropZone.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dropping');
});
dropZone.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  addFiles([...event.dataTransfer.files]);
});

document.getElementById('convert-all-wav').onclick = () => convertAll(false);
document.getElementById('convert-all-text').onclick = () => convertAll(true);

async function convertAll(toText) {
  for (const entry of page.entries) {
    if (entry.described) await convert(entry, toText);
  }
}

document.getElementById('where').textContent = outputs.canWriteFolders()
  ? 'Outputs are written into a folder you choose at the first conversion.'
  : 'Each output is saved as a download.';
page.addFiles = addFiles;
page.convert = convert;
page.drawPreview = preview.draw;
