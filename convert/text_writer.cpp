// The text file, as tracecvt writes it: one line per whole frame of the sample area, in file
// order. A line holds the frame's samples, channel 1 first, each in signed decimal followed by
// a tab (the last one too), then the platform's line ending. A trailing partial frame is left
// out, with a warning.
#include "convert/text_writer.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <string>

#include "convert/convert.h"
#include "convert/output_file.h"
#include "convert/recording.h"

namespace {

// Text accumulates in a block this large and goes to the file a block at a time.
constexpr std::size_t blockSize = 256 * 1024;
// "-32768" and a tab.
constexpr std::size_t longestSampleText = 7;

char* formatFrame(char* cursor, const char* frame, int channels) {
  for (int channel = 0; channel < channels; ++channel) {
    cursor =
        std::to_chars(cursor, cursor + longestSampleText, readSample(frame + channel * sampleWidth))
            .ptr;
    *cursor++ = '\t';
  }
  *cursor++ = '\n';
  return cursor;
}

}  // namespace

void writeTextFrames(std::ostream& out, const char* samples, std::int64_t frames, int channels) {
  const std::size_t longestLine = channels * longestSampleText + 1;
  // Left uninitialised: only the formatted part of it is ever written out.
  const std::unique_ptr<char[]> block(new char[blockSize]);
  char* const blockEnd = block.get() + blockSize;
  char* cursor = block.get();
  const std::int64_t frameBytes = channels * sampleWidth;
  for (std::int64_t frame = 0; frame < frames && out; ++frame) {
    if (static_cast<std::size_t>(blockEnd - cursor) < longestLine) {
      out.write(block.get(), cursor - block.get());
      cursor = block.get();
    }
    cursor = formatFrame(cursor, samples + frame * frameBytes, channels);
  }
  out.write(block.get(), cursor - block.get());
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
