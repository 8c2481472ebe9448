// Conversion of a recording to WAV or text: the file layer's sequences, which stream a
// recording from its file through the format layer into an output file.
//
// Both writers check the recording as every driver does (checkConversion), announce its header
// on standard output, and write their output file completely before returning the recording
// size. An output file appears under its final name only once it has been written and closed
// in full, so a failed conversion leaves any earlier file of that name as it was.
//
// Failures are reported with exceptions, whose message says what is wrong:
//   NotConvertible    the recording cannot be converted to this format (convert/conversion_check.h)
//   ReadError         the recording cannot be read to its end (convert/files.h)
//   UnwritableOutput  the output file cannot be created or written (convert/files.h)
//   std::bad_alloc    no memory for the writer's blocks
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/conversion_check.h"
#include "convert/files.h"
#include "convert/recording.h"

// A recording opened for conversion: its file, the file's size and its header's bytes. The
// sample area is read from the file as it is converted.
struct Recording {
  const InputFile& file;
  std::int64_t size;
  HeaderBytes header;
};

// Reads the header of `file`, which must be long enough to hold one; throws ReadError.
Recording readRecording(const InputFile& file);

// Writes baseName + ".wav" from the recording; returns its size.
std::int64_t convertToWav(const Recording& recording, std::string baseName);

// Writes baseName + ".txt" from the recording; returns its size.
std::int64_t convertToText(const Recording& recording, std::string baseName);

// The pieces of the two writers, for tests that choose smaller blocks, so that small
// recordings cross many block boundaries.

// The block size of writeHeadAndCopy: every write after the first starts at a multiple of it,
// so at a page boundary of the output.
inline constexpr std::size_t copyBlockSize = 256 * 1024;

// Writes `head`, then the `count` bytes of `in` that start at `offset`, to `out`, in blocks
// of `blockSize` bytes (a block holds the head and at least one byte more). Read failures
// throw ReadError, write failures UnwritableOutput.
void writeHeadAndCopy(OutputFile& out, std::string_view head, const InputFile& in,
                      std::int64_t offset, std::int64_t count,
                      std::size_t blockSize = copyBlockSize);

// Writes the whole WAV file of a recording that converts to WAV, whose decoded header is
// `header`, to `out`, in blocks of `blockSize` bytes.
void writeWav(OutputFile& out, const Recording& recording, const RecordingHeader& header,
              std::size_t blockSize = copyBlockSize);

// How the text writer splits its work.
struct TextBlocking {
  // The sample area is read this many bytes at a time (rounded down to whole frames, and at
  // least one frame), and each block's text written at once: large enough that system calls
  // cost little, small enough that a block and its text stay in the processor's cache and
  // that the two buffers, reused, cost few fresh pages.
  std::int64_t inputBlockBytes = 256 * 1024;
};

// Writes the text lines of the `frames` frames of `channels` samples that start at `offset`
// in `in` to `out`, reading and writing a block at a time, lines ending as the platform's.
void writeTextFrames(OutputFile& out, const InputFile& in, std::int64_t offset, std::int64_t frames,
                     int channels, const TextBlocking& blocking = {});
