#include "convert/recording.h"

#include <algorithm>
#include <string>

namespace {

unsigned byteAt(HeaderView header, int offset) {
  return static_cast<unsigned char>(header[static_cast<std::size_t>(offset)]);
}

std::int64_t sampleAreaBytes(std::int64_t size) {
  return std::max<std::int64_t>(0, size - recordingHeaderLength);
}

}  // namespace

RecordingHeader decodeHeader(HeaderView header) {
  const auto channels = static_cast<std::int8_t>(byteAt(header, 0));
  const std::uint32_t frequency = byteAt(header, 2) | byteAt(header, 3) << 8 |
                                  byteAt(header, 4) << 16 |
                                  static_cast<std::uint32_t>(byteAt(header, 5)) << 24;
  return {channels, static_cast<std::int32_t>(frequency)};
}

std::string headerAnnouncement(const RecordingHeader& header) {
  return "channels: " + std::to_string(header.channels) +
         "\tfrequency: " + std::to_string(header.frequency) + " hz";
}

std::int64_t frameBytes(const RecordingHeader& header) {
  return header.channels < 1 ? 0 : header.channels * sampleWidth;
}

std::int64_t wholeFrames(std::int64_t size, const RecordingHeader& header) {
  const std::int64_t frame = frameBytes(header);
  return frame == 0 ? 0 : sampleAreaBytes(size) / frame;
}

std::int64_t partialFrameBytes(std::int64_t size, const RecordingHeader& header) {
  return sampleAreaBytes(size) - wholeFrames(size, header) * frameBytes(header);
}
