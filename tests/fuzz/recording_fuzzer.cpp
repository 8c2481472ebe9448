// Coverage-guided fuzzing of the checks, both writers and the preview envelope, with arbitrary
// bytes as the recording. Each input is written to a file and streamed from it into an output
// file, as the program does, in blocks whose sizes the input chooses through header bytes that
// no output depends on (bytes 6 and 7), so that small recordings cross many block boundaries.
// For every input it checks, against values worked out from the file layouts
// (tests/support/recordings.h), whether each format accepts the recording, and that an accepted
// recording gives exactly the expected WAV bytes and the expected text, with no file left behind
// but the output; and that the envelope of a stretch of its frames, in columns and pieces that
// bytes 8 to 10 choose, holds each column's extremes.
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
#include <span>
#include <string>

#include "convert/conversion_check.h"
#include "convert/convert.h"
#include "convert/envelope.h"
#include "convert/files.h"
#include "convert/recording.h"
#include "tests/support/recordings.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t headerLength = 326;
// The largest recording whose RIFF size, S - 290, fits in 32 bits.
constexpr std::int64_t wavLimit = 0xFFFFFFFFLL + 290;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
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

bool converts(OutputFormat format, const Recording& recording) {
  return checkConversion(format, "in.sig", recording.size, recording.header).converts();
}

void checkWav(const Recording& recording, const layouts::Bytes& data) {
  const int channels = layouts::channelsOf(data);
  const std::int64_t frequency = layouts::frequencyOf(data);
  const std::int64_t size = recording.size;
  const bool accepted = converts(OutputFormat::wav, recording);
  const bool shouldAccept = size <= wavLimit && channels >= 1 && frequency >= 1 &&
                            channels * frequency * 2 <= 0xFFFFFFFFLL;
  require(accepted == shouldAccept, "WAV accepts exactly the convertible recordings");
  if (!accepted) {
    return;
  }
  // Mostly the program's own block size; a quarter of the byte values give small blocks.
  const auto blockByte = static_cast<unsigned char>(data[6]);
  const std::size_t blockSize = blockByte >= 192 ? 45 + (blockByte - 192) * 13u : copyBlockSize;
  const std::string wav = writeOutput(".wav", [&](OutputFile& out) {
    writeWav(out, recording, decodeHeader(recording.header), blockSize);
  });
  require(wav == layouts::expectedWav(data), "WAV is its header and the sample area");
}

void checkText(const Recording& recording, const layouts::Bytes& data) {
  const bool accepted = converts(OutputFormat::text, recording);
  const int channels = layouts::channelsOf(data);
  require(accepted == (channels >= 1), "text accepts exactly the recordings with channels");
  if (!accepted) {
    return;
  }
  const std::int64_t frames = (recording.size - headerLength) / (2 * channels);
  // Small blocks for a quarter of the byte values.
  TextBlocking blocking;
  if (const auto blockByte = static_cast<unsigned char>(data[7]); blockByte >= 192) {
    blocking.inputBlockBytes = 1 + (blockByte - 192) * 5;
  }
  const std::string text = writeOutput(".txt", [&](OutputFile& out) {
    writeTextFrames(out, recording.file, headerLength, frames, channels, blocking);
  });
  require(text == layouts::expectedText(data, textLineEnd),
          "text holds every whole frame's samples");
}

void checkRefusalsBySize(std::int64_t size) {
  for (const OutputFormat format : {OutputFormat::wav, OutputFormat::text}) {
    const ConversionCheck check = checkConversion(format, "in.sig", size, {});
    require(!check.converts() && !check.header && check.announcement.empty(),
            "a recording shorter than its header is refused by its size alone");
  }
}

void checkHeader(const layouts::Bytes& data) {
  const RecordingHeader header = decodeHeader(HeaderView(data.data(), headerLength));
  require(header.channels == layouts::channelsOf(data), "channel count");
  require(header.frequency == layouts::frequencyOf(data), "sampling frequency");
}

// The envelope of frames `skip` on, in 1 to 256 columns, fed from the first frame on in pieces
// of 1 to 16 frames: the frames before the stretch come with negative offsets, to be left out.
void checkEnvelope(const layouts::Bytes& data) {
  const int channels = layouts::channelsOf(data);
  if (channels < 1) {
    return;
  }
  const std::int64_t frameBytes = 2 * channels;
  const std::int64_t frames = (static_cast<std::int64_t>(data.size()) - headerLength) / frameBytes;
  const std::int64_t skip = frames == 0 ? 0 : static_cast<unsigned char>(data[10]) % frames;
  const EnvelopeShape shape{channels, frames - skip, 1 + static_cast<unsigned char>(data[8])};
  const std::int64_t piece = 1 + static_cast<unsigned char>(data[9]) % 16;
  std::vector<std::int16_t> mins(shape.cells()), maxs(shape.cells());
  clearEnvelope(mins, maxs);
  const std::span<const char> samples = std::span(data).subspan(headerLength);
  for (std::int64_t first = 0; first < frames; first += piece) {
    const std::int64_t length = std::min(piece, frames - first) * frameBytes;
    widenEnvelope(shape, first - skip,
                  samples.subspan(static_cast<std::size_t>(first * frameBytes),
                                  static_cast<std::size_t>(length)),
                  mins, maxs);
  }
  finishEnvelope(shape, mins, maxs);
  const layouts::Cells expected = layouts::expectedEnvelope(
      data.substr(static_cast<std::size_t>(headerLength + skip * frameBytes)), channels,
      shape.count, shape.columns);
  require(mins == expected.mins && maxs == expected.maxs, "each column holds its extremes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The writers announce each header; thousands of lines a second would only slow the run.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::fclose(stdout);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  if (length < headerLength) {
    checkRefusalsBySize(length);
    return 0;
  }
  const layouts::Bytes data(reinterpret_cast<const char*>(bytes), size);
  checkHeader(data);
  checkEnvelope(data);
  const fs::path input = workDirectory() / "in.sig";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(data.data(), static_cast<std::streamsize>(size));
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
