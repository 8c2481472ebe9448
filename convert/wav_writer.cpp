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

#include <limits>
#include <stdexcept>
#include <string>

#include "convert/convert.h"
#include "convert/output_file.h"
#include "convert/recording.h"

namespace {

constexpr std::int64_t wavHeaderLength = 44;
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

}  // namespace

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

namespace {

void writeWavHeader(std::ostream& out, std::int64_t size, const RecordingHeader& header) {
  out.write("RIFF", 4);
  out32(out, as32(riffSize(size)));
  out.write("WAVEfmt ", 8);
  out32(out, 16);
  out16(out, 1);
  out16(out, header.channels);
  out32(out, header.frequency);
  out32(out, as32(byteRate(header)));
  out16(out, static_cast<std::int16_t>(header.channels * sampleWidth));
  out16(out, 12);
  out.write("data", 4);
  out32(out, as32(size - recordingHeaderLength));
}

}  // namespace

int out16(std::ostream& out, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out.put(static_cast<char>(bits & 0xFF));
  out.put(static_cast<char>(bits >> 8));
  return 2;
}

int out32(std::ostream& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) {
    out.put(static_cast<char>(bits >> shift & 0xFF));
  }
  return 4;
}

void writeWav(std::ostream& out, std::int64_t size, const char* data,
              const RecordingHeader& header) {
  writeWavHeader(out, size, header);
  writeBytes(out, data + recordingHeaderLength, size - recordingHeaderLength);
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

std::int64_t convertToWav(std::int64_t size, const char* data, std::string baseName) {
  checkWavSize(size);
  const RecordingHeader header = decodeHeader(size, data);
  announceHeader(header);
  checkWavHeader(header);
  writeOutputFile(baseName + wavExtension, std::ios::binary,
                  [&](std::ostream& out) { writeWav(out, size, data, header); });
  return size;
}
