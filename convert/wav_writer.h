#pragma once

#include <array>
#include <cstdint>

#include "convert/files.h"
#include "convert/recording.h"

inline constexpr std::int64_t wavHeaderLength = 44;
using WavHeader = std::array<char, wavHeaderLength>;

// Little-endian emitters for the WAV header: each puts its value's bytes at `out`, least
// significant first, and returns their number.
int out16(char* out, std::int16_t value);
int out32(char* out, std::int32_t value);

// Throws std::invalid_argument unless a WAV header can describe a recording with this header.
void checkWavHeader(const RecordingHeader& header);

// The WAV header of a `size`-byte recording whose decoded header is `header`; the recording
// must have passed checkWavSize and checkWavHeader.
WavHeader makeWavHeader(std::int64_t size, const RecordingHeader& header);

// Writes the whole WAV file of the recording, whose decoded header is `header`, to `out`, in
// blocks of `blockSize` bytes.
void writeWav(OutputFile& out, const Recording& recording, const RecordingHeader& header,
              std::size_t blockSize = copyBlockSize);
