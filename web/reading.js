// A whole stretch of a file read once, in blocks, the fastest way the browser offers that is
// safe (bench/read_ways.mjs measures them): where file streams are byte streams (Chromium,
// Firefox), a worker of its own reads the stretch's stream with a BYOB reader into a few
// buffers that go round, from the reader to whoever uses the blocks and back, so that no thread
// but the reader's receives the bytes and no memory is made for them; elsewhere (WebKit) the
// page's thread reads slices.
//
// Safe: one read of the files at a time (passes and the sketch's stretches wait for each
// other), one read pending at a time, and a watchdog: a read that makes no progress for a few seconds, while the reader has
// a buffer to fill, is given up, and the stretch read on from the first byte not yet handed
// over another way: a BYOB reader's read can stay pending for ever. A way that fails is
// followed by the next too; the last way's failure is the pass's. A stretch of a block or less
// is read on the page's thread, which costs less than starting a worker.
import { failureOf, readBlob, stallMilliseconds, stalledFailure } from './read-failure.js';
import { ways } from './read-ways.js';
import { streamsTakeBuffers } from './capabilities.js';
import { mark, moments } from './hooks.js';

// Blocks out at once, read but not yet used: one being used while the next is read. More let
// the reader run further ahead, but then Chromium's BYOB reads, one pending at a time, often
// stopped for good late in a 2 GiB pass (12 passes of 20 with four out, 4 with three, none of
// 30 with two; passes_test.mjs), at a cost of about 4 s each to the watchdog.
const depth = 2;
// Stalls one after another, with no block read between them, before the pass fails.
const mostStalls = 5;

let turn = Promise.resolve();
let readerUrl = null;
// Readers started ahead, so that a pass and a sketch need not wait for one to start (about
// 100 ms on a busy machine).
const spares = [];
const spareReaders = 2;

function newReader() {
  readerUrl ??= URL.createObjectURL(new Blob([document.getElementById('tc-reader').textContent], { type: 'text/javascript' }));
  return new Worker(readerUrl);
}

// Starts readers ahead of the first preview.
export function startReading() {
  while (spares.length < spareReaders) spares.push(newReader());
}

function takeReader() {
  return spares.pop() ?? newReader();
}

// Runs `read()` once every read asked for before it is done: two reads of one file at once,
// in Chromium, can leave one of them pending for ever.
function inTurn(read) {
  const done = turn.then(read);
  turn = done.catch(() => {});
  return done;
}

// The bytes of `stretches` of `file` ([start, end) each), back to back, as one ArrayBuffer, in
// turn with the passes: made and read by a reader where workers read files, as making each
// slice takes Chromium's thread about half a millisecond; by the page's thread where that
// fails or gives nothing for as long as a pass may stall, or elsewhere.
export function readStretches(file, stretches) {
  const here = () => readBlob(new Blob(stretches.map(([start, end]) => file.slice(start, end))));
  if (!streamsTakeBuffers()) return inTurn(here);
  return inTurn(async () => {
    const reader = takeReader();
    let watchdog;
    try {
      return await new Promise((resolve, reject) => {
        reader.onmessage = ({ data }) => (data.block ? resolve(data.block) : reject(failureOf(data)));
        reader.onerror = (event) => {
          event.preventDefault();
          reject(new Error(event.message));
        };
        watchdog = setTimeout(() => {
          mark(moments.readStalled, { where: 'worker', way: 'stretches' });
          reject(stalledFailure(mostStalls * stallMilliseconds));
        }, mostStalls * stallMilliseconds);
        reader.postMessage({ gather: { file, stretches } });
      });
    } catch {
      return here();
    } finally {
      clearTimeout(watchdog);
      reader.terminate();
      setTimeout(startReading, 0);
    }
  });
}

// The ways to try for `bytes` bytes in blocks of `blockBytes`, in order, each tried once the way
// before it stalls or fails.
function waysToTry(bytes, blockBytes) {
  if (bytes <= blockBytes || !streamsTakeBuffers()) return [{ where: 'page', way: 'slices' }];
  return [{ where: 'worker', way: 'byob' }, { where: 'worker', way: 'slices' }, { where: 'page', way: 'slices' }];
}

// Reads bytes [start, end) of `file` once, in blocks of `blockBytes` bytes (the last shorter),
// in order, handing each to `take(buffer, at)` (at: its offset from `start`; the buffer is the
// taker's), whose promise resolves, once the block is used, to a buffer of `blockBytes` to read
// into again, or to null. Resolves once every block is used; throws a ReadFailure where the
// file cannot be read, or what `take` throws.
export function readOnce(file, start, end, blockBytes, take) {
  return inTurn(() => new Pass(file, start, end, blockBytes, take).run());
}

class Pass {
  constructor(file, start, end, blockBytes, take) {
    this.file = file;
    this.start = start;
    this.end = end;
    this.blockBytes = blockBytes;
    this.take = take;
    // The bytes from `start` handed over so far, and the blocks being used.
    this.handed = 0;
    this.using = [];
    this.failure = null;
  }

  async run() {
    const tried = waysToTry(this.end - this.start, this.blockBytes);
    try {
      await this.tryEach(tried);
    } finally {
      // The next pass's reader, started while the page is idle.
      if (tried[0].where === 'worker') setTimeout(startReading, 0);
    }
  }

  async tryEach(tried) {
    let step = 0;
    let stalls = 0;
    for (;;) {
      const handedBefore = this.handed;
      const outcome = await this.attempt(tried[step]);
      if (this.failure) break;
      if (outcome.done) break;
      if (outcome.stalled) {
        mark(moments.readStalled, { ...tried[step], start: this.start, handed: this.handed, end: this.end });
        stalls = this.handed > handedBefore ? 1 : stalls + 1;
        if (stalls >= mostStalls) {
          this.failure = stalledFailure(mostStalls * stallMilliseconds);
          break;
        }
      } else if (step === tried.length - 1) {
        this.failure = outcome.failed;
        break;
      }
      step = Math.min(step + 1, tried.length - 1);
    }
    await Promise.all(this.using);
    if (this.failure) throw this.failure;
  }

  // One way, from the first byte not yet handed over: { done }, { stalled } or { failed }.
  attempt({ where, way }) {
    mark(moments.readWay, { where, way });
    return new Promise((resolve) => {
      const attempt = {
        alive: true, base: this.handed, out: 0, since: performance.now(), returned: [], waiting: null,
        settle: (outcome) => {
          if (!attempt.alive) return;
          attempt.alive = false;
          clearInterval(watchdog);
          attempt.stop?.();
          attempt.waiting?.();
          resolve(outcome);
        },
      };
      // No progress while the reader has a buffer to fill: stalled.
      const watchdog = setInterval(() => {
        if (attempt.out < depth && performance.now() - attempt.since > stallMilliseconds) attempt.settle({ stalled: true });
        if (this.failure) attempt.settle({ failed: this.failure });
      }, stallMilliseconds / 8);
      if (where === 'worker') this.readInWorker(attempt, way);
      else this.readHere(attempt, way);
    });
  }

  // Hands the block at `at` from the attempt's first byte to the taker; gives its buffer back to
  // the attempt (or to nobody, once the attempt is over) when it is used.
  hand(attempt, buffer, at, giveBack) {
    if (!attempt.alive) return;
    this.handed = attempt.base + at + buffer.byteLength;
    attempt.out++;
    attempt.since = performance.now();
    const using = Promise.resolve(this.take(buffer, attempt.base + at)).then((back) => {
      // The reader had no buffer to fill until now.
      if (attempt.out === depth) attempt.since = performance.now();
      attempt.out--;
      if (attempt.alive) giveBack(back ?? null);
    }, (error) => {
      this.failure ??= error;
    });
    this.using.push(using);
  }

  // In a worker of its own, which the watchdog ends if it stalls.
  readInWorker(attempt, way) {
    const reader = takeReader();
    attempt.stop = () => reader.terminate();
    const giveBack = (buffer) => reader.postMessage({ give: buffer }, buffer ? [buffer] : []);
    reader.onmessage = (event) => {
      const message = event.data;
      if (message.block) this.hand(attempt, message.block, message.at, giveBack);
      else if (message.done) attempt.settle({ done: true });
      else attempt.settle({ failed: failureOf(message) });
    };
    reader.onerror = (event) => {
      event.preventDefault();
      attempt.settle({ failed: new Error(event.message || 'the reader stopped') });
    };
    // The stretch left, as a slice of its own: the reader is given no more of the file than it
    // reads.
    const left = this.file.slice(this.start + attempt.base, this.end);
    reader.postMessage({ read: { file: left, start: 0, end: left.size, blockBytes: this.blockBytes, way, depth } });
  }

  // On the page's thread: the way's reads go on while the page does other work.
  readHere(attempt, way) {
    const giveBack = (buffer) => {
      if (buffer) attempt.returned.push(buffer);
      attempt.waiting?.();
    };
    // After each block: on at once while fewer than `depth` are out, else once one is used.
    const next = async (buffer, at) => {
      this.hand(attempt, buffer, at, giveBack);
      while (attempt.alive && attempt.out >= depth) {
        await new Promise((resolve) => {
          attempt.waiting = resolve;
        });
      }
      attempt.waiting = null;
      return attempt.returned.pop() ?? null;
    };
    ways[way](this.file, this.start + attempt.base, this.end, this.blockBytes, next, () => attempt.alive).then(
      () => attempt.settle({ done: true }),
      (error) => attempt.settle({ failed: error }));
  }
}
