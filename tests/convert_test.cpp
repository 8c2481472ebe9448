// Tests of the file layer: conversions from recordings written to files into output files,
// with what they print, on recordings built in memory. Expected output bytes come from
// tests/support/recordings.h, assembled field by field from the WAV and text layouts,
// independently of the writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/conversion_check.h"
#include "convert/convert.h"
#include "convert/files.h"
#include "tests/support/recordings.h"

namespace fs = std::filesystem;

namespace {

using layouts::Bytes;
using layouts::makeHeader;
using layouts::makeRecording;

constexpr std::int64_t mib = 1 << 20;

Bytes expectedWav(const Bytes& recording) {
  return layouts::expectedWav(recording);
}

// Text files end their lines with the platform's text line ending.
std::string expectedText(const Bytes& recording) {
  return layouts::expectedText(recording, textLineEnd);
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs each test in a fresh directory for outputs, with recordings in another one, and
// captures what goes to standard output.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    directory_ = fs::temp_directory_path() / ("convert_test-" + std::to_string(device()));
    inputs_ = directory_.string() + "-in";
    fs::create_directories(directory_);
    fs::create_directories(inputs_);
  }
  void TearDown() override {
    fs::remove_all(directory_);
    fs::remove_all(inputs_);
  }

  // Writes `recording` to a file and opens it.
  InputFile open(const Bytes& recording) {
    const fs::path path = inputs_ / "rec.sig";
    writeFile(path, recording);
    std::optional<InputFile> file = InputFile::open(path.string().c_str());
    if (!file) {
      throw std::runtime_error("cannot open " + path.string());
    }
    return std::move(*file);
  }

  // Runs `action` with standard output captured into console(), also when it throws.
  // Captured output is read back as text: its lines end in "\n" on every platform.
  template <typename Action>
  auto capturingConsole(Action action) {
    testing::internal::CaptureStdout();
    try {
      auto result = action();
      console_ += testing::internal::GetCapturedStdout();
      return result;
    } catch (...) {
      console_ += testing::internal::GetCapturedStdout();
      throw;
    }
  }
  // Converts `recording`, from a file holding it, to baseName + ".wav" or ".txt"; what the
  // program prints of it (the header's announcement, a warning) is added to console(), and so
  // is anything the library prints itself, which should be nothing.
  std::int64_t convert(const Bytes& recording, bool toText, const std::string& baseName) {
    const InputFile file = open(recording);
    return capturingConsole([&] {
      const CheckedRecording checked = checkRecording(file, formatOf(toText));
      printed(checked.check.announcement);
      const Converted converted =
          toText ? convertToText(checked, baseName) : convertToWav(checked, baseName);
      printed(converted.warning);
      return converted.processed;
    });
  }

  static OutputFormat formatOf(bool toText) {
    return toText ? OutputFormat::text : OutputFormat::wav;
  }
  void printed(const std::string& line) {
    if (!line.empty()) {
      console_ += line + "\n";
    }
  }

  std::int64_t toWav(const Bytes& recording) { return convert(recording, false, base()); }
  std::int64_t toText(const Bytes& recording) { return convert(recording, true, base()); }

  std::string base(const std::string& name = "rec") const { return (directory_ / name).string(); }
  const std::string& console() const { return console_; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path directory_;
  fs::path inputs_;
  std::string console_;
};

std::int64_t sizeOf(const Bytes& bytes) {
  return static_cast<std::int64_t>(bytes.size());
}

}  // namespace

TEST_F(ConvertTest, WavIsTheHeaderThenTheSampleAreaUnchanged) {
  struct Case {
    int channels;
    std::int32_t frequency;
    int frames;
    int extraBytes;
  };
  const Case cases[] = {
      {2, 500, 3, 0}, {1, 250, 1, 0}, {3, 1000, 7, 1},       {12, 500, 40, 0},
      {127, 1, 5, 3}, {2, 500, 0, 0}, {1, 0x7FFFFFFF, 2, 0}, {5, 8000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frequency << " hz, "
                                    << c.frames << " frames + " << c.extraBytes);
    const Bytes recording = makeRecording(c.channels, c.frequency, c.frames, c.extraBytes, '\x33');
    console_.clear();
    EXPECT_EQ(toWav(recording), sizeOf(recording));
    const Bytes wav = readFile(base() + ".wav");
    EXPECT_EQ(wav, expectedWav(recording));
    EXPECT_EQ(wav.size(), recording.size() - 282);
    EXPECT_EQ(console(), "channels: " + std::to_string(c.channels) +
                             "\tfrequency: " + std::to_string(c.frequency) + " hz\n");
  }
}

TEST_F(ConvertTest, TextHasOneLinePerWholeFrame) {
  struct Case {
    int channels;
    int frames;
    int extraBytes;
  };
  const Case cases[] = {{1, 1, 0}, {2, 3, 0}, {3, 50, 0}, {12, 20, 0}, {127, 3, 0},
                        {1, 0, 0}, {2, 4, 1}, {3, 2, 5},  {4, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " channels, " << c.frames << " frames + " << c.extraBytes);
    const Bytes recording = makeRecording(c.channels, 0, c.frames, c.extraBytes);
    console_.clear();
    EXPECT_EQ(toText(recording), sizeOf(recording));
    EXPECT_EQ(readFile(base() + ".txt"), expectedText(recording));
    std::string expectedConsole = "channels: " + std::to_string(c.channels) + "\tfrequency: 0 hz\n";
    if (c.extraBytes != 0) {
      expectedConsole += "warning: " + base() + ".txt leaves out the last " +
                         std::to_string(c.extraBytes) + (c.extraBytes == 1 ? " byte" : " bytes") +
                         " of the recording, which do not make a whole frame\n";
    }
    EXPECT_EQ(console(), expectedConsole);
  }
}

TEST_F(ConvertTest, TextSpellsExtremeSamples) {
  Bytes recording = makeHeader(3, 500);
  recording += Bytes("\xFF\xFF\x00\x80\xFF\x7F", 6);
  recording += Bytes("\x00\x00\x0A\x00\xF6\xFF", 6);
  toText(recording);
  EXPECT_EQ(readFile(base() + ".txt"), std::string("-1\t-32768\t32767\t").append(textLineEnd) +
                                           "0\t10\t-10\t" + std::string(textLineEnd));
}

TEST_F(ConvertTest, TextBeyondOneBlockIsComplete) {
  // Enough frames to fill the text writer's block several times over.
  const Bytes recording = makeRecording(12, 500, 20000, 1);
  toText(recording);
  EXPECT_EQ(readFile(base() + ".txt"), expectedText(recording));
}

TEST_F(ConvertTest, HeadersThatCannotBeConvertedAreRefusedWithoutOutput) {
  struct Case {
    std::uint8_t channelByte;
    std::int32_t frequency;
    bool wavRefused, textRefused;
  };
  const Case cases[] = {
      {0, 500, true, true},      {0xFF, 500, true, true},        {0x80, 500, true, true},
      {2, 0, true, false},       {2, -500, true, false},         {1, 0x7FFFFFFF, false, false},
      {2, 1 << 30, true, false}, {127, 20'000'000, true, false}, {127, 16'909'320, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "channel byte " << int{c.channelByte} << ", " << c.frequency << " hz");
    Bytes recording = makeHeader(c.channelByte, c.frequency) + Bytes(8, '\1');
    if (c.wavRefused) {
      EXPECT_THROW(toWav(recording), NotConvertible);
    } else {
      EXPECT_EQ(toWav(recording), sizeOf(recording));
    }
    if (c.textRefused) {
      EXPECT_THROW(toText(recording), NotConvertible);
    } else {
      EXPECT_EQ(toText(recording), sizeOf(recording));
    }
    EXPECT_EQ(fs::exists(base() + ".wav"), !c.wavRefused);
    EXPECT_EQ(fs::exists(base() + ".txt"), !c.textRefused);
    fs::remove(base() + ".wav");
    fs::remove(base() + ".txt");
  }
}

TEST_F(ConvertTest, ExistingOutputIsReplacedKeepingItsPermissions) {
  const auto ownerAndGroup = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  for (const char* extension : {".wav", ".txt"}) {
    writeFile(base() + extension, Bytes(5000, 'x'));
    fs::permissions(base() + extension, ownerAndGroup);
  }
  const Bytes recording = makeRecording(2, 500, 3);
  toWav(recording);
  toText(recording);
  EXPECT_EQ(readFile(base() + ".wav"), expectedWav(recording));
  EXPECT_EQ(readFile(base() + ".txt"), expectedText(recording));
  EXPECT_EQ(entries(), (std::vector<std::string>{"rec.txt", "rec.wav"}));
#ifndef _WIN32  // Windows keeps a read-only attribute alone, which cannot show group bits.
  EXPECT_EQ(fs::status(base() + ".wav").permissions(), ownerAndGroup);
  EXPECT_EQ(fs::status(base() + ".txt").permissions(), ownerAndGroup);
#endif
}

TEST_F(ConvertTest, UnwritableOutputIsReportedAndLeavesNothingBehind) {
  const Bytes recording = makeRecording(2, 500, 3);
  // A directory where the output file should go: it cannot be replaced by a file.
  fs::create_directory(base() + ".wav");
  fs::create_directory(base() + ".txt");
  writeFile(base() + ".wav/keep", "kept");
  for (bool toText : {false, true}) {
    const std::string output = base() + (toText ? ".txt" : ".wav");
    try {
      convert(recording, toText, base());
      ADD_FAILURE() << "no error for " << output;
    } catch (const UnwritableOutput& error) {
      EXPECT_EQ(std::string(error.what()).rfind("unable to write " + output + ": ", 0), 0u)
          << error.what();
    }
    EXPECT_TRUE(fs::is_directory(output));
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"rec.txt", "rec.wav"}));
  EXPECT_EQ(readFile(base() + ".wav/keep"), "kept");

  // A directory that does not exist.
  const std::string missing = (directory_ / "missing" / "rec").string();
  EXPECT_THROW(convert(recording, false, missing), UnwritableOutput);
  EXPECT_THROW(convert(recording, true, missing), UnwritableOutput);
  EXPECT_FALSE(fs::exists(directory_ / "missing"));
}

TEST_F(ConvertTest, RecordingsOfManyBlocksConvertWhole) {
  // Sample areas of many blocks, that are no multiple of any block the writers use, and
  // two that end on either side of the end of the first WAV block.
  struct Case {
    int channels;
    std::int64_t sampleBytes;
  };
  const Case cases[] = {{1, mib - 2},           {3, 3 * mib + 6 * 777 + 5},
                        {12, 2 * mib + 24 * 5}, {127, mib + 254 * 3 + 101},
                        {2, 256 * 1024 - 44},   {2, 256 * 1024 - 43}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.sampleBytes << " bytes");
    const int frameBytes = 2 * c.channels;
    const Bytes recording =
        makeRecording(c.channels, 500, static_cast<int>(c.sampleBytes / frameBytes),
                      static_cast<int>(c.sampleBytes % frameBytes), '\x11');
    ASSERT_EQ(sizeOf(recording), 326 + c.sampleBytes);
    EXPECT_EQ(toWav(recording), sizeOf(recording));
    EXPECT_EQ(toText(recording), sizeOf(recording));
    EXPECT_TRUE(readFile(base() + ".wav") == expectedWav(recording));
    EXPECT_TRUE(readFile(base() + ".txt") == expectedText(recording));
  }
}

// Another program shortens the recording after it was opened and measured.
TEST_F(ConvertTest, RecordingTruncatedDuringTheConversionGivesNoOutput) {
  struct Case {
    std::int64_t frames, truncatedTo;
  };
  const Case cases[] = {{40, 326}, {40, 326 + 24 * 39 + 1}, {200'000, 2 * mib}, {200'000, 400}};
  for (const Case& c : cases) {
    for (bool toText : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.frames << " frames cut to " << c.truncatedTo
                                      << " bytes, " << (toText ? "text" : "WAV"));
      const std::string output = base() + (toText ? ".txt" : ".wav");
      writeFile(output, "earlier output");
      const Bytes recording = makeRecording(12, 500, static_cast<int>(c.frames));
      const InputFile file = open(recording);
      const CheckedRecording checked = checkRecording(file, formatOf(toText));
      fs::resize_file(inputs_ / "rec.sig", static_cast<std::uintmax_t>(c.truncatedTo));
      try {
        toText ? convertToText(checked, base()) : convertToWav(checked, base());
        ADD_FAILURE() << "no error";
      } catch (const ReadError& error) {
        EXPECT_STREQ(error.what(), "unable to read file");
      }
      EXPECT_EQ(readFile(output), "earlier output");
      fs::remove(output);
      EXPECT_EQ(entries(), std::vector<std::string>{}) << "temporary files left behind";
    }
  }
}

// Another program appends to the recording after it was opened and measured: the output
// covers the recording as it was measured.
TEST_F(ConvertTest, RecordingGrowingDuringTheConversionIsConvertedAsMeasured) {
  for (int frames : {5, 100'000}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    const Bytes recording = makeRecording(2, 500, frames);
    const InputFile file = open(recording);
    const CheckedRecording forWav = checkRecording(file, OutputFormat::wav);
    const CheckedRecording forText = checkRecording(file, OutputFormat::text);
    std::ofstream(inputs_ / "rec.sig", std::ios::binary | std::ios::app) << Bytes(4096, '\x7F');
    EXPECT_EQ(convertToWav(forWav, base()).processed, sizeOf(recording));
    EXPECT_EQ(convertToText(forText, base()).processed, sizeOf(recording));
    EXPECT_TRUE(readFile(base() + ".wav") == expectedWav(recording));
    EXPECT_TRUE(readFile(base() + ".txt") == expectedText(recording));
  }
}
