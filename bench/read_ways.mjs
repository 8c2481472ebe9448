// The ways a page can read a whole chosen file, timed in a browser: the floor of the page's
// preview, which reads a recording once.
//
//   node bench/read_ways.mjs [--browser chromium|firefox|webkit] [--rounds N] [--page PAGE] FILE
//
// Each way reads FILE from its first byte to its last, one read pending at a time, and does
// nothing with the bytes but hand each block on where the page would (a worker that computes):
//   slices        Blob.arrayBuffer of 32 MiB slices, one after another
//   byob          the file's stream read by a BYOB reader into 4 MiB buffers that are reused
//   stream        the file's stream read as it comes, gathered into 4 MiB buffers (copied)
//   sync          FileReaderSync, 32 MiB at a time (workers only)
// each on the page's thread and in a worker of its own (which is given the File), and, as the
// page does, with each block transferred to a second worker that hands it back (" + handoff").
// Medians of N rounds (default 3), in a blank page from a server on 127.0.0.1 (or PAGE, which
// must have a file input or let the bench add one). WebKit runs under xvfb-run. Needs tests/web/node_modules (npm ci in tests/web).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { pathToFileURL } from 'node:url';
import { launch } from '../tests/web/browsers.mjs';
import { startServer } from '../tests/web/server.mjs';

// In the page, as text: the ways, each a function of (file, handOn) that reads the whole file
// and resolves to the bytes it read. handOn(buffer) gives the buffer away (transferred) and
// resolves to it, given back.
export function waysSource() {
  const mib = 1024 * 1024;
  const ways = {
    async slices(file, handOn) {
      let total = 0;
      for (let start = 0; start < file.size; start += 32 * mib) {
        const bytes = await file.slice(start, Math.min(file.size, start + 32 * mib)).arrayBuffer();
        total += bytes.byteLength;
        await handOn(bytes);
      }
      return total;
    },
    async byob(file, handOn) {
      const reader = file.stream().getReader({ mode: 'byob' });
      let buffer = new ArrayBuffer(4 * mib);
      let filled = 0;
      let total = 0;
      for (;;) {
        const { value, done } = await reader.read(new Uint8Array(buffer, filled, buffer.byteLength - filled));
        if (value) {
          buffer = value.buffer;
          filled += value.byteLength;
        }
        if (filled === buffer.byteLength || (done && filled > 0)) {
          total += filled;
          buffer = await handOn(buffer.byteLength === filled ? buffer : buffer.slice(0, filled));
          filled = 0;
        }
        if (done) return total;
      }
    },
    // The file's stream read as it comes, its chunks gathered into 4 MiB buffers.
    async stream(file, handOn) {
      const reader = file.stream().getReader();
      let buffer = new ArrayBuffer(4 * mib);
      let filled = 0;
      let total = 0;
      for (;;) {
        const { value, done } = await reader.read();
        for (let at = 0; value && at < value.byteLength;) {
          const taken = Math.min(value.byteLength - at, buffer.byteLength - filled);
          new Uint8Array(buffer, filled, taken).set(value.subarray(at, at + taken));
          filled += taken;
          at += taken;
          if (filled === buffer.byteLength) {
            total += filled;
            buffer = await handOn(buffer);
            filled = 0;
          }
        }
        if (done) {
          if (filled > 0) {
            total += filled;
            await handOn(buffer.slice(0, filled));
          }
          return total;
        }
      }
    },
    async sync(file, handOn) {
      const reader = new FileReaderSync();
      let total = 0;
      for (let start = 0; start < file.size; start += 32 * mib) {
        const bytes = reader.readAsArrayBuffer(file.slice(start, Math.min(file.size, start + 32 * mib)));
        total += bytes.byteLength;
        await handOn(bytes);
      }
      return total;
    },
  };
  return ways;
}

// In the page: times one way, `where` 'page' or 'worker', with or without the handoff; the ms
// taken, or the error's text. `makeWays` is waysSource, and `waysText` its text, for workers.
// The handoff goes through the page's thread, as the page's own does: Firefox copies what a
// MessagePort carries, at a fraction of the speed of a read.
export async function timeWay(makeWays, waysText, name, where, handoff) {
  const file = window.readWaysFile;
  const made = (text) => new Worker(URL.createObjectURL(new Blob([text], { type: 'text/javascript' })));
  // Hands a buffer to `target` and resolves to what it gives back.
  const exchange = (target) => {
    const waiting = [];
    target.onmessage = (message) => waiting.shift()(message.data);
    return (buffer) => new Promise((resolve) => {
      waiting.push(resolve);
      target.postMessage(buffer, [buffer]);
    });
  };
  const workers = [];
  try {
    // A worker that gives back each buffer, as the page's computing worker does once it has
    // added it.
    const echo = handoff ? made('self.onmessage = (event) => self.postMessage(event.data, [event.data]);') : null;
    if (echo) workers.push(echo);
    const handOn = echo ? exchange(echo) : async (buffer) => buffer;
    if (where === 'page') {
      const started = performance.now();
      const total = await makeWays()[name](file, handOn);
      return total === file.size ? performance.now() - started : `read ${total} of ${file.size} bytes`;
    }
    // No eval: the page's Content-Security-Policy forbids it, in its workers too.
    const reading = `const exchange = ${exchange};
    const ways = (${waysText})();
    self.onmessage = async (event) => {
      const { file, name, handoff } = event.data;
      const handOn = handoff ? exchange(self) : async (buffer) => buffer;
      try {
        const started = performance.now();
        const total = await ways[name](file, handOn);
        self.postMessage({ done: total === file.size ? performance.now() - started : 'read ' + total + ' of ' + file.size + ' bytes' });
      } catch (error) {
        self.postMessage({ done: String(error) });
      }
    };`;
    const reader = made(reading);
    workers.push(reader);
    return await new Promise((resolve) => {
      reader.onmessage = async (event) => {
        if (event.data.done !== undefined) resolve(event.data.done);
        else {
          const back = await handOn(event.data);
          reader.postMessage(back, back ? [back] : []);
        }
      };
      reader.onerror = (event) => resolve(event.message || 'worker error');
      reader.postMessage({ file, name, handoff });
    });
  } catch (error) {
    return String(error);
  } finally {
    for (const worker of workers) worker.terminate();
  }
}

// Times one way on `page`, as timeWay: the ways go in as the script's own text, a function made
// here, not as a string the page would have to evaluate.
export function timeWayOn(page, name, where, handoff) {
  // eslint-disable-next-line no-new-func
  const run = new Function('name', 'where', 'handoff',
    `return (${timeWay})(${waysSource}, ${JSON.stringify(waysSource.toString())}, name, where, handoff);`);
  return page.evaluate(run, name, where, handoff);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Every way on `page`, reading the file chosen in the input `file` (a selector), `rounds` times
// each, rounds interleaved so that the machine's moods fall on all alike, with and without the
// handoff: [{ way, ms (median, null where a round failed), all }].
export async function measureWays(page, rounds, { handoff = true, file = '#read-ways-file' } = {}) {
  await page.evaluate((selector) => {
    window.readWaysFile = document.querySelector(selector).files[0];
  }, file);
  const cases = [];
  for (const handingOff of handoff ? [false, true] : [false]) {
    for (const where of ['page', 'worker']) {
      for (const name of ['slices', 'byob', 'stream', 'sync']) {
        if (name === 'sync' && where === 'page') continue;
        cases.push({ way: `${where} ${name}${handingOff ? ' + handoff' : ''}`, name, where, handoff: handingOff, all: [] });
      }
    }
  }
  for (let round = 0; round < rounds; round++) {
    for (const item of cases) item.all.push(await timeWayOn(page, item.name, item.where, item.handoff));
  }
  return cases.map(({ way, all }) => {
    const times = all.filter((value) => typeof value === 'number');
    return { way, ms: times.length === all.length ? median(times) : null, all };
  });
}

// Puts a file input in `page` and chooses `file` in it, the file the ways read.
export async function chooseFile(page, file) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'read-ways-file';
    document.body.append(input);
  });
  await (await page.$('#read-ways-file')).uploadFile(path.resolve(file));
  await page.evaluate(() => {
    window.readWaysFile = document.getElementById('read-ways-file').files[0];
  });
}

async function main() {
  const { values: options, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      browser: { type: 'string', default: 'chromium' },
      rounds: { type: 'string', default: '3' },
      page: { type: 'string', default: '' },
    },
  });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tracecvt-read-ways-'));
  const pageFile = options.page ? path.resolve(options.page) : path.join(dir, 'blank.html');
  if (!options.page) fs.writeFileSync(pageFile, '<!doctype html><title>read ways</title>');
  const server = await startServer(path.dirname(pageFile));
  const browser = await launch(options.browser, path.join(dir, 'profile'));
  try {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(server.url + path.basename(pageFile));
    for (const file of positionals) {
      await chooseFile(page, file);
      const found = await measureWays(page, Number(options.rounds));
      const size = fs.statSync(file).size;
      console.log(`${options.browser}: ${path.basename(file)} (${(size / 1e6).toFixed(0)} MB), medians of ${options.rounds}`);
      for (const { way, ms, all } of found) {
        const shown = ms === null ? 'failed' : `${ms.toFixed(0).padStart(6)} ms ${(size / 1e6 / ms).toFixed(2).padStart(6)} GB/s`;
        console.log(`  ${way.padEnd(28)} ${shown}   (${all.map((value) => (typeof value === 'number' ? value.toFixed(0) : value)).join(', ')})`);
      }
    }
    await context.close();
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
