#include "convert/convert.h"

#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "convert/output_name.h"

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(const InputFile& file) : file_(file) {}
  void read(std::span<char> into, std::int64_t offset) override {
    file_.readExactly(into.data(), into.size(), offset);
  }

 private:
  const InputFile& file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  void write(std::span<const char> bytes) override { file_.write(bytes.data(), bytes.size()); }

 private:
  OutputFile& file_;
};

// The recording's output in `format`, as its check decided.
Converted convert(const CheckedRecording& recording, OutputFormat format, std::string baseName) {
  if (recording.format != format) {
    throw std::logic_error("convert: the recording was checked for another format");
  }
  if (!recording.check.converts()) {
    throw NotConvertible(recording.check.refusal);
  }
  const Writer writer({format, recording.size, recording.header, textLineEnd});
  const std::string path = baseName.append(extensionOf(format));
  writeOutputFile(path, [&](OutputFile& out) { writeConverted(out, recording.file, writer); });
  return {recording.size, writer.warning(path)};
}

}  // namespace

CheckedRecording checkRecording(const InputFile& file, OutputFormat format) {
  CheckedRecording recording{file, file.size(), format, {}, {}};
  recording.check = checkConversionReading(format, file.path(), recording.size, [&] {
    file.readExactly(recording.header.data(), recording.header.size(), 0);
    return HeaderView(recording.header);
  });
  return recording;
}

void writeConverted(OutputFile& out, const InputFile& in, const Writer& writer,
                    std::int64_t blockBytes) {
  FileSource source(in);
  FileSink sink(out);
  runWriter(writer, source, sink, blockBytes);
}

Converted convertToWav(const CheckedRecording& recording, std::string baseName) {
  return convert(recording, OutputFormat::wav, std::move(baseName));
}

Converted convertToText(const CheckedRecording& recording, std::string baseName) {
  return convert(recording, OutputFormat::text, std::move(baseName));
}
