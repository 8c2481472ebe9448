// Reading a file's bytes, for the page and its workers alike: a read that fails, or that comes
// back shorter than asked (the file shrank since it was chosen), is a ReadFailure, which the
// page words as the program does: "unable to read file". A read that makes no progress for a
// while has stalled, and is tried again. A failure crosses between threads as a message of
// its own (failureMessage), and is made again on the other side (failureOf).
import { mark, moments } from './hooks.js';

export class ReadFailure extends Error {}

// A read that gives nothing for this long has stalled.
export const stallMilliseconds = 4000;
// Reads of one slice tried at once before the read fails.
const mostTries = 5;

export function shorterFailure() {
  return new ReadFailure('the file is shorter than when it was chosen');
}

// The failure of a read that gave nothing for `milliseconds`.
export function stalledFailure(milliseconds) {
  return new ReadFailure('the file gave no bytes for ' + milliseconds / 1000 + ' s');
}

// `error` as the fields of a message to another thread: { error, readFailure, errorName }.
export function failureMessage(error) {
  return { error: String(error?.message ?? error), readFailure: error instanceof ReadFailure, errorName: error?.cause?.name };
}

// The error that `failureMessage` made `message` of.
export function failureOf(message) {
  return message.readFailure ? new ReadFailure(message.error, { cause: { name: message.errorName } }) : new Error(message.error);
}

function checkedLength(bytes, blob) {
  if (bytes.byteLength !== blob.size) throw shorterFailure();
  return bytes;
}

// The bytes of `blob`, all of them, in one pending read: for a caller that watches for a
// stall itself.
export async function readBlobOnce(blob) {
  let bytes;
  try {
    bytes = await blob.arrayBuffer();
  } catch (error) {
    throw new ReadFailure(error.message, { cause: error });
  }
  return checkedLength(bytes, blob);
}

// The bytes of `blob` (a slice of a chosen file), all of them. A read still pending after
// stallMilliseconds is raced by another of the same bytes, and so on: the first to come back
// is taken, and the first failure is the read's.
export async function readBlob(blob) {
  let bytes;
  let watchdog;
  try {
    bytes = await new Promise((resolve, reject) => {
      let tries = 0;
      const attempt = () => {
        tries++;
        blob.arrayBuffer().then(resolve, reject);
      };
      attempt();
      watchdog = setInterval(() => {
        if (tries === mostTries) reject(stalledFailure(mostTries * stallMilliseconds));
        else {
          mark(moments.readStalled, { where: 'slice' });
          attempt();
        }
      }, stallMilliseconds);
    });
  } catch (error) {
    throw error instanceof ReadFailure ? error : new ReadFailure(error.message, { cause: error });
  } finally {
    clearInterval(watchdog);
  }
  return checkedLength(bytes, blob);
}

// Why a file cannot be read, in words of ours rather than the browser's.
export function unreadable(error) {
  const cause = error instanceof ReadFailure ? error.cause : error;
  switch (cause?.name) {
    case 'NotFoundError': return 'it is a folder, or it was moved or deleted since it was chosen';
    case 'NotReadableError': return 'the system does not let the browser read it, or it changed since it was chosen';
    case 'SecurityError': case 'EncodingError': case 'AbortError': return 'the browser cannot read it';
    default: return error.message;
  }
}
