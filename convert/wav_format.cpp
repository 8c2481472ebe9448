#include "convert/wav_format.h"

#include <algorithm>
#include <string_view>

namespace {

// Header fields are 32-bit; a value above INT32_MAX is stored as its two's-complement twin.
std::int32_t as32(std::int64_t value) {
  return static_cast<std::int32_t>(value);
}

char* putText(char* out, std::string_view text) {
  return std::copy(text.begin(), text.end(), out);
}

}  // namespace

std::int64_t wavByteRate(const RecordingHeader& header) {
  return std::int64_t{header.channels} * header.frequency * sampleWidth;
}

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

WavHeader makeWavHeader(std::int64_t size, const RecordingHeader& header) {
  const std::int64_t sampleBytes = size - recordingHeaderLength;
  WavHeader bytes;
  char* out = putText(bytes.data(), "RIFF");
  out += out32(out, as32(wavHeaderLength - 8 + sampleBytes));
  out = putText(out, "WAVEfmt ");
  out += out32(out, 16);
  out += out16(out, 1);
  out += out16(out, header.channels);
  out += out32(out, header.frequency);
  out += out32(out, as32(wavByteRate(header)));
  out += out16(out, static_cast<std::int16_t>(header.channels * sampleWidth));
  out += out16(out, 12);
  out = putText(out, "data");
  out32(out, as32(sampleBytes));
  return bytes;
}
