// The reader's worker: reads a stretch of a file in blocks, one read pending at a time, a way of
// read-ways.js, and hands each block to the page (transferred, not copied), so that neither the
// page's thread nor the worker that computes receives the file's bytes from the browser. The
// page gives back each block's buffer once it is used, to read into again (or an empty turn,
// where the way makes new ones), and so sets how many blocks are out at once. It starts from a
// blob: URL of its own script; the page ends it when it is done, or when a read makes no
// progress (reading.js's watchdog).
//
// Messages in: { read: { file, start, end, blockBytes, way, depth } }, then { give: buffer or
// null } for each block used; or { gather: { file, stretches } }, stretches of the file
// ([start, end) each) read as one block. Out: { block, at } for each block, then { done: true },
// or a failure (failureMessage).
import { failureMessage, readBlob } from '../read-failure.js';
import { ways } from '../read-ways.js';

const given = [];
let waiting = null;

function give(buffer) {
  if (waiting) {
    const resolve = waiting;
    waiting = null;
    resolve(buffer);
  } else {
    given.push(buffer);
  }
}

function nextGiven() {
  return given.length ? Promise.resolve(given.shift()) : new Promise((resolve) => {
    waiting = resolve;
  });
}

async function read({ file, start, end, blockBytes, way, depth }) {
  // At most `depth` blocks out: a new buffer while fewer have been made (the way makes the
  // first), then those given back.
  let made = 1;
  const next = (block, at) => {
    self.postMessage({ block, at }, [block]);
    if (!given.length && made < depth) {
      made++;
      return null;
    }
    return nextGiven();
  };
  await report(() => ways[way](file, start, end, blockBytes, next, () => true));
}

// Making a slice of a file takes Chromium's thread about half a millisecond: here, not on the
// page's thread.
async function gather({ file, stretches }) {
  await report(async () => {
    const bytes = await readBlob(new Blob(stretches.map(([start, end]) => file.slice(start, end))));
    self.postMessage({ block: bytes, at: 0 }, [bytes]);
  });
}

async function report(work) {
  try {
    await work();
    self.postMessage({ done: true });
  } catch (error) {
    self.postMessage(failureMessage(error));
  }
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.read) read(message.read);
  else if (message.gather) gather(message.gather);
  else give(message.give);
};
