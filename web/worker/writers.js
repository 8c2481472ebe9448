// Outputs being written, by id: the library's writer of each (convert/ writer, bound in
// web/core.cpp), which says what to write and turns each block of the recording into the
// output's bytes.
import { buffer, chosenIn, core, failed, headerIn, text, withString } from './core.js';
import { samplesOf } from './previews.js';

const writers = new Map();
let opened = 0;

// A writer of output `format` (a name of the library's formats) of a recording of `size` bytes
// whose first bytes are `head`, whole or (with `chosen` channels) cut to frames [first, first +
// count): its id, header, the bytes of the recording to feed it, in blocks of whole frames at
// most `preferredBlock.through` bytes where they pass through unchanged and
// `preferredBlock.made` where they are made into output.
export function openWriter({ format, size, head, first, count, chosen, windows, preferredBlock }) {
  const code = formatCode(format);
  const handle = core._tc_writer_open(code, size, headerIn(head), first, count, chosenIn(chosen), chosen.length, windows ? 1 : 0);
  if (handle === 0) throw failed();
  const id = ++opened;
  writers.set(id, handle);
  const passesThrough = core._tc_writer_passes_through(handle) === 1;
  const length = core._tc_writer_header_length(handle);
  const at = core._tc_writer_header(handle);
  const header = core.HEAPU8.slice(at, at + length).buffer;
  return {
    id, header, passesThrough, transfer: [header],
    sourceFirst: core._tc_writer_source_first(handle),
    sourceBytes: core._tc_writer_source_bytes(handle),
    blockBytes: core._tc_writer_block_bytes(handle, passesThrough ? preferredBlock.through : preferredBlock.made),
  };
}

// The output of a fed block, as a Blob made here: Chromium's writable stream copies an
// ArrayBuffer on the page's thread, for hundreds of ms per block on a loaded machine, but
// takes a Blob by reference.
export async function writeBlock(request) {
  const samples = await samplesOf(request);
  const handle = writers.get(request.id);
  const input = buffer('writerInput', Math.max(1, samples.byteLength));
  core.HEAPU8.set(new Uint8Array(samples), input);
  const bound = core._tc_writer_bound(handle, samples.byteLength);
  const out = buffer('writerOutput', Math.max(1, bound));
  const put = core._tc_writer_put(handle, out, bound, input, samples.byteLength);
  if (put < 0) throw failed();
  return { chunk: new Blob([core.HEAPU8.subarray(out, out + put)]) };
}

// What the writer warns of for its output named `output`; the writer is freed.
export function closeWriter({ id, output }) {
  const handle = writers.get(id);
  writers.delete(id);
  if (!handle) return { warning: '' };
  const warning = withString(output, (pointer) => text(core._tc_writer_warning(handle, pointer)));
  core._tc_writer_free(handle);
  return { warning };
}

// The output formats, as the library lists them: { name, label, extension, code,
// programConverts }, programConverts where the program converts a recording to it (not .sig).
export function formats() {
  const list = [];
  for (let code = 0; code < core._tc_format_count(); code++) {
    list.push({
      name: text(core._tc_format_name(code)), label: text(core._tc_format_label(code)),
      extension: text(core._tc_format_extension(code)), code, programConverts: core._tc_format_program_converts(code) === 1,
    });
  }
  return list;
}

function formatCode(name) {
  const found = formats().find((format) => format.name === name);
  if (!found) throw new Error('no output format ' + name);
  return found.code;
}
