#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/files.h"

// The most bytes formatTextFrames puts for `frames` frames of `channels` samples.
std::int64_t textBound(std::int64_t frames, int channels, std::string_view lineEnd = textLineEnd);

// Puts one text line for each of the `frames` frames of `channels` samples at `samples` at
// `out`, which must hold textBound(frames, channels, lineEnd) bytes; returns the number of
// bytes of text. Lines end with `lineEnd`, "\n" or "\r\n" (the web page writes the line
// ending of the system its browser runs on). Puts nothing unless `channels` is at least 1.
std::size_t formatTextFrames(char* out, const char* samples, std::int64_t frames, int channels,
                             std::string_view lineEnd = textLineEnd);

// The warning for an output `path` that leaves out the last `leftOut` bytes of the sample
// area, as they do not make a whole frame.
std::string partialFrameWarning(const std::string& path, std::int64_t leftOut);

// How the text writer splits its work. The default suits every recording; tests choose
// smaller blocks, so that small recordings cross many block boundaries.
struct TextBlocking {
  // The sample area is read this many bytes at a time (rounded down to whole frames, and at
  // least one frame), and each block's text written at once: large enough that system calls
  // cost little, small enough that a block and its text stay in the processor's cache and
  // that the two buffers, reused, cost few fresh pages.
  std::int64_t inputBlockBytes = 256 * 1024;
};

// Writes the text lines of the `frames` frames of `channels` samples that start at `offset`
// in `in` to `out`, reading and writing a block at a time.
void writeTextFrames(OutputFile& out, const InputFile& in, std::int64_t offset, std::int64_t frames,
                     int channels, const TextBlocking& blocking = {});
