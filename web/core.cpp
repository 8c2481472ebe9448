// The web page's entry into the converter: C functions on buffers that the page's worker
// hands in, compiled to WebAssembly. Every byte of output and every message the page shows
// comes from here, so from the same code as the program's.
//
// Sizes are doubles, exact up to 2^53 bytes, so that JavaScript passes them as plain numbers.
// Strings are returned in a buffer that the next call replaces.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "convert/recording.h"
#include "convert/text_writer.h"
#include "convert/wav_writer.h"

namespace {

std::string announcement;
std::string message;
std::string result;

std::string_view lineEndFor(int crlf) {
  return crlf != 0 ? "\r\n" : "\n";
}

// The header of a recording of `size` bytes whose first bytes are at `header`; `header` holds
// the recording's first min(size, 326) bytes.
RecordingHeader headerOf(double size, const char* header) {
  return decodeHeader(static_cast<std::int64_t>(size), header);
}

}  // namespace

extern "C" {

// Checks a recording for one output, as a conversion does before it writes: `toText` 0 for
// WAV, 1 for text. Returns 1 when it can be converted, 0 when not; afterwards tc_announcement
// gives the header's line (empty when the size was refused before the header was read) and
// tc_message the refusal, prefixed with `name` as the program prefixes its path.
EMSCRIPTEN_KEEPALIVE int tc_check(const char* name, double size, const char* header, int toText) {
  announcement.clear();
  message.clear();
  const auto bytes = static_cast<std::int64_t>(size);
  try {
    toText != 0 ? checkTextSize(bytes) : checkWavSize(bytes);
    const RecordingHeader decoded = headerOf(size, header);
    announcement = headerAnnouncement(decoded);
    toText != 0 ? checkChannels(decoded) : checkWavHeader(decoded);
    return 1;
  } catch (const std::invalid_argument& error) {
    message = std::string(name) + ": " + error.what();
    return 0;
  }
}

EMSCRIPTEN_KEEPALIVE const char* tc_announcement() {
  return announcement.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tc_message() {
  return message.c_str();
}

// The channel count and frequency of a header of a recording of at least 326 bytes.
EMSCRIPTEN_KEEPALIVE int tc_channels(const char* header) {
  return headerOf(recordingHeaderLength, header).channels;
}

EMSCRIPTEN_KEEPALIVE int tc_frequency(const char* header) {
  return headerOf(recordingHeaderLength, header).frequency;
}

// Puts the 44-byte WAV header of a recording that passed tc_check for WAV at `out`.
EMSCRIPTEN_KEEPALIVE void tc_wav_header(char* out, double size, const char* header) {
  const WavHeader bytes = makeWavHeader(static_cast<std::int64_t>(size), headerOf(size, header));
  std::copy(bytes.begin(), bytes.end(), out);
}

EMSCRIPTEN_KEEPALIVE int tc_wav_header_length() {
  return wavHeaderLength;
}

EMSCRIPTEN_KEEPALIVE int tc_recording_header_length() {
  return recordingHeaderLength;
}

// The most bytes tc_format_text puts for `frames` frames.
EMSCRIPTEN_KEEPALIVE double tc_text_bound(double frames, int channels, int crlf) {
  return static_cast<double>(
      textBound(static_cast<std::int64_t>(frames), channels, lineEndFor(crlf)));
}

// Formats `frames` whole frames of `channels` samples from `samples` into `out`, which holds
// tc_text_bound bytes; returns the number of bytes of text.
EMSCRIPTEN_KEEPALIVE double tc_format_text(char* out, const char* samples, double frames,
                                           int channels, int crlf) {
  return static_cast<double>(formatTextFrames(out, samples, static_cast<std::int64_t>(frames),
                                              channels, lineEndFor(crlf)));
}

// The output's name for the input `name`: cut before its last ".", then ".wav" or ".txt".
EMSCRIPTEN_KEEPALIVE const char* tc_output_name(const char* name, int toText) {
  const std::string input(name);
  const std::size_t dot = input.rfind('.');
  result = (dot == std::string::npos ? input : input.substr(0, dot)) +
           (toText != 0 ? textExtension : wavExtension);
  return result.c_str();
}

// The warning of a text output `output` from a sample area of `sampleBytes` bytes, or "".
EMSCRIPTEN_KEEPALIVE const char* tc_text_warning(const char* output, double sampleBytes,
                                                 int channels) {
  const std::int64_t leftOut = static_cast<std::int64_t>(sampleBytes) % (channels * sampleWidth);
  result = leftOut != 0 ? partialFrameWarning(output, leftOut) : std::string();
  return result.c_str();
}

// Widens the lowest and highest sample of each channel in each of `columns` columns (`mins`
// and `maxs`: `columns` rows of `channels`) by `frames` whole frames at `samples`, which are
// frames from `offset` on of a stretch of `count` frames; frame f of the stretch belongs to
// column f * columns / count. Here rather than in JavaScript for its speed: the preview of a
// whole recording reads every sample.
EMSCRIPTEN_KEEPALIVE void tc_envelope(const unsigned char* samples, double frames, int channels,
                                      double offset, double count, int columns, std::int16_t* mins,
                                      std::int16_t* maxs) {
  const auto total = static_cast<std::int64_t>(count);
  const auto first = static_cast<std::int64_t>(offset);
  const auto length = static_cast<std::int64_t>(frames);
  const std::int64_t frameBytes = std::int64_t{channels} * 2;
  std::int64_t frame = 0;
  while (frame < length) {
    // Never past the last column, whatever the caller's offset and count.
    const std::int64_t column =
        std::min<std::int64_t>(columns - 1, (first + frame) * columns / total);
    // The first frame of the next column: the least f with f * columns >= (column + 1) * count.
    const std::int64_t next = ((column + 1) * total + columns - 1) / columns - first;
    const std::int64_t end = std::min(length, std::max(next, frame + 1));
    std::int16_t* low = mins + column * channels;
    std::int16_t* high = maxs + column * channels;
    for (std::int64_t at = frame; at < end; at++) {
      const unsigned char* bytes = samples + at * frameBytes;
      for (int channel = 0; channel < channels; channel++) {
        const auto value =
            static_cast<std::int16_t>(bytes[2 * channel] | (bytes[2 * channel + 1] << 8));
        low[channel] = std::min(low[channel], value);
        high[channel] = std::max(high[channel], value);
      }
    }
    frame = end;
  }
}

EMSCRIPTEN_KEEPALIVE const char* tc_version() {
  return TRACECVT_VERSION;
}

}  // extern "C"
