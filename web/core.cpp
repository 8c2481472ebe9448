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
#include <utility>
#include <vector>

#include "convert/conversion_check.h"
#include "convert/cut.h"
#include "convert/envelope.h"
#include "convert/envelope_levels.h"
#include "convert/fingerprint.h"
#include "convert/output_format.h"
#include "convert/output_name.h"
#include "convert/recording.h"
#include "convert/signal_design.h"
#include "convert/signal_filter.h"
#include "convert/signal_levels.h"
#include "convert/signal_montage.h"
#include "convert/signal_spectrum.h"
#include "convert/signal_statistics.h"
#include "convert/text_format.h"
#include "convert/wav_format.h"
#include "convert/writer.h"

namespace {

// The page's two builds (tools/build-web.sh): with WebAssembly SIMD, and without it for engines
// that lack it, where the vector code would be split into plain code slower than the plain loop.
#ifdef __wasm_simd128__
constexpr LevelsKernel levelsKernel = LevelsKernel::simd;
constexpr FilterKernel filterKernel = FilterKernel::simd;
constexpr StatisticsKernel statisticsKernel = StatisticsKernel::simd;
#else
constexpr LevelsKernel levelsKernel = LevelsKernel::plain;
constexpr FilterKernel filterKernel = FilterKernel::plain;
constexpr StatisticsKernel statisticsKernel = StatisticsKernel::plain;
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

// ---- the signal arithmetic's handles ----

// A pass over a whole recording through a montage and a filter: the montage's values of each
// block, and what the pass gives out of them.
struct SignalPassJob {
  Montage montage;
  SignalPass pass;
  std::vector<double> values;
  std::span<const double> given;
  std::int64_t givenFirst = 0;
};

// Statistics of a recording's samples (exact) or of processed values.
struct SignalStatistics {
  std::optional<SampleStatistics> samples;
  std::optional<ValueStatistics> values;
};

FilterMode modeOf(int mode) {
  return mode == 1 ? FilterMode::zeroPhase : FilterMode::causal;
}

BandKind bandOf(int band) {
  switch (band) {
    case 1:
      return BandKind::lowpass;
    case 2:
      return BandKind::highpass;
    case 3:
      return BandKind::bandpass;
    case 4:
      return BandKind::bandstop;
    default:
      if (band != 0) {
        throw std::invalid_argument("no filter band " + std::to_string(band));
      }
      return BandKind::none;
  }
}

// A count of array elements, or a refusal for one below 0 or past what memory holds.
std::size_t elementCount(double count) {
  const std::int64_t elements = whole(count);
  if (elements < 0 ||
      static_cast<std::uint64_t>(elements) > std::numeric_limits<std::size_t>::max()) {
    throw std::length_error("an array of " + std::to_string(elements) + " elements");
  }
  return static_cast<std::size_t>(elements);
}

void putStatistics(const ChannelStatistics& statistics, double* out) {
  const double values[] = {static_cast<double>(statistics.count),
                           statistics.minimum,
                           static_cast<double>(statistics.minimumFrame),
                           statistics.maximum,
                           static_cast<double>(statistics.maximumFrame),
                           statistics.peakToPeak,
                           statistics.mean,
                           statistics.standardDeviation,
                           statistics.rms};
  std::copy(std::begin(values), std::end(values), out);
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

// ---- the viewer's signal arithmetic (convert/signal_*.h) ----------------------------------
//
// Filters, montages, passes, levels, statistics and spectra are handles: pointers that their
// _create export returns (0 when refused; then tc_error says why), valid until their _free.
// Modes are 0 for the one-pass (causal) filter and 1 for zero phase. Values are frames of
// outputs side by side. Every call's work is bounded by the arrays it is given (a view and
// its margins, a block of a pass), so that the worker reports progress between calls.

// A filter for a recording at `frequency` Hz: a Butterworth filter (band 0 none, 1 low-pass
// of cut-off `high`, 2 high-pass of cut-off `low`, 3 band-pass and 4 band-stop of
// [low, high]) of `order` 1 to 8, then a notch at `notch` Hz (0 for none) of quality factor
// `q` at its first `harmonics` multiples below half the frequency; its margins hold for
// values of magnitude up to `amplitude` (tc_signal_montage_amplitude of the montage used).
EMSCRIPTEN_KEEPALIVE SignalFilter* tc_signal_filter_create(int band, int order, double low,
                                                           double high, double notch, double q,
                                                           int harmonics, double frequency,
                                                           double amplitude) {
  return orFailed<SignalFilter*>(nullptr, [&] {
    FilterSpec spec{bandOf(band), order, low, high, notch, q, harmonics};
    return new SignalFilter(spec, frequency, amplitude);
  });
}

EMSCRIPTEN_KEEPALIVE void tc_signal_filter_free(SignalFilter* filter) {
  delete filter;
}

EMSCRIPTEN_KEEPALIVE int tc_signal_filter_sections(const SignalFilter* filter) {
  return static_cast<int>(filter->sections().size());
}

// The sections, as SciPy's sos arrays hold them: b0, b1, b2, 1, a1, a2 each, into `out` of
// 6 x tc_signal_filter_sections doubles.
EMSCRIPTEN_KEEPALIVE void tc_signal_filter_coefficients(const SignalFilter* filter, double* out) {
  for (const Section& section : filter->sections()) {
    const double row[] = {section.b0, section.b1, section.b2, 1.0, section.a1, section.a2};
    out = std::copy(std::begin(row), std::end(row), out);
  }
}

// The frames a view reads before it (one pass) or before and after it (zero phase), and the
// largest difference from the whole recording's values they guarantee: 1e-3, or more where
// the margin stopped at its cap of 65536 frames (infinite where no bound was found).
EMSCRIPTEN_KEEPALIVE double tc_signal_filter_margin(const SignalFilter* filter, int mode) {
  return static_cast<double>(modeOf(mode) == FilterMode::zeroPhase ? filter->margins().zeroPhase
                                                                   : filter->margins().causal);
}

EMSCRIPTEN_KEEPALIVE double tc_signal_filter_bound(const SignalFilter* filter, int mode) {
  return modeOf(mode) == FilterMode::zeroPhase ? filter->margins().boundZeroPhase
                                               : filter->margins().boundCausal;
}

// The frames zero-phase filtering mirrors at each end; a recording needs more frames than this.
EMSCRIPTEN_KEEPALIVE double tc_signal_filter_padding(const SignalFilter* filter) {
  return static_cast<double>(filter->padding());
}

// A montage of `outputs` channels of a recording of `channels`: output k the sum of its
// counts[k] terms, each a channel (from 0) of `termChannels` times a weight of `termWeights`,
// the terms of output 0 first (both arrays hold the sum of the counts).
EMSCRIPTEN_KEEPALIVE Montage* tc_signal_montage_create(int channels, int outputs, const int* counts,
                                                       const int* termChannels,
                                                       const double* termWeights) {
  return orFailed<Montage*>(nullptr, [&] {
    if (outputs < 1 || outputs > largestOutputs) {
      throw std::invalid_argument("a montage has 1 to " + std::to_string(largestOutputs) +
                                  " channels, not " + std::to_string(outputs));
    }
    std::vector<MontageOutput> terms;
    std::size_t at = 0;
    for (int output = 0; output < outputs; ++output) {
      const int count = counts[output];
      if (count < 0 || count > largestTerms) {
        throw std::invalid_argument("the montage's channel " + std::to_string(output + 1) +
                                    " must have 1 to " + std::to_string(largestTerms) +
                                    " terms, not " + std::to_string(count));
      }
      MontageOutput output_;
      for (int term = 0; term < count; ++term, ++at) {
        output_.push_back({termChannels[at], termWeights[at]});
      }
      terms.push_back(std::move(output_));
    }
    return new Montage(channels, std::move(terms));
  });
}

EMSCRIPTEN_KEEPALIVE void tc_signal_montage_free(Montage* montage) {
  delete montage;
}

EMSCRIPTEN_KEEPALIVE int tc_signal_montage_outputs(const Montage* montage) {
  return montage->outputs();
}

// The largest magnitude of an output from int16 samples: the amplitude to make filters for.
EMSCRIPTEN_KEEPALIVE double tc_signal_montage_amplitude(const Montage* montage) {
  return montage->amplitude();
}

// The frames [tc_signal_view_first, tc_signal_view_end) to read for the view [first, end) of
// a recording of `frames` frames; -1 unless 0 <= first <= end <= frames (and, for zero phase,
// frames above the padding).
EMSCRIPTEN_KEEPALIVE double tc_signal_view_first(const SignalFilter* filter, int mode,
                                                 double frames, double first, double end) {
  return orFailed(-1.0, [&] {
    return static_cast<double>(
        viewReadRange(*filter, modeOf(mode), whole(frames), whole(first), whole(end)).first);
  });
}

EMSCRIPTEN_KEEPALIVE double tc_signal_view_end(const SignalFilter* filter, int mode, double frames,
                                               double first, double end) {
  return orFailed(-1.0, [&] {
    return static_cast<double>(
        viewReadRange(*filter, modeOf(mode), whole(frames), whole(first), whole(end)).end);
  });
}

}  // extern "C"

namespace {

// The view [first, end) of a recording of `frames` frames, from the `bytes` bytes at
// `samples` (the frames tc_signal_view_first and _end give), through the montage and the
// filter into `out`, `outCount` values.
template <typename Out>
double filterViewOf(const SignalFilter* filter, const Montage* montage, int mode, double frames,
                    double first, double end, const char* samples, double bytes, Out* out,
                    double outCount) {
  return orFailed(-1.0, [&] {
    if (montage->amplitude() > filter->amplitude()) {
      throw std::invalid_argument(
          "the filter's margins hold for smaller values than the "
          "montage's");
    }
    const FrameRange read =
        viewReadRange(*filter, modeOf(mode), whole(frames), whole(first), whole(end));
    const auto outputs = static_cast<std::size_t>(montage->outputs());
    const std::size_t count = static_cast<std::size_t>(read.end - read.first);
    const std::span<const char> given(samples, byteCount(bytes));
    if (given.size() / static_cast<std::size_t>(montage->inputChannels() * sampleWidth) < count) {
      throw std::length_error("filtering a view: the samples do not hold its frames read");
    }
    std::vector<double> values(count * outputs);
    montage->apply(
        given.first(count * static_cast<std::size_t>(montage->inputChannels()) * sampleWidth),
        values);
    filterView(*filter, modeOf(mode), whole(frames), whole(first), whole(end), montage->outputs(),
               values, std::span<Out>(out, elementCount(outCount)), filterKernel);
    return static_cast<double>(whole(end) - whole(first));
  });
}

}  // namespace

extern "C" {

// The view's filtered values, (end - first) x outputs of them, into `out` (a Float32Array, or
// a Float64Array for tc_signal_view_doubles) of `outCount` values. Returns the view's frames;
// -1, writing nothing, for a view out of bounds, samples too short, `out` too small, or a
// filter made for smaller values than the montage gives. The call holds the frames read as
// doubles, 8 x outputs bytes a frame (22 MB for 64 outputs and the typical filter's zero-phase
// margins at 1 kHz), besides the arrays it is given.
EMSCRIPTEN_KEEPALIVE double tc_signal_view(const SignalFilter* filter, const Montage* montage,
                                           int mode, double frames, double first, double end,
                                           const char* samples, double bytes, float* out,
                                           double outCount) {
  return filterViewOf(filter, montage, mode, frames, first, end, samples, bytes, out, outCount);
}

EMSCRIPTEN_KEEPALIVE double tc_signal_view_doubles(const SignalFilter* filter,
                                                   const Montage* montage, int mode, double frames,
                                                   double first, double end, const char* samples,
                                                   double bytes, double* out, double outCount) {
  return filterViewOf(filter, montage, mode, frames, first, end, samples, bytes, out, outCount);
}

// The envelope of processed values (convert/signal_levels.h), as tc_envelope_* of samples:
// `mins` and `maxs` Float32Arrays of columns x channels cells; `values` a Float32Array of the
// stretch's frames from frame `offset` of it, `valueCount` values. Each returns 1; -1, writing
// nothing, for a shape or arrays out of bounds.
EMSCRIPTEN_KEEPALIVE int tc_signal_envelope_clear(int channels, int columns, float* mins,
                                                  float* maxs) {
  return orFailed(-1, [&] {
    const EnvelopeShape shape{channels, 0, columns};
    if (shape.cells() == 0) {
      throw std::length_error("value envelope: no such shape");
    }
    clearValueEnvelope({mins, shape.cells()}, {maxs, shape.cells()});
    return 1;
  });
}

EMSCRIPTEN_KEEPALIVE int tc_signal_envelope_widen(int channels, double count, int columns,
                                                  double offset, const float* values,
                                                  double valueCount, float* mins, float* maxs) {
  return orFailed(-1, [&] {
    const EnvelopeShape shape = shapeOf(channels, count, columns);
    widenValueEnvelope(shape, whole(offset), {values, elementCount(valueCount)},
                       {mins, shape.cells()}, {maxs, shape.cells()});
    return 1;
  });
}

EMSCRIPTEN_KEEPALIVE int tc_signal_envelope_finish(int channels, double count, int columns,
                                                   float* mins, float* maxs) {
  return orFailed(-1, [&] {
    const EnvelopeShape shape = shapeOf(channels, count, columns);
    finishValueEnvelope(shape, {mins, shape.cells()}, {maxs, shape.cells()});
    return 1;
  });
}

// A pass over a whole recording of `frames` frames through the montage and the filter
// (convert/signal_filter.h's SignalPass): fed the recording's blocks in order from frame 0,
// it gives out their processed values, those of zero phase later than their block. The
// montage is copied; the filter need not outlive the pass. Zero phase holds about
// (2 x tc_signal_filter_margin + padding + a block's frames) x outputs doubles (the margin at
// least 4096); one pass nothing but its block's values.
EMSCRIPTEN_KEEPALIVE SignalPassJob* tc_signal_pass_create(const SignalFilter* filter,
                                                          const Montage* montage, int mode,
                                                          double frames) {
  return orFailed<SignalPassJob*>(nullptr, [&] {
    if (montage->amplitude() > filter->amplitude()) {
      throw std::invalid_argument(
          "the filter's margins hold for smaller values than the "
          "montage's");
    }
    return new SignalPassJob{
        *montage,
        SignalPass(*filter, modeOf(mode), montage->outputs(), whole(frames), filterKernel),
        {},
        {},
        0};
  });
}

EMSCRIPTEN_KEEPALIVE void tc_signal_pass_free(SignalPassJob* job) {
  delete job;
}

// Takes the next block, `bytes` bytes of whole frames at `samples`. Returns how many frames
// it gives out, whose values (outputs side by side, from frame tc_signal_pass_first on) are
// at tc_signal_pass_values until the next call; -1 for bytes that are not whole frames.
EMSCRIPTEN_KEEPALIVE double tc_signal_pass_add(SignalPassJob* job, const char* samples,
                                               double bytes) {
  return orFailed(-1.0, [&] {
    const std::size_t size = byteCount(bytes);
    const auto frameBytes = static_cast<std::size_t>(job->montage.inputChannels()) *
                            static_cast<std::size_t>(sampleWidth);
    if (size % frameBytes != 0) {
      throw std::length_error("a pass takes whole frames");
    }
    job->values.resize(size / frameBytes * static_cast<std::size_t>(job->montage.outputs()));
    job->montage.apply({samples, size}, job->values);
    job->givenFirst = job->pass.given();
    job->given = job->pass.add(job->values);
    return static_cast<double>(job->pass.given() - job->givenFirst);
  });
}

EMSCRIPTEN_KEEPALIVE const double* tc_signal_pass_values(const SignalPassJob* job) {
  return job->given.data();
}

EMSCRIPTEN_KEEPALIVE double tc_signal_pass_first(const SignalPassJob* job) {
  return static_cast<double>(job->givenFirst);
}

// Levels of a whole recording's processed values (convert/signal_levels.h's ValueLevels) for
// `channels` outputs and `frames` frames, within `budget` bytes, as tc_levels_* of samples:
// fed in order from frame 0 (a pass's values), drawn into Float32Arrays.
EMSCRIPTEN_KEEPALIVE ValueLevels* tc_signal_levels_create(int channels, double frames,
                                                          double budget) {
  return orFailed<ValueLevels*>(nullptr, [&] {
    return new ValueLevels(channels, whole(frames), whole(budget), levelsKernel);
  });
}

EMSCRIPTEN_KEEPALIVE void tc_signal_levels_free(ValueLevels* levels) {
  delete levels;
}

EMSCRIPTEN_KEEPALIVE double tc_signal_levels_bucket(const ValueLevels* levels, int level) {
  return static_cast<double>(
      levels->shape().bucketFrames(std::clamp(level, 0, levels->shape().levels - 1)));
}

EMSCRIPTEN_KEEPALIVE double tc_signal_levels_bytes(const ValueLevels* levels) {
  return static_cast<double>(levels->bytes());
}

// Adds `count` values (whole frames) at `values`, the frames from `first` on: the frame after
// those added before. Returns the frames added from frame 0 on; -1 for another first frame.
EMSCRIPTEN_KEEPALIVE double tc_signal_levels_add(ValueLevels* levels, double first,
                                                 const double* values, double count) {
  return orFailed(-1.0, [&] {
    levels->add(whole(first), std::span<const double>(values, elementCount(count)));
    return static_cast<double>(levels->complete());
  });
}

EMSCRIPTEN_KEEPALIVE int tc_signal_levels_answers(const ValueLevels* levels, double count,
                                                  int columns) {
  return levels->viewLevel(whole(count), columns).has_value() ? 1 : 0;
}

// As tc_levels_view: how many columns from the first are final; -1, writing nothing, when
// the view is not drawn from the levels; -2 for a view or arrays out of bounds.
EMSCRIPTEN_KEEPALIVE double tc_signal_levels_view(const ValueLevels* levels, double first,
                                                  double count, int columns, float* mins,
                                                  float* maxs) {
  const EnvelopeShape view = shapeOf(levels->shape().channels, count, columns);
  return orFailed(-2.0, [&] {
    const auto finished = levels->drawView(whole(first), view.count, columns, {mins, view.cells()},
                                           {maxs, view.cells()});
    return finished ? static_cast<double>(*finished) : -1.0;
  });
}

// Statistics of `channels` channels: of a recording's samples, exact (`ofSamples` 1, fed by
// tc_signal_stats_add_samples), or of processed values (0, tc_signal_stats_add_values).
EMSCRIPTEN_KEEPALIVE SignalStatistics* tc_signal_stats_create(int channels, int ofSamples) {
  return orFailed<SignalStatistics*>(nullptr, [&] {
    auto* statistics = new SignalStatistics;
    try {
      if (ofSamples != 0) {
        statistics->samples.emplace(channels, statisticsKernel);
      } else {
        statistics->values.emplace(channels);
      }
    } catch (...) {
      delete statistics;
      throw;
    }
    return statistics;
  });
}

EMSCRIPTEN_KEEPALIVE void tc_signal_stats_free(SignalStatistics* statistics) {
  delete statistics;
}

// Adds the whole frames of `bytes` bytes of samples, the first being frame `first` of the
// recording. Returns 1; -1 for statistics of values.
EMSCRIPTEN_KEEPALIVE int tc_signal_stats_add_samples(SignalStatistics* statistics, double first,
                                                     const char* samples, double bytes) {
  if (!statistics->samples) {
    failure = "statistics of values take values";
    return -1;
  }
  statistics->samples->add(whole(first), {samples, byteCount(bytes)});
  return 1;
}

// Adds the whole frames of `count` values, the first being frame `first`. Returns 1; -1 for
// statistics of samples.
EMSCRIPTEN_KEEPALIVE int tc_signal_stats_add_values(SignalStatistics* statistics, double first,
                                                    const double* values, double count) {
  return orFailed(-1, [&] {
    if (!statistics->values) {
      throw std::invalid_argument("statistics of samples take samples");
    }
    statistics->values->add(whole(first), {values, elementCount(count)});
    return 1;
  });
}

// Puts channel `channel`'s count, minimum, its first frame, maximum, its first frame,
// peak-to-peak, mean, standard deviation and RMS into `out`, 9 doubles (NaN and frames -1
// without values). Returns 1; -1 for no such channel.
EMSCRIPTEN_KEEPALIVE int tc_signal_stats_result(const SignalStatistics* statistics, int channel,
                                                double* out) {
  return orFailed(-1, [&] {
    putStatistics(statistics->samples ? statistics->samples->result(channel)
                                      : statistics->values->result(channel),
                  out);
    return 1;
  });
}

// Welch's density (convert/signal_spectrum.h) of one channel's values, segments of `segment`
// frames (a power of two from 16 to 2^20) at `frequency` Hz.
EMSCRIPTEN_KEEPALIVE WelchSpectrum* tc_signal_welch_create(double segment, double frequency) {
  return orFailed<WelchSpectrum*>(nullptr,
                                  [&] { return new WelchSpectrum(whole(segment), frequency); });
}

EMSCRIPTEN_KEEPALIVE void tc_signal_welch_free(WelchSpectrum* spectrum) {
  delete spectrum;
}

// Takes channel `channel` of the whole frames of `count` values of `channels` a frame, the
// stretch's next. Returns 1; -1 for no such channel.
EMSCRIPTEN_KEEPALIVE int tc_signal_welch_add(WelchSpectrum* spectrum, const double* values,
                                             double count, int channels, int channel) {
  return orFailed(-1, [&] {
    spectrum->add({values, elementCount(count)}, channels, channel);
    return 1;
  });
}

EMSCRIPTEN_KEEPALIVE double tc_signal_welch_segments(const WelchSpectrum* spectrum) {
  return static_cast<double>(spectrum->segments());
}

// The bins: segment / 2 + 1, bin k at k x frequency / segment Hz.
EMSCRIPTEN_KEEPALIVE int tc_signal_welch_bins(const WelchSpectrum* spectrum) {
  return static_cast<int>(spectrum->bins());
}

// Puts the density into `out`, a Float64Array of `outCount` values (at least the bins).
// Returns the bins; -1, writing nothing, for a stretch shorter than a segment or `out` too
// small.
EMSCRIPTEN_KEEPALIVE int tc_signal_welch_density(const WelchSpectrum* spectrum, double* out,
                                                 double outCount) {
  return orFailed(-1, [&] {
    spectrum->density({out, elementCount(outCount)});
    return static_cast<int>(spectrum->bins());
  });
}

// The `count` highest peaks, highest first: their bins, frequencies and powers into the three
// Float64Arrays of `count` values each. Returns how many there are (at most count); -1,
// writing nothing, for a stretch shorter than a segment.
EMSCRIPTEN_KEEPALIVE int tc_signal_welch_peaks(const WelchSpectrum* spectrum, int count,
                                               double* bins, double* frequencies, double* powers) {
  return orFailed(-1, [&] {
    const std::vector<SpectralPeak> peaks = spectrum->peaks(count);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      bins[i] = static_cast<double>(peaks[i].bin);
      frequencies[i] = peaks[i].frequency;
      powers[i] = peaks[i].power;
    }
    return static_cast<int>(peaks.size());
  });
}

}  // extern "C"
