// Where the page's outputs go: into a folder the user chooses, written as they are made, where
// the browser can write into one (the File System Access API), keeping the paths of recordings
// that came from a folder; otherwise as downloads, each gathered whole first. Either way an
// output is an object with write(data), close() and abort(), and an aborted output leaves
// nothing behind.
import { canWriteFolders } from './capabilities.js';

let folder = null;

// The folder chosen for the outputs, for the page's lifetime or until changed; null before.
export function chosenFolder() {
  return folder;
}

// Asks for a folder; keeps the one chosen before when the user cancels.
export async function chooseFolder() {
  folder = await /** @type {any} */ (window).showDirectoryPicker({ id: 'tracecvt', mode: 'readwrite' });
  return folder;
}

// A file name as every browser saves it: one that starts with a dot would be hidden, and
// browsers drop or replace the dot, so the page puts "_" in its place and says so.
export function safeName(name) {
  return name.replace(/^\.+/, (dots) => '_'.repeat(dots.length));
}

// The output at `path` ("a/b/rec.wav": folders, then a name), in the chosen folder (asked for
// at the first output), or as a download of its name alone.
export async function openOutput(path) {
  if (canWriteFolders()) return inFolder(folder || (await chooseFolder()), path);
  return download(path.split('/').pop());
}

// An output file at `path` under `top`, written through the browser's swap file: abort
// leaves an earlier file of the name as it was, and removes one the page created, with the
// folders it made for it.
async function inFolder(top, path) {
  const names = path.split('/');
  const name = names.pop();
  const made = [];
  let parent = top;
  for (const directory of names) {
    const exists = await parent.getDirectoryHandle(directory).then(() => true, () => false);
    const child = await parent.getDirectoryHandle(directory, { create: true });
    if (!exists) made.push({ parent, name: directory });
    parent = child;
  }
  const existed = await parent.getFileHandle(name).then(() => true, () => false);
  const removeMade = async () => {
    if (!existed) await parent.removeEntry(name).catch(() => {});
    for (const directory of made.reverse()) await directory.parent.removeEntry(directory.name).catch(() => {});
  };
  let writable;
  try {
    writable = await (await parent.getFileHandle(name, { create: true })).createWritable();
  } catch (error) {
    await removeMade();
    throw error;
  }
  return {
    write: (data) => writable.write(data),
    close: () => writable.close(),
    abort: async () => {
      await writable.abort().catch(() => {});
      await removeMade();
    },
  };
}

// A download, made once the whole output is gathered; each part becomes a Blob at once,
// which the browser may keep out of the page's memory.
function download(name) {
  let parts = [];
  return {
    write: async (data) => {
      parts.push(data instanceof Blob ? data : new Blob([data]));
    },
    close: async () => {
      const url = URL.createObjectURL(new Blob(parts, { type: 'application/octet-stream' }));
      parts = [];
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    },
    abort: async () => {
      parts = [];
    },
  };
}
