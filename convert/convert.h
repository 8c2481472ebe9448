// Conversion of a recording to WAV or text.
//
// Both writers decode the recording header, announce it on standard output, and write
// their output file completely before returning the recording size, streaming the sample
// area from the recording's file. An output file appears under its final name only once it
// has been written and closed in full, so a failed conversion leaves any earlier file of
// that name as it was.
//
// Failures are reported with exceptions, whose message says what is wrong:
//   std::invalid_argument  the recording cannot be converted to this format
//   ReadError              the recording cannot be read to its end (convert/files.h)
//   std::system_error      the output file cannot be created or written
//   std::bad_alloc         no memory for the writer's blocks
#pragma once

#include <cstdint>
#include <string>

#include "convert/recording.h"

inline constexpr char wavExtension[] = ".wav";
inline constexpr char textExtension[] = ".txt";

// Throws std::invalid_argument when a recording of `size` bytes cannot be converted to WAV
// whatever its header holds: shorter than its header, or too large for 32-bit WAV sizes.
// Cheap enough to call before anything is read.
void checkWavSize(std::int64_t size);

// Throws std::invalid_argument when a recording of `size` bytes is shorter than its header.
void checkTextSize(std::int64_t size);

// Writes baseName + ".wav" from the recording; returns its size.
std::int64_t convertToWav(const Recording& recording, std::string baseName);

// Writes baseName + ".txt" from the recording; returns its size.
std::int64_t convertToText(const Recording& recording, std::string baseName);
