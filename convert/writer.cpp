#include "convert/writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "convert/conversion_check.h"
#include "convert/wav_format.h"

namespace {

// Far past any recording's frames, and every bound below it fits in 64 bits: a frame gives at
// most 127 x (7 bytes of text + 2 cut bytes) + 2 bytes of line ending, below 2048.
constexpr std::int64_t largestBlockFrames = std::numeric_limits<std::int64_t>::max() / 2048;

std::string_view checkedLineEnd(std::string_view lineEnd) {
  if (lineEnd != lfLineEnd && lineEnd != crlfLineEnd) {
    throw std::invalid_argument("writer: a text line ends with LF or CR LF");
  }
  return lineEnd;
}

void requireConverts(const ConversionCheck& check) {
  if (!check.converts()) {
    throw std::invalid_argument(check.refusal);
  }
}

struct PageAlignedDelete {
  void operator()(char* block) const { ::operator delete[](block, std::align_val_t{4096}); }
};
using PageAlignedBlock = std::unique_ptr<char[], PageAlignedDelete>;

PageAlignedBlock allocatePageAligned(std::size_t size) {
  return PageAlignedBlock(static_cast<char*>(::operator new[](size, std::align_val_t{4096})));
}

std::size_t sizeOf(std::int64_t bytes) {
  return static_cast<std::size_t>(bytes);
}

// The header and the source's bytes, unchanged, through one buffer: the header fills the start
// of the first block, so that every later write starts at a multiple of the block size, which
// for a file is a page boundary of the output.
void copyThrough(const Writer& writer, ByteSource& source, ByteSink& sink,
                 std::int64_t blockBytes) {
  const std::span<const char> head = writer.header();
  const auto headBytes = static_cast<std::int64_t>(head.size());
  std::int64_t offset = writer.source().first;
  std::int64_t count = writer.source().bytes;
  const std::int64_t size = std::min(headBytes + count, std::max(blockBytes, headBytes + 1));
  const PageAlignedBlock block = allocatePageAligned(sizeOf(size));
  std::copy(head.begin(), head.end(), block.get());
  std::int64_t filled = headBytes;
  while (count > 0 || filled > 0) {
    const std::int64_t piece = std::min(count, size - filled);
    source.read({block.get() + filled, sizeOf(piece)}, offset);
    offset += piece;
    count -= piece;
    sink.write({block.get(), sizeOf(filled + piece)});
    filled = 0;
  }
}

// Each block of whole frames read into one buffer and put into another, the header before the
// first block's output. Left uninitialized, as every byte is written before it is read.
void putThrough(const Writer& writer, ByteSource& source, ByteSink& sink, std::int64_t blockBytes) {
  const std::span<const char> head = writer.header();
  const ByteRange range = writer.source();
  if (range.bytes == 0) {
    if (!head.empty()) {
      sink.write(head);
    }
    return;
  }
  const std::int64_t block = std::min(writer.blockBytes(blockBytes), range.bytes);
  const std::int64_t room = writer.bound(block);
  const std::unique_ptr<char[]> fed(new char[sizeOf(block)]);
  const std::unique_ptr<char[]> out(new char[head.size() + sizeOf(room)]);
  std::copy(head.begin(), head.end(), out.get());
  std::size_t before = head.size();
  for (std::int64_t done = 0; done < range.bytes; done += block) {
    const std::span<char> piece(fed.get(), sizeOf(std::min(block, range.bytes - done)));
    source.read(piece, range.first + done);
    const std::span<const char> put = writer.put(piece, {out.get() + before, sizeOf(room)});
    sink.write({out.get(), before + put.size()});
    before = 0;
  }
}

}  // namespace

Writer::Writer(const WriterRequest& request)
    : format_(request.format),
      size_(request.size),
      recording_(decodeHeader(request.header)),
      lineEnd_(checkedLineEnd(request.lineEnd)) {
  if (request.cut) {
    admitCut(request, *request.cut);
  } else {
    admitWhole(request);
  }
}

void Writer::admitWhole(const WriterRequest& request) {
  if (format_ == OutputFormat::sig) {
    throw std::invalid_argument("writer: a .sig output is a cut's, and no cut is given");
  }
  requireConverts(checkConversion(format_, "the recording", size_, request.header));
  if (format_ == OutputFormat::wav) {
    const WavHeader head = makeWavHeader(size_, recording_);
    headLength_ = head.size();
    std::copy(head.begin(), head.end(), head_.begin());
    source_.bytes = size_ - recordingHeaderLength;
    passesThrough_ = true;
  } else {
    source_.bytes = wholeFrames(size_, recording_) * frameBytes(recording_);
  }
}

void Writer::admitCut(const WriterRequest& request, const CutChoice& cut) {
  if (const std::string refusal = cutRefusal(recording_, wholeFrames(size_, recording_), cut);
      !refusal.empty()) {
    throw std::invalid_argument("the cut: " + refusal);
  }
  const HeaderBytes cutHead = cutHeader(request.header, cut);
  const std::int64_t cutBytes = cutSize(cut);
  requireConverts(checkConversion(format_, "the cut", cutBytes, cutHead));
  cut_ = true;
  reorders_ = !holdsEveryChannelInOrder(recording_.channels, cut.channels);
  if (reorders_) {
    chosen_.assign(cut.channels.begin(), cut.channels.end());
  }
  passesThrough_ = format_ != OutputFormat::text && !reorders_;
  source_ = {recordingHeaderLength + cut.first * frameBytes(recording_),
             cut.count * frameBytes(recording_)};
  if (format_ == OutputFormat::wav) {
    const WavHeader head = makeWavHeader(cutBytes, decodeHeader(cutHead));
    headLength_ = head.size();
    std::copy(head.begin(), head.end(), head_.begin());
  } else if (format_ == OutputFormat::sig) {
    headLength_ = cutHead.size();
    head_ = cutHead;
  }
}

int Writer::outputChannels() const {
  return reorders_ ? static_cast<int>(chosen_.size()) : recording_.channels;
}

std::int64_t Writer::blockBytes(std::int64_t preferred) const {
  const std::int64_t frame = frameBytes(recording_);
  return std::max<std::int64_t>(1, preferred / frame) * frame;
}

std::int64_t Writer::bound(std::int64_t fedBytes) const {
  const std::int64_t frames = fedBytes / frameBytes(recording_);
  if (fedBytes < 0 || frames > largestBlockFrames) {
    throw std::length_error("writer: no block is " + std::to_string(fedBytes) + " bytes");
  }
  if (passesThrough_) {
    return fedBytes;
  }
  const std::int64_t cutBytes = reorders_ ? frames * outputChannels() * sampleWidth : 0;
  if (format_ != OutputFormat::text) {
    return cutBytes;
  }
  return textBound(frames, outputChannels(), lineEnd_) + cutBytes;
}

std::span<const char> Writer::put(std::span<const char> block, std::span<char> out) const {
  if (passesThrough_) {
    return block;
  }
  const auto fed = static_cast<std::int64_t>(block.size());
  const std::int64_t room = bound(fed);
  if (static_cast<std::int64_t>(out.size()) < room) {
    throw std::length_error("writer: the output does not hold the block's bound");
  }
  if (format_ != OutputFormat::text) {
    return out.first(cutFrames(block, recording_.channels, chosen_, out));
  }
  const std::int64_t frames = fed / frameBytes(recording_);
  const char* samples = block.data();
  if (reorders_) {
    // The cut samples after the room of the text, which is formatted from them.
    const std::span<char> cut = out.subspan(sizeOf(room - frames * outputChannels() * sampleWidth));
    cutFrames(block, recording_.channels, chosen_, cut);
    samples = cut.data();
  }
  return out.first(formatTextFrames(out.data(), samples, frames, outputChannels(), lineEnd_));
}

std::string Writer::warning(std::string_view output) const {
  if (format_ != OutputFormat::text || cut_) {
    return {};
  }
  return partialFrameWarning(output, size_, recording_);
}

void runWriter(const Writer& writer, ByteSource& source, ByteSink& sink, std::int64_t blockBytes) {
  if (writer.passesThrough()) {
    copyThrough(writer, source, sink, blockBytes);
  } else {
    putThrough(writer, source, sink, blockBytes);
  }
}
