// The page's WebAssembly builds filtering what the viewer filters: a 10-second view of 64
// channels at 1 kHz, in the middle of an hour, through the recording's channels as they are
// and the typical filter (a 0.5 to 35 Hz band-pass of order 4 and a 50 Hz notch of Q 30),
// one pass and zero phase, with its margins, as the worker calls tc_signal_view.
//
//   node bench/signal_bench.mjs [BUILD_WEB]      (default build-web, from tools/build-web.sh)
//
// Prints, for each build (SIMD, plain), the frames read and the median and least of 11 runs
// of the call, in CPU time of this process (so that other processes on the machine do not
// count), beside the page's target of 30 ms.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

const directory = process.argv[2] || 'build-web';

// The builds are made for a worker: give them what they look for there.
async function loadCore(kind) {
  globalThis.self = globalThis;
  globalThis.location = { href: 'file:///core/' };
  vm.runInThisContext(readFileSync(join(directory, `core-${kind}.js`), 'utf8') +
    '\nglobalThis.createTracecvtCore = createTracecvtCore;');
  return globalThis.createTracecvtCore({ wasmBinary: readFileSync(join(directory, `core-${kind}.wasm`)) });
}

function check(core, handle) {
  if (!handle) throw new Error(core.UTF8ToString(core._tc_error()));
  return handle;
}

async function bench(kind) {
  const core = await loadCore(kind);
  const channels = 64;
  const filter = check(core, core._tc_signal_filter_create(3, 4, 0.5, 35, 50, 30, 1, 1000, 32768));
  const counts = core._malloc(4 * channels);
  const terms = core._malloc(4 * channels);
  const weights = core._malloc(8 * channels);
  for (let c = 0; c < channels; c++) {
    core.HEAP32[counts / 4 + c] = 1;
    core.HEAP32[terms / 4 + c] = c;
    core.HEAPF64[weights / 8 + c] = 1;
  }
  const montage = check(core, core._tc_signal_montage_create(channels, channels, counts, terms, weights));
  const frames = 3_600_000;
  const first = frames / 2;
  const end = first + 10_000;
  for (const [mode, name] of [[0, 'one pass'], [1, 'zero phase']]) {
    const readFirst = core._tc_signal_view_first(filter, mode, frames, first, end);
    const readEnd = core._tc_signal_view_end(filter, mode, frames, first, end);
    const bytes = (readEnd - readFirst) * channels * 2;
    const samples = core._malloc(bytes);
    for (let i = 0; i < bytes / 2; i++) core.HEAP16[samples / 2 + i] = Math.round(20000 * Math.sin(i * 0.001));
    const outCount = (end - first) * channels;
    const out = core._malloc(4 * outCount);
    const times = [];
    for (let run = 0; run < 11; run++) {
      const start = process.cpuUsage();
      check(core, core._tc_signal_view(filter, montage, mode, frames, first, end, samples, bytes, out, outCount) >= 0);
      const spent = process.cpuUsage(start);
      times.push((spent.user + spent.system) / 1000);
    }
    times.sort((a, b) => a - b);
    console.log(`${kind.padEnd(5)} ${name.padEnd(10)} ${readEnd - readFirst} frames read: median ${times[5].toFixed(1)} ms, ` +
      `least ${times[0].toFixed(1)} ms (target 30 ms)`);
    core._free(samples);
    core._free(out);
  }
}

await bench('simd');
await bench('plain');
