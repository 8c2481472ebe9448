// What the page leaves for its browser tests and benchmarks to read, named here alone
// (doc/development.md lists them): moments marked on the page's performance timeline, and
// facts of the worker written on the page's root element. The page never reads them itself.
// Safe in the workers too: nothing here touches the page until it is called.

// The moments, each a performance mark of this name (detail: what the mark says of it).
export const moments = {
  // Recordings chosen, dropped or the sample tried, before they are described.
  chosen: 'tracecvt:chosen',
  // A large recording's first picture, from the sketch (detail: { name, complete }).
  previewSketched: 'tracecvt:preview-sketched',
  // Every frame of a recording read into its preview (detail: its name).
  previewExact: 'tracecvt:preview-exact',
  // A view drawn (detail: the recording's name).
  previewDrawn: 'tracecvt:preview-drawn',
  // A read that gave nothing for a while, tried again (detail: where, and how it read).
  readStalled: 'tracecvt:read-stalled',
  // Frames the read pass read a second time (detail: { first }).
  readAgain: 'tracecvt:read-again',
  // A way of reading a stretch tried (detail: { where, way }).
  readWay: 'tracecvt:read-way',
};

// Marks moment `name` (one of `moments`), with `detail`.
export function mark(name, detail) {
  performance.mark(name, detail === undefined ? undefined : { detail });
}

// The most WebAssembly memory the worker has used, in bytes: data-wasm-memory on the root.
export function noteWasmMemory(bytes) {
  const root = document.documentElement;
  if (bytes > Number(root.dataset.wasmMemory || 0)) root.dataset.wasmMemory = String(bytes);
}

// Which of its two builds the worker runs, "simd" or "plain": data-levels-kernel on the root.
export function noteLevelsKernel(kernel) {
  document.documentElement.dataset.levelsKernel = kernel;
}
