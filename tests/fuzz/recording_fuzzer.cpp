// Coverage-guided fuzzing of header decoding and both writers, with arbitrary bytes as the
// recording image. For every input it checks, against values worked out here from the file
// layouts, whether each format accepts the recording, and that an accepted recording gives
// exactly the expected WAV bytes and the expected text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "convert/convert.h"
#include "convert/recording.h"
#include "convert/text_writer.h"
#include "convert/wav_writer.h"

namespace {

constexpr std::int64_t headerLength = 326;
constexpr std::int64_t largestWavRecording = 0xFFFFFFFFLL + 290;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

struct Fields {
  int channels;
  std::int64_t frequency;
};

Fields fieldsOf(const std::uint8_t* data) {
  const std::uint32_t raw = data[2] | data[3] << 8 | data[4] << 16 | std::uint32_t{data[5]} << 24;
  return {data[0] < 128 ? data[0] : data[0] - 256,
          raw < 0x80000000u ? std::int64_t{raw} : std::int64_t{raw} - 0x100000000LL};
}

int sampleAt(const std::uint8_t* at) {
  const int raw = at[0] | at[1] << 8;
  return raw < 32768 ? raw : raw - 65536;
}

void appendLittleEndian(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }
}

std::string expectedWavHeader(std::int64_t size, const Fields& fields) {
  std::string header = "RIFF";
  appendLittleEndian(header, static_cast<std::uint64_t>(size - 290), 4);
  header += "WAVEfmt ";
  appendLittleEndian(header, 16, 4);
  appendLittleEndian(header, 1, 2);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.channels), 2);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.frequency), 4);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.channels * fields.frequency * 2), 4);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.channels * 2), 2);
  appendLittleEndian(header, 12, 2);
  header += "data";
  appendLittleEndian(header, static_cast<std::uint64_t>(size - headerLength), 4);
  return header;
}

template <typename Check>
bool accepts(Check check) {
  try {
    check();
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

void checkWav(const std::uint8_t* data, std::int64_t size) {
  const char* image = reinterpret_cast<const char*>(data);
  const bool accepted = accepts([&] {
    checkWavSize(size);
    checkWavHeader(decodeHeader(size, image));
  });
  const bool shouldAccept = size >= headerLength && size <= largestWavRecording &&
                            fieldsOf(data).channels >= 1 && fieldsOf(data).frequency >= 1 &&
                            fieldsOf(data).channels * fieldsOf(data).frequency * 2 <= 0xFFFFFFFFLL;
  require(accepted == shouldAccept, "WAV accepts exactly the convertible recordings");
  if (!accepted) {
    return;
  }
  std::ostringstream out;
  writeWav(out, size, image, decodeHeader(size, image));
  const std::string wav = out.str();
  require(static_cast<std::int64_t>(wav.size()) == 44 + size - headerLength,
          "WAV is 44 bytes plus the sample area");
  require(wav.compare(0, 44, expectedWavHeader(size, fieldsOf(data))) == 0, "WAV header");
  require(wav.compare(44, std::string::npos, image + headerLength, size - headerLength) == 0,
          "WAV samples");
}

std::string expectedText(const std::uint8_t* samples, std::int64_t frames, int channels) {
  std::string text;
  char field[16];
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      std::snprintf(field, sizeof field, "%d\t",
                    sampleAt(samples + 2 * (frame * channels + channel)));
      text += field;
    }
    text += '\n';
  }
  return text;
}

void checkText(const std::uint8_t* data, std::int64_t size) {
  const char* image = reinterpret_cast<const char*>(data);
  const bool accepted = accepts([&] {
    checkTextSize(size);
    checkChannels(decodeHeader(size, image));
  });
  require(accepted == (size >= headerLength && fieldsOf(data).channels >= 1),
          "text accepts exactly the recordings with channels");
  if (!accepted) {
    return;
  }
  const int channels = fieldsOf(data).channels;
  const std::int64_t frames = (size - headerLength) / (2 * channels);
  std::ostringstream out;
  writeTextFrames(out, image + headerLength, frames, channels);
  require(out.str() == expectedText(data + headerLength, frames, channels),
          "text holds every whole frame's samples");
}

void checkHeader(const std::uint8_t* data, std::int64_t size) {
  const char* image = reinterpret_cast<const char*>(data);
  if (size < headerLength) {
    require(!accepts([&] { decodeHeader(size, image); }), "a short recording has no header");
    return;
  }
  const RecordingHeader header = decodeHeader(size, image);
  require(header.channels == fieldsOf(data).channels, "channel count");
  require(header.frequency == fieldsOf(data).frequency, "sampling frequency");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  checkHeader(data, length);
  checkWav(data, length);
  checkText(data, length);
  return 0;
}
