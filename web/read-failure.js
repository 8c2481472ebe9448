// Reading a file's bytes, for the page and its workers alike: a read that fails, or that comes
// back shorter than asked (the file shrank since it was chosen), is a ReadFailure, which the
// page words as the program does: "unable to read file". A read that makes no progress for a
// while has stalled, and is tried again.

export class ReadFailure extends Error {}

// A read that gives nothing for this long has stalled.
export const stallMilliseconds = 4000;
// Reads of one slice tried at once before the read fails.
const mostTries = 5;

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
        if (tries === mostTries) reject(new Error('the file gave no bytes for ' + (mostTries * stallMilliseconds) / 1000 + ' s'));
        else {
          performance.mark('tracecvt:read-stalled', { detail: { where: 'slice' } });
          attempt();
        }
      }, stallMilliseconds);
    });
  } catch (error) {
    throw new ReadFailure(error.message, { cause: error });
  } finally {
    clearInterval(watchdog);
  }
  if (bytes.byteLength !== blob.size) throw new ReadFailure('the file is shorter than when it was chosen');
  return bytes;
}
