// Coverage-guided fuzzing of the checks, the writer's outputs and the preview envelope, with
// arbitrary bytes as the recording. Each input is written to a file and streamed from it into an
// output file, as the program does, in blocks whose sizes the input chooses through header bytes
// that no output depends on (bytes 6 and 7), so that small recordings cross many block boundaries.
// For every input it checks, against values worked out from the file layouts
// (tests/support/recordings.h), whether each format accepts the recording, and that an accepted
// recording gives exactly the expected WAV bytes and the expected text, with no file left behind
// but the output; that the envelope of a stretch of its frames, in columns and pieces that
// bytes 8 to 10 choose, holds each column's extremes; that envelope levels fed its frames in
// pieces and an order that bytes 11 to 14 choose, with the plain kernel and with the SIMD one,
// hold every bucket's extremes, part way and at the end, and draw the view and give the exact
// range that bytes 15 to 19 choose as a plain loop over the frames does; and that the cut of
// the stretch and channels that bytes 20 to 24 choose is the one made by hand, whose WAV and
// text, made as the page makes them, are the program's, and whose WAV, text and .sig the
// writer streams from the recording's file, in blocks that byte 25 chooses, as made by hand;
// and that the signal arithmetic over its frames holds, through a montage and a filter that
// bytes 26 and 27 choose, in pieces that byte 28 chooses: the statistics of its samples exact
// with both kernels, both filter kernels the same bits, the one-pass filter in pieces the
// whole recording's, views that bytes 29 and 30 choose and zero-phase passes within the
// filter's bound, value levels the same with both kernels, and Welch's density of a segment
// that byte 31 chooses that of a plain discrete Fourier transform.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion_check.h"
#include "convert/convert.h"
#include "convert/cut.h"
#include "convert/envelope.h"
#include "convert/envelope_levels.h"
#include "convert/files.h"
#include "convert/recording.h"
#include "convert/signal_design.h"
#include "convert/signal_filter.h"
#include "convert/signal_levels.h"
#include "convert/signal_montage.h"
#include "convert/signal_spectrum.h"
#include "convert/signal_statistics.h"
#include "convert/text_format.h"
#include "convert/wav_format.h"
#include "convert/writer.h"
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

bool converts(OutputFormat format, const InputFile& file) {
  return checkRecording(file, format).check.converts();
}

HeaderView headerOf(const layouts::Bytes& data) {
  return HeaderView(data.data(), headerLength);
}

// The WAV the file layer writes of an accepted recording, checked; none when refused.
std::optional<std::string> checkWav(const InputFile& file, const layouts::Bytes& data) {
  const int channels = layouts::channelsOf(data);
  const std::int64_t frequency = layouts::frequencyOf(data);
  const std::int64_t size = file.size();
  const bool accepted = converts(OutputFormat::wav, file);
  const bool shouldAccept = size <= wavLimit && channels >= 1 && frequency >= 1 &&
                            channels * frequency * 2 <= 0xFFFFFFFFLL;
  require(accepted == shouldAccept, "WAV accepts exactly the convertible recordings");
  if (!accepted) {
    return std::nullopt;
  }
  // Mostly the program's own block size; a quarter of the byte values give small blocks.
  const auto blockByte = static_cast<unsigned char>(data[6]);
  const std::int64_t blockBytes = blockByte >= 192 ? 45 + (blockByte - 192) * 13 : streamBlockBytes;
  const Writer writer({OutputFormat::wav, size, headerOf(data)});
  const std::string wav =
      writeOutput(".wav", [&](OutputFile& out) { writeConverted(out, file, writer, blockBytes); });
  require(wav == layouts::expectedWav(data), "WAV is its header and the sample area");
  return wav;
}

// The text the file layer writes of an accepted recording, checked; none when refused.
std::optional<std::string> checkText(const InputFile& file, const layouts::Bytes& data) {
  const bool accepted = converts(OutputFormat::text, file);
  const int channels = layouts::channelsOf(data);
  require(accepted == (channels >= 1), "text accepts exactly the recordings with channels");
  if (!accepted) {
    return std::nullopt;
  }
  // Small blocks for a quarter of the byte values.
  const auto blockByte = static_cast<unsigned char>(data[7]);
  const std::int64_t blockBytes = blockByte >= 192 ? 1 + (blockByte - 192) * 5 : streamBlockBytes;
  const Writer writer({OutputFormat::text, file.size(), headerOf(data), textLineEnd});
  const std::string text =
      writeOutput(".txt", [&](OutputFile& out) { writeConverted(out, file, writer, blockBytes); });
  require(text == layouts::expectedText(data, textLineEnd),
          "text holds every whole frame's samples");
  return text;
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

unsigned byteOf(const layouts::Bytes& data, std::size_t at) {
  return static_cast<unsigned char>(data[at]);
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  return (a + b - 1) / b;
}

// The frames of a recording, and which of them have been added to levels.
struct Frames {
  const layouts::Bytes& samples;
  int channels;
  std::int64_t count;
  std::vector<bool> added;

  // The extremes of the added frames in [first, end) (clipped to the recording).
  layouts::Cells extremes(std::int64_t first, std::int64_t end) const {
    layouts::Bytes chosen;
    for (std::int64_t frame = std::max<std::int64_t>(first, 0); frame < std::min(end, count);
         ++frame) {
      if (added[static_cast<std::size_t>(frame)]) {
        chosen += samples.substr(static_cast<std::size_t>(frame * 2 * channels),
                                 static_cast<std::size_t>(2 * channels));
      }
    }
    return layouts::expectedExtremes(chosen, channels, 0, count);
  }

  std::int64_t addedFromTheFirst() const {
    return std::find(added.begin(), added.end(), false) - added.begin();
  }
};

void checkLevelCells(const EnvelopeLevels& levels, const Frames& frames) {
  const LevelsShape& shape = levels.shape();
  for (int level = 0; level < shape.levels; ++level) {
    const std::int64_t bucket = shape.bucketFrames(level);
    const auto cells = levels.cells(level);
    require(static_cast<std::int64_t>(cells.size()) ==
                ceilDiv(frames.count, bucket) * 2 * frames.channels,
            "a level holds a pair of cells a bucket and channel");
    for (std::int64_t first = 0, cell = 0; first < frames.count; first += bucket) {
      const layouts::Cells expected = frames.extremes(first, first + bucket);
      for (int channel = 0; channel < frames.channels; ++channel, cell += 2) {
        require(cells[static_cast<std::size_t>(cell)] ==
                        expected.mins[static_cast<std::size_t>(channel)] &&
                    cells[static_cast<std::size_t>(cell) + 1] ==
                        expected.maxs[static_cast<std::size_t>(channel)],
                "each bucket holds the extremes of its frames added");
      }
    }
  }
  require(levels.complete() == frames.addedFromTheFirst(), "complete counts frames with no gap");
}

// The view of bytes 15 to 17, from the coarsest level whose bucket is at most half a column:
// each column the extremes of the buckets that hold its frames.
void checkView(const EnvelopeLevels& levels, const Frames& frames, const layouts::Bytes& data) {
  const int columns = 1 + static_cast<int>(byteOf(data, 15) % 64);
  const std::int64_t first = byteOf(data, 16) % (frames.count + 1);
  const std::int64_t count =
      std::max<std::int64_t>(1, frames.count - first + byteOf(data, 17) % 8 - 4);
  std::int64_t bucket = 0;
  for (int level = 0; level < levels.shape().levels; ++level) {
    if (2 * levels.shape().bucketFrames(level) <= count / columns) {
      bucket = levels.shape().bucketFrames(level);
    }
  }
  const std::size_t cells = static_cast<std::size_t>(columns * frames.channels);
  std::vector<std::int16_t> mins(cells, 7), maxs(cells, 7);
  const auto finished = levels.drawView(first, count, columns, mins, maxs);
  require(finished.has_value() == (bucket != 0), "a view is answered when a level fits it");
  if (!finished) {
    return;
  }
  std::int64_t expectedFinished = 0;
  for (std::int64_t column = 0; column < columns; ++column) {
    const std::int64_t begin = first + ceilDiv(column * count, columns);
    const std::int64_t end = first + ceilDiv((column + 1) * count, columns);
    const std::int64_t drawnEnd = std::min(ceilDiv(end, bucket) * bucket, frames.count);
    const layouts::Cells expected = frames.extremes(begin / bucket * bucket, drawnEnd);
    for (int channel = 0; channel < frames.channels; ++channel) {
      const auto cell = static_cast<std::size_t>(column * frames.channels + channel);
      require(mins[cell] == expected.mins[static_cast<std::size_t>(channel)] &&
                  maxs[cell] == expected.maxs[static_cast<std::size_t>(channel)],
              "a column shows the buckets that hold its frames");
    }
    if (expectedFinished == column && drawnEnd <= frames.addedFromTheFirst()) {
      ++expectedFinished;
    }
  }
  require(*finished == expectedFinished, "the finished columns are those wholly added");
}

// The range of bytes 18 and 19: exact from whole buckets and the edges from the recording, when
// every frame between the edges has been added.
void checkRange(const EnvelopeLevels& levels, const Frames& frames, const layouts::Bytes& data) {
  const std::int64_t first = byteOf(data, 18) % (frames.count + 1);
  const std::int64_t end = first + byteOf(data, 19) % (frames.count - first + 1);
  const RangeEdges edges = levels.rangeEdges(first, end);
  require(edges.headFirst == first && edges.headEnd <= edges.tailFirst && edges.tailEnd == end,
          "the edges lie at the range's ends");
  const auto framesOf = [&](std::int64_t from, std::int64_t to) {
    return std::span(frames.samples)
        .subspan(static_cast<std::size_t>(from * 2 * frames.channels),
                 static_cast<std::size_t>((to - from) * 2 * frames.channels));
  };
  std::vector<std::int16_t> mins(static_cast<std::size_t>(frames.channels)), maxs(mins);
  const bool answered = levels.rangeExtremes(first, end, framesOf(edges.headFirst, edges.headEnd),
                                             framesOf(edges.tailFirst, edges.tailEnd), mins, maxs);
  bool between = true;
  for (std::int64_t frame = edges.headEnd; frame < edges.tailFirst; ++frame) {
    between = between && frames.added[static_cast<std::size_t>(frame)];
  }
  require(answered == between, "a range is answered when its whole buckets have been added");
  if (answered) {
    const layouts::Cells exact =
        layouts::expectedExtremes(frames.samples, frames.channels, first, end);
    require(mins == exact.mins && maxs == exact.maxs, "a range's extremes are exact");
  }
}

// Levels of a budget that byte 11 chooses, taking in frames with `kernel`, fed pieces of 1 to
// 64 frames (byte 12), in order or shuffled (byte 13), checked after the pieces that byte 14
// chooses and after all of them.
void checkLevels(const layouts::Bytes& data, LevelsKernel kernel) {
  const int channels = layouts::channelsOf(data);
  if (channels < 1) {
    return;
  }
  const layouts::Bytes samples = data.substr(headerLength);
  const std::int64_t count = static_cast<std::int64_t>(samples.size()) / (2 * channels);
  EnvelopeLevels levels(channels, count, std::int64_t{channels} * 4 * (2 + byteOf(data, 11)),
                        kernel);
  Frames frames{samples, channels, count, std::vector<bool>(static_cast<std::size_t>(count))};
  const std::int64_t piece = 1 + byteOf(data, 12) % 64;
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
  for (std::int64_t first = 0; first < count; first += piece) {
    pieces.emplace_back(first, std::min(count, first + piece));
  }
  if (byteOf(data, 13) % 2 != 0) {
    std::shuffle(pieces.begin(), pieces.end(), std::minstd_rand(byteOf(data, 13)));
  }
  const std::size_t checkedAfter = byteOf(data, 14) % (pieces.size() + 1);
  for (std::size_t at = 0; at <= pieces.size(); ++at) {
    if (at == checkedAfter || at == pieces.size()) {
      checkLevelCells(levels, frames);
      checkView(levels, frames, data);
      checkRange(levels, frames, data);
    }
    if (at < pieces.size()) {
      const auto [first, end] = pieces[at];
      // With the bytes that follow the piece, up to a partial frame, which must be left out.
      const std::size_t from = static_cast<std::size_t>(first * 2 * channels);
      const std::size_t length =
          static_cast<std::size_t>((end - first) * 2 * channels) +
          std::min<std::size_t>(
              samples.size() - from - static_cast<std::size_t>((end - first) * 2 * channels),
              static_cast<std::size_t>(2 * channels - 1));
      levels.add(first, std::span(samples).subspan(from, length));
      std::fill(frames.added.begin() + first, frames.added.begin() + end, true);
    }
  }
}

// The writer's outputs of the cut `cut` of the recording `input`, fed from its file in blocks
// that byte 25 chooses, are the cut recording made by hand, and its WAV (`wav`, none when WAV
// refuses it) and `text`.
void checkCutWriters(const InputFile& input, const layouts::Bytes& data, const CutChoice& cut,
                     const layouts::Bytes& recording, const std::string& text,
                     const std::optional<std::string>& wav) {
  const std::int64_t blockBytes = 1 + byteOf(data, 25) * 3;
  const std::optional<std::string> expected[] = {wav, text, recording};
  for (const OutputFormat format : {OutputFormat::wav, OutputFormat::text, OutputFormat::sig}) {
    const std::optional<std::string>& output = expected[static_cast<std::size_t>(format)];
    std::optional<Writer> writer;
    try {
      writer.emplace(WriterRequest{format, input.size(), headerOf(data), textLineEnd, cut});
    } catch (const std::invalid_argument&) {
      require(!output, "the writer refuses only the cut's WAV that the check refuses");
      continue;
    }
    require(output.has_value(), "the writer makes the cut's outputs that the check accepts");
    require(writeOutput(std::string(infoOf(format).extension).c_str(),
                        [&](OutputFile& out) {
                          writeConverted(out, input, *writer, blockBytes);
                        }) == *output,
            "the writer's output of the cut is the one made by hand");
  }
}

// The cut of frames and channels that bytes 20 to 24 choose: the one made by hand, and what the
// page makes of its WAV and text is what the file layer writes of it as a recording.
void checkCut(const InputFile& input, const layouts::Bytes& data) {
  const int channels = layouts::channelsOf(data);
  const std::int64_t frameBytes = 2 * std::max(channels, 1);
  const std::int64_t frames = (static_cast<std::int64_t>(data.size()) - headerLength) / frameBytes;
  if (channels < 1 || frames < 1) {
    return;
  }
  const std::int64_t first = byteOf(data, 20) % frames;
  const std::int64_t count = 1 + byteOf(data, 21) % (frames - first);
  std::vector<int> chosen(static_cast<std::size_t>(channels));
  for (int channel = 0; channel < channels; ++channel) {
    chosen[static_cast<std::size_t>(channel)] = channel;
  }
  std::shuffle(chosen.begin(), chosen.end(), std::minstd_rand(byteOf(data, 22)));
  chosen.resize(1 + byteOf(data, 23) % static_cast<unsigned>(channels));
  if (byteOf(data, 22) % 2 == 0) {
    std::sort(chosen.begin(), chosen.end());
  }
  const CutChoice cut{first, count, chosen};
  require(cutRefusal(decodeHeader(HeaderView(data.data(), headerLength)), frames, cut).empty(),
          "a cut within the recording is made");
  const HeaderBytes header = cutHeader(HeaderView(data.data(), headerLength), cut);
  // Cut a block of 1 to 16 frames at a time, the block at the recording's end with its partial
  // frame.
  const std::int64_t block = 1 + byteOf(data, 24) % 16;
  layouts::Bytes samples;
  for (std::int64_t from = first; from < first + count; from += block) {
    const std::int64_t to = std::min(from + block, first + count);
    const auto at = static_cast<std::size_t>(headerLength + from * frameBytes);
    const std::size_t length =
        to == frames ? data.size() - at : static_cast<std::size_t>((to - from) * frameBytes);
    std::string out(static_cast<std::size_t>(to - from) * 2 * chosen.size(), '?');
    require(cutFrames(std::span(data).subspan(at, length), channels, chosen, out) == out.size(),
            "a block's cut fills its frames");
    samples += out;
  }
  const layouts::Bytes recording = std::string(header.begin(), header.end()) + samples;
  require(recording == layouts::expectedCut(data, first, count, chosen), "the cut is made by hand");
  require(cutSize(cut) == static_cast<std::int64_t>(recording.size()), "the cut's size");
  // The file layer's outputs of the cut, written as a recording, against the page's pieces.
  const fs::path path = workDirectory() / "cut.sig";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(recording.data(), static_cast<std::streamsize>(recording.size()));
  {
    const std::optional<InputFile> file = InputFile::open(path.c_str());
    require(file.has_value(), "the cut opens");
    const RecordingHeader decoded = decodeHeader(header);
    const std::optional<std::string> wav = checkWav(*file, recording);
    require(wav.has_value() ==
                checkConversion(OutputFormat::wav, "cut.sig", cutSize(cut), header).converts(),
            "the cut's WAV check is the recording's");
    if (wav) {
      const WavHeader wavHeader = makeWavHeader(cutSize(cut), decoded);
      require(*wav == std::string(wavHeader.begin(), wavHeader.end()) + samples,
              "the page's WAV of the cut is the program's");
    }
    const std::optional<std::string> text = checkText(*file, recording);
    require(text.has_value(), "the cut converts to text");
    std::string pageText(static_cast<std::size_t>(textBound(count, decoded.channels, textLineEnd)),
                         '?');
    pageText.resize(
        formatTextFrames(pageText.data(), samples.data(), count, decoded.channels, textLineEnd));
    require(*text == pageText, "the page's text of the cut is the program's");
    checkCutWriters(input, data, cut, recording, *text, wav);
  }
  fs::remove(path);
}

// ---- the signal arithmetic ----

// The samples' statistics, gathered in pieces with each kernel, against sums made here: the
// count, extremes and their first frames exact, the mean and spread those of the exact sums.
void checkSampleStatistics(const layouts::Bytes& data, int channels, std::int64_t frames,
                           std::int64_t piece) {
  const std::span<const char> samples = std::span(data).subspan(headerLength);
  SampleStatistics plain(channels, StatisticsKernel::plain);
  SampleStatistics simd(channels, StatisticsKernel::simd);
  for (std::int64_t first = 0; first < frames; first += piece) {
    const std::int64_t count = std::min(piece, frames - first);
    const auto bytes = samples.subspan(static_cast<std::size_t>(first * 2 * channels),
                                       static_cast<std::size_t>(count * 2 * channels));
    plain.add(first, bytes);
    simd.add(first, bytes);
  }
  for (int channel = 0; channel < channels; ++channel) {
    const ChannelStatistics a = plain.result(channel);
    const ChannelStatistics b = simd.result(channel);
    // Without frames, both give values that are not numbers.
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    require(a.count == b.count && same(a.minimum, b.minimum) && a.minimumFrame == b.minimumFrame &&
                same(a.maximum, b.maximum) && a.maximumFrame == b.maximumFrame &&
                same(a.mean, b.mean) && same(a.standardDeviation, b.standardDeviation) &&
                same(a.rms, b.rms),
            "both statistics kernels give the same values");
    std::int64_t sum = 0, squares = 0, lowFrame = -1, highFrame = -1;
    int low = 0, high = 0;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
      const int value = layouts::sampleAt(
          data, static_cast<std::size_t>(headerLength + (frame * channels + channel) * 2));
      sum += value;
      squares += std::int64_t{value} * value;
      if (lowFrame < 0 || value < low) {
        low = value;
        lowFrame = frame;
      }
      if (highFrame < 0 || value > high) {
        high = value;
        highFrame = frame;
      }
    }
    require(a.count == frames && a.minimumFrame == lowFrame && a.maximumFrame == highFrame &&
                (frames == 0 || (a.minimum == low && a.maximum == high)),
            "the count, the extremes and their first frames");
    if (frames > 0) {
      const long double n = frames;
      const long double mean = sum / n;
      const long double variance = (squares - mean * sum) / n;
      require(std::abs(a.mean - mean) <= 1e-12L * (std::abs(mean) + 1) &&
                  std::abs(a.rms * a.rms - squares / n) <= 1e-9L * (squares / n + 1) &&
                  std::abs(a.standardDeviation * a.standardDeviation - variance) <=
                      1e-9L * (squares / n + 1),
              "the mean, spread and RMS of the exact sums");
    }
  }
}

// A few filters, designed once: their margins take milliseconds.
const SignalFilter& fuzzedFilter(unsigned choice) {
  static const std::vector<SignalFilter> filters = [] {
    std::vector<SignalFilter> made;
    const double amplitude = 2 * sampleAmplitude;
    made.emplace_back(FilterSpec{BandKind::lowpass, 3, 0, 40}, 250, amplitude);
    made.emplace_back(FilterSpec{BandKind::bandpass, 2, 5, 30}, 250, amplitude);
    made.emplace_back(FilterSpec{BandKind::none, 0, 0, 0, 50, 2, 3}, 250, amplitude);
    made.emplace_back(FilterSpec{BandKind::highpass, 1, 20, 0}, 250, amplitude);
    made.emplace_back(FilterSpec{}, 250, amplitude);
    return made;
  }();
  return filters[choice % filters.size()];
}

// The recording's channels, the first channel less the last, or each less the average of all:
// outputs within twice the samples' magnitude, which the filters' margins are made for.
Montage fuzzedMontage(int channels, unsigned choice) {
  if (choice % 3 == 1) {
    return Montage(channels, {bipolar(0, channels - 1)});
  }
  if (choice % 3 == 2) {
    std::vector<int> all(static_cast<std::size_t>(channels));
    std::iota(all.begin(), all.end(), 0);
    std::vector<MontageOutput> outputs;
    for (int channel = 0; channel < channels; ++channel) {
      outputs.push_back(averageReference(channel, all));
    }
    return Montage(channels, outputs);
  }
  return Montage::identity(channels);
}

double largestDifference(std::span<const double> a, std::span<const double> b) {
  double largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(a[i] - b[i]));
  }
  return largest;
}

std::vector<double> passed(const SignalFilter& filter, FilterMode mode, int outputs,
                           std::int64_t frames, const std::vector<double>& values,
                           std::int64_t piece) {
  SignalPass pass(filter, mode, outputs, frames);
  std::vector<double> given;
  for (std::int64_t first = 0; first < frames; first += piece) {
    const std::int64_t count = std::min(piece, frames - first);
    const std::span<const double> out = pass.add(std::span(values).subspan(
        static_cast<std::size_t>(first * outputs), static_cast<std::size_t>(count * outputs)));
    given.insert(given.end(), out.begin(), out.end());
  }
  require(pass.given() == frames, "a pass gives out every frame");
  return given;
}

void checkFiltering(const layouts::Bytes& data, int channels, std::int64_t frames,
                    std::int64_t piece) {
  const Montage montage = fuzzedMontage(channels, byteOf(data, 26));
  const SignalFilter& filter = fuzzedFilter(byteOf(data, 27));
  const int outputs = montage.outputs();
  std::vector<double> values(static_cast<std::size_t>(frames * outputs));
  montage.apply(std::span(data).subspan(headerLength), values);
  for (const FilterMode mode : {FilterMode::causal, FilterMode::zeroPhase}) {
    if (mode == FilterMode::zeroPhase && !filter.sections().empty() && frames <= filter.padding()) {
      continue;
    }
    std::vector<double> whole = values;
    std::vector<double> plain = values;
    filterWhole(filter, mode, outputs, whole, FilterKernel::simd);
    filterWhole(filter, mode, outputs, plain, FilterKernel::plain);
    require(whole == plain, "both filter kernels give the same bits");
    const std::vector<double> given = passed(filter, mode, outputs, frames, values, piece);
    require(mode == FilterMode::zeroPhase ? largestDifference(given, whole) <= signalTolerance
                                          : given == whole,
            "a pass in pieces gives the whole recording's values");
    const std::int64_t first = frames == 0 ? 0 : byteOf(data, 29) * 7 % frames;
    const std::int64_t end = std::min(frames, first + 1 + byteOf(data, 30) * 3);
    const FrameRange read = viewReadRange(filter, mode, frames, first, end);
    std::vector<double> work(values.begin() + read.first * outputs,
                             values.begin() + read.end * outputs);
    std::vector<double> view(static_cast<std::size_t>((end - first) * outputs));
    filterView(filter, mode, frames, first, end, outputs, work, std::span<double>(view));
    require(
        largestDifference(view, std::span(whole).subspan(static_cast<std::size_t>(first * outputs),
                                                         view.size())) <= signalTolerance,
        "a view is the whole recording's values within the bound");
  }
  if (frames > 0) {
    ValueLevels plainLevels(outputs, frames, 4096, LevelsKernel::plain);
    ValueLevels simdLevels(outputs, frames, 4096, LevelsKernel::simd);
    for (std::int64_t first = 0; first < frames; first += piece) {
      const auto part = std::span(values).subspan(
          static_cast<std::size_t>(first * outputs),
          static_cast<std::size_t>(std::min(piece, frames - first) * outputs));
      plainLevels.add(first, part);
      simdLevels.add(first, part);
    }
    for (int level = 0; level < plainLevels.shape().levels; ++level) {
      const auto a = plainLevels.cells(level);
      const auto b = simdLevels.cells(level);
      require(std::equal(a.begin(), a.end(), b.begin()),
              "both value levels kernels give the same cells");
    }
  }
}

// Welch's density of the first output's values against a plain discrete Fourier transform of
// each segment.
void checkSpectrum(const layouts::Bytes& data, int channels, std::int64_t frames) {
  const std::int64_t segment = std::int64_t{16} << (byteOf(data, 31) % 3);
  if (frames < segment) {
    return;
  }
  std::vector<double> values(static_cast<std::size_t>(frames * channels));
  Montage::identity(channels).apply(std::span(data).subspan(headerLength), values);
  WelchSpectrum spectrum(segment, 250);
  spectrum.add(values, channels, 0);
  std::vector<double> expected(static_cast<std::size_t>(segment / 2 + 1), 0.0);
  double windowPower = 0;
  for (std::int64_t j = 0; j < segment; ++j) {
    const double w = 0.5 - 0.5 * std::cos(2 * 3.141592653589793 * static_cast<double>(j) /
                                          static_cast<double>(segment));
    windowPower += w * w;
  }
  std::int64_t segments = 0;
  for (std::int64_t start = 0; start + segment <= frames; start += segment / 2, ++segments) {
    double mean = 0;
    for (std::int64_t j = 0; j < segment; ++j) {
      mean += values[static_cast<std::size_t>((start + j) * channels)];
    }
    mean /= static_cast<double>(segment);
    for (std::int64_t k = 0; k <= segment / 2; ++k) {
      std::complex<double> bin = 0;
      for (std::int64_t j = 0; j < segment; ++j) {
        const double angle = -2 * 3.141592653589793 * static_cast<double>(j * k % segment) /
                             static_cast<double>(segment);
        const double w = 0.5 - 0.5 * std::cos(2 * 3.141592653589793 * static_cast<double>(j) /
                                              static_cast<double>(segment));
        bin += (values[static_cast<std::size_t>((start + j) * channels)] - mean) * w *
               std::complex<double>(std::cos(angle), std::sin(angle));
      }
      expected[static_cast<std::size_t>(k)] += std::norm(bin);
    }
  }
  require(spectrum.segments() == segments, "a segment every half segment");
  const std::vector<double> density = spectrum.density();
  double largest = 0;
  for (std::int64_t k = 0; k <= segment / 2; ++k) {
    double& want = expected[static_cast<std::size_t>(k)];
    want *= (k == 0 || k == segment / 2 ? 1.0 : 2.0) / (250 * windowPower) /
            static_cast<double>(segments);
    largest = std::max(largest, want);
  }
  for (std::size_t k = 0; k < density.size(); ++k) {
    require(std::abs(density[k] - expected[k]) <= 1e-9 * largest + 1e-12,
            "Welch's density is the segments' mean periodogram");
  }
}

void checkSignal(const layouts::Bytes& data) {
  const int channels = layouts::channelsOf(data);
  if (channels < 1) {
    return;
  }
  const std::int64_t frames =
      (static_cast<std::int64_t>(data.size()) - headerLength) / (2 * channels);
  const std::int64_t piece = 1 + byteOf(data, 28) % 64;
  checkSampleStatistics(data, channels, frames, piece);
  checkFiltering(data, channels, frames, piece);
  checkSpectrum(data, channels, frames);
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
  checkLevels(data, LevelsKernel::plain);
  checkLevels(data, LevelsKernel::simd);
  checkSignal(data);
  const fs::path input = workDirectory() / "in.sig";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(data.data(), static_cast<std::streamsize>(size));
  const std::optional<InputFile> file = InputFile::open(input.c_str());
  require(file.has_value(), "the recording opens");
  require(file->size() == length, "the recording's size");
  checkWav(*file, data);
  checkText(*file, data);
  checkCut(*file, data);
  require(std::distance(fs::directory_iterator(workDirectory()), fs::directory_iterator()) == 1,
          "nothing is left beside the recording");
  return 0;
}
