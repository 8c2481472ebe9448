// The web page's binding of the format layer: C functions on buffers that the page's worker
// hands in, compiled to WebAssembly. Each converts its arguments and calls the library, so
// that every byte of output and every message the page shows comes from the program's own
// code.
//
// Sizes and frame counts are doubles, exact up to 2^53, so that JavaScript passes them as
// plain numbers. A format is 0 for WAV, 1 for text; a line ending 0 for LF, 1 for CR LF. A
// header is a buffer of 326 bytes holding the recording's first min(size, 326) bytes. Strings
// are returned in a buffer that the next call replaces.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "convert/conversion_check.h"
#include "convert/envelope.h"
#include "convert/output_name.h"
#include "convert/recording.h"
#include "convert/text_format.h"
#include "convert/wav_format.h"

namespace {

ConversionCheck lastCheck;
std::string result;

OutputFormat formatOf(int format) {
  return format != 0 ? OutputFormat::text : OutputFormat::wav;
}

std::string_view lineEndOf(int crlf) {
  return crlf != 0 ? crlfLineEnd : lfLineEnd;
}

HeaderView headerAt(const char* header) {
  return HeaderView(header, recordingHeaderLength);
}

std::int64_t whole(double value) {
  return static_cast<std::int64_t>(value);
}

const char* returned(std::string text) {
  result = std::move(text);
  return result.c_str();
}

EnvelopeShape shapeOf(int channels, double count, int columns) {
  return {channels, whole(count), columns};
}

std::span<std::int16_t> cellsAt(std::int16_t* cells, const EnvelopeShape& shape) {
  return {cells, shape.cells()};
}

}  // namespace

extern "C" {

// Checks a recording of `size` bytes for one output, as a conversion does before it writes.
// Returns 1 when it converts, 0 when not; then tc_announcement gives the header's line (empty
// when the size refused it before the header was read) and tc_message the refusal.
EMSCRIPTEN_KEEPALIVE int tc_check(const char* name, double size, const char* header, int format) {
  lastCheck = checkConversion(formatOf(format), name, whole(size),
                              std::span<const char>(header, recordingHeaderLength));
  return lastCheck.converts() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* tc_announcement() {
  return lastCheck.announcement.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tc_message() {
  return lastCheck.refusal.c_str();
}

EMSCRIPTEN_KEEPALIVE int tc_channels(const char* header) {
  return decodeHeader(headerAt(header)).channels;
}

EMSCRIPTEN_KEEPALIVE int tc_frequency(const char* header) {
  return decodeHeader(headerAt(header)).frequency;
}

// The whole frames of a recording of `size` bytes.
EMSCRIPTEN_KEEPALIVE double tc_frames(double size, const char* header) {
  return static_cast<double>(wholeFrames(whole(size), decodeHeader(headerAt(header))));
}

EMSCRIPTEN_KEEPALIVE void tc_wav_header(char* out, double size, const char* header) {
  const WavHeader bytes = makeWavHeader(whole(size), decodeHeader(headerAt(header)));
  std::copy(bytes.begin(), bytes.end(), out);
}

EMSCRIPTEN_KEEPALIVE int tc_wav_header_length() {
  return wavHeaderLength;
}

EMSCRIPTEN_KEEPALIVE int tc_recording_header_length() {
  return recordingHeaderLength;
}

EMSCRIPTEN_KEEPALIVE double tc_text_bound(double frames, int channels, int crlf) {
  return static_cast<double>(textBound(whole(frames), channels, lineEndOf(crlf)));
}

EMSCRIPTEN_KEEPALIVE double tc_format_text(char* out, const char* samples, double frames,
                                           int channels, int crlf) {
  return static_cast<double>(
      formatTextFrames(out, samples, whole(frames), channels, lineEndOf(crlf)));
}

EMSCRIPTEN_KEEPALIVE const char* tc_output_name(const char* name, int format) {
  return returned(outputName(name, formatOf(format)));
}

// The warning of a text output `output` of a recording of `size` bytes, or "".
EMSCRIPTEN_KEEPALIVE const char* tc_text_warning(const char* output, double size,
                                                 const char* header) {
  return returned(partialFrameWarning(output, whole(size), decodeHeader(headerAt(header))));
}

// The preview's envelope (convert/envelope.h): `mins` and `maxs` of columns x channels cells.
EMSCRIPTEN_KEEPALIVE void tc_envelope_clear(int channels, double count, int columns,
                                            std::int16_t* mins, std::int16_t* maxs) {
  const EnvelopeShape shape = shapeOf(channels, count, columns);
  clearEnvelope(cellsAt(mins, shape), cellsAt(maxs, shape));
}

EMSCRIPTEN_KEEPALIVE void tc_envelope_widen(int channels, double count, int columns, double offset,
                                            const char* samples, double bytes, std::int16_t* mins,
                                            std::int16_t* maxs) {
  const EnvelopeShape shape = shapeOf(channels, count, columns);
  widenEnvelope(shape, whole(offset),
                std::span<const char>(samples, static_cast<std::size_t>(bytes)),
                cellsAt(mins, shape), cellsAt(maxs, shape));
}

EMSCRIPTEN_KEEPALIVE void tc_envelope_finish(int channels, double count, int columns,
                                             std::int16_t* mins, std::int16_t* maxs) {
  const EnvelopeShape shape = shapeOf(channels, count, columns);
  finishEnvelope(shape, cellsAt(mins, shape), cellsAt(maxs, shape));
}

EMSCRIPTEN_KEEPALIVE const char* tc_version() {
  return TRACECVT_VERSION;
}

}  // extern "C"
