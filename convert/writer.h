// A writer of one output of a recording: made from the recording's size and header, the output
// format, the line ending of text and, for an export, a cut, it gives the output's header, the
// bytes of the recording to feed it, and the output of each block fed; at the end, what to
// warn of. runWriter streams a whole output from any source of the recording's bytes into any
// sink: the program writes its files through it, and the tests write memory. The page's worker
// holds a Writer itself (web/core.cpp) and puts each block it is handed, one call a block: the
// page reads the recording and writes the output.
//
//   output               header            bytes fed                        output of a block
//   WAV of a recording   44 bytes          326 to the end, partial frame    the block itself
//   text of a recording  none              its whole frames                 their lines
//   WAV of a cut         44 bytes          the stretch's frames             the chosen samples *
//   text of a cut        none              the stretch's frames             their lines
//   .sig of a cut        the cut's header  the stretch's frames             the chosen samples *
//
// * The block itself when the cut holds every channel in the recording's order.
//
// The header and samples are those of wav_format.h, text_format.h and cut.h, which do the
// work. Only the text of a whole recording warns: of the partial frame it leaves out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/cut.h"
#include "convert/output_format.h"
#include "convert/recording.h"
#include "convert/text_format.h"

struct WriterRequest {
  OutputFormat format;
  // The recording's size in bytes, and its first min(size, 326) bytes.
  std::int64_t size;
  HeaderView header;
  // Text lines end with lfLineEnd or crlfLineEnd (lineEndFor); other formats ignore it.
  std::string_view lineEnd = lfLineEnd;
  // The stretch and channels to write instead of the whole recording: WAV, text or .sig.
  std::optional<CutChoice> cut = std::nullopt;
};

// Bytes [first, first + bytes) of the recording file.
struct ByteRange {
  std::int64_t first;
  std::int64_t bytes;
};

class Writer {
 public:
  // A writer only of an output that passes its check: checkConversion of the recording, or for
  // a cut cutRefusal and then checkConversion of the cut recording. Throws std::invalid_argument
  // with the refusal ("the recording: ...", "the cut: ...") otherwise, and for a .sig without a
  // cut or a line ending that is neither LF nor CR LF.
  explicit Writer(const WriterRequest& request);

  OutputFormat format() const { return format_; }

  // The bytes that go out before the output of the first block.
  std::span<const char> header() const { return {head_.data(), headLength_}; }

  // What of the recording file to feed, in order.
  ByteRange source() const { return source_; }

  // A block size for feeding: the whole frames of `preferred` bytes, at least one frame.
  std::int64_t blockBytes(std::int64_t preferred) const;

  // Whether the output of each block is the block unchanged, so that a driver may copy the
  // source's bytes straight through.
  bool passesThrough() const { return passesThrough_; }

  // The room put() needs at `out` for a block of `fedBytes` bytes: at least the output's bytes
  // (for the text of a cut of some channels, also the cut samples it formats from). Throws
  // std::length_error for a negative block or one past any recording's size.
  std::int64_t bound(std::int64_t fedBytes) const;

  // The output of `block`, a block of the source: `block` itself when the writer passes
  // through; otherwise the first bytes of `out`, which must hold bound(block.size()) bytes
  // (std::length_error if not, writing nothing). Blocks other than the last hold whole frames;
  // bytes after a block's last whole frame give no output unless the writer passes through.
  std::span<const char> put(std::span<const char> block, std::span<char> out) const;

  // What to warn of once the output `output` is written: the partial frame that the text of
  // a recording leaves out (partialFrameWarning); empty otherwise.
  std::string warning(std::string_view output) const;

 private:
  void admitWhole(const WriterRequest& request);
  void admitCut(const WriterRequest& request, const CutChoice& cut);
  int outputChannels() const;

  OutputFormat format_;
  std::int64_t size_;
  RecordingHeader recording_;
  std::string_view lineEnd_;
  bool cut_ = false;
  // A cut's channels when they are not every channel in order: each block is cut first.
  std::vector<int> chosen_;
  bool reorders_ = false;
  bool passesThrough_ = false;
  ByteRange source_{recordingHeaderLength, 0};
  HeaderBytes head_{};
  std::size_t headLength_ = 0;
};

// Where runWriter puts an output: the program's file, the tests' memory.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes`, or throws.
  virtual void write(std::span<const char> bytes) = 0;
};

// Where runWriter reads the recording from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills all of `into` with the recording's bytes from `offset` on, or throws.
  virtual void read(std::span<char> into, std::int64_t offset) = 0;
};

// Writes the whole output of `writer` to `sink`, reading its source from `source` in blocks of
// about `blockBytes` bytes, each read into one reused buffer and its output written at once.
// A writer that passes through has its header and first bytes written together from one
// page-aligned buffer of `blockBytes` bytes (at least the header and one byte), so that every
// later write of the output starts at a multiple of it; no byte of those is looked at. Others
// read whole frames (blockBytes(blockBytes)) and write the header with the first block's
// output. What the source and sink throw passes through; std::bad_alloc when the buffers cannot
// be had.
void runWriter(const Writer& writer, ByteSource& source, ByteSink& sink, std::int64_t blockBytes);
