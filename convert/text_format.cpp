// The text file, as tracecvt writes it: one line per whole frame of the sample area, in file
// order. A line holds the frame's samples, channel 1 first, each in signed decimal followed by
// a tab (the last one too), then a line ending. A trailing partial frame is left out, with a
// warning.
#include "convert/text_format.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "convert/recording.h"

namespace {

// "-32768" and a tab.
constexpr std::size_t longestSampleText = 7;

// The text of one sample value with its tab, in the first `length` bytes. A slot is copied
// whole, so the bytes past `length` land on the line too and are overwritten by what follows.
struct SampleText {
  char bytes[longestSampleText];
  std::uint8_t length;
};
static_assert(sizeof(SampleText) == 8);

constexpr std::size_t sampleValues = 65536;
using SampleTextTable = std::array<SampleText, sampleValues>;

// The text of the sample whose 16 bits are `bits`: signed decimal, then a tab.
constexpr SampleText sampleTextOf(std::uint16_t bits) {
  const int value = bits < 0x8000 ? int{bits} : int{bits} - 0x10000;
  unsigned magnitude = value < 0 ? static_cast<unsigned>(-value) : static_cast<unsigned>(value);
  char reversed[5] = {};
  int digits = 0;
  do {
    reversed[digits++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  SampleText text{};
  std::uint8_t length = 0;
  if (value < 0) {
    text.bytes[length++] = '-';
  }
  while (digits > 0) {
    text.bytes[length++] = reversed[--digits];
  }
  text.bytes[length++] = '\t';
  text.length = length;
  return text;
}

constexpr SampleTextTable makeSampleTextTable() {
  SampleTextTable table{};
  for (std::size_t bits = 0; bits < sampleValues; ++bits) {
    table[bits] = sampleTextOf(static_cast<std::uint16_t>(bits));
  }
  return table;
}

// Indexed by a sample's 16 bits read as unsigned, so that no sign handling is left per sample.
// Made by the compiler: it lies in the program's read-only data, costs nothing to set up,
// and only the pages that a recording's values touch are ever read. Plain bytes, so the same
// on every byte order.
constexpr SampleTextTable sampleTexts = makeSampleTextTable();

template <bool Crlf>
constexpr std::string_view lineEndOf = Crlf ? crlfLineEnd : lfLineEnd;

template <bool Crlf>
char* formatFrame(char* cursor, const char* frame, int channels) {
#ifdef __GNUC__
#pragma GCC unroll 16
#endif
  for (int channel = 0; channel < channels; ++channel) {
    const SampleText& text = sampleTexts[readSampleBits(frame + channel * sampleWidth)];
    std::memcpy(cursor, &text, sizeof text);
    cursor += text.length;
  }
  std::memcpy(cursor, lineEndOf<Crlf>.data(), lineEndOf<Crlf>.size());
  return cursor + lineEndOf<Crlf>.size();
}

// The lines of `frames` frames of `channels` channels, from `cursor` on; returns their end.
template <bool Crlf>
char* formatFrames(char* cursor, const char* frame, std::int64_t frames, int channels) {
  for (; frames > 0; --frames, frame += channels * sampleWidth) {
    cursor = formatFrame<Crlf>(cursor, frame, channels);
  }
  return cursor;
}

// The same for a channel count the compiler knows, so that a frame's samples are formatted
// one after the other, with no loop around them.
template <bool Crlf, int Channels>
char* formatFramesOf(char* cursor, const char* frame, std::int64_t frames) {
  return formatFrames<Crlf>(cursor, frame, frames, Channels);
}

using FramesFormatter = char* (*)(char*, const char*, std::int64_t);

template <bool Crlf, std::size_t... Counts>
constexpr std::array<FramesFormatter, sizeof...(Counts)> makeFramesFormatters(
    std::index_sequence<Counts...>) {
  return {formatFramesOf<Crlf, static_cast<int>(Counts) + 1>...};
}

// For the channel counts of most recordings: 1 to 16, for either line ending.
template <bool Crlf>
constexpr auto framesFormatters = makeFramesFormatters<Crlf>(std::make_index_sequence<16>());

template <bool Crlf>
char* formatAnyFrames(char* out, const char* samples, std::int64_t frames, int channels) {
  const auto count = static_cast<std::size_t>(channels);
  return count <= framesFormatters<Crlf>.size()
             ? framesFormatters<Crlf>[count - 1](out, samples, frames)
             : formatFrames<Crlf>(out, samples, frames, channels);
}

}  // namespace

std::int64_t textBound(std::int64_t frames, int channels, std::string_view lineEnd) {
  // The last sample of the text may spill one whole slot past its text.
  return frames * (std::int64_t{channels} * std::int64_t{longestSampleText} +
                   static_cast<std::int64_t>(lineEnd.size())) +
         std::int64_t{sizeof(SampleText)};
}

std::size_t formatTextFrames(char* out, const char* samples, std::int64_t frames, int channels,
                             std::string_view lineEnd) {
  if (channels < 1) {
    return 0;
  }
  char* const end = lineEnd == crlfLineEnd ? formatAnyFrames<true>(out, samples, frames, channels)
                                           : formatAnyFrames<false>(out, samples, frames, channels);
  return static_cast<std::size_t>(end - out);
}

std::string partialFrameWarning(std::string_view output, std::int64_t size,
                                const RecordingHeader& header) {
  const std::int64_t leftOut = partialFrameBytes(size, header);
  if (leftOut == 0) {
    return {};
  }
  return "warning: " + std::string(output) + " leaves out the last " + std::to_string(leftOut) +
         (leftOut == 1 ? " byte" : " bytes") + " of the recording, which do not make a whole frame";
}
