// Conversion of a recording to WAV or text: the file layer's sequences, which stream a
// recording from its file through the format layer's writer (convert/writer.h) into an output
// file.
//
// A conversion is checked once, as every driver checks a recording (checkRecording), then
// written (convertToWav, convertToText), its output file complete before the call returns.
// Nothing here prints: the check gives the line that announces the header and the one that
// refuses the recording, the conversion what to warn of, and the program prints them. An output
// file appears under its final name only once it has been written and closed in full, so a
// failed conversion leaves any earlier file of that name as it was.
//
// Failures are reported with exceptions, whose message says what is wrong:
//   NotConvertible    the recording cannot be converted to this format (convert/conversion_check.h)
//   ReadError         the recording cannot be read to its end (convert/files.h)
//   UnwritableOutput  the output file cannot be created or written (convert/files.h)
//   std::bad_alloc    no memory for the writer's blocks
#pragma once

#include <cstdint>
#include <string>

#include "convert/conversion_check.h"
#include "convert/files.h"
#include "convert/output_format.h"
#include "convert/recording.h"
#include "convert/writer.h"

// A recording checked for conversion to one format: its file, the file's size, its header and
// the check. The sample area is read from the file as it is converted.
struct CheckedRecording {
  const InputFile& file;
  std::int64_t size;
  OutputFormat format;
  // Read only when the size does not refuse the recording (then check.header is set).
  HeaderBytes header;
  ConversionCheck check;
};

// Checks the recording in `file` for `format` (checkConversion), reading its header only when
// its size does not refuse it; throws ReadError.
CheckedRecording checkRecording(const InputFile& file, OutputFormat format);

// What a conversion has to say once written: the bytes of the recording processed (its size),
// and what to warn of, or nothing.
struct Converted {
  std::int64_t processed;
  std::string warning;
};

// Writes baseName + ".wav" from a recording checked for WAV. Throws NotConvertible, with the
// check's refusal, for one that the check refused.
Converted convertToWav(const CheckedRecording& recording, std::string baseName);

// Writes baseName + ".txt" from a recording checked for text, its lines ending as the
// platform's; warns of a partial frame left out. Throws NotConvertible as convertToWav does.
Converted convertToText(const CheckedRecording& recording, std::string baseName);

// The blocks a conversion reads and writes. For WAV, every write after the first starts at a
// multiple of this, so at a page boundary of the output. For text, the sample area is read this
// many bytes at a time (rounded down to whole frames), and each block's text written at once:
// large enough that system calls cost little, small enough that a block and its text stay in
// the processor's cache and that the two buffers, reused, cost few fresh pages.
inline constexpr std::int64_t streamBlockBytes = 256 * 1024;

// Writes the output of `writer` from the recording `in` to `out` (runWriter), in blocks of
// `blockBytes` bytes; tests choose smaller ones, so that small recordings cross many block
// boundaries. Read failures throw ReadError, write failures UnwritableOutput.
void writeConverted(OutputFile& out, const InputFile& in, const Writer& writer,
                    std::int64_t blockBytes = streamBlockBytes);
