// What the engine and platform the page runs on can do, each asked here alone, for the page and
// its workers alike (nothing here runs until it is called). Tests stand in for one of them
// (folder writing, say) without changing another.

// Whether the page can write into a folder the user chooses (the File System Access API):
// Chromium-based browsers on a desktop.
export function canWriteFolders() {
  return typeof globalThis.showDirectoryPicker === 'function';
}

// Whether the page's worker reads the page's files itself, which keeps the copying of each
// block off the page's thread (hundreds of ms per block on a loaded machine): Chromium's
// engine. WebKit's worker cannot, and Firefox's path is kept the same as WebKit's.
export function workerReadsFiles() {
  return /(Chrome|Chromium)\//.test(navigator.userAgent);
}

// Whether this engine's file streams are byte streams, which a BYOB reader can read (not
// WebKit's).
export function streamsTakeBuffers() {
  try {
    new Blob([]).stream().getReader({ mode: 'byob' }).releaseLock();
    return true;
  } catch {
    return false;
  }
}

// A module of one function that returns a v128 constant: valid where the engine has WebAssembly
// SIMD.
const simdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // the magic number, version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // types: () -> v128
  0x03, 0x02, 0x01, 0x00, // one function of that type
  0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c, ...new Array(16).fill(0), 0x0b, // v128.const 0, end
]);

export function hasWasmSimd() {
  return WebAssembly.validate(simdProbe);
}

// Whether the browser runs on Windows, where the program ends text lines with CR LF.
export function onWindows() {
  return /^win/i.test(navigator.platform || '');
}

// Whether the file chooser may offer .sig files first: where its picker shows that filter with
// an "All files" choice beside it, as Chromium's and Firefox's do on a desktop. The pickers of
// phones and tablets know .sig as another kind of file and would leave recordings unchoosable,
// and Safari's greys out every other file with no choice to show it: there, no filter.
export function filterKeepsEveryFile() {
  const agent = navigator.userAgent;
  const touchFirst = window.matchMedia('(pointer: coarse)').matches || /** @type {any} */ (navigator).userAgentData?.mobile === true ||
    /Android|iPhone|iPad|iPod|Mobile/.test(agent) || (/Macintosh/.test(agent) && navigator.maxTouchPoints > 1);
  return !touchFirst && /(Firefox|Chrome|Chromium|Edg)\//.test(agent);
}
