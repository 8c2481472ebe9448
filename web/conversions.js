// Writing an output, a whole conversion or a stretch's export alike: the library's writer says
// what to write (its header, which bytes of the recording to feed it, in what blocks, and
// whether they pass through unchanged); this loop feeds it, a block in flight while the one
// before is written, the header going with the first block, and asks it at the end what to
// warn. Bytes that pass through are copied from the file by the browser, never through the
// worker.
import * as converter from './converter.js';
import { inFlight } from './pipeline.js';
import { onWindows } from './capabilities.js';

// Blocks that pass through are this large, so that the progress bar moves; blocks the worker
// makes into output are smaller: large enough that the round trips and writes cost little,
// small enough that memory stays a few tens of MiB.
const blockBytes = { through: 64 * 1024 * 1024, made: 4 * 1024 * 1024 };

// The library's writer of `format`'s output of `recording` (recording.js's; `head` its first
// bytes), whole or, with `cut` ({ first, count, chosen }), cut to a stretch of frames and
// channels, opened at once: so that it opens while the output file is made, neither waiting for
// the other. Hand it to writeOutput, or discard() it.
export function openWriter({ recording, head, format, cut = null }) {
  const opening = converter.openWriter(format, recording.file.size, head,
    // The program writes CR LF line ends on Windows and LF elsewhere; so does the page.
    { ...(cut ?? {}), windows: onWindows(), preferredBlock: blockBytes });
  opening.catch(() => {});
  return {
    recording, opening,
    discard: () => opening.then((writer) => converter.closeWriter(writer.id, ''), () => {}),
  };
}

// Writes the output of `writer` (openWriter's) into `output` (outputs.js's), whose name is
// `name`; `progress(done, total)` after each block (it may throw, to stop). Returns what to
// warn, or ''.
export async function writeOutput({ writer: opened, output, name, progress }) {
  const writer = await opened.opening;
  try {
    await feed(opened.recording.file, writer, output, progress);
  } catch (error) {
    await converter.closeWriter(writer.id, name).catch(() => {});
    throw error;
  }
  return converter.closeWriter(writer.id, name);
}

async function feed(file, writer, output, progress) {
  const { header, sourceFirst, sourceBytes, passesThrough, blockBytes: size } = writer;
  let unwritten = header.byteLength ? header : null;
  const blocks = [];
  for (let at = 0; at < sourceBytes; at += size) blocks.push({ start: sourceFirst + at, end: sourceFirst + Math.min(sourceBytes, at + size) });
  progress(0, sourceBytes);
  await inFlight(blocks,
    (block) => (passesThrough ? file.slice(block.start, block.end) : converter.writeBlock(writer.id, file.slice(block.start, block.end))),
    async (data, block) => {
      // Each write has a cost of its own: the header goes with the first block.
      await write(output, unwritten ? new Blob([unwritten, data]) : data, passesThrough && file, block);
      unwritten = null;
      progress(block.end - sourceFirst, sourceBytes);
    });
  if (unwritten) await output.write(unwritten);
  progress(sourceBytes, sourceBytes);
}

// The browser reads a slice of the file as it writes it: a write of one that failed tells a
// file that can no longer be read from an output that cannot be written.
async function write(output, data, file, block) {
  try {
    await output.write(data);
  } catch (error) {
    if (file) await converter.readSlice(file, block.end - 1, 1);
    throw error;
  }
}
