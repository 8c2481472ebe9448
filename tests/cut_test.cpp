// Tests of the cut (convert/cut.h): a stretch of frames and a choice of channels made a
// recording of its own, whose bytes, WAV and text are compared with those built from the
// layouts for a cut made by hand (tests/support/recordings.h); its refusals and its names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_check.h"
#include "convert/cut.h"
#include "convert/output_name.h"
#include "convert/recording.h"
#include "convert/text_format.h"
#include "convert/wav_format.h"
#include "tests/support/recordings.h"

namespace {

using layouts::Bytes;

HeaderView headerOf(const Bytes& recording) {
  return HeaderView(recording.data(), recordingHeaderLength);
}

// The cut samples of frames [first, first + count) of `recording`, cut a block of `block`
// frames at a time, as the page reads them; a block that reaches the recording's end takes
// its partial frame too.
Bytes cutSamples(const Bytes& recording, const CutChoice& cut, std::int64_t block) {
  const int channels = layouts::channelsOf(recording);
  const std::int64_t frameBytes = 2 * channels;
  const std::int64_t frames = (static_cast<std::int64_t>(recording.size()) - 326) / frameBytes;
  Bytes samples;
  for (std::int64_t first = cut.first; first < cut.first + cut.count; first += block) {
    const std::int64_t end = std::min(first + block, cut.first + cut.count);
    const std::size_t from = static_cast<std::size_t>(326 + first * frameBytes);
    const std::size_t length = end == frames ? recording.size() - from
                                             : static_cast<std::size_t>((end - first) * frameBytes);
    Bytes out(static_cast<std::size_t>((end - first) * 2) * cut.channels.size(), '?');
    const std::size_t put =
        cutFrames(std::span(recording).subspan(from, length), channels, cut.channels, out);
    EXPECT_EQ(put, out.size());
    samples += out;
  }
  return samples;
}

std::string textOf(const Bytes& samples, int channels, std::string_view lineEnd) {
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / (2 * channels);
  std::string text(static_cast<std::size_t>(textBound(frames, channels, lineEnd)), '?');
  text.resize(formatTextFrames(text.data(), samples.data(), frames, channels, lineEnd));
  return text;
}

TEST(Cut, IsTheRecordingOfTheChosenFramesAndChannelsAndConvertsAsOne) {
  struct Case {
    const char* what;
    int channels;
    std::int64_t frames;
    int extraBytes;
    std::int64_t first, count;
    std::vector<int> chosen;
  };
  const Case cases[] = {
      {"the first frame", 3, 10, 0, 0, 1, {0, 1, 2}},
      {"the last frame", 3, 10, 0, 9, 1, {0, 1, 2}},
      {"every frame and channel", 3, 10, 0, 0, 10, {0, 1, 2}},
      {"one channel of a stretch", 3, 10, 0, 2, 5, {1}},
      {"channels reordered", 3, 10, 0, 3, 6, {2, 0}},
      {"one channel's recording", 1, 40, 0, 7, 30, {0}},
      {"a few of 127 channels", 127, 6, 0, 1, 4, {126, 0, 63}},
      {"every one of 127 channels", 127, 3, 0, 0, 3, {}},
      {"to the end, past which a partial frame is left out", 2, 10, 3, 5, 5, {1, 0}},
      {"to the end, past which a partial frame of one byte", 4, 9, 1, 0, 9, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes recording = layouts::makeRecording(c.channels, 500, c.frames, c.extraBytes, '\x3C');
    std::vector<int> chosen = c.chosen;
    if (chosen.empty()) {
      for (int channel = 0; channel < c.channels; ++channel) {
        chosen.push_back(channel);
      }
    }
    const CutChoice cut{c.first, c.count, chosen};
    const Bytes expected = layouts::expectedCut(recording, c.first, c.count, chosen);
    EXPECT_EQ(cutRefusal(decodeHeader(headerOf(recording)), c.frames, cut), "");
    EXPECT_EQ(cutSize(cut), static_cast<std::int64_t>(expected.size()));
    const HeaderBytes header = cutHeader(headerOf(recording), cut);
    EXPECT_EQ(Bytes(header.begin(), header.end()), expected.substr(0, 326));
    for (const std::int64_t block : {c.count, std::int64_t{1}, std::int64_t{3}}) {
      EXPECT_EQ(Bytes(header.begin(), header.end()) + cutSamples(recording, cut, block), expected)
          << "in blocks of " << block << " frames";
    }
    // What the page writes for the cut's WAV and text, from the program's own pieces.
    const Bytes samples = cutSamples(recording, cut, c.count);
    const RecordingHeader decoded = decodeHeader(header);
    const ConversionCheck check =
        checkConversion(OutputFormat::wav, "cut.sig", cutSize(cut), header);
    EXPECT_TRUE(check.converts()) << check.refusal;
    const WavHeader wav = makeWavHeader(cutSize(cut), decoded);
    EXPECT_EQ(Bytes(wav.begin(), wav.end()) + samples, layouts::expectedWav(expected));
    for (const std::string_view lineEnd : {lfLineEnd, crlfLineEnd}) {
      EXPECT_EQ(textOf(samples, decoded.channels, lineEnd),
                layouts::expectedText(expected, lineEnd));
    }
    EXPECT_EQ(partialFrameWarning("cut.txt", cutSize(cut), decoded), "");
  }
}

// A cut is checked as the recording it is: its own size and channel count decide.
TEST(Cut, ConvertsToWavOrNotByItsOwnSizeAndByteRate) {
  const std::vector<int> one = {0}, two = {0, 1}, three = {0, 1, 2};
  struct Case {
    const char* what;
    std::int32_t frequency;
    std::int64_t count;
    const std::vector<int>& chosen;
    const char* refusal;
  };
  const Case cases[] = {
      {"the largest WAV", 500, 2'147'483'629, one, ""},
      {"one frame more", 500, 2'147'483'630, one,
       "cut.sig: 4294967586 bytes is too large for WAV output, which takes at most 4294967585 "
       "bytes; text output (-t) is not limited to 32-bit sizes"},
      {"a byte rate that fits for two channels", 800'000'000, 10, two, ""},
      {"but not for three", 800'000'000, 10, three,
       "cut.sig: byte rate 4800000000 (channels x frequency x 2) does not fit in a WAV header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes recording = layouts::makeHeader(3, c.frequency);
    const CutChoice cut{0, c.count, c.chosen};
    EXPECT_EQ(cutRefusal(decodeHeader(headerOf(recording)), std::int64_t{1} << 40, cut), "");
    const HeaderBytes header = cutHeader(headerOf(recording), cut);
    EXPECT_EQ(checkConversion(OutputFormat::wav, "cut.sig", cutSize(cut), header).refusal,
              c.refusal);
    EXPECT_TRUE(checkConversion(OutputFormat::text, "cut.sig", cutSize(cut), header).converts());
  }
}

TEST(Cut, RefusesStretchesAndChannelsThatAreNotTheRecordings) {
  struct Case {
    std::uint8_t channelByte;
    std::int64_t first, count;
    std::vector<int> chosen;
    const char* refusal;
  };
  const Case cases[] = {
      {3, 0, 0, {0}, "a cut of 0 frames from frame 0 is not within the recording's 10 frames"},
      {3, -1, 2, {0}, "a cut of 2 frames from frame -1 is not within the recording's 10 frames"},
      {3, 9, 2, {0}, "a cut of 2 frames from frame 9 is not within the recording's 10 frames"},
      {3, 11, 1, {0}, "a cut of 1 frames from frame 11 is not within the recording's 10 frames"},
      {3,
       0,
       std::int64_t{1} << 62,
       {0},
       "a cut of 4611686018427387904 frames from frame 0 is not within the recording's 10 "
       "frames"},
      {3, 0, 10, {}, "no channel is chosen"},
      {3, 0, 10, {0, 3}, "channel index 3 is not one of the recording's 3 channels"},
      {3, 0, 10, {-1}, "channel index -1 is not one of the recording's 3 channels"},
      {3, 0, 10, {2, 1, 2}, "channel index 2 is chosen twice"},
      {0, 0, 10, {0}, "channel count 0 is not one a recording can have"},
      {0xFF, 0, 10, {0}, "channel count -1 is not one a recording can have"},
  };
  const Bytes frames(3 * 2 * 10, '\0');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const CutChoice cut{c.first, c.count, c.chosen};
    const RecordingHeader header = decodeHeader(headerOf(layouts::makeHeader(c.channelByte, 500)));
    EXPECT_EQ(cutRefusal(header, 10, cut), c.refusal);
    const bool channelsRefused = std::string_view(c.refusal).starts_with("c") ||
                                 std::string_view(c.refusal).starts_with("no");
    Bytes out(64, '?');
    if (channelsRefused) {
      EXPECT_THROW(cutFrames(frames, header.channels, c.chosen, std::span(out)),
                   std::invalid_argument);
      EXPECT_THROW(cutName("rec.sig", 500, header.channels, cut), std::invalid_argument);
      EXPECT_EQ(out, Bytes(64, '?'));
    }
  }
  Bytes out(3 * 2 * 10 - 1, '?');
  const std::vector<int> all = {0, 1, 2};
  EXPECT_THROW(cutFrames(frames, 3, all, std::span(out)), std::length_error);
  EXPECT_EQ(cutFrames(std::span(frames).first(5), 3, all, std::span(out).first(0)), 0u)
      << "less than a frame given";
}

TEST(Cut, NamesSayWhichStretchAndWhichChannels) {
  const std::vector<int> all4 = {0, 1, 2, 3};
  struct Case {
    const char* input;
    std::int32_t frequency;
    int channels;
    std::int64_t first, count;
    std::vector<int> chosen;
    const char* name;
  };
  std::vector<int> alternate, allBut127;
  for (int channel = 0; channel < 127; channel += 2) {
    alternate.push_back(channel);
  }
  for (int channel = 0; channel < 126; ++channel) {
    allBut127.push_back(channel);
  }
  const Case cases[] = {
      {"rec.sig", 500, 4, 300'000, 2'500, all4, "rec_0-10-00_0-10-05.sig"},
      {"rec.sig", 500, 4, 0, 250, all4, "rec_0-00-00_0-00-00.500.sig"},
      {"rec.sig", 500, 4, 1, 1, all4, "rec_0-00-00.002_0-00-00.004.sig"},
      {"rec", 250, 4, 899'999, 1'000, all4, "rec_0-59-59.996_1-00-03.996.sig"},
      {"data.v2.sig", 1000, 4, 1, 1, {1}, "data.v2_0-00-00.001_0-00-00.002_ch2.sig"},
      {"rec.sig", 1001, 4, 1, 999, all4, "rec_0-00-00.0009_0-00-00.9990.sig"},
      {"rec.sig", 3, 4, 1, 1, all4, "rec_0-00-00.333_0-00-00.666.sig"},
      {"rec.sig", 44'100, 4, 1, 44'099, all4, "rec_0-00-00.00002_0-00-01.sig"},
      {"rec.sig", 2'147'483'647, 4, 1, 1, all4, "rec_0-00-00.0000000004_0-00-00.0000000009.sig"},
      {"rec.sig", 500, 4, 180'000'000, 500, all4, "rec_100-00-00_100-00-01.sig"},
      {"rec.sig", 1, 4, std::int64_t{1} << 53, 1, all4,
       "rec_2501999792983-36-32_2501999792983-36-33.sig"},
      {"rec.sig", 0, 4, 10, 10, all4, "rec_frames10-20.sig"},
      {"rec.sig", -500, 4, 0, 1, all4, "rec_frames0-1.sig"},
      {"rec.sig", 500, 4, 0, 500, {3, 2, 1, 0}, "rec_0-00-00_0-00-01_ch4+3+2+1.sig"},
      {"rec.sig", 500, 10, 0, 500, {0, 1, 2, 3, 8}, "rec_0-00-00_0-00-01_ch1to4+9.sig"},
      {"rec.sig", 500, 10, 0, 500, {0, 1, 5, 6, 7}, "rec_0-00-00_0-00-01_ch1+2+6to8.sig"},
      {"rec.sig", 500, 10, 0, 500, {9, 0, 1, 2}, "rec_0-00-00_0-00-01_ch10+1to3.sig"},
      {"rec.sig", 500, 4, 0, 500, {0, 1, 2}, "rec_0-00-00_0-00-01_ch1to3.sig"},
      {"rec.sig", 500, 127, 0, 500, allBut127, "rec_0-00-00_0-00-01_ch1to126.sig"},
      {"rec.sig", 500, 127, 0, 500, alternate, "rec_0-00-00_0-00-01_ch64of127.sig"},
  };
  for (const Case& c : cases) {
    const std::string name =
        cutName(c.input, c.frequency, c.channels, {c.first, c.count, c.chosen});
    EXPECT_EQ(name, c.name);
    // The cut's conversions take the program's names for it, whatever dots its times hold.
    const std::string base = std::string(c.name).substr(0, std::string_view(c.name).size() - 4);
    EXPECT_EQ(outputName(name, OutputFormat::wav), base + ".wav");
    EXPECT_EQ(outputName(name, OutputFormat::text), base + ".txt");
    const std::string added = name.substr(outputBaseName(c.input).size());
    EXPECT_TRUE(std::all_of(added.begin(), added.end(), [](char ch) {
      return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '+' ||
             ch == '.';
    })) << name;
  }
}

}  // namespace
