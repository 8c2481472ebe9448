// The recording file, as tracecvt reads it (all numbers little-endian):
//
//   offset  width  type            field
//   0       1      signed 8-bit    channel count C
//   1       1      -               not read
//   2       4      signed 32-bit   sampling frequency F, in hertz
//   6       320    -               not read
//   326     S-326  frames          sample area, to the end of the file
//
// A frame holds one signed 16-bit sample per channel, channel 1 first: 2 x C bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "convert/files.h"

inline constexpr std::int64_t recordingHeaderLength = 326;
inline constexpr std::int64_t sampleWidth = 2;

struct RecordingHeader {
  std::int16_t channels;
  std::int32_t frequency;
};

using HeaderBytes = std::array<char, recordingHeaderLength>;

// A recording opened for conversion: its file, the file's size and its header's bytes. The
// sample area is read from the file as it is converted.
struct Recording {
  const InputFile& file;
  std::int64_t size;
  HeaderBytes header;
};

// Reads the header of `file`, which must be long enough to hold one; throws ReadError.
Recording readRecording(const InputFile& file);

// Throws std::invalid_argument when `size` bytes cannot hold the header.
void checkHeaderPresent(std::int64_t size);

// Decodes the header of a recording of `size` bytes; throws like checkHeaderPresent.
RecordingHeader decodeHeader(std::int64_t size, const char* data);

// The line that announces a decoded header: "channels: C<tab>frequency: F hz".
std::string headerAnnouncement(const RecordingHeader& header);

// Prints headerAnnouncement(header) on standard output.
void announceHeader(const RecordingHeader& header);

// Throws std::invalid_argument unless the header has at least one channel.
void checkChannels(const RecordingHeader& header);

// The 16 bits of the sample at `data`, read little-endian whatever the platform's byte order.
inline std::uint16_t readSampleBits(const char* data) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[0]) |
                                    static_cast<unsigned char>(data[1]) << 8);
}
