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
#include "convert/wav_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "convert/recording.h"

namespace {

constexpr std::int64_t largestRiffSize = std::numeric_limits<std::uint32_t>::max();

// The RIFF chunk holds everything after its own 8-byte preamble.
constexpr std::int64_t riffSize(std::int64_t size) {
  return wavHeaderLength - 8 + size - recordingHeaderLength;
}
constexpr std::int64_t largestWavRecording = largestRiffSize - riffSize(0);

// Header fields are 32-bit; a value above INT32_MAX is stored as its two's-complement twin.
std::int32_t as32(std::int64_t value) {
  return static_cast<std::int32_t>(value);
}

std::int64_t byteRate(const RecordingHeader& header) {
  return std::int64_t{header.channels} * header.frequency * sampleWidth;
}

char* putText(char* out, std::string_view text) {
  return std::copy(text.begin(), text.end(), out);
}

}  // namespace

int out16(char* out, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out[0] = static_cast<char>(bits & 0xFF);
  out[1] = static_cast<char>(bits >> 8);
  return 2;
}

int out32(char* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>(bits >> (8 * i) & 0xFF);
  }
  return 4;
}

void checkWavHeader(const RecordingHeader& header) {
  checkChannels(header);
  if (header.frequency < 1) {
    throw std::invalid_argument("sampling frequency " + std::to_string(header.frequency) +
                                " hz is not a positive number");
  }
  if (byteRate(header) > largestRiffSize) {
    throw std::invalid_argument("byte rate " + std::to_string(byteRate(header)) +
                                " (channels x frequency x 2) does not fit in a WAV header");
  }
}

WavHeader makeWavHeader(std::int64_t size, const RecordingHeader& header) {
  WavHeader bytes;
  char* out = putText(bytes.data(), "RIFF");
  out += out32(out, as32(riffSize(size)));
  out = putText(out, "WAVEfmt ");
  out += out32(out, 16);
  out += out16(out, 1);
  out += out16(out, header.channels);
  out += out32(out, header.frequency);
  out += out32(out, as32(byteRate(header)));
  out += out16(out, static_cast<std::int16_t>(header.channels * sampleWidth));
  out += out16(out, 12);
  out = putText(out, "data");
  out32(out, as32(size - recordingHeaderLength));
  return bytes;
}

void writeWav(OutputFile& out, const Recording& recording, const RecordingHeader& header,
              std::size_t blockSize) {
  const WavHeader head = makeWavHeader(recording.size, header);
  writeHeadAndCopy(out, std::string_view(head.data(), head.size()), recording.file,
                   recordingHeaderLength, recording.size - recordingHeaderLength, blockSize);
}

void checkWavSize(std::int64_t size) {
  checkHeaderPresent(size);
  if (size > largestWavRecording) {
    throw std::invalid_argument(std::to_string(size) +
                                " bytes is too large for WAV output, which takes at most " +
                                std::to_string(largestWavRecording) +
                                " bytes; text output (-t) is not limited to 32-bit sizes");
  }
}

std::int64_t convertToWav(const Recording& recording, std::string baseName) {
  checkWavSize(recording.size);
  const RecordingHeader header = decodeHeader(recording.size, recording.header.data());
  announceHeader(header);
  checkWavHeader(header);
  writeOutputFile(baseName + wavExtension,
                  [&](OutputFile& out) { writeWav(out, recording, header); });
  return recording.size;
}
