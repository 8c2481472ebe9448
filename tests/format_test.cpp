// Tests of the format layer on memory alone: the recording layout, the checks and their
// messages, the WAV header, the text formatter, the output names, the partial-frame warning
// the preview envelope and a recording's fingerprint. Expected bytes come from
// tests/support/recordings.h, built from the file layouts; expected envelopes from a plain loop
// over every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/conversion_check.h"
#include "convert/envelope.h"
#include "convert/fingerprint.h"
#include "convert/frame_time.h"
#include "convert/output_name.h"
#include "convert/recording.h"
#include "convert/text_format.h"
#include "convert/wav_format.h"
#include "tests/support/recordings.h"

namespace {

using layouts::appendLe;
using layouts::Bytes;
using layouts::makeHeader;
using layouts::makeRecording;

HeaderView headerOf(const Bytes& recording) {
  return HeaderView(recording.data(), recordingHeaderLength);
}

TEST(Emitters, PutLittleEndianBytesAndReturnTheirCount) {
  struct Case {
    std::int32_t value;
    Bytes out16, out32;
  };
  const Case cases[] = {
      {0, Bytes("\0\0", 2), Bytes("\0\0\0\0", 4)},
      {1, Bytes("\1\0", 2), Bytes("\1\0\0\0", 4)},
      {0x1234, "\x34\x12", Bytes("\x34\x12\0\0", 4)},
      {-1, "\xFF\xFF", "\xFF\xFF\xFF\xFF"},
      {-32768, Bytes("\0\x80", 2), Bytes("\0\x80\xFF\xFF", 4)},
      {0x7FFF, "\xFF\x7F", Bytes("\xFF\x7F\0\0", 4)},
  };
  for (const Case& c : cases) {
    Bytes narrow(3, '?'), wide(5, '?');
    EXPECT_EQ(out16(narrow.data(), static_cast<std::int16_t>(c.value)), 2);
    EXPECT_EQ(out32(wide.data(), c.value), 4);
    EXPECT_EQ(narrow, c.out16 + "?") << c.value;
    EXPECT_EQ(wide, c.out32 + "?") << c.value;
  }
  Bytes extremes(8, '?');
  out32(extremes.data(), std::numeric_limits<std::int32_t>::min());
  out32(extremes.data() + 4, 0x12345678);
  EXPECT_EQ(extremes, Bytes("\0\0\0\x80\x78\x56\x34\x12", 8));
}

TEST(Header, DecodesSignedChannelCountAndFrequency) {
  struct Case {
    std::uint8_t channelByte;
    std::int32_t frequency;
    std::int16_t channels;
  };
  const Case cases[] = {{2, 500, 2},     {0xFF, 8000, -1}, {0x80, 1, -128},
                        {0x7F, -1, 127}, {0, 0, 0},        {12, 0x7FFFFFFF, 12}};
  for (const Case& c : cases) {
    for (char filler : {'\0', '\xEE'}) {
      const RecordingHeader header =
          decodeHeader(headerOf(makeHeader(c.channelByte, c.frequency, filler)));
      EXPECT_EQ(header.channels, c.channels) << int{c.channelByte};
      EXPECT_EQ(header.frequency, c.frequency);
    }
  }
}

TEST(Header, AnnouncementShowsBothFields) {
  EXPECT_EQ(headerAnnouncement({2, 8000}), "channels: 2\tfrequency: 8000 hz");
  EXPECT_EQ(headerAnnouncement({-1, -5}), "channels: -1\tfrequency: -5 hz");
}

TEST(Header, FramesAreWholeAndWhatIsLeftIsCounted) {
  struct Case {
    std::int16_t channels;
    std::int64_t size, frames, partial;
  };
  const Case cases[] = {
      {2, 338, 3, 0}, {2, 339, 3, 1},  {3, 326 + 6 * 5 + 5, 5, 5}, {1, 326, 0, 0}, {127, 580, 1, 0},
      {4, 100, 0, 0}, {0, 400, 0, 74}, {-1, 400, 0, 74},
  };
  for (const Case& c : cases) {
    const RecordingHeader header{c.channels, 500};
    EXPECT_EQ(wholeFrames(c.size, header), c.frames) << c.channels << " " << c.size;
    EXPECT_EQ(partialFrameBytes(c.size, header), c.partial) << c.channels << " " << c.size;
  }
}

// Every refusal, in the order that decides which one a recording gets: what the size decides
// first (without reading the header), then the channel count, then WAV's own limits.
TEST(Checks, RefuseInTheOneOrderWithTheProgramsWords) {
  struct Case {
    const char* what;
    std::int64_t size;
    std::uint8_t channelByte;
    std::int32_t frequency;
    const char* wavRefusal;
    const char* textRefusal;
  };
  const std::string tooLarge = std::to_string(largestWavRecording + 1) +
                               " bytes is too large for WAV output, which takes at most 4294967585"
                               " bytes; text output (-t) is not limited to 32-bit sizes";
  const Case cases[] = {
      {"convertible", 338, 2, 500, "", ""},
      {"header only", 326, 1, 1, "", ""},
      {"short", 325, 0, 0, "325 bytes is shorter than the 326-byte recording header",
       "325 bytes is shorter than the 326-byte recording header"},
      {"empty", 0, 0, 0, "0 bytes is shorter than the 326-byte recording header",
       "0 bytes is shorter than the 326-byte recording header"},
      {"no channels", 400, 0, 500, "channel count 0 is not a positive number",
       "channel count 0 is not a positive number"},
      {"negative channels and frequency", 400, 0xFF, -5,
       "channel count -1 is not a positive number", "channel count -1 is not a positive number"},
      {"no frequency", 400, 2, 0, "sampling frequency 0 hz is not a positive number", ""},
      {"negative frequency", 400, 2, -500, "sampling frequency -500 hz is not a positive number",
       ""},
      {"byte rate too large", 400, 127, 20'000'000,
       "byte rate 5080000000 (channels x frequency x 2) does not fit in a WAV header", ""},
      {"largest byte rate", 400, 127, 16'909'320, "", ""},
      {"too large for WAV, before its channels", largestWavRecording + 1, 0, 0, tooLarge.c_str(),
       "channel count 0 is not a positive number"},
      {"largest WAV", largestWavRecording, 1, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes header = makeHeader(c.channelByte, c.frequency);
    for (const OutputFormat format : {OutputFormat::wav, OutputFormat::text}) {
      const std::string reason = format == OutputFormat::wav ? c.wavRefusal : c.textRefusal;
      const bool bySize =
          c.size < 326 || (format == OutputFormat::wav && c.size > largestWavRecording);
      // What the size decides needs no header: none is given then.
      const std::span<const char> given = bySize ? std::span<const char>() : std::span(header);
      const ConversionCheck check = checkConversion(format, "in/rec.sig", c.size, given);
      EXPECT_EQ(check.refusal, reason.empty() ? "" : "in/rec.sig: " + reason);
      EXPECT_EQ(check.converts(), reason.empty());
      EXPECT_EQ(refusalBySize(format, "in/rec.sig", c.size).empty(), !bySize);
      EXPECT_EQ(check.announcement,
                bySize ? "" : headerAnnouncement(decodeHeader(headerOf(header))));
      EXPECT_EQ(check.header.has_value(), !bySize);
    }
  }
}

TEST(Checks, AHeaderThatIsNeededButMissingIsAnError) {
  const Bytes header = makeHeader(2, 500);
  EXPECT_THROW(checkConversion(OutputFormat::text, "rec.sig", 400, std::span(header).first(325)),
               std::logic_error);
}

TEST(Wav, HeaderOfTheSmallestExampleHasTheDocumentedFields) {
  const WavHeader header = makeWavHeader(338, {2, 500});
  const Bytes bytes(header.begin(), header.end());
  EXPECT_EQ(bytes, layouts::expectedWavHeader(338, 2, 500));
  EXPECT_EQ(bytes.substr(4, 4), Bytes("\x30\0\0\0", 4));     // RIFF size 48
  EXPECT_EQ(bytes.substr(28, 4), Bytes("\xD0\x07\0\0", 4));  // byte rate 2000
  EXPECT_EQ(bytes.substr(32, 4), Bytes("\x04\0\x0C\0", 4));  // block align 4, 12 bits
  EXPECT_EQ(bytes.substr(40, 4), Bytes("\x0C\0\0\0", 4));    // data size 12
}

TEST(Wav, HeaderFieldsAtTheirLimits) {
  struct Case {
    std::int64_t size;
    std::int16_t channels;
    std::int32_t frequency;
  };
  const Case cases[] = {{326, 1, 1},
                        {327, 3, 1000},
                        {largestWavRecording, 1, 1},
                        {1'000'000, 127, 16'909'320},
                        {1'000'000, 1, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    const WavHeader header = makeWavHeader(c.size, {c.channels, c.frequency});
    EXPECT_EQ(Bytes(header.begin(), header.end()),
              layouts::expectedWavHeader(c.size, c.channels, c.frequency))
        << c.size << " bytes, " << c.channels << " channels, " << c.frequency << " hz";
  }
}

TEST(Text, EverySampleValueIsSpelledInDecimal) {
  // Every 16-bit pattern once, in frames of several widths, so that each value also lands at
  // the start, middle and end of a line: widths the formatter has its own code for (up to
  // 16) and others. Both line endings: the web page asks for either.
  for (const std::string_view ending : {lfLineEnd, crlfLineEnd}) {
    for (int channels : {1, 2, 3, 12, 16, 17, 127, 40000}) {
      SCOPED_TRACE(testing::Message()
                   << channels << " channels, line ending of " << ending.size() << " bytes");
      const std::int64_t frames = (65536 + channels - 1) / channels;
      Bytes samples;
      for (std::int64_t i = 0; i < frames * channels; ++i) {
        appendLe(samples, static_cast<std::uint16_t>(i), 2);
      }
      std::string text(static_cast<std::size_t>(textBound(frames, channels, ending)), '?');
      text.resize(formatTextFrames(text.data(), samples.data(), frames, channels, ending));
      // Line by line, so that a failure names the first wrong line instead of the whole text.
      std::istringstream lines(text);
      std::istringstream expectedLines(layouts::expectedTextOfSamples(samples, channels, ending));
      std::string line, expected;
      while (std::getline(expectedLines, expected)) {
        ASSERT_TRUE(std::getline(lines, line)) << "missing line for " << expected;
        ASSERT_EQ(line, expected);
      }
      EXPECT_FALSE(std::getline(lines, line)) << "extra line " << line;
    }
  }
}

TEST(Text, NothingWithoutChannels) {
  const Bytes samples(8, '\1');
  std::string text(64, '?');
  EXPECT_EQ(formatTextFrames(text.data(), samples.data(), 2, 0, lfLineEnd), 0u);
  EXPECT_EQ(text, std::string(64, '?'));
}

TEST(Text, PartialFrameWarningCountsWhatIsLeftOut) {
  struct Case {
    std::int64_t size;
    const char* warning;
  };
  const Case cases[] = {
      {326 + 12, ""},
      {326 + 13,
       "warning: d/rec.txt leaves out the last 1 byte of the recording, which do not make a "
       "whole frame"},
      {326 + 17,
       "warning: d/rec.txt leaves out the last 5 bytes of the recording, which do not make a "
       "whole frame"},
      {326 + 3,
       "warning: d/rec.txt leaves out the last 3 bytes of the recording, which do not make a "
       "whole frame"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partialFrameWarning("d/rec.txt", c.size, {3, 500}), c.warning) << c.size;
  }
}

TEST(Names, OutputGoesBesideTheInputCutBeforeItsLastDot) {
  struct Case {
    const char* input;
    const char* base;
  };
  const Case cases[] = {{"rec.sig", "rec"},
                        {"data/rec.old.sig", "data/rec.old"},
                        {"rec", "rec"},
                        {"rec.", "rec"},
                        {".sig", ""},
                        {"old.d/rec", "old"},
                        {"./rec", ""},
                        {"../x/rec", "."},
                        {"C:\\data.d\\rec", "C:\\data"},
                        {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(outputBaseName(c.input), c.base) << c.input;
    EXPECT_EQ(outputName(c.input, OutputFormat::wav), std::string(c.base) + ".wav") << c.input;
    EXPECT_EQ(outputName(c.input, OutputFormat::text), std::string(c.base) + ".txt") << c.input;
    EXPECT_EQ(outputName(c.input, OutputFormat::sig), std::string(c.base) + ".sig") << c.input;
  }
}

// The page shows and names its outputs from this table, and passes formats by their codes.
TEST(OutputFormats, EachHasItsCodeNameLabelAndExtension) {
  struct Case {
    int code;
    OutputFormat format;
    const char *name, *label, *extension;
  };
  const Case cases[] = {{0, OutputFormat::wav, "wav", "WAV", ".wav"},
                        {1, OutputFormat::text, "text", "text", ".txt"},
                        {2, OutputFormat::sig, "sig", ".sig", ".sig"}};
  ASSERT_EQ(outputFormats.size(), std::size(cases));
  for (const Case& c : cases) {
    const OutputFormatInfo& info = outputFormats[static_cast<std::size_t>(c.code)];
    EXPECT_EQ(info.code, c.code);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.label, c.label);
    EXPECT_EQ(info.extension, c.extension);
    EXPECT_EQ(formatOfCode(c.code), c.format);
  }
  EXPECT_EQ(formatOfCode(-1), std::nullopt);
  EXPECT_EQ(formatOfCode(3), std::nullopt);
  EXPECT_EQ(lineEndFor(true), "\r\n");
  EXPECT_EQ(lineEndFor(false), "\n");
}

// ---- the time of a frame ------------------------------------------------------------------

// Each expected time worked out by hand from the rule: frame / frequency seconds, rounded
// down, with as many fraction digits as make every frame of a second its own (at least 3).
TEST(FrameTime, IsTheFramesSecondsWithTheFrequencysFractionDigits) {
  struct Case {
    std::int32_t frequency;
    std::int64_t frame;
    const char* label;
  };
  constexpr std::int64_t large = std::int64_t{1} << 53;
  constexpr std::int64_t larger = std::int64_t{1} << 62;
  const Case cases[] = {
      {1, 0, "0:00:00.000"},
      {1, 1, "0:00:01.000"},
      {1, large, "2501999792983:36:32.000"},
      {1, larger, "1281023894007607:45:04.000"},
      {3, 1, "0:00:00.333"},
      {3, 2, "0:00:00.666"},
      {3, 3, "0:00:01.000"},
      {3, large, "833999930994:32:10.666"},
      {250, 0, "0:00:00.000"},
      {250, 1, "0:00:00.004"},
      {250, 249, "0:00:00.996"},
      {250, large, "10007999171:56:03.968"},
      {300, 1, "0:00:00.003"},
      {300, 299, "0:00:00.996"},
      {300, large, "8339999309:56:43.306"},
      {999, 1, "0:00:00.001"},
      {999, 998, "0:00:00.998"},
      {999, large, "2504504297:16:51.203"},
      {1000, 1, "0:00:00.001"},
      {1000, 999, "0:00:00.999"},
      {1000, 3'600'000, "1:00:00.000"},
      {1000, large, "2501999792:59:00.992"},
      {1001, 0, "0:00:00.0000"},
      {1001, 1, "0:00:00.0009"},
      {1001, 1000, "0:00:00.9990"},
      {1001, large, "2499500292:41:27.3046"},
      {44'100, 1, "0:00:00.00002"},
      {44'100, 44'099, "0:00:00.99997"},
      {44'100, 44'100 * 3599, "0:59:59.00000"},
      {44'100, large, "56734689:10:59.88643"},
      {2'147'483'647, 0, "0:00:00.0000000000"},
      {2'147'483'647, 1, "0:00:00.0000000004"},
      {2'147'483'647, 2'147'483'646, "0:00:00.9999999995"},
      {2'147'483'647, 2'147'483'647, "0:00:01.0000000000"},
      {2'147'483'647, large, "1165:05:04.0019531250"},
      {2'147'483'647, larger, "596523:14:09.0000000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " at " << c.frequency << " hz");
    const FrameTime time = frameTime(c.frame, c.frequency);
    EXPECT_EQ(formatFrameTime(time, ':', true), c.label);
    // A name's form: "-" between the parts, and no fraction of a whole second.
    std::string name = c.label;
    std::replace(name.begin(), name.end(), ':', '-');
    const std::size_t point = name.find('.');
    if (name.find_first_not_of('0', point + 1) == std::string::npos) {
      name.erase(point);
    }
    EXPECT_EQ(formatFrameTime(time, '-', false), name);
  }
}

TEST(FrameTime, IsRefusedWithoutAFrameOrAFrequency) {
  for (const auto& [frame, frequency] : {std::pair<std::int64_t, std::int32_t>{-1, 500},
                                         {0, 0},
                                         {5, -500},
                                         {std::numeric_limits<std::int64_t>::min(), 1}}) {
    EXPECT_THROW(frameTime(frame, frequency), std::invalid_argument)
        << frame << " at " << frequency;
  }
}

// ---- the preview envelope ---------------------------------------------------------------

using layouts::Cells;
using layouts::expectedEnvelope;
using layouts::randomSamples;

// Arrays for an envelope, with a guard of cells past its end that no call may touch.
constexpr std::size_t guard = 64;
constexpr std::int16_t guarded = 0x1234;

Cells arraysFor(const EnvelopeShape& shape) {
  Cells cells{std::vector<std::int16_t>(shape.cells() + guard, guarded),
              std::vector<std::int16_t>(shape.cells() + guard, guarded)};
  clearEnvelope(std::span(cells.mins).first(shape.cells()),
                std::span(cells.maxs).first(shape.cells()));
  return cells;
}

// The envelope's own cells, once the guard is checked.
Cells withoutGuard(Cells cells, const EnvelopeShape& shape) {
  for (const auto* array : {&cells.mins, &cells.maxs}) {
    EXPECT_TRUE(std::all_of(array->begin() + static_cast<std::ptrdiff_t>(shape.cells()),
                            array->end(), [](std::int16_t cell) { return cell == guarded; }))
        << "a cell past the envelope's end was written";
  }
  cells.mins.resize(shape.cells());
  cells.maxs.resize(shape.cells());
  return cells;
}

// Feeds `samples` (frames of the stretch from its first on) in pieces of the given frames.
Cells envelopeOf(const Bytes& samples, const EnvelopeShape& shape, std::int64_t piece) {
  Cells cells = arraysFor(shape);
  const std::int64_t frameBytes = 2 * shape.channels;
  const auto total = static_cast<std::int64_t>(samples.size()) / frameBytes;
  for (std::int64_t first = 0; first < total; first += piece) {
    const std::int64_t count = std::min(piece, total - first);
    widenEnvelope(shape, first,
                  std::span(samples).subspan(static_cast<std::size_t>(first * frameBytes),
                                             static_cast<std::size_t>(count * frameBytes)),
                  cells.mins, cells.maxs);
  }
  finishEnvelope(shape, cells.mins, cells.maxs);
  return withoutGuard(cells, shape);
}

TEST(Envelope, EachColumnHoldsTheExtremesOfItsFrames) {
  struct Case {
    const char* what;
    int channels;
    std::int64_t frames;
    int columns;
  };
  const Case cases[] = {
      {"many frames a column", 3, 10'000, 600},
      {"frames not a multiple of columns", 2, 1'001, 7},
      {"fewer frames than columns", 2, 5, 600},
      {"one frame", 4, 1, 50},
      {"one column", 5, 999, 1},
      {"as many frames as columns", 1, 300, 300},
      {"127 channels", 127, 400, 90},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EnvelopeShape shape{c.channels, c.frames, c.columns};
    const Bytes samples = randomSamples(c.frames * c.channels, random);
    const Cells expected = expectedEnvelope(samples, shape.channels, shape.count, shape.columns);
    for (std::int64_t piece : {c.frames, std::int64_t{1}, std::int64_t{7}, c.frames / 3 + 1}) {
      EXPECT_TRUE(envelopeOf(samples, shape, piece) == expected) << "pieces of " << piece;
    }
  }
}

TEST(Envelope, FramesOutsideTheStretchAndPartialFramesAreLeftOut) {
  const EnvelopeShape shape{2, 10, 4};
  std::mt19937 random(11);
  const Bytes samples = randomSamples(2 * 10, random);
  const Cells expected = expectedEnvelope(samples, shape.channels, shape.count, shape.columns);
  Cells cells = arraysFor(shape);
  // Frames -3 to -1 (made of extremes that would show), then the stretch, then 5 frames past
  // its end and a partial frame: none but the stretch's own may count.
  Bytes before, after;
  for (int i = 0; i < 6; ++i)
    appendLe(before, i % 2 ? 0x8000 : 0x7FFF, 2);
  for (int i = 0; i < 10; ++i)
    appendLe(after, i % 2 ? 0x8000 : 0x7FFF, 2);
  after += "\x01";
  const Bytes fed = before + samples + after;
  // Frames -3 to 1 and one byte of frame 2; then frame 2 on.
  widenEnvelope(shape, -3, std::span(fed).first(5 * 4 + 1), cells.mins, cells.maxs);
  widenEnvelope(shape, 2, std::span(fed).subspan(5 * 4), cells.mins, cells.maxs);
  widenEnvelope(shape, 10, std::span(after), cells.mins, cells.maxs);
  widenEnvelope(shape, 1'000'000, std::span(after), cells.mins, cells.maxs);
  finishEnvelope(shape, cells.mins, cells.maxs);
  EXPECT_TRUE(withoutGuard(cells, shape) == expected);
}

// The first frame of each column, worked out by hand: ceil(column x count / columns), also
// where column x count passes 64 bits.
TEST(Envelope, ColumnsStartAtTheFirstFrameTheirShareReaches) {
  struct Case {
    std::int64_t count;
    int columns;
    std::int64_t column, first;
  };
  const Case cases[] = {
      {10, 4, 0, 0},
      {10, 4, 1, 3},  // 2.5
      {10, 4, 2, 5},
      {10, 4, 3, 8},  // 7.5
      {10, 4, 4, 10},
      {3, 5, 1, 1},  // 0.6: fewer frames than columns
      {3, 5, 2, 2},  // 1.2
      {3, 5, 4, 3},  // 2.4
      {std::int64_t{1} << 53, 3, 1, 3'002'399'751'580'331},
      {std::int64_t{1} << 53, 3, 2, 6'004'799'503'160'662},
      {(std::int64_t{1} << 53) + 1, 2'000'000'000, 1'999'999'999, 9'007'199'250'237'394},
      {std::int64_t{1} << 62, 7, 6, 3'952'873'730'080'618'204},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstFrameOfColumn(c.count, c.columns, c.column), c.first)
        << c.count << " frames, column " << c.column << " of " << c.columns;
  }
}

TEST(Envelope, RefusesArraysSmallerThanItsShape) {
  std::vector<std::int16_t> mins(11), maxs(12);
  const Bytes samples(24, '\0');
  EXPECT_THROW(widenEnvelope({3, 10, 4}, 0, std::span(samples), mins, maxs), std::length_error);
  EXPECT_THROW(finishEnvelope({3, 10, 4}, mins, maxs), std::length_error);
  EXPECT_THROW(widenEnvelope({0, 10, 4}, 0, std::span(samples), mins, maxs), std::length_error);
  EXPECT_THROW(widenEnvelope({1, 1LL << 62, 4}, 0, std::span(samples), mins, maxs),
               std::length_error);
  // Cells that a 32-bit size_t cannot count: refused there, not wrapped to a small count.
  const EnvelopeShape widest{127, 10, std::numeric_limits<int>::max()};
  if (sizeof(std::size_t) < 8) {
    EXPECT_EQ(widest.cells(), 0u);
    EXPECT_THROW(finishEnvelope(widest, mins, maxs), std::length_error);
  } else {
    EXPECT_EQ(widest.cells(), std::size_t{127} * std::numeric_limits<int>::max());
  }
}

// FNV-1a of 64 bits, against the vectors its authors publish.
TEST(Fingerprint, HashIsFnv1aOf64Bits) {
  const std::pair<std::string_view, std::uint64_t> vectors[] = {
      {"", 0xcbf29ce484222325ULL}, {"a", 0xaf63dc4c8601ec8cULL}, {"foobar", 0x85944171f73967e8ULL}};
  for (const auto& [text, hash] : vectors) {
    EXPECT_EQ(fnv1a64(std::span(text.data(), text.size())), hash) << '"' << text << '"';
  }
  EXPECT_EQ(fingerprintText(0x85944171f73967e8ULL), "85944171f73967e8");
  EXPECT_EQ(fingerprintText(0x1ULL), "0000000000000001");
}

// The size, the first 64 KiB and the last 64 KiB not among them, as the layout documents,
// hashed in one piece here.
TEST(Fingerprint, CoversTheSizeTheHeadAndTheTail) {
  struct Case {
    std::int64_t size, headBytes, tailFirst;
  };
  const Case cases[] = {{0, 0, 0},
                        {326, 326, 326},
                        {65536, 65536, 65536},
                        {65537, 65536, 65536},
                        {100000, 65536, 65536},
                        {131072, 65536, 65536},
                        {200001, 65536, 134465}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    const FingerprintBytes bytes = fingerprintBytes(c.size);
    EXPECT_EQ(bytes.headBytes, c.headBytes) << c.size << " bytes";
    EXPECT_EQ(bytes.tailFirst, c.tailFirst) << c.size << " bytes";
    Bytes file(static_cast<std::size_t>(c.size), '\0');
    for (char& byte : file)
      byte = static_cast<char>(random());
    Bytes hashed;
    appendLe(hashed, static_cast<std::uint64_t>(c.size), 8);
    hashed += file.substr(0, static_cast<std::size_t>(c.headBytes));
    hashed += file.substr(static_cast<std::size_t>(c.tailFirst));
    const std::span<const char> all(file);
    const std::uint64_t fingerprint =
        recordingFingerprint(c.size, all.first(static_cast<std::size_t>(c.headBytes)),
                             all.subspan(static_cast<std::size_t>(c.tailFirst)));
    EXPECT_EQ(fingerprint, fnv1a64(hashed)) << c.size << " bytes";
  }
  EXPECT_THROW(fingerprintBytes(-1), std::invalid_argument);
}

// Another recording of the same name and size differs in its samples: in the head or the tail
// it has another fingerprint; only a change between them goes unseen.
TEST(Fingerprint, TellsRecordingsOfOneSizeApart) {
  const Bytes first = makeRecording(2, 250, 100000);
  const auto fingerprintOf = [](const Bytes& file) {
    const auto size = static_cast<std::int64_t>(file.size());
    const FingerprintBytes bytes = fingerprintBytes(size);
    const std::span<const char> all(file);
    return recordingFingerprint(size, all.first(static_cast<std::size_t>(bytes.headBytes)),
                                all.subspan(static_cast<std::size_t>(bytes.tailFirst)));
  };
  const auto changedAt = [&](std::size_t at) {
    Bytes other = first;
    other[at] = static_cast<char>(other[at] ^ 1);
    return fingerprintOf(other);
  };
  EXPECT_NE(changedAt(0), fingerprintOf(first)) << "the header";
  EXPECT_NE(changedAt(1000), fingerprintOf(first)) << "a sample in the head";
  EXPECT_NE(changedAt(first.size() - 1), fingerprintOf(first)) << "the last byte";
  EXPECT_EQ(changedAt(first.size() / 2), fingerprintOf(first)) << "a sample in the middle";
  const std::span<const char> all(first);
  EXPECT_THROW(recordingFingerprint(static_cast<std::int64_t>(first.size()), all.first(100),
                                    all.last(65536)),
               std::invalid_argument);
}

}  // namespace
