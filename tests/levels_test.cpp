// Tests of the preview's envelope levels (convert/envelope_levels.h): their shape within a
// memory budget, their cells however the frames arrive, the views drawn from them and exact
// ranges, each against a plain loop over every frame (tests/support/recordings.h). The levels'
// tests run once with each kernel, plain and SIMD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "convert/envelope_levels.h"
#include "tests/support/recordings.h"

namespace {

using layouts::appendLe;
using layouts::Bytes;
using layouts::Cells;
using layouts::expectedExtremes;
using layouts::randomSamples;

constexpr std::int64_t mebibyte = std::int64_t{1} << 20;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  return (a + b - 1) / b;
}

// The bytes of levels with finest bucket `bucket`, from the layout: levels of buckets doubling
// until one has at most 4, each bucket a pair of 16-bit cells a channel.
std::int64_t layoutBytes(int channels, std::int64_t frames, std::int64_t bucket) {
  std::int64_t bytes = 0;
  for (;; bucket *= 2) {
    bytes += ceilDiv(frames, bucket) * channels * 4;
    if (ceilDiv(frames, bucket) <= 4) {
      return bytes;
    }
  }
}

TEST(LevelsShape, TheSmallestBucketTheBudgetHolds) {
  struct Case {
    const char* what;
    int channels;
    std::int64_t frames, budget;
    std::int64_t bucket;  // 0: not worked out by hand
  };
  const std::int64_t twoGiB = std::int64_t{1} << 31;
  const Case cases[] = {
      {"518 MB: 12 channels at 500 Hz for 12 h", 12, 21'600'000, 16 * mebibyte, 128},
      {"2 GiB of one channel", 1, (twoGiB - 326) / 2, 16 * mebibyte, 512},
      {"2 GiB of 127 channels", 127, (twoGiB - 326) / 254, 16 * mebibyte, 1024},
      {"2 GiB of one channel in 1 MiB", 1, (twoGiB - 326) / 2, mebibyte, 0},
      {"2^53 frames", 1, std::int64_t{1} << 53, 16 * mebibyte, 0},
      {"2^53 frames of 127 channels", 127, std::int64_t{1} << 53, 16 * mebibyte, 0},
      {"a short recording, a large budget", 2, 5'000, 16 * mebibyte, 16},
      {"one frame", 3, 1, 16 * mebibyte, 16},
      {"no frames", 3, 0, 0, 16},
      {"a budget of one bucket", 1, 1'000, 4, 1024},
      {"a budget one byte short of a bucket size", 2, 1'000, layoutBytes(2, 1'000, 64) - 1, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LevelsShape shape = levelsShape(c.channels, c.frames, c.budget);
    const std::int64_t bucket = shape.finestBucket;
    EXPECT_EQ(shape.channels, c.channels);
    EXPECT_EQ(shape.frames, c.frames);
    EXPECT_TRUE(bucket >= 16 && (bucket & (bucket - 1)) == 0) << bucket;
    if (c.bucket != 0) {
      EXPECT_EQ(bucket, c.bucket);
    }
    EXPECT_EQ(shape.bytes(), layoutBytes(c.channels, c.frames, bucket));
    EXPECT_LE(shape.bytes(), c.budget);
    if (bucket > 16) {
      EXPECT_GT(layoutBytes(c.channels, c.frames, bucket / 2), c.budget) << "a finer bucket fits";
    }
    // Levels double down to one of at most 4 buckets.
    EXPECT_LE(ceilDiv(c.frames, shape.bucketFrames(shape.levels - 1)), 4);
    if (shape.levels > 1) {
      EXPECT_GT(ceilDiv(c.frames, shape.bucketFrames(shape.levels - 2)), 4);
    }
    for (int level = 0; level < shape.levels; ++level) {
      EXPECT_EQ(shape.bucketFrames(level), bucket << level);
      EXPECT_EQ(shape.buckets(level), ceilDiv(c.frames, bucket << level));
    }
  }
}

TEST(LevelsShape, RefusesShapesOutOfRangeAndBudgetsTooSmall) {
  EXPECT_THROW(levelsShape(0, 100, mebibyte), std::length_error);
  EXPECT_THROW(levelsShape(128, 100, mebibyte), std::length_error);
  EXPECT_THROW(levelsShape(1, -1, mebibyte), std::length_error);
  EXPECT_THROW(levelsShape(1, (std::int64_t{1} << 53) + 1, mebibyte), std::length_error);
  EXPECT_THROW(levelsShape(3, 100, 11), std::length_error);
  EXPECT_THROW(levelsShape(3, 100, -1), std::length_error);
  EXPECT_NO_THROW(levelsShape(3, 100, 12));
}

// ---- the cells ----------------------------------------------------------------------------

class Levels : public testing::TestWithParam<LevelsKernel> {
 protected:
  EnvelopeLevels levelsOf(int channels, std::int64_t frames, std::int64_t budget) const {
    return EnvelopeLevels(channels, frames, budget, GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, Levels, testing::Values(LevelsKernel::plain, LevelsKernel::simd),
                         [](const testing::TestParamInfo<LevelsKernel>& kernel) {
                           return kernel.param == LevelsKernel::simd ? "simd" : "plain";
                         });

// Levels of a recording whose sample area is `samples`, their bucket chosen by the budget.
struct Recording {
  int channels;
  Bytes samples;
  std::int64_t bucket;

  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / (2 * channels); }
  std::int64_t budget() const { return layoutBytes(channels, frames(), bucket); }
  std::span<const char> framesOf(std::int64_t first, std::int64_t end) const {
    return std::span(samples).subspan(static_cast<std::size_t>(first * 2 * channels),
                                      static_cast<std::size_t>((end - first) * 2 * channels));
  }
  // The samples of the frames before `end`, as levels fed only those hold them.
  Bytes before(std::int64_t end) const {
    return samples.substr(0, static_cast<std::size_t>(end * 2 * channels));
  }
};

Recording makeRecording(int channels, std::int64_t frames, std::int64_t bucket,
                        std::mt19937& random) {
  return {channels, randomSamples(frames * channels, random), bucket};
}

// A level's cells from the layout: each bucket's pair (lowest, highest) a channel, over the
// frames of `read` (a prefix of the sample area) that fall in it.
std::vector<std::int16_t> layoutCells(const Bytes& read, int channels, std::int64_t frames,
                                      std::int64_t bucket) {
  std::vector<std::int16_t> cells;
  for (std::int64_t first = 0; first < frames; first += bucket) {
    const Cells extremes = expectedExtremes(read, channels, first, first + bucket);
    for (std::size_t channel = 0; channel < static_cast<std::size_t>(channels); ++channel) {
      cells.push_back(extremes.mins[channel]);
      cells.push_back(extremes.maxs[channel]);
    }
  }
  return cells;
}

void expectCellsOf(const EnvelopeLevels& levels, const Recording& recording, const Bytes& read) {
  const LevelsShape& shape = levels.shape();
  ASSERT_EQ(shape.finestBucket, recording.bucket);
  for (int level = 0; level < shape.levels; ++level) {
    const auto cells = levels.cells(level);
    EXPECT_TRUE(
        std::vector<std::int16_t>(cells.begin(), cells.end()) ==
        layoutCells(read, recording.channels, recording.frames(), shape.bucketFrames(level)))
        << "level " << level;
  }
}

// The stretches [first, end) that cover the frames in pieces of `piece` frames: in order, then
// shuffled or backwards or every piece twice, as `order` says.
enum class Order { forwards, backwards, shuffled, twiceShuffled };

std::vector<std::pair<std::int64_t, std::int64_t>> piecesOf(std::int64_t frames, std::int64_t piece,
                                                            Order order, std::mt19937& random) {
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
  for (std::int64_t first = 0; first < frames; first += piece) {
    pieces.emplace_back(first, std::min(frames, first + piece));
  }
  if (order == Order::twiceShuffled) {
    pieces.insert(pieces.end(), pieces.begin(), pieces.end());
  }
  if (order == Order::backwards) {
    std::reverse(pieces.begin(), pieces.end());
  } else if (order != Order::forwards) {
    std::shuffle(pieces.begin(), pieces.end(), random);
  }
  return pieces;
}

TEST_P(Levels, EveryBucketHoldsTheExtremesOfItsFramesHoweverTheyArrive) {
  struct Case {
    const char* what;
    int channels;
    std::int64_t frames, bucket;
  };
  const Case cases[] = {
      {"fewer frames than a bucket", 3, 10, 16},
      {"frames not a multiple of the bucket", 2, 1'000, 16},
      {"one frame", 4, 1, 16},
      {"127 channels", 127, 300, 16},
      {"one channel, large buckets", 1, 5'000, 256},
      {"12 channels, a partial last bucket", 12, 4'100, 64},
      {"16 channels", 16, 700, 32},
      {"17 channels", 17, 700, 32},
      {"5 channels: 8 frames fill 5 vectors", 5, 1'003, 16},
      {"8 channels: a frame a vector", 8, 100, 16},
      {"24 channels", 24, 500, 16},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    const Recording recording = makeRecording(c.channels, c.frames, c.bucket, random);
    EnvelopeLevels levels = levelsOf(c.channels, c.frames, recording.budget());
    for (const Order order :
         {Order::forwards, Order::backwards, Order::shuffled, Order::twiceShuffled}) {
      for (const std::int64_t piece :
           {c.frames, std::int64_t{1}, std::int64_t{7}, std::int64_t{16}, std::int64_t{100}}) {
        SCOPED_TRACE(testing::Message()
                     << c.what << ": pieces of " << piece << ", order " << static_cast<int>(order));
        levels.clear();
        for (const auto& [first, end] : piecesOf(c.frames, piece, order, random)) {
          levels.add(first, recording.framesOf(first, end));
        }
        EXPECT_EQ(levels.complete(), c.frames);
        expectCellsOf(levels, recording, recording.samples);
      }
    }
  }
}

// Each channel count lays its channels over a vector's lanes in its own pattern: every count,
// its frames added in one piece, and in pieces that end part way through a pattern.
TEST_P(Levels, EveryChannelCountTakesInItsFrames) {
  std::mt19937 random(7);
  for (int channels = 1; channels <= 127; ++channels) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    const Recording recording = makeRecording(channels, 16 * 3 + 13, 16, random);
    EnvelopeLevels levels = levelsOf(channels, recording.frames(), recording.budget());
    levels.add(0, recording.samples);
    expectCellsOf(levels, recording, recording.samples);
    levels.clear();
    for (const auto& [first, end] : piecesOf(recording.frames(), 11, Order::forwards, random)) {
      levels.add(first, recording.framesOf(first, end));
    }
    expectCellsOf(levels, recording, recording.samples);
  }
}

TEST_P(Levels, FramesOutsideTheRecordingAndPartialFramesAreLeftOut) {
  std::mt19937 random(9);
  const Recording recording = makeRecording(2, 100, 16, random);
  EnvelopeLevels levels = levelsOf(2, 100, recording.budget());
  // Extremes that would show, as frames -3 to -1 and 100 to 104 and a partial frame.
  Bytes extremes;
  for (int i = 0; i < 10; ++i) {
    appendLe(extremes, i % 2 ? 0x8000 : 0x7FFF, 2);
  }
  const Bytes before = extremes.substr(0, 12);
  const Bytes firstFrames = before + recording.samples.substr(0, 41);  // frames -3 to 9, a byte
  levels.add(-3, firstFrames);
  levels.add(10, recording.framesOf(10, 100));
  levels.add(100, std::span(extremes));
  levels.add(-5, std::span(before));
  levels.add(std::int64_t{1} << 62, std::span(extremes));
  levels.add(-(std::int64_t{1} << 62), std::span(extremes));
  EXPECT_EQ(levels.complete(), 100);
  expectCellsOf(levels, recording, recording.samples);
}

// Stretches added ahead of a gap count towards complete() once the gap is filled, not before.
TEST_P(Levels, CompleteCountsFramesFromTheFirstWithNoGap) {
  std::mt19937 random(13);
  const Recording recording = makeRecording(1, 1'000, 16, random);
  EnvelopeLevels levels = levelsOf(1, 1'000, recording.budget());
  const auto add = [&](std::int64_t first, std::int64_t end) {
    levels.add(first, recording.framesOf(first, end));
    return levels.complete();
  };
  EXPECT_EQ(levels.complete(), 0);
  EXPECT_EQ(add(500, 600), 0);
  EXPECT_EQ(add(700, 800), 0);
  EXPECT_EQ(add(600, 650), 0);
  EXPECT_EQ(add(0, 100), 100);
  EXPECT_EQ(add(50, 120), 120);
  EXPECT_EQ(add(120, 500), 650);  // 500 to 650 was added before
  EXPECT_EQ(add(650, 700), 800);  // touching 700 to 800
  EXPECT_EQ(add(900, 1'000), 800);
  EXPECT_EQ(add(790, 905), 1'000);
  levels.clear();
  EXPECT_EQ(levels.complete(), 0);
  expectCellsOf(levels, recording, Bytes());
}

// ---- views --------------------------------------------------------------------------------

// What a view's column c shows by the documented rule: its frames are [first + ceil(c x count
// / columns), the next column's first), and it shows the extremes of every bucket of the
// coarsest level whose bucket is at most half of count / columns that holds one of them.
struct ExpectedView {
  std::optional<std::int64_t> bucket;
  Cells cells;
  std::int64_t finished = 0;
};

ExpectedView layoutView(const Recording& recording, std::int64_t read, std::int64_t first,
                        std::int64_t count, int columns, const LevelsShape& shape) {
  ExpectedView view;
  for (int level = 0; level < shape.levels; ++level) {
    if (2 * (recording.bucket << level) <= count / columns) {
      view.bucket = recording.bucket << level;
    }
  }
  if (!view.bucket) {
    return view;
  }
  const std::int64_t bucket = *view.bucket;
  const Bytes samples = recording.before(read);
  bool finished = true;
  for (std::int64_t column = 0; column < columns; ++column) {
    const std::int64_t begin = first + ceilDiv(column * count, columns);
    const std::int64_t end = first + ceilDiv((column + 1) * count, columns);
    const std::int64_t drawnEnd = std::min(ceilDiv(end, bucket) * bucket, recording.frames());
    const Cells extremes =
        expectedExtremes(samples, recording.channels, begin / bucket * bucket, drawnEnd);
    view.cells.mins.insert(view.cells.mins.end(), extremes.mins.begin(), extremes.mins.end());
    view.cells.maxs.insert(view.cells.maxs.end(), extremes.maxs.begin(), extremes.maxs.end());
    finished = finished && drawnEnd <= read;
    view.finished += finished ? 1 : 0;
    // What matters to whoever looks: no sample of the column is missing from what it shows.
    const Cells exact = expectedExtremes(samples, recording.channels, begin, end);
    for (std::size_t channel = 0; channel < exact.mins.size(); ++channel) {
      EXPECT_LE(extremes.mins[channel], exact.mins[channel]);
      EXPECT_GE(extremes.maxs[channel], exact.maxs[channel]);
    }
  }
  return view;
}

constexpr std::int16_t guarded = 0x1234;
constexpr std::size_t guard = 64;

// drawView's result and cells, once the cells past the view's are checked untouched.
std::pair<std::optional<std::int64_t>, Cells> drawnView(const EnvelopeLevels& levels,
                                                        std::int64_t first, std::int64_t count,
                                                        int columns) {
  const std::size_t cells = static_cast<std::size_t>(columns * levels.shape().channels);
  Cells drawn{std::vector<std::int16_t>(cells + guard, guarded),
              std::vector<std::int16_t>(cells + guard, guarded)};
  const auto finished = levels.drawView(first, count, columns, drawn.mins, drawn.maxs);
  for (auto* array : {&drawn.mins, &drawn.maxs}) {
    EXPECT_TRUE(std::all_of(array->begin() + static_cast<std::ptrdiff_t>(finished ? cells : 0),
                            array->end(), [](std::int16_t cell) { return cell == guarded; }))
        << "a cell past the view was written";
    array->resize(finished ? cells : 0);
  }
  return {finished, drawn};
}

TEST_P(Levels, ViewsShowTheirColumnsFromTheCoarsestLevelThatFits) {
  struct Case {
    const char* what;
    std::int64_t first, count;
    int columns;
  };
  const Case cases[] = {
      {"the whole recording", 0, 20'000, 600},
      {"the whole recording in few columns", 0, 20'000, 3},
      {"one column", 0, 20'000, 1},
      {"a stretch in the middle", 1'234, 5'677, 97},
      {"columns of exactly two finest buckets", 64, 32 * 50, 50},
      {"columns of just under two finest buckets", 64, 32 * 50 - 1, 50},
      {"columns of a finest bucket", 0, 16 * 40, 40},
      {"past the recording's end", 15'000, 10'000, 100},
      {"wholly past the end", 30'000, 1'000, 10},
  };
  std::mt19937 random(17);
  const Recording recording = makeRecording(3, 20'000, 16, random);
  EnvelopeLevels levels = levelsOf(3, 20'000, recording.budget());
  // Read in order, up to frame `read`: the columns up to there are final, those after empty.
  for (const std::int64_t read : {std::int64_t{0}, std::int64_t{1}, std::int64_t{5'003},
                                  std::int64_t{12'800}, std::int64_t{20'000}}) {
    levels.clear();
    levels.add(0, recording.framesOf(0, read));
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << read << " frames read");
      const ExpectedView expected =
          layoutView(recording, read, c.first, c.count, c.columns, levels.shape());
      const auto [finished, drawn] = drawnView(levels, c.first, c.count, c.columns);
      ASSERT_EQ(finished.has_value(), expected.bucket.has_value());
      EXPECT_EQ(levels.viewLevel(c.count, c.columns).has_value(), expected.bucket.has_value());
      if (finished) {
        EXPECT_EQ(*finished, expected.finished);
        EXPECT_TRUE(drawn == expected.cells);
        EXPECT_EQ(levels.shape().bucketFrames(*levels.viewLevel(c.count, c.columns)),
                  *expected.bucket);
      }
    }
  }
}

TEST_P(Levels, RefusesViewsOutOfRangeAndArraysTooSmall) {
  EnvelopeLevels levels = levelsOf(2, 10'000, mebibyte);
  std::vector<std::int16_t> mins(200), maxs(200);
  EXPECT_NO_THROW(levels.drawView(0, 10'000, 100, mins, maxs));
  EXPECT_THROW(levels.drawView(0, 10'000, 101, mins, maxs), std::length_error);
  EXPECT_THROW(levels.drawView(0, 10'000, 100, mins, std::span(maxs).first(199)),
               std::length_error);
  EXPECT_THROW(levels.drawView(-1, 10'000, 100, mins, maxs), std::length_error);
  EXPECT_THROW(levels.drawView(0, 0, 100, mins, maxs), std::length_error);
  EXPECT_THROW(levels.drawView(0, 10'000, 0, mins, maxs), std::length_error);
  EXPECT_THROW(levels.drawView(1, std::int64_t{1} << 53, 100, mins, maxs), std::length_error);
  EXPECT_THROW(levels.cells(-1), std::length_error);
  EXPECT_THROW(levels.cells(levels.shape().levels), std::length_error);
}

// ---- exact ranges -------------------------------------------------------------------------

TEST_P(Levels, RangesAreExactFromWholeBucketsAndTheEdgesRead) {
  struct Case {
    std::int64_t first, end;
  };
  const Case cases[] = {
      {0, 1'000}, {0, 999},     {1, 1'000},   {17, 983}, {16, 32}, {15, 33},   {100, 100},
      {3, 9},     {990, 1'000}, {992, 1'000}, {0, 16},   {0, 1},   {511, 513}, {31, 991},
  };
  std::mt19937 random(19);
  const Recording recording = makeRecording(5, 1'000, 16, random);
  EnvelopeLevels levels = levelsOf(5, 1'000, recording.budget());
  levels.add(0, recording.framesOf(0, 1'000));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frames " << c.first << " to " << c.end);
    const RangeEdges edges = levels.rangeEdges(c.first, c.end);
    // The edges are what lies outside the whole buckets of the range (bucket j holds frames
    // 16j to 16j + 15, the last one frames 992 to 999), and only that.
    std::int64_t wholeFirst = c.end, wholeEnd = c.end;
    for (std::int64_t first = 0; first < 1'000; first += 16) {
      if (first >= c.first && std::min<std::int64_t>(first + 16, 1'000) <= c.end) {
        wholeFirst = std::min(wholeFirst, first);
        wholeEnd = std::min<std::int64_t>(first + 16, 1'000);
      }
    }
    if (wholeFirst == c.end) {
      EXPECT_TRUE(edges.headFirst == c.first && edges.headEnd == c.end &&
                  edges.tailFirst == c.end && edges.tailEnd == c.end);
    } else {
      EXPECT_TRUE(edges.headFirst == c.first && edges.headEnd == wholeFirst &&
                  edges.tailFirst == wholeEnd && edges.tailEnd == c.end);
    }
    Cells exact{std::vector<std::int16_t>(5 + guard, guarded),
                std::vector<std::int16_t>(5 + guard, guarded)};
    ASSERT_TRUE(levels.rangeExtremes(
        c.first, c.end, recording.framesOf(edges.headFirst, edges.headEnd),
        recording.framesOf(edges.tailFirst, edges.tailEnd), exact.mins, exact.maxs));
    for (auto* array : {&exact.mins, &exact.maxs}) {
      EXPECT_TRUE(std::all_of(array->begin() + 5, array->end(),
                              [](std::int16_t cell) { return cell == guarded; }));
      array->resize(5);
    }
    EXPECT_TRUE(exact == expectedExtremes(recording.samples, 5, c.first, c.end));
  }
}

TEST_P(Levels, ARangeNotReadYetIsNotAnswered) {
  std::mt19937 random(23);
  const Recording recording = makeRecording(1, 1'000, 16, random);
  EnvelopeLevels levels = levelsOf(1, 1'000, recording.budget());
  levels.add(0, recording.framesOf(0, 300));
  levels.add(600, recording.framesOf(600, 700));
  const auto answered = [&](std::int64_t first, std::int64_t end) {
    const RangeEdges edges = levels.rangeEdges(first, end);
    std::vector<std::int16_t> mins(1, guarded), maxs(1, guarded);
    const bool exact =
        levels.rangeExtremes(first, end, recording.framesOf(edges.headFirst, edges.headEnd),
                             recording.framesOf(edges.tailFirst, edges.tailEnd), mins, maxs);
    EXPECT_EQ(mins[0] != guarded || maxs[0] != guarded, exact) << "cells written unanswered";
    return exact;
  };
  EXPECT_TRUE(answered(10, 300));
  EXPECT_TRUE(answered(10, 303));   // frames 288 to 302 are the tail, read from the file
  EXPECT_FALSE(answered(10, 304));  // the bucket of frames 288 to 303 is not all read
  EXPECT_FALSE(answered(290, 610));
  EXPECT_TRUE(answered(600, 700));
  EXPECT_TRUE(answered(310, 320));  // all edge: nothing from the levels
  EXPECT_FALSE(answered(590, 720));
}

TEST_P(Levels, RefusesRangesOutOfBoundsAndEdgesTooShort) {
  EnvelopeLevels levels = levelsOf(2, 1'000, mebibyte);
  EXPECT_THROW(levels.rangeEdges(-1, 10), std::length_error);
  EXPECT_THROW(levels.rangeEdges(10, 9), std::length_error);
  EXPECT_THROW(levels.rangeEdges(0, 1'001), std::length_error);
  const Bytes head(4 * 4, '\0');
  std::vector<std::int16_t> mins(2), maxs(2);
  // Frames 12 to 16 and 32 to 37: 4 and 5 frames of 4 bytes.
  EXPECT_THROW(levels.rangeExtremes(12, 37, head, head, mins, maxs), std::length_error);
  EXPECT_THROW(levels.rangeExtremes(12, 36, head, head, std::span(mins).first(1), maxs),
               std::length_error);
  EXPECT_NO_THROW(levels.rangeExtremes(12, 36, head, head, mins, maxs));
}

}  // namespace
