#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/files.h"

// The most bytes formatTextFrames puts for `frames` frames of `channels` samples.
std::int64_t textBound(std::int64_t frames, int channels);

// Puts one text line for each of the `frames` frames of `channels` samples at `samples` at
// `out`, which must hold textBound(frames, channels) bytes; returns the number of bytes of
// text. Puts nothing unless `channels` is at least 1.
std::size_t formatTextFrames(char* out, const char* samples, std::int64_t frames, int channels);

// How the text writer splits its work. The defaults suit every recording; tests choose
// smaller blocks, so that small recordings cross many block boundaries.
struct TextBlocking {
  // The sample area is read this many bytes at a time (rounded down to whole frames, and at
  // least one frame): small enough that a block and its text stay in the processor's cache,
  // and that the buffers, reused, cost no fresh pages.
  std::int64_t inputBlockBytes = 64 * 1024;
  // From this much sample area on, text is formatted on a second thread while this one
  // writes; below it, starting the thread would cost more than it saves.
  std::int64_t pipelinedBytes = 1024 * 1024;
};

// Writes the text lines of the `frames` frames of `channels` samples that start at `offset`
// in `in` to `out`, reading and writing a block at a time.
void writeTextFrames(OutputFile& out, const InputFile& in, std::int64_t offset, std::int64_t frames,
                     int channels, const TextBlocking& blocking = {});
