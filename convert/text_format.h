#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/recording.h"

// The two line endings text is written with: Windows' and everyone else's.
inline constexpr std::string_view lfLineEnd = "\n";
inline constexpr std::string_view crlfLineEnd = "\r\n";

// The rule for which: Windows' CR LF on Windows, LF on every other platform. The program
// takes the platform it runs on (files.h's textLineEnd); the page asks the browser's.
constexpr std::string_view lineEndFor(bool windows) {
  return windows ? crlfLineEnd : lfLineEnd;
}

// The most bytes formatTextFrames puts for `frames` frames of `channels` samples.
std::int64_t textBound(std::int64_t frames, int channels, std::string_view lineEnd);

// Puts one text line for each of the `frames` frames of `channels` samples at `samples` at
// `out`, which must hold textBound(frames, channels, lineEnd) bytes; returns the number of
// bytes of text. Lines end with `lineEnd`, lfLineEnd or crlfLineEnd. Puts nothing unless
// `channels` is at least 1.
std::size_t formatTextFrames(char* out, const char* samples, std::int64_t frames, int channels,
                             std::string_view lineEnd);

// The warning for a text output `output` of a `size`-byte recording whose sample area ends in
// a partial frame, which the text leaves out; empty when it ends with a whole frame.
std::string partialFrameWarning(std::string_view output, std::int64_t size,
                                const RecordingHeader& header);
