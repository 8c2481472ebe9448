// The text file, as tracecvt writes it: one line per whole frame of the sample area, in file
// order. A line holds the frame's samples, channel 1 first, each in signed decimal followed by
// a tab (the last one too), then the platform's line ending. A trailing partial frame is left
// out, with a warning.
#include "convert/text_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/output_file.h"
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

// Indexed by a sample's 16 bits read as unsigned, so that no sign handling is left per sample.
// The table holds plain bytes, so it is the same on every byte order.
std::unique_ptr<const SampleTextTable> buildSampleTextTable() {
  auto table = std::make_unique<SampleTextTable>();
  for (std::size_t bits = 0; bits < sampleValues; ++bits) {
    SampleText& text = (*table)[bits];
    char* const end = std::to_chars(text.bytes, text.bytes + longestSampleText,
                                    static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)))
                          .ptr;
    *end = '\t';
    text.length = static_cast<std::uint8_t>(end + 1 - text.bytes);
  }
  return table;
}

// Built on first use: a WAV conversion never pays for it.
const SampleTextTable& sampleTexts() {
  static const std::unique_ptr<const SampleTextTable> table = buildSampleTextTable();
  return *table;
}

char* formatFrame(char* cursor, const char* frame, int channels, const SampleTextTable& texts) {
  for (int channel = 0; channel < channels; ++channel) {
    const SampleText& text = texts[readSampleBits(frame + channel * sampleWidth)];
    std::memcpy(cursor, &text, sizeof text);
    cursor += text.length;
  }
  *cursor++ = '\n';
  return cursor;
}

// Text accumulates in a block this large and goes to the file a block at a time.
constexpr std::int64_t blockSize = 256 * 1024;

// At least `size` bytes, kept from one call to the next on this thread: the tests and the
// fuzzer call the writer thousands of times, and a fresh block would cost its page faults
// (and under the sanitizers a fresh mapping) every time.
char* reusableBlock(std::size_t size) {
  thread_local std::vector<char> block;
  if (block.size() < size) {
    block.resize(size);
  }
  return block.data();
}

}  // namespace

void writeTextFrames(std::ostream& out, const char* samples, std::int64_t frames, int channels) {
  if (channels < 1) {
    return;
  }
  const SampleTextTable& texts = sampleTexts();
  // The last sample of a line may spill one whole slot past its text.
  const std::int64_t longestLine =
      std::int64_t{channels} * std::int64_t{longestSampleText} + std::int64_t{sizeof(SampleText)};
  // Any line fits in an empty block, however many channels it has.
  const auto size = static_cast<std::size_t>(std::max(std::int64_t{blockSize}, longestLine));
  char* const block = reusableBlock(size);
  char* const blockEnd = block + size;
  char* cursor = block;
  const std::int64_t frameBytes = channels * sampleWidth;
  const char* frame = samples;
  for (std::int64_t left = frames; left > 0 && out;) {
    // As many frames as surely fit, so that the loop over them checks nothing else.
    const std::int64_t fitting = std::min((blockEnd - cursor) / longestLine, left);
    if (fitting == 0) {
      out.write(block, cursor - block);
      cursor = block;
      continue;
    }
    for (const char* const last = frame + fitting * frameBytes; frame != last;
         frame += frameBytes) {
      cursor = formatFrame(cursor, frame, channels, texts);
    }
    left -= fitting;
  }
  out.write(block, cursor - block);
}

void checkTextSize(std::int64_t size) {
  checkHeaderPresent(size);
}

std::int64_t convertToText(std::int64_t size, const char* data, std::string baseName) {
  checkTextSize(size);
  const RecordingHeader header = decodeHeader(size, data);
  announceHeader(header);
  checkChannels(header);
  const std::int64_t frameBytes = header.channels * sampleWidth;
  const std::int64_t sampleBytes = size - recordingHeaderLength;
  const std::string path = baseName + textExtension;
  writeOutputFile(path, std::ios::openmode{}, [&](std::ostream& out) {
    writeTextFrames(out, data + recordingHeaderLength, sampleBytes / frameBytes, header.channels);
  });
  if (const std::int64_t leftOut = sampleBytes % frameBytes; leftOut != 0) {
    std::cout << "warning: " << path << " leaves out the last " << leftOut
              << " bytes of the recording, which do not make a whole frame" << std::endl;
  }
  return size;
}
