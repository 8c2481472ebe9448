// The WAV file, as tracecvt writes it (all numbers little-endian; S is the recording size):
//
//   offset  width  value                      field
//   0       4      "RIFF"                     chunk identifier
//   4       4      S - 290                    RIFF chunk size (file length minus 8)
//   8       4      "WAVE"                     form type
//   12      4      "fmt "                     format chunk identifier
//   16      4      16                         format chunk length
//   20      2      1                          format tag: PCM
//   22      2      C                          channel count
//   24      4      F                          sample rate
//   28      4      C x F x 2                  byte rate
//   32      2      C x 2                      block align
//   34      2      12                         bits per sample
//   36      4      "data"                     data chunk identifier
//   40      4      S - 326                    data chunk size
//   44      S-326  recording bytes 326..S-1   samples, unchanged
//
// The samples keep their 16-bit containers while the header declares 12 significant bits,
// the form that physiological-signal tools expect. No pad byte follows an odd-sized data chunk.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "convert/recording.h"

inline constexpr std::int64_t wavHeaderLength = 44;
using WavHeader = std::array<char, wavHeaderLength>;

// The header's sizes and rates are 32-bit: the RIFF chunk, which holds everything after its
// own 8-byte preamble, limits the recording's size.
inline constexpr std::int64_t largestWavField = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::int64_t largestWavRecording =
    largestWavField - (wavHeaderLength - 8) + recordingHeaderLength;

// Channels x frequency x 2: the bytes of one second of samples.
std::int64_t wavByteRate(const RecordingHeader& header);

// Little-endian emitters for the WAV header: each puts its value's bytes at `out`, least
// significant first, and returns their number.
int out16(char* out, std::int16_t value);
int out32(char* out, std::int32_t value);

// The WAV header of a `size`-byte recording whose decoded header is `header`; the recording
// must be one that converts to WAV (checkConversion).
WavHeader makeWavHeader(std::int64_t size, const RecordingHeader& header);
