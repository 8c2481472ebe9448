#include "convert/convert.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "convert/output_name.h"
#include "convert/text_format.h"
#include "convert/wav_format.h"

namespace {

struct PageAlignedDelete {
  void operator()(char* block) const { ::operator delete[](block, std::align_val_t{4096}); }
};
using PageAlignedBlock = std::unique_ptr<char[], PageAlignedDelete>;

PageAlignedBlock allocatePageAligned(std::size_t size) {
  return PageAlignedBlock(static_cast<char*>(::operator new[](size, std::align_val_t{4096})));
}

// Checks the recording for `format` as every driver does, announcing its header once read;
// returns the header of a recording that converts, and throws NotConvertible otherwise.
RecordingHeader admit(OutputFormat format, const Recording& recording) {
  const ConversionCheck check =
      checkConversion(format, recording.file.path(), recording.size, recording.header);
  if (!check.announcement.empty()) {
    printLine(check.announcement);
  }
  if (!check.converts()) {
    throw NotConvertible(check.refusal);
  }
  return *check.header;
}

}  // namespace

Recording readRecording(const InputFile& file) {
  Recording recording{file, file.size(), {}};
  file.readExactly(recording.header.data(), recording.header.size(), 0);
  return recording;
}

void writeHeadAndCopy(OutputFile& out, std::string_view head, const InputFile& in,
                      std::int64_t offset, std::int64_t count, std::size_t blockSize) {
  const auto largest = static_cast<std::int64_t>(std::max(blockSize, head.size() + 1));
  const std::int64_t total = static_cast<std::int64_t>(head.size()) + count;
  const auto size = static_cast<std::size_t>(std::min(total, largest));
  const PageAlignedBlock block = allocatePageAligned(size);
  std::memcpy(block.get(), head.data(), head.size());
  std::size_t filled = head.size();
  while (count > 0 || filled > 0) {
    const auto piece =
        static_cast<std::size_t>(std::min(count, static_cast<std::int64_t>(size - filled)));
    in.readExactly(block.get() + filled, piece, offset);
    offset += static_cast<std::int64_t>(piece);
    count -= static_cast<std::int64_t>(piece);
    out.write(block.get(), filled + piece);
    filled = 0;
  }
}

void writeWav(OutputFile& out, const Recording& recording, const RecordingHeader& header,
              std::size_t blockSize) {
  const WavHeader head = makeWavHeader(recording.size, header);
  writeHeadAndCopy(out, std::string_view(head.data(), head.size()), recording.file,
                   recordingHeaderLength, recording.size - recordingHeaderLength, blockSize);
}

void writeTextFrames(OutputFile& out, const InputFile& in, std::int64_t offset, std::int64_t frames,
                     int channels, const TextBlocking& blocking) {
  if (channels < 1 || frames < 1) {
    return;
  }
  const std::int64_t frameBytes = channels * sampleWidth;
  const std::int64_t framesPerBlock =
      std::min(frames, std::max<std::int64_t>(1, blocking.inputBlockBytes / frameBytes));
  // Left uninitialized, as every byte is written before it is read.
  const std::unique_ptr<char[]> samples(
      new char[static_cast<std::size_t>(framesPerBlock * frameBytes)]);
  const std::unique_ptr<char[]> text(
      new char[static_cast<std::size_t>(textBound(framesPerBlock, channels, textLineEnd))]);
  for (std::int64_t first = 0; first < frames; first += framesPerBlock) {
    const std::int64_t count = std::min(framesPerBlock, frames - first);
    in.readExactly(samples.get(), static_cast<std::size_t>(count * frameBytes),
                   offset + first * frameBytes);
    out.write(text.get(),
              formatTextFrames(text.get(), samples.get(), count, channels, textLineEnd));
  }
}

std::int64_t convertToWav(const Recording& recording, std::string baseName) {
  const RecordingHeader header = admit(OutputFormat::wav, recording);
  writeOutputFile(baseName.append(extensionOf(OutputFormat::wav)),
                  [&](OutputFile& out) { writeWav(out, recording, header); });
  return recording.size;
}

std::int64_t convertToText(const Recording& recording, std::string baseName) {
  const RecordingHeader header = admit(OutputFormat::text, recording);
  const std::string path = baseName.append(extensionOf(OutputFormat::text));
  writeOutputFile(path, [&](OutputFile& out) {
    writeTextFrames(out, recording.file, recordingHeaderLength, wholeFrames(recording.size, header),
                    header.channels);
  });
  if (const std::string warning = partialFrameWarning(path, recording.size, header);
      !warning.empty()) {
    printLine(warning);
  }
  return recording.size;
}
