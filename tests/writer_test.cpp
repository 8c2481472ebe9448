// Tests of the writer (convert/writer.h) on memory: every output it writes, of whole
// recordings and of cuts, fed in blocks of several sizes, against the bytes built from the
// layouts by tests/support/recordings.h (a cut's by hand from the recording layout); what it
// refuses to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/cut.h"
#include "convert/output_format.h"
#include "convert/recording.h"
#include "convert/text_format.h"
#include "convert/writer.h"
#include "tests/support/recordings.h"

namespace {

using layouts::Bytes;

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
  void read(std::span<char> into, std::int64_t offset) override {
    ASSERT_GE(offset, 0);
    ASSERT_LE(static_cast<std::size_t>(offset) + into.size(), bytes_.size()) << "read past the end";
    std::copy_n(bytes_.begin() + offset, into.size(), into.begin());
  }

 private:
  const Bytes& bytes_;
};

class MemorySink : public ByteSink {
 public:
  void write(std::span<const char> bytes) override {
    EXPECT_FALSE(bytes.empty()) << "an empty write";
    written.append(bytes.begin(), bytes.end());
  }
  Bytes written;
};

HeaderView headerOf(const Bytes& recording) {
  return HeaderView(recording.data(), recordingHeaderLength);
}

Bytes runWhole(const Writer& writer, const Bytes& recording, std::int64_t blockBytes) {
  MemorySource source(recording);
  MemorySink sink;
  runWriter(writer, source, sink, blockBytes);
  return sink.written;
}

// The output fed a block of `frames` frames at a time through put() alone, as the page feeds
// it, into a buffer of exactly bound() bytes with a guard after it that must stay untouched.
Bytes putInFrames(const Writer& writer, const Bytes& recording, std::int64_t frames) {
  Bytes output(writer.header().begin(), writer.header().end());
  const ByteRange source = writer.source();
  const std::int64_t block = writer.blockBytes(frames * 2 * layouts::channelsOf(recording));
  for (std::int64_t done = 0; done < source.bytes; done += block) {
    const auto fed = std::span(recording).subspan(
        static_cast<std::size_t>(source.first + done),
        static_cast<std::size_t>(std::min(block, source.bytes - done)));
    const auto room = static_cast<std::size_t>(writer.bound(static_cast<std::int64_t>(fed.size())));
    Bytes out(room + 16, '\xEE');
    const std::span<const char> put = writer.put(fed, std::span(out).first(room));
    EXPECT_EQ(out.substr(room), Bytes(16, '\xEE')) << "put wrote past its bound";
    output.append(put.begin(), put.end());
  }
  return output;
}

// The frames [first, first + count) and the channels `chosen` of a recording; every channel in
// order when `chosen` is empty.
struct Stretch {
  std::int64_t first, count;
  std::vector<int> chosen;
};

struct Case {
  const char* what;
  OutputFormat format;
  int channels;
  std::int32_t frequency;
  std::int64_t frames;
  int extraBytes;
  std::string_view lineEnd;
  std::optional<Stretch> stretch;
  bool passesThrough;
};

std::vector<int> everyChannel(int channels) {
  std::vector<int> all;
  for (int channel = 0; channel < channels; ++channel) {
    all.push_back(channel);
  }
  return all;
}

// What the case's output must be, from the layouts.
Bytes expectedOutput(const Case& c, const Bytes& recording, const std::vector<int>& chosen) {
  const Bytes of = c.stretch
                       ? layouts::expectedCut(recording, c.stretch->first, c.stretch->count, chosen)
                       : recording;
  switch (c.format) {
    case OutputFormat::wav:
      return layouts::expectedWav(of);
    case OutputFormat::text:
      return layouts::expectedText(of, c.lineEnd);
    case OutputFormat::sig:
      return of;
  }
  return {};
}

TEST(Writer, WritesEachOutputAsItsLayoutSaysInBlocksOfAnySize) {
  const std::string_view lf = lfLineEnd, crlf = crlfLineEnd;
  const Case cases[] = {
      {"WAV of a recording", OutputFormat::wav, 3, 500, 10, 0, lf, {}, true},
      {"WAV keeps a partial frame", OutputFormat::wav, 3, 500, 10, 5, lf, {}, true},
      {"WAV of a header alone", OutputFormat::wav, 2, 250, 0, 0, lf, {}, true},
      {"WAV of a partial frame alone", OutputFormat::wav, 2, 250, 0, 3, lf, {}, true},
      {"WAV of one frame of 127 channels", OutputFormat::wav, 127, 1, 1, 0, lf, {}, true},
      {"text, LF", OutputFormat::text, 3, 500, 10, 0, lf, {}, false},
      {"text, CR LF, a partial frame left out", OutputFormat::text, 12, 0, 40, 3, crlf, {}, false},
      {"text of a header alone", OutputFormat::text, 1, 500, 0, 0, lf, {}, false},
      {"text of a partial frame alone", OutputFormat::text, 4, 500, 0, 7, crlf, {}, false},
      {"text of one frame of 127 channels", OutputFormat::text, 127, 500, 1, 1, lf, {}, false},
      {"WAV of a cut of every channel", OutputFormat::wav, 3, 500, 10, 5, lf, Stretch{2, 6, {}},
       true},
      {"WAV of a cut of some channels", OutputFormat::wav, 3, 500, 10, 0, lf, Stretch{1, 9, {2, 0}},
       false},
      {"WAV of a cut of the one channel", OutputFormat::wav, 1, 8000, 30, 1, lf,
       Stretch{0, 30, {0}}, true},
      {".sig of a cut of every channel to the end", OutputFormat::sig, 2, 500, 10, 3, lf,
       Stretch{4, 6, {}}, true},
      {".sig of a cut of one channel", OutputFormat::sig, 4, 500, 9, 1, lf, Stretch{0, 9, {3}},
       false},
      {".sig of one frame of one of 127 channels", OutputFormat::sig, 127, 500, 3, 0, lf,
       Stretch{2, 1, {126}}, false},
      {".sig of a cut of every channel out of order", OutputFormat::sig, 3, 500, 5, 0, lf,
       Stretch{0, 5, {1, 0, 2}}, false},
      {"text of a cut of every channel", OutputFormat::text, 3, 500, 10, 5, lf, Stretch{3, 7, {}},
       false},
      {"text of a cut of some channels, CR LF", OutputFormat::text, 3, 500, 10, 0, crlf,
       Stretch{0, 10, {2, 0}}, false},
      {"text of one frame of a cut", OutputFormat::text, 127, 500, 2, 0, lf,
       Stretch{1, 1, {126, 0, 63}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes recording =
        layouts::makeRecording(c.channels, c.frequency, c.frames, c.extraBytes, '\x3C');
    const std::vector<int> chosen =
        c.stretch && !c.stretch->chosen.empty() ? c.stretch->chosen : everyChannel(c.channels);
    std::optional<CutChoice> cut;
    if (c.stretch) {
      cut = CutChoice{c.stretch->first, c.stretch->count, chosen};
    }
    const Writer writer({c.format, static_cast<std::int64_t>(recording.size()), headerOf(recording),
                         c.lineEnd, cut});
    const Bytes expected = expectedOutput(c, recording, chosen);
    const std::size_t headerBytes = c.format == OutputFormat::wav   ? 44
                                    : c.format == OutputFormat::sig ? 326
                                                                    : 0;
    EXPECT_EQ(Bytes(writer.header().begin(), writer.header().end()),
              expected.substr(0, headerBytes));
    const std::int64_t frameBytes = 2 * c.channels;
    const ByteRange expectedSource =
        c.stretch ? ByteRange{326 + c.stretch->first * frameBytes, c.stretch->count * frameBytes}
        : c.format == OutputFormat::wav
            ? ByteRange{326, static_cast<std::int64_t>(recording.size()) - 326}
            : ByteRange{326, c.frames * frameBytes};
    EXPECT_EQ(writer.source().first, expectedSource.first);
    EXPECT_EQ(writer.source().bytes, expectedSource.bytes);
    EXPECT_EQ(writer.passesThrough(), c.passesThrough);
    for (const std::int64_t blockBytes : {1, 7, 45, 1000, 1 << 20}) {
      EXPECT_EQ(runWhole(writer, recording, blockBytes), expected)
          << "in blocks of " << blockBytes << " bytes";
    }
    for (const std::int64_t frames : {1, 2, 3, 7}) {
      EXPECT_EQ(putInFrames(writer, recording, frames), expected)
          << "fed " << frames << " frames at a time";
    }
    const std::string warning = writer.warning("d/out.txt");
    if (c.format == OutputFormat::text && !c.stretch && c.extraBytes != 0) {
      EXPECT_EQ(warning, "warning: d/out.txt leaves out the last " + std::to_string(c.extraBytes) +
                             (c.extraBytes == 1 ? " byte" : " bytes") +
                             " of the recording, which do not make a whole frame");
    } else {
      EXPECT_EQ(warning, "");
    }
  }
}

// A driver may copy the source's bytes without looking at them: put gives the block itself.
TEST(Writer, PassingThroughGivesTheBlockItselfAndOthersNeedTheirBound) {
  const Bytes recording = layouts::makeRecording(3, 500, 10, 1);
  const std::vector<int> all = {0, 1, 2}, some = {1};
  const std::int64_t size = static_cast<std::int64_t>(recording.size());
  const auto block = std::span(recording).subspan(326 + 6, 6 * 4 + 1);
  for (const Writer& writer :
       {Writer({OutputFormat::wav, size, headerOf(recording)}),
        Writer({OutputFormat::wav, size, headerOf(recording), lfLineEnd, CutChoice{1, 4, all}}),
        Writer({OutputFormat::sig, size, headerOf(recording), lfLineEnd, CutChoice{1, 4, all}})}) {
    const std::span<const char> put = writer.put(block, {});
    EXPECT_EQ(put.data(), block.data());
    EXPECT_EQ(put.size(), block.size());
    EXPECT_EQ(writer.bound(25), 25);
  }
  for (const Writer& writer :
       {Writer({OutputFormat::text, size, headerOf(recording)}),
        Writer({OutputFormat::sig, size, headerOf(recording), lfLineEnd, CutChoice{1, 4, some}}),
        Writer(
            {OutputFormat::text, size, headerOf(recording), crlfLineEnd, CutChoice{1, 4, some}})}) {
    Bytes out(static_cast<std::size_t>(writer.bound(25)) - 1, '?');
    EXPECT_THROW(writer.put(block, out), std::length_error);
    EXPECT_EQ(out, Bytes(out.size(), '?')) << "written though refused";
    EXPECT_THROW(writer.bound(-1), std::length_error);
  }
}

TEST(Writer, BlocksAreWholeFramesOfAtMostThePreferredSize) {
  const Bytes recording = layouts::makeRecording(3, 500, 10);
  const Writer writer(
      {OutputFormat::text, static_cast<std::int64_t>(recording.size()), headerOf(recording)});
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {-5, 6}, {0, 6}, {1, 6}, {6, 6}, {11, 6}, {12, 12}, {256 * 1024, 262'140}};
  for (const auto& [preferred, block] : cases) {
    EXPECT_EQ(writer.blockBytes(preferred), block) << preferred;
  }
}

// Each refusal is the check's own line, naming the recording or the cut.
TEST(Writer, IsOnlyMadeForAnOutputThatPassesItsCheck) {
  const std::vector<int> one = {0}, two = {0, 1}, none = {}, twice = {1, 1}, outside = {2};
  struct Case {
    const char* what;
    OutputFormat format;
    Bytes header;
    std::int64_t size;
    std::optional<CutChoice> cut;
    std::string_view lineEnd;
    const char* refusal;
  };
  const Bytes stereo = layouts::makeHeader(2, 500);
  const Case cases[] = {
      {".sig of no cut",
       OutputFormat::sig,
       stereo,
       1000,
       {},
       lfLineEnd,
       "writer: a .sig output is a cut's, and no cut is given"},
      {"shorter than a header",
       OutputFormat::text,
       stereo,
       325,
       {},
       lfLineEnd,
       "the recording: 325 bytes is shorter than the 326-byte recording header"},
      {"no channels",
       OutputFormat::text,
       layouts::makeHeader(0, 500),
       1000,
       {},
       lfLineEnd,
       "the recording: channel count 0 is not a positive number"},
      {"WAV without a frequency",
       OutputFormat::wav,
       layouts::makeHeader(2, 0),
       1000,
       {},
       lfLineEnd,
       "the recording: sampling frequency 0 hz is not a positive number"},
      {"WAV past 32-bit sizes",
       OutputFormat::wav,
       stereo,
       4'294'967'586,
       {},
       lfLineEnd,
       "the recording: 4294967586 bytes is too large for WAV output, which takes at most "
       "4294967585 bytes; text output (-t) is not limited to 32-bit sizes"},
      {"WAV of a byte rate past 32 bits",
       OutputFormat::wav,
       layouts::makeHeader(127, 2'147'483'647),
       1000,
       {},
       lfLineEnd,
       "the recording: byte rate 545460846338 (channels x frequency x 2) does not fit in a WAV "
       "header"},
      {"a line ending of neither kind",
       OutputFormat::text,
       stereo,
       1000,
       {},
       "\r",
       "writer: a text line ends with LF or CR LF"},
      {"a cut past the recording's frames", OutputFormat::sig, stereo, 326 + 40,
       CutChoice{8, 3, two}, lfLineEnd,
       "the cut: a cut of 3 frames from frame 8 is not within the recording's 10 frames"},
      {"a cut of a recording too short for a header", OutputFormat::sig, stereo, 300,
       CutChoice{0, 1, one}, lfLineEnd,
       "the cut: a cut of 1 frames from frame 0 is not within the recording's 0 frames"},
      {"a cut of no channel", OutputFormat::text, stereo, 1000, CutChoice{0, 1, none}, lfLineEnd,
       "the cut: no channel is chosen"},
      {"a cut of a channel twice", OutputFormat::wav, stereo, 1000, CutChoice{0, 1, twice},
       lfLineEnd, "the cut: channel index 1 is chosen twice"},
      {"a cut of a channel not the recording's", OutputFormat::wav, stereo, 1000,
       CutChoice{0, 1, outside}, lfLineEnd,
       "the cut: channel index 2 is not one of the recording's 2 channels"},
      {"a cut of a recording without channels", OutputFormat::sig, layouts::makeHeader(0, 500),
       1000, CutChoice{0, 1, one}, lfLineEnd,
       "the cut: a cut of 1 frames from frame 0 is not within the recording's 0 frames"},
      {"a cut too large for WAV", OutputFormat::wav, stereo, 326 + (std::int64_t{1} << 33),
       CutChoice{0, std::int64_t{1} << 31, two}, lfLineEnd,
       "the cut: 8589934918 bytes is too large for WAV output, which takes at most 4294967585 "
       "bytes; text output (-t) is not limited to 32-bit sizes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const Writer writer({c.format, c.size, headerOf(c.header), c.lineEnd, c.cut});
      ADD_FAILURE() << "made";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.refusal);
    }
  }
  // What the same cut gives as text, which has no 32-bit sizes.
  const Writer text({OutputFormat::text, 326 + (std::int64_t{1} << 33), headerOf(stereo), lfLineEnd,
                     CutChoice{0, std::int64_t{1} << 31, two}});
  EXPECT_EQ(text.source().bytes, std::int64_t{1} << 33);
}

}  // namespace
