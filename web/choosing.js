// Choosing recordings: the file and folder choosers, files and folders dropped anywhere on the
// page, and the bundled sample; what cannot be added is said under the choosers.
import { announce, el } from './dom.js';
import { addRecordings } from './cards.js';
import { unreadable } from './read-failure.js';
import { isRecordingName } from './recording.js';
import { mark, moments } from './hooks.js';
import { filterKeepsEveryFile } from './capabilities.js';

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
  mark(moments.chosen);
  const problems = found.filter((item) => item.unreadable).map((item) => item.unreadable + ': ' +
    (item.folder ? 'unable to open the folder: the browser cannot read it' : 'unable to open file: ' + unreadable(item.error)));
  if (found.length === 0) problems.push('no .sig recording was found there');
  document.getElementById('choose-status').replaceChildren(...problems.map((problem) => el('span', 'error', problem + '\n')));
  for (const problem of problems) announce(problem);
  const readable = found.filter((item) => item.file);
  if (readable.length) await addRecordings(readable);
}

// The bundled sample, as one file however often it is tried: a page holds one card of it.
function sampleRecording() {
  const text = atob(document.getElementById('tc-sample').textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new File([bytes], 'sample.sig', { type: 'application/octet-stream', lastModified: 0 });
}

// A chooser of the page's, a file input.
const chooser = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (document.getElementById(id));

export function attachChoosers() {
  if (filterKeepsEveryFile()) chooser('choose-files').accept = '.sig';
  // Enter opens a chooser as Space does, in every browser.
  for (const id of ['choose-files', 'choose-folder']) {
    chooser(id).addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      chooser(id).click();
    });
  }
  chooser('choose-files').addEventListener('change', () => {
    addFound([...chooser('choose-files').files].map((file) => ({ file, folder: '' })));
    chooser('choose-files').value = '';
  });
  chooser('choose-folder').addEventListener('change', () => {
    addFound(fromFolderPicker(chooser('choose-folder').files));
    chooser('choose-folder').value = '';
  });
  document.getElementById('try-sample').addEventListener('click', () => addFound([{ file: sampleRecording(), folder: '' }]));
}

export function attachDropping() {
  const { body } = document;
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
