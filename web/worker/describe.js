// What the page needs to know of a recording, and of a stretch of it to export: the checks the
// program makes, its messages and its names, and the recording's fingerprint, from the library.
import { buffer, chosenIn, core, failed, headerIn, text, withString } from './core.js';
import { samplesOf } from './previews.js';
import { formats } from './writers.js';

// A recording of `size` bytes whose header is at `header`, checked under the name `name` for
// each output the program converts to, by the format's name: { ok, announcement, message,
// output }.
function checks(name, size, header) {
  const found = {};
  for (const { name: format, code, programConverts } of formats()) {
    if (!programConverts) continue;
    found[format] = withString(name, (namePointer) => {
      const ok = core._tc_check(namePointer, size, header, code) === 1;
      return {
        ok,
        announcement: text(core._tc_announcement()),
        message: text(core._tc_message()),
        output: withString(name, (pointer) => text(core._tc_output_name(pointer, code))),
      };
    });
  }
  return found;
}

// A file of `size` bytes whose first bytes (up to the header's length) are `head`: its checks
// (checks()), its header's fields, its whole frames and a frame's bytes, the most bytes its
// text can take, and which of its bytes its fingerprint reads: [0, headBytes) and [tailFirst,
// size).
export function describe({ name, size, head }) {
  const header = headerIn(head);
  const result = {
    checks: checks(name, size, header), channels: 0, frequency: 0, frames: 0, frameBytes: 0,
    fingerprintBytes: { headBytes: core._tc_fingerprint_head_bytes(size), tailFirst: core._tc_fingerprint_tail_first(size) },
  };
  if (size >= core._tc_recording_header_length()) {
    result.channels = core._tc_channels(header);
    result.frequency = core._tc_frequency(header);
    result.frames = core._tc_frames(size, header);
    result.frameBytes = core._tc_frame_bytes(header);
  }
  if (result.checks.text.ok) result.textBound = core._tc_text_bound(result.frames, result.channels, 1);
  return result;
}

// The export of frames [first, first + count) and channels `chosen` of a recording of `size`
// bytes whose first bytes are `head`: its name, and the checks of the cut recording under that
// name (checks()); { refusal } where no such cut can be made.
export function describeCut({ name, size, head, first, count, chosen }) {
  const header = headerIn(head);
  const list = chosenIn(chosen);
  if (!core._tc_cut_check(header, size, first, count, list, chosen.length)) {
    return { refusal: text(core._tc_error()) };
  }
  const cutName = withString(name, (pointer) => text(core._tc_cut_name(pointer, header, first, count, list, chosen.length)));
  const cutSize = core._tc_cut_size(count, list, chosen.length);
  const cutHeader = buffer('cutHeader', core._tc_recording_header_length());
  core._tc_cut_header(cutHeader, header, list, chosen.length);
  return { name: cutName, size: cutSize, checks: checks(cutName, cutSize, cutHeader) };
}

// The fingerprint of a recording of `size` bytes from the bytes describe() named, `head` and
// `tail` (each as the page hands bytes over: read already, or a slice to read here).
export async function fingerprint({ size, head, tail }) {
  const headBytes = new Uint8Array(await samplesOf(head));
  const tailBytes = new Uint8Array(await samplesOf(tail));
  const headPointer = buffer('fingerprintHead', Math.max(1, headBytes.byteLength));
  core.HEAPU8.set(headBytes, headPointer);
  const tailPointer = buffer('fingerprintTail', Math.max(1, tailBytes.byteLength));
  core.HEAPU8.set(tailBytes, tailPointer);
  const found = text(core._tc_fingerprint(size, headPointer, headBytes.byteLength, tailPointer, tailBytes.byteLength));
  if (!found) throw failed();
  return { fingerprint: found };
}
