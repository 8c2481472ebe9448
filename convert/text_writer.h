#pragma once

#include <cstdint>
#include <ostream>

// Puts one text line for each of the `frames` frames of `channels` samples at `samples` on
// `out`, as the text layout says. Stops early once `out` has failed; writes nothing unless
// `channels` is at least 1.
void writeTextFrames(std::ostream& out, const char* samples, std::int64_t frames, int channels);
