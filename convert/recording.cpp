#include "convert/recording.h"

#include <stdexcept>
#include <string>

#include "convert/console.h"

namespace {

unsigned byteAt(const char* data, int offset) {
  return static_cast<unsigned char>(data[offset]);
}

}  // namespace

void checkHeaderPresent(std::int64_t size) {
  if (size < recordingHeaderLength) {
    throw std::invalid_argument(std::to_string(size) + " bytes is shorter than the " +
                                std::to_string(recordingHeaderLength) + "-byte recording header");
  }
}

RecordingHeader decodeHeader(std::int64_t size, const char* data) {
  checkHeaderPresent(size);
  const auto channels = static_cast<std::int8_t>(byteAt(data, 0));
  const std::uint32_t frequency = byteAt(data, 2) | byteAt(data, 3) << 8 | byteAt(data, 4) << 16 |
                                  static_cast<std::uint32_t>(byteAt(data, 5)) << 24;
  return {channels, static_cast<std::int32_t>(frequency)};
}

Recording readRecording(const InputFile& file) {
  Recording recording{file, file.size(), {}};
  file.readExactly(recording.header.data(), recording.header.size(), 0);
  return recording;
}

std::string headerAnnouncement(const RecordingHeader& header) {
  return "channels: " + std::to_string(header.channels) +
         "\tfrequency: " + std::to_string(header.frequency) + " hz";
}

void announceHeader(const RecordingHeader& header) {
  printLine(headerAnnouncement(header));
}

void checkChannels(const RecordingHeader& header) {
  if (header.channels < 1) {
    throw std::invalid_argument("channel count " + std::to_string(header.channels) +
                                " is not a positive number");
  }
}
