// Recordings and their expected outputs for the C++ tests and the fuzzer, built field by field
// from the file layouts, independently of the library under test:
//
//   recording  326-byte header (byte 0: channel count, signed 8-bit; bytes 2..5: sampling
//              frequency, signed 32-bit), then frames of signed 16-bit samples, channel 1
//              first; every number little-endian
//   WAV        "RIFF", S - 290, "WAVE", "fmt ", 16, 1 (PCM), C, F, C x F x 2, C x 2, 12 bits,
//              "data", S - 326, then recording bytes 326..S-1
//   text       one line per whole frame: each sample in signed decimal and a tab, then the
//              line ending
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace layouts {

using Bytes = std::string;

inline constexpr std::size_t headerLength = 326;

inline void appendLe(Bytes& bytes, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }
}

// The signed value of the 16-bit little-endian sample at `at`.
inline int sampleAt(const Bytes& bytes, std::size_t at) {
  const int value =
      static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  return value >= 32768 ? value - 65536 : value;
}

// The two header fields as a reader of the layout sees them.
inline int channelsOf(const Bytes& recording) {
  const int byte = static_cast<unsigned char>(recording[0]);
  return byte < 128 ? byte : byte - 256;
}

inline std::int64_t frequencyOf(const Bytes& recording) {
  std::int64_t raw = 0;
  for (int i = 3; i >= 0; --i) {
    raw = raw << 8 | static_cast<unsigned char>(recording[2 + static_cast<std::size_t>(i)]);
  }
  return raw < 0x80000000LL ? raw : raw - 0x100000000LL;
}

inline Bytes makeHeader(std::uint8_t channelByte, std::int32_t frequency, char filler = 0) {
  Bytes header(headerLength, filler);
  header[0] = static_cast<char>(channelByte);
  Bytes field;
  appendLe(field, static_cast<std::uint32_t>(frequency), 4);
  header.replace(2, 4, field);
  return header;
}

// A recording whose samples run through negative and positive values of every width, with
// `extraBytes` bytes after its last whole frame.
inline Bytes makeRecording(int channels, std::int32_t frequency, std::int64_t frames,
                           int extraBytes = 0, char filler = 0) {
  Bytes recording = makeHeader(static_cast<std::uint8_t>(channels), frequency, filler);
  const std::int16_t pattern[] = {0, -1, 1, 9, -10, 99, -100, 1234, -4321, 32767, -32768, 5};
  for (std::int64_t i = 0; i < frames * channels; ++i) {
    appendLe(recording, static_cast<std::uint16_t>(pattern[i % 12] + i / 12), 2);
  }
  recording.append(static_cast<std::size_t>(extraBytes), '\x5A');
  return recording;
}

// The 44-byte WAV header of a recording of `size` bytes with these header fields.
inline Bytes expectedWavHeader(std::int64_t size, int channels, std::int64_t frequency) {
  Bytes wav = "RIFF";
  appendLe(wav, static_cast<std::uint64_t>(size - 290), 4);
  wav += "WAVEfmt ";
  appendLe(wav, 16, 4);
  appendLe(wav, 1, 2);
  appendLe(wav, static_cast<std::uint64_t>(channels), 2);
  appendLe(wav, static_cast<std::uint64_t>(frequency), 4);
  appendLe(wav, static_cast<std::uint64_t>(channels * frequency * 2), 4);
  appendLe(wav, static_cast<std::uint64_t>(channels * 2), 2);
  appendLe(wav, 12, 2);
  wav += "data";
  appendLe(wav, static_cast<std::uint64_t>(size - 326), 4);
  return wav;
}

inline Bytes expectedWav(const Bytes& recording) {
  return expectedWavHeader(static_cast<std::int64_t>(recording.size()), channelsOf(recording),
                           frequencyOf(recording)) +
         recording.substr(headerLength);
}

// The text of the whole frames of `samples` (a sample area) of `channels` channels.
inline std::string expectedTextOfSamples(const Bytes& samples, int channels,
                                         std::string_view lineEnd) {
  std::string text;
  const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
  for (std::size_t p = 0; p + frameBytes <= samples.size(); p += frameBytes) {
    for (std::size_t i = p; i < p + frameBytes; i += 2) {
      text += std::to_string(sampleAt(samples, i)) + "\t";
    }
    text += lineEnd;
  }
  return text;
}

inline std::string expectedText(const Bytes& recording, std::string_view lineEnd) {
  return expectedTextOfSamples(recording.substr(headerLength), channelsOf(recording), lineEnd);
}

// A preview envelope: the lowest and highest sample of each channel in each column, the cell
// of channel k in column c at c x channels + k.
struct Cells {
  std::vector<std::int16_t> mins, maxs;
  bool operator==(const Cells&) const = default;
};

// The envelope of the first `count` frames of `samples` in `columns` columns: frame f falls in
// column f x columns / count, rounded down; an empty column repeats the one before.
inline Cells expectedEnvelope(const Bytes& samples, int channels, std::int64_t count, int columns) {
  const auto width = static_cast<std::size_t>(channels);
  const std::size_t cells = width * static_cast<std::size_t>(columns);
  Cells envelope{std::vector<std::int16_t>(cells, 32767), std::vector<std::int16_t>(cells, -32768)};
  for (std::int64_t frame = 0; frame < count; ++frame) {
    const auto column = static_cast<std::size_t>(frame * columns / count);
    for (std::size_t channel = 0; channel < width; ++channel) {
      const int value = sampleAt(samples, 2 * (static_cast<std::size_t>(frame) * width + channel));
      auto& low = envelope.mins[column * width + channel];
      auto& high = envelope.maxs[column * width + channel];
      low = static_cast<std::int16_t>(std::min<int>(low, value));
      high = static_cast<std::int16_t>(std::max<int>(high, value));
    }
  }
  for (std::size_t cell = width; cell < cells; ++cell) {
    if (envelope.mins[cell] > envelope.maxs[cell]) {
      envelope.mins[cell] = envelope.mins[cell - width];
      envelope.maxs[cell] = envelope.maxs[cell - width];
    }
  }
  return envelope;
}

}  // namespace layouts
