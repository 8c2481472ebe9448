#pragma once

#include <cstdint>
#include <ostream>

#include "convert/recording.h"

// Little-endian emitters for the WAV header; each returns the number of bytes it put.
int out16(std::ostream& out, std::int16_t value);
int out32(std::ostream& out, std::int32_t value);

// Throws std::invalid_argument unless a WAV header can describe a recording with this header.
void checkWavHeader(const RecordingHeader& header);

// Puts the whole WAV file for the `size`-byte recording at `data`, whose decoded header is
// `header`, on `out`. The recording must have passed checkWavSize and checkWavHeader.
void writeWav(std::ostream& out, std::int64_t size, const char* data,
              const RecordingHeader& header);
