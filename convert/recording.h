// The recording file, as tracecvt reads it (all numbers little-endian):
//
//   offset  width  type            field
//   0       1      signed 8-bit    channel count C
//   1       1      -               not read
//   2       4      signed 32-bit   sampling frequency F, in hertz
//   6       320    -               not read
//   326     S-326  frames          sample area, to the end of the file
//
// A frame holds one signed 16-bit sample per channel, channel 1 first: 2 x C bytes. Bytes
// after the last whole frame make no frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::int64_t recordingHeaderLength = 326;
inline constexpr std::int64_t sampleWidth = 2;
// The channel count is a signed byte: no recording has more channels than this.
inline constexpr int largestChannels = 127;

struct RecordingHeader {
  std::int16_t channels;
  std::int32_t frequency;
};

using HeaderBytes = std::array<char, recordingHeaderLength>;
using HeaderView = std::span<const char, recordingHeaderLength>;

// The two fields of a header; the channel count is the signed byte at offset 0.
RecordingHeader decodeHeader(HeaderView header);

// The line that announces a decoded header: "channels: C<tab>frequency: F hz".
std::string headerAnnouncement(const RecordingHeader& header);

// The bytes of one frame: 0 for a header without channels.
std::int64_t frameBytes(const RecordingHeader& header);

// The whole frames of a recording of `size` bytes, and the bytes after the last of them;
// a header without channels has no frames, and its whole sample area is left over.
std::int64_t wholeFrames(std::int64_t size, const RecordingHeader& header);
std::int64_t partialFrameBytes(std::int64_t size, const RecordingHeader& header);

// The 16 bits of the sample at `data`, read little-endian whatever the platform's byte order.
inline std::uint16_t readSampleBits(const char* data) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[0]) |
                                    static_cast<unsigned char>(data[1]) << 8);
}

inline std::int16_t readSample(const char* data) {
  return static_cast<std::int16_t>(readSampleBits(data));
}
