// Coverage-guided fuzzing of header decoding and both writers, with arbitrary bytes as the
// recording. Each input is written to a file and streamed from it into an output file, as
// the program does, in blocks whose sizes the input chooses through header bytes that no
// output depends on (bytes 6 and 7), so that small recordings cross many block boundaries. For
// every input it checks, against values worked out here from the file layouts, whether each format
// accepts the recording, and that an accepted recording gives exactly the expected WAV bytes and
// the expected text, with no file left behind but the output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "convert/convert.h"
#include "convert/files.h"
#include "convert/recording.h"
#include "convert/text_writer.h"
#include "convert/wav_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t headerLength = 326;
constexpr std::int64_t largestWavRecording = 0xFFFFFFFFLL + 290;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

struct Fields {
  int channels;
  std::int64_t frequency;
};

Fields fieldsOf(const std::uint8_t* data) {
  const std::uint32_t raw = data[2] | data[3] << 8 | data[4] << 16 | std::uint32_t{data[5]} << 24;
  return {data[0] < 128 ? data[0] : data[0] - 256,
          raw < 0x80000000u ? std::int64_t{raw} : std::int64_t{raw} - 0x100000000LL};
}

int sampleAt(const std::uint8_t* at) {
  const int raw = at[0] | at[1] << 8;
  return raw < 32768 ? raw : raw - 65536;
}

template <typename Check>
bool accepts(Check check) {
  try {
    check();
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

void appendLittleEndian(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }
}

std::string expectedWavHeader(std::int64_t size, const Fields& fields) {
  std::string header = "RIFF";
  appendLittleEndian(header, static_cast<std::uint64_t>(size - 290), 4);
  header += "WAVEfmt ";
  appendLittleEndian(header, 16, 4);
  appendLittleEndian(header, 1, 2);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.channels), 2);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.frequency), 4);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.channels * fields.frequency * 2), 4);
  appendLittleEndian(header, static_cast<std::uint64_t>(fields.channels * 2), 2);
  appendLittleEndian(header, 12, 2);
  header += "data";
  appendLittleEndian(header, static_cast<std::uint64_t>(size - headerLength), 4);
  return header;
}

std::string expectedText(const std::uint8_t* samples, std::int64_t frames, int channels) {
  std::string text;
  char field[16];
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      std::snprintf(field, sizeof field, "%d\t",
                    sampleAt(samples + 2 * (frame * channels + channel)));
      text += field;
    }
    text += '\n';
  }
  return text;
}

// A directory of the fuzzer's own, in memory where the system offers one; removed at exit
// (so it is never destroyed before that).
const fs::path& workDirectory() {
  static const fs::path* const directory = [] {
    const fs::path parent = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    auto* made =
        new fs::path(parent / ("recording_fuzzer-" + std::to_string(std::random_device()())));
    fs::create_directories(*made);
    std::atexit([] { fs::remove_all(workDirectory()); });
    return made;
  }();
  return *directory;
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the output of `write` to `extension` in the work directory; returns its bytes.
std::string writeOutput(const char* extension, const std::function<void(OutputFile&)>& write) {
  const fs::path output = workDirectory() / (std::string("out") + extension);
  writeOutputFile(output.string(), write);
  std::string bytes = readWhole(output);
  fs::remove(output);
  return bytes;
}

void checkWav(const Recording& recording, const std::uint8_t* data) {
  const Fields fields = fieldsOf(data);
  const std::int64_t size = recording.size;
  const bool accepted = accepts([&] {
    checkWavSize(size);
    checkWavHeader(decodeHeader(size, recording.header.data()));
  });
  const bool shouldAccept = size <= largestWavRecording && fields.channels >= 1 &&
                            fields.frequency >= 1 &&
                            fields.channels * fields.frequency * 2 <= 0xFFFFFFFFLL;
  require(accepted == shouldAccept, "WAV accepts exactly the convertible recordings");
  if (!accepted) {
    return;
  }
  // Mostly the program's own block size; a quarter of the byte values give small blocks.
  const std::size_t blockSize = data[6] >= 192 ? 45 + (data[6] - 192) * 13u : copyBlockSize;
  const std::string wav = writeOutput(wavExtension, [&](OutputFile& out) {
    writeWav(out, recording, decodeHeader(size, recording.header.data()), blockSize);
  });
  require(static_cast<std::int64_t>(wav.size()) == 44 + size - headerLength,
          "WAV is 44 bytes plus the sample area");
  require(wav.compare(0, 44, expectedWavHeader(size, fields)) == 0, "WAV header");
  require(wav.compare(44, std::string::npos, reinterpret_cast<const char*>(data) + headerLength,
                      static_cast<std::size_t>(size - headerLength)) == 0,
          "WAV samples");
}

void checkText(const Recording& recording, const std::uint8_t* data) {
  const std::int64_t size = recording.size;
  const bool accepted = accepts([&] {
    checkTextSize(size);
    checkChannels(decodeHeader(size, recording.header.data()));
  });
  const int channels = fieldsOf(data).channels;
  require(accepted == (channels >= 1), "text accepts exactly the recordings with channels");
  if (!accepted) {
    return;
  }
  const std::int64_t frames = (size - headerLength) / (2 * channels);
  // Small blocks for a quarter of the byte values.
  TextBlocking blocking;
  if (data[7] >= 192) {
    blocking.inputBlockBytes = 1 + (data[7] - 192) * 5;
  }
  const std::string text = writeOutput(textExtension, [&](OutputFile& out) {
    writeTextFrames(out, recording.file, headerLength, frames, channels, blocking);
  });
  require(text == expectedText(data + headerLength, frames, channels),
          "text holds every whole frame's samples");
}

void checkHeader(const std::uint8_t* data, std::int64_t size) {
  const char* image = reinterpret_cast<const char*>(data);
  if (size < headerLength) {
    require(!accepts([&] { decodeHeader(size, image); }), "a short recording has no header");
    require(!accepts([&] { checkWavSize(size); }), "WAV refuses a short recording");
    require(!accepts([&] { checkTextSize(size); }), "text refuses a short recording");
    return;
  }
  const RecordingHeader header = decodeHeader(size, image);
  require(header.channels == fieldsOf(data).channels, "channel count");
  require(header.frequency == fieldsOf(data).frequency, "sampling frequency");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The writers announce each header; thousands of lines a second would only slow the run.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::fclose(stdout);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  checkHeader(data, length);
  if (length < headerLength) {
    return 0;
  }
  const fs::path input = workDirectory() / "in.sig";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::optional<InputFile> file = InputFile::open(input.c_str());
  require(file.has_value(), "the recording opens");
  require(file->size() == length, "the recording's size");
  const Recording recording = readRecording(*file);
  checkWav(recording, data);
  checkText(recording, data);
  require(std::distance(fs::directory_iterator(workDirectory()), fs::directory_iterator()) == 1,
          "nothing is left beside the recording");
  return 0;
}
