// The web page's binding of the format layer: C functions on buffers that the page's worker
// hands in, compiled to WebAssembly. Each converts its arguments and calls the library, so
// that every byte of output and every message the page shows comes from the program's own
// code.
//
// Sizes and frame counts are doubles, exact up to 2^53, so that JavaScript passes them as
// plain numbers; one that is not a whole number is rounded toward 0. A format is a code of the
// library's table (tc_format_*): 0 for WAV, 1 for text, 2 for a cut's .sig; every export that
// takes one refuses a code outside the table, tc_error saying so. A line ending is 0 for LF, 1
// for CR LF. A header is a buffer of 326 bytes holding the recording's
// first min(size, 326) bytes. Strings are returned in a buffer that the next call
// replaces. Arrays are pointers into the WebAssembly memory, with their lengths where the
// library checks them: every array must hold what its length says.
//
// The exports of the envelope levels, the cut and the writer report arguments they refuse by
// what they return (each says what), and then tc_error() gives the library's reason; they
// never write outside the arrays they are given.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/conversion_check.h"
#include "convert/cut.h"
#include "convert/envelope.h"
#include "convert/envelope_levels.h"
#include "convert/fingerprint.h"
#include "convert/output_format.h"
#include "convert/output_name.h"
#include "convert/recording.h"
#include "convert/text_format.h"
#include "convert/wav_format.h"
#include "convert/writer.h"

namespace {

// The page's two builds (tools/build-web.sh): with WebAssembly SIMD, and without it for engines
// that lack it, where the vector code would be split into plain code slower than the plain loop.
#ifdef __wasm_simd128__
constexpr LevelsKernel levelsKernel = LevelsKernel::simd;
#else
constexpr LevelsKernel levelsKernel = LevelsKernel::plain;
#endif

ConversionCheck lastCheck;
std::string result;
std::string failure;

// The format of table code `code`; std::invalid_argument for a code outside the table.
OutputFormat formatOf(int code) {
  const std::optional<OutputFormat> format = formatOfCode(code);
  if (!format) {
    throw std::invalid_argument("no output format " + std::to_string(code));
  }
  return *format;
}

std::string_view lineEndOf(int crlf) {
  return lineEndFor(crlf != 0);
}

HeaderView headerAt(const char* header) {
  return HeaderView(header, recordingHeaderLength);
}

// Rounded toward 0; NaN and values past +-2^62 (far past any count) become -1 and +-2^62, which
// the library refuses or clamps, instead of undefined conversions.
std::int64_t whole(double value) {
  constexpr double largest = 4611686018427387904.0;
  return std::isnan(value) ? -1 : static_cast<std::int64_t>(std::clamp(value, -largest, largest));
}

std::size_t byteCount(double bytes) {
  const std::int64_t count = whole(bytes);
  return count < 0
             ? 0
             : static_cast<std::size_t>(std::min<std::uint64_t>(
                   static_cast<std::uint64_t>(count), std::numeric_limits<std::size_t>::max()));
}

// `call`'s result, or `failed` when the library refuses its arguments, with tc_error's reason.
template <typename Result, typename Call>
Result orFailed(Result failed, Call call) {
  try {
    return call();
  } catch (const std::exception& error) {
    failure = error.what();
    return failed;
  }
}

std::span<const int> chosenAt(const int* chosen, int count) {
  return {chosen, static_cast<std::size_t>(std::max(count, 0))};
}

// A level of `levels`: the finest below 0, the coarsest past the last.
int levelOf(const EnvelopeLevels* levels, int level) {
  return std::clamp(level, 0, levels->shape().levels - 1);
}

std::span<std::int16_t> cellsOf(std::int16_t* cells, std::size_t count) {
  return {cells, count};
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
// when the size refused it before the header was read) and tc_message the refusal. -1 for an
// unknown format.
EMSCRIPTEN_KEEPALIVE int tc_check(const char* name, double size, const char* header, int format) {
  return orFailed(-1, [&] {
    lastCheck = checkConversion(formatOf(format), name, whole(size),
                                std::span<const char>(header, recordingHeaderLength));
    return lastCheck.converts() ? 1 : 0;
  });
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

EMSCRIPTEN_KEEPALIVE int tc_recording_header_length() {
  return recordingHeaderLength;
}

EMSCRIPTEN_KEEPALIVE double tc_text_bound(double frames, int channels, int crlf) {
  return static_cast<double>(textBound(whole(frames), channels, lineEndOf(crlf)));
}

// "" for an unknown format.
EMSCRIPTEN_KEEPALIVE const char* tc_output_name(const char* name, int format) {
  return returned(orFailed(std::string(), [&] { return outputName(name, formatOf(format)); }));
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

// Why the last export that reported a refusal refused.
EMSCRIPTEN_KEEPALIVE const char* tc_error() {
  return failure.c_str();
}

// ---- envelope levels (convert/envelope_levels.h) ----------------------------------------
//
// A recording's envelope at several resolutions, held in the WebAssembly memory: at most
// `budget` bytes of cells. Made empty by tc_levels_create, filled by tc_levels_add as the file
// is read, drawn by tc_levels_view for any view whose columns span two finest buckets or more;
// a finer view is read from the file into a tc_envelope_* envelope. Frames are whole numbers:
// the page rounds its view's bounds to frames (the binding would round them toward 0). A
// handle is the pointer tc_levels_create returns, valid until tc_levels_free.

// New empty levels for a recording of `channels` channels (1 to 127) and `frames` whole frames
// (0 to 2^53), of the smallest finest bucket whose cells fit in `budget` bytes. Returns a handle,
// or 0 when the shape is refused, the budget holds too little or the memory is short
// (tc_error says which).
EMSCRIPTEN_KEEPALIVE EnvelopeLevels* tc_levels_create(int channels, double frames, double budget) {
  return orFailed<EnvelopeLevels*>(nullptr, [&] {
    return new EnvelopeLevels(channels, whole(frames), whole(budget), levelsKernel);
  });
}

// "simd" in the build with WebAssembly SIMD, whose levels take in eight samples at once;
// "plain" in the other.
EMSCRIPTEN_KEEPALIVE const char* tc_levels_kernel() {
  return levelsKernel == LevelsKernel::simd ? "simd" : "plain";
}

EMSCRIPTEN_KEEPALIVE void tc_levels_free(EnvelopeLevels* levels) {
  delete levels;
}

EMSCRIPTEN_KEEPALIVE double tc_levels_bucket(const EnvelopeLevels* levels, int level) {
  return static_cast<double>(levels->shape().bucketFrames(levelOf(levels, level)));
}

EMSCRIPTEN_KEEPALIVE double tc_levels_bytes(const EnvelopeLevels* levels) {
  return static_cast<double>(levels->shape().bytes());
}

// Widens the levels by the whole frames of the `bytes` bytes at `samples` (the recording's
// sample area from frame `first` on, as read from the file: little-endian, channel 1 first);
// frames past the recording's end and bytes after the last whole frame are left out. Blocks
// may come in any order and more than once. Returns how many frames from frame 0 on have
// been added with no gap: the whole recording's frames once every frame has been.
EMSCRIPTEN_KEEPALIVE double tc_levels_add(EnvelopeLevels* levels, double first, const char* samples,
                                          double bytes) {
  levels->add(whole(first), std::span<const char>(samples, byteCount(bytes)));
  return static_cast<double>(levels->complete());
}

// 1 when a view of `count` frames in `columns` columns is drawn from the levels
// (count / columns >= 2 finest buckets), 0 when it must be read from the file.
EMSCRIPTEN_KEEPALIVE int tc_levels_answers(const EnvelopeLevels* levels, double count,
                                           int columns) {
  return levels->viewLevel(whole(count), columns).has_value() ? 1 : 0;
}

// Draws frames [first, first + count) in `columns` columns into `mins` and `maxs`, each an
// Int16Array of columns x channels cells (channel k of column c at c x channels + k, as
// tc_envelope_*): each column the lowest and highest sample of every bucket of the coarsest
// fitting level that holds one of its frames (its own frames, widened by less than half a
// column at each edge). A column of which nothing has been read yet, or past the recording's
// end, is empty: its min above its max. Returns how many columns from the first are final (all
// their buckets read); -1, writing nothing, when the view is not drawn from the levels
// (tc_levels_answers is 0); -2 when first < 0, count < 1, first + count > 2^53 or columns < 1.
EMSCRIPTEN_KEEPALIVE double tc_levels_view(const EnvelopeLevels* levels, double first, double count,
                                           int columns, std::int16_t* mins, std::int16_t* maxs) {
  const EnvelopeShape view = shapeOf(levels->shape().channels, count, columns);
  return orFailed(-2.0, [&] {
    const auto finished = levels->drawView(whole(first), view.count, columns, cellsAt(mins, view),
                                           cellsAt(maxs, view));
    return finished ? static_cast<double>(*finished) : -1.0;
  });
}

// The exact lowest and highest sample of each channel over frames [first, end), for the
// cursor's readout of a column: read from the file the head, frames [first,
// tc_levels_head_end(first, end)), and the tail, frames [tc_levels_tail_first(first, end),
// end) (fewer than a finest bucket each, unless the range holds no whole bucket: then the head
// is the whole range and the tail empty), then call tc_levels_range with their samples. Both
// return -1 unless 0 <= first <= end <= frames.
EMSCRIPTEN_KEEPALIVE double tc_levels_head_end(const EnvelopeLevels* levels, double first,
                                               double end) {
  return orFailed(-1.0, [&] {
    return static_cast<double>(levels->rangeEdges(whole(first), whole(end)).headEnd);
  });
}

EMSCRIPTEN_KEEPALIVE double tc_levels_tail_first(const EnvelopeLevels* levels, double first,
                                                 double end) {
  return orFailed(-1.0, [&] {
    return static_cast<double>(levels->rangeEdges(whole(first), whole(end)).tailFirst);
  });
}

// Puts the extremes of frames [first, end) in `mins` and `maxs` (Int16Arrays of `channels`
// cells; empty for an empty range) from the levels and the head's and tail's samples
// (`headBytes` and `tailBytes` of them, at least their frames' bytes). Returns 1; 0, writing
// nothing, when a frame between head and tail has not been added yet (then read the range from
// the file instead); -1 for a range out of bounds or edges too short.
EMSCRIPTEN_KEEPALIVE int tc_levels_range(const EnvelopeLevels* levels, double first, double end,
                                         const char* head, double headBytes, const char* tail,
                                         double tailBytes, std::int16_t* mins, std::int16_t* maxs) {
  const auto cells = static_cast<std::size_t>(levels->shape().channels);
  return orFailed(-1, [&] {
    return levels->rangeExtremes(whole(first), whole(end),
                                 std::span<const char>(head, byteCount(headBytes)),
                                 std::span<const char>(tail, byteCount(tailBytes)),
                                 cellsOf(mins, cells), cellsOf(maxs, cells))
               ? 1
               : 0;
  });
}

// ---- the cut (convert/cut.h) -------------------------------------------------------------
//
// An export of frames [first, first + count) and the channels `chosen` (an Int32Array of `n`
// channel indices from 0, in the order the export holds them) of a recording of `size` bytes
// whose header is `header`: the cut recording, whose bytes, checks, WAV and text are the
// program's for it. The page writes them with the writer (tc_writer_open with the cut), under
// the names tc_cut_name, then tc_output_name(that name, format) for WAV and text. The checks
// are the program's for the cut under its name: tc_check(tc_cut_name(...),
// tc_cut_size(...), cut header, format), whose messages then name the export as the program's
// would name the cut recording saved under that name.

// 1 when the cut can be made of the recording; 0 when not (tc_error says why: no frame or a
// frame past the recording's whole frames, no channel, a channel not the recording's or chosen
// twice).
EMSCRIPTEN_KEEPALIVE int tc_cut_check(const char* header, double size, double first, double count,
                                      const int* chosen, int n) {
  const RecordingHeader decoded = decodeHeader(headerAt(header));
  failure = cutRefusal(decoded, wholeFrames(whole(size), decoded),
                       {whole(first), whole(count), chosenAt(chosen, n)});
  return failure.empty() ? 1 : 0;
}

// The cut's size in bytes, 326 + count x n x 2; -1 for a count below 0 or n above 127.
EMSCRIPTEN_KEEPALIVE double tc_cut_size(double count, const int* chosen, int n) {
  return orFailed(-1.0, [&] {
    return static_cast<double>(cutSize({0, whole(count), chosenAt(chosen, n)}));
  });
}

// Puts the cut's 326-byte header at `out`: the recording's, its byte 0 set to n (1 to 127, as
// tc_cut_check takes).
EMSCRIPTEN_KEEPALIVE void tc_cut_header(char* out, const char* header, const int* chosen, int n) {
  const HeaderBytes bytes = cutHeader(headerAt(header), {0, 0, chosenAt(chosen, n)});
  std::copy(bytes.begin(), bytes.end(), out);
}

// The cut recording's name for the input `name`: "rec_0-10-00_0-10-05.sig",
// "rec_0-00-00_0-00-00.250_ch1-3.sig" (the rule is convert/cut.h's); "" when tc_cut_check
// refuses its channels, or its stretch is not one of frames from 0 on.
EMSCRIPTEN_KEEPALIVE const char* tc_cut_name(const char* name, const char* header, double first,
                                             double count, const int* chosen, int n) {
  const RecordingHeader decoded = decodeHeader(headerAt(header));
  return returned(orFailed(std::string(), [&] {
    return cutName(name, decoded.frequency, decoded.channels,
                   {whole(first), whole(count), chosenAt(chosen, n)});
  }));
}

// ---- the writer (convert/writer.h) ---------------------------------------------------------
//
// One output of a recording or of a cut of it, written block by block as the program writes
// it: the page writes the tc_writer_header bytes, then reads the recording from byte
// tc_writer_source_first on, tc_writer_source_bytes bytes in blocks of tc_writer_block_bytes,
// and writes each block itself when tc_writer_passes_through, else what tc_writer_put puts of
// it; once written, it shows tc_writer_warning. A handle is the pointer tc_writer_open
// returns, valid until tc_writer_free.

// A writer of the output `format` (0 WAV, 1 text, 2 .sig) of a recording of `size` bytes whose
// header is `header`: of the whole recording when n is 0 (WAV or text; `chosen` may be null),
// else of the cut of frames [first, first + count) and the n channels `chosen` (an Int32Array
// of channel indices from 0, in the cut's order; the writer keeps what it needs of it). Text
// lines end with CR LF when `windows` is 1 (the program's rule for Windows), LF when 0. Returns a
// handle, or 0 when the output does not pass its check (tc_check's, or tc_cut_check's then
// tc_check's of the cut), the format is unknown or n is negative; tc_error says why.
EMSCRIPTEN_KEEPALIVE Writer* tc_writer_open(int format, double size, const char* header,
                                            double first, double count, const int* chosen, int n,
                                            int windows) {
  return orFailed<Writer*>(nullptr, [&] {
    const OutputFormat output = formatOf(format);
    if (n < 0) {
      throw std::invalid_argument("writer: " + std::to_string(n) + " channels chosen");
    }
    std::optional<CutChoice> cut;
    if (n > 0) {
      cut = CutChoice{whole(first), whole(count), chosenAt(chosen, n)};
    }
    return new Writer({output, whole(size), headerAt(header), lineEndFor(windows != 0), cut});
  });
}

EMSCRIPTEN_KEEPALIVE void tc_writer_free(Writer* writer) {
  delete writer;
}

// The bytes that go out before the first block's: 44 for WAV, none for text, the cut's 326 for
// .sig. The pointer stays valid until the handle is freed.
EMSCRIPTEN_KEEPALIVE int tc_writer_header_length(const Writer* writer) {
  return static_cast<int>(writer->header().size());
}

EMSCRIPTEN_KEEPALIVE const char* tc_writer_header(const Writer* writer) {
  return writer->header().data();
}

// The bytes of the recording file to feed, from its byte tc_writer_source_first on: for WAV of
// a whole recording bytes 326 to the end, for its text its whole frames, for a cut its frames.
EMSCRIPTEN_KEEPALIVE double tc_writer_source_first(const Writer* writer) {
  return static_cast<double>(writer->source().first);
}

EMSCRIPTEN_KEEPALIVE double tc_writer_source_bytes(const Writer* writer) {
  return static_cast<double>(writer->source().bytes);
}

// A block size for feeding: the whole frames of `preferred` bytes, at least one frame. Every
// block but the last of the source holds that many bytes.
EMSCRIPTEN_KEEPALIVE double tc_writer_block_bytes(const Writer* writer, double preferred) {
  return static_cast<double>(writer->blockBytes(whole(preferred)));
}

// 1 when the output of each block is the block itself, byte for byte: the page may then write
// the file's bytes without tc_writer_put. 0 otherwise.
EMSCRIPTEN_KEEPALIVE int tc_writer_passes_through(const Writer* writer) {
  return writer->passesThrough() ? 1 : 0;
}

// The room tc_writer_put needs for a block of `bytes` bytes (at least its output's bytes); -1 for
// a negative block or one past any recording's size.
EMSCRIPTEN_KEEPALIVE double tc_writer_bound(const Writer* writer, double bytes) {
  return orFailed(-1.0, [&] { return static_cast<double>(writer->bound(whole(bytes))); });
}

// Puts the output of the block of `inBytes` bytes at `in` (the next block of the source) at
// `out`, which holds `outBytes` bytes, at least tc_writer_bound(inBytes). Returns the bytes put;
// -1, writing nothing, when `out` is too small.
EMSCRIPTEN_KEEPALIVE double tc_writer_put(const Writer* writer, char* out, double outBytes,
                                          const char* in, double inBytes) {
  return orFailed(-1.0, [&] {
    const std::span<char> room(out, byteCount(outBytes));
    const std::span<const char> put = writer->put({in, byteCount(inBytes)}, room);
    // Passed through: the output is the block itself, which may lie anywhere.
    if (put.data() != room.data()) {
      if (put.size() > room.size()) {
        throw std::length_error("writer: the output does not hold the block");
      }
      std::memmove(room.data(), put.data(), put.size());
    }
    return static_cast<double>(put.size());
  });
}

// What to warn of once the output is written under the name `outputName`: the partial frame
// the text of a whole recording leaves out, or "".
EMSCRIPTEN_KEEPALIVE const char* tc_writer_warning(const Writer* writer, const char* outputName) {
  return returned(writer->warning(outputName));
}

// ---- the library's tables and rules ------------------------------------------------------

// The output formats, by code from 0 to tc_format_count() - 1: the name ("wav", "text", "sig"),
// the label shown ("WAV", "text", ".sig"), the extension (".wav", ".txt", ".sig"), and 1 when
// the program converts a recording to it (0 for .sig, a cut's alone); "" or 0 for a code
// outside the table, as every export refuses one.
EMSCRIPTEN_KEEPALIVE int tc_format_count() {
  return static_cast<int>(outputFormats.size());
}

EMSCRIPTEN_KEEPALIVE const char* tc_format_name(int code) {
  return returned(
      orFailed(std::string(), [&] { return std::string(infoOf(formatOf(code)).name); }));
}

EMSCRIPTEN_KEEPALIVE const char* tc_format_label(int code) {
  return returned(
      orFailed(std::string(), [&] { return std::string(infoOf(formatOf(code)).label); }));
}

EMSCRIPTEN_KEEPALIVE const char* tc_format_extension(int code) {
  return returned(
      orFailed(std::string(), [&] { return std::string(infoOf(formatOf(code)).extension); }));
}

EMSCRIPTEN_KEEPALIVE int tc_format_program_converts(int code) {
  return orFailed(0, [&] { return infoOf(formatOf(code)).programConverts ? 1 : 0; });
}

// The bytes of one frame of a recording whose header is `header`: 2 x its channels, 0 for a
// header without channels.
EMSCRIPTEN_KEEPALIVE int tc_frame_bytes(const char* header) {
  return static_cast<int>(frameBytes(decodeHeader(headerAt(header))));
}

// ---- the recording's fingerprint (convert/fingerprint.h) -------------------------------------
//
// A recording of `size` bytes is known by the fingerprint of its size, its head, bytes [0,
// tc_fingerprint_head_bytes(size)), and its tail, bytes [tc_fingerprint_tail_first(size), size):
// the page reads them and asks tc_fingerprint, when it describes the recording and whenever it
// checks that the file has not changed since. Both return -1 for a negative size.

EMSCRIPTEN_KEEPALIVE double tc_fingerprint_head_bytes(double size) {
  return orFailed(-1.0,
                  [&] { return static_cast<double>(fingerprintBytes(whole(size)).headBytes); });
}

EMSCRIPTEN_KEEPALIVE double tc_fingerprint_tail_first(double size) {
  return orFailed(-1.0,
                  [&] { return static_cast<double>(fingerprintBytes(whole(size)).tailFirst); });
}

// The fingerprint as 16 hexadecimal digits, from the `headBytes` bytes at `head` and the
// `tailBytes` at `tail`; "" when they are not the recording's head and tail by their lengths.
EMSCRIPTEN_KEEPALIVE const char* tc_fingerprint(double size, const char* head, double headBytes,
                                                const char* tail, double tailBytes) {
  return returned(orFailed(std::string(), [&] {
    return fingerprintText(recordingFingerprint(whole(size), {head, byteCount(headBytes)},
                                                {tail, byteCount(tailBytes)}));
  }));
}

EMSCRIPTEN_KEEPALIVE const char* tc_version() {
  return TRACECVT_VERSION;
}

}  // extern "C"
