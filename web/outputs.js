// Where the page's outputs go: into a folder the user chooses, written as they are made, where
// the browser can write into one (the File System Access API); otherwise as downloads, each
// gathered whole first. Either way an output is an object with write(data), close() and
// abort(), and an aborted output leaves nothing behind.
'use strict';

const outputs = {
  // The folder chosen at the first conversion, for the page's lifetime.
  folder: null,

  canWriteFolders() {
    return typeof window.showDirectoryPicker === 'function';
  },

  async chooseFolder() {
    if (!this.folder) {
      this.folder = await window.showDirectoryPicker({ id: 'tracecvt', mode: 'readwrite' });
    }
    return this.folder;
  },

  // The output `name`, in the chosen folder (asked for the first time) or as a download.
  async open(name) {
    if (this.canWriteFolders()) {
      return this.inFolder(await this.chooseFolder(), name);
    }
    return this.download(name);
  },

  // An output file in `folder`, written through the browser's swap file: abort leaves an
  // earlier file of the name as it was, and one the page created is removed.
  async inFolder(folder, name) {
    let existed = true;
    try {
      await folder.getFileHandle(name);
    } catch (error) {
      existed = false;
    }
    const handle = await folder.getFileHandle(name, { create: true });
    let writable;
    try {
      writable = await handle.createWritable();
    } catch (error) {
      if (!existed) await folder.removeEntry(name).catch(() => {});
      throw error;
    }
    return {
      write: (data) => writable.write(data),
      close: () => writable.close(),
      abort: async () => {
        await writable.abort().catch(() => {});
        if (!existed) await folder.removeEntry(name).catch(() => {});
      },
    };
  },

  // A download, made once the whole output is gathered; each part becomes a Blob at once,
  // which the browser may keep out of the page's memory.
  download(name) {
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
  },
};
