/*
 * Reduces frames of multichannel values to float extremes, a lowest and a highest per channel, for
 * drawing. One path fills a fixed set of columns: the envelope is cleared, widened by stretches of
 * values in whatever order, then finished so that columns without a frame borrow from the left.
 * The other, ValueLevels, takes a recording strictly in order, widens its finest buckets, remakes
 * the coarser buckets above them and answers views from one chosen level. Both rest on the same
 * widening kernels, which gather a run's extremes in the values' own type and round to float only
 * when merging them into the stored pairs.
 */
#include "convert/signal_levels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "convert/recording.h"

namespace {

// With these two, the first value merged replaces both ends without a special case, and lowest
// above highest marks a cell nothing has reached.
constexpr float emptyLow = std::numeric_limits<float>::infinity();
constexpr float emptyHigh = -std::numeric_limits<float>::infinity();

// Larger arrays pass, and only their first cells are used; a shape of no cells is refused too.
void requireValueCells(std::size_t cells, std::span<float> mins, std::span<float> maxs) {
  if (cells == 0 || mins.size() < cells || maxs.size() < cells) {
    throw std::length_error("value envelope: the arrays do not hold the cells");
  }
}

// Merging only ever moves the ends outwards, so a run may be split into pieces and merged in steps
// with the same result.
void widenPair(float* pair, float low, float high) {
  pair[0] = std::min(pair[0], low);
  pair[1] = std::max(pair[1], high);
}

// Widens the pairs (lowest, highest) at `pairs`, one a channel, by `count` frames of
// `channels` values at `values`: a plain loop over each frame's values. The channel count is
// the compiler's for the common ones (Channels > 0), so that a frame's values need no loop.
template <int Channels, typename Value>
void widenPlain(const Value* values, std::int64_t count, int channels, float* pairs) {
  const int width = Channels > 0 ? Channels : channels;
  // The first frame is read below to seed the extremes, so an empty run has to leave before that.
  // The SIMD kernel relies on this when its groups leave no frames over.
  if (count <= 0) {
    return;
  }
  // Extremes stay in Value until the end, so doubles are compared at full precision and rounded
  // once a run rather than once a value.
  std::array<Value, (Channels > 0 ? Channels : largestChannels)> low, high;
  for (int channel = 0; channel < width; ++channel) {
    low[static_cast<std::size_t>(channel)] = values[channel];
    high[static_cast<std::size_t>(channel)] = values[channel];
  }
  for (std::int64_t frame = 1; frame < count; ++frame) {
    const Value* at = values + frame * width;
#ifdef __GNUC__
#pragma GCC unroll 16
#endif
    for (int channel = 0; channel < width; ++channel) {
      const auto c = static_cast<std::size_t>(channel);
      low[c] = at[channel] < low[c] ? at[channel] : low[c];
      high[c] = at[channel] > high[c] ? at[channel] : high[c];
    }
  }
  for (int channel = 0; channel < width; ++channel) {
    widenPair(pairs + 2 * channel, static_cast<float>(low[static_cast<std::size_t>(channel)]),
              static_cast<float>(high[static_cast<std::size_t>(channel)]));
  }
}

#if defined(__GNUC__)
// A vector of 16 bytes of values (the width of SSE2 and WebAssembly SIMD), whose lanes keep their
// extremes over a block, as the envelope levels' SIMD kernel does with samples
// (convert/envelope_levels.cpp): within groups of lcm(channels, lanes) values each lane always
// holds the same channel.
template <typename Value>
struct VectorOf;
// Two doubles fill 16 bytes, so a vector has 2 lanes.
template <>
struct VectorOf<double> {
  using Type = double __attribute__((vector_size(16)));
};
// Four floats fill 16 bytes, so a vector has 4 lanes.
template <>
struct VectorOf<float> {
  using Type = float __attribute__((vector_size(16)));
};

// Enough for every channel count up to 16, since a group never needs more vectors than there are
// channels. Some larger counts fit as well: 32 channels of doubles take exactly 16.
constexpr int mostVectors = 16;

template <int Channels, typename Value>
void widenSimd(const Value* values, std::int64_t count, int channels, float* pairs) {
  using Vector = typename VectorOf<Value>::Type;
  constexpr int lanes = static_cast<int>(sizeof(Vector) / sizeof(Value));
  const int width = Channels > 0 ? Channels : channels;
  // The fewest vectors after which the channels line up with the lanes again. For 3 channels of
  // doubles, lcm(3, 2) is 6 values: 3 vectors, covering 2 frames.
  const int groupVectors = std::lcm(width, lanes) / lanes;
  // The first group seeds the extremes, so vectors pay only from a second group on; with 3
  // channels of doubles, runs below 4 frames go to the plain loop. The first test also keeps the
  // vector indices inside the arrays below.
  if (groupVectors > mostVectors || count < 2 * groupVectors * lanes / width) {
    widenPlain<Channels>(values, count, width, pairs);
    return;
  }
  // Vector v's lane l holds channel (v lanes + l) mod channels, a group of frames at a time.
  const std::int64_t groupFrames = std::int64_t{groupVectors} * lanes / width;
  const std::int64_t groups = count / groupFrames;
  std::array<Vector, mostVectors> low, high;
  for (int vector = 0; vector < groupVectors; ++vector) {
    // Values are aligned only for their own type, not to 16 bytes, so vectors are loaded by memcpy
    // rather than through a cast pointer.
    std::memcpy(&low[static_cast<std::size_t>(vector)], values + vector * lanes, sizeof(Vector));
    high[static_cast<std::size_t>(vector)] = low[static_cast<std::size_t>(vector)];
  }
  const Value* at = values + groupFrames * width;
  for (std::int64_t group = 1; group < groups; ++group, at += groupFrames * width) {
#ifdef __GNUC__
#pragma GCC unroll 16
#endif
    for (int vector = 0; vector < groupVectors; ++vector) {
      Vector lanesNow;
      std::memcpy(&lanesNow, at + vector * lanes, sizeof lanesNow);
      Vector& lo = low[static_cast<std::size_t>(vector)];
      Vector& hi = high[static_cast<std::size_t>(vector)];
      // On vectors the comparison and the choice work lane by lane, so each lane keeps its own
      // extreme without a branch.
      lo = lanesNow < lo ? lanesNow : lo;
      hi = lanesNow > hi ? lanesNow : hi;
    }
  }
  for (int vector = 0; vector < groupVectors; ++vector) {
    for (int lane = 0; lane < lanes; ++lane) {
      // Several lanes can hold one channel, and here they fold into its single pair. With 3
      // channels of doubles, vector 0 lane 0 and vector 1 lane 1 (value 3) both belong to channel
      // 0.
      const int channel = (vector * lanes + lane) % width;
      widenPair(pairs + 2 * channel,
                static_cast<float>(low[static_cast<std::size_t>(vector)][lane]),
                static_cast<float>(high[static_cast<std::size_t>(vector)][lane]));
    }
  }
  // The pointer now stands just past the last whole group. Of 7 frames in groups of 2, three
  // groups are done and 1 frame is left for the plain loop.
  widenPlain<Channels>(at, count - groups * groupFrames, width, pairs);
}
#else
// Without the vector extensions the SIMD choice still works, through the plain loop.
template <int Channels, typename Value>
void widenSimd(const Value* values, std::int64_t count, int channels, float* pairs) {
  widenPlain<Channels>(values, count, channels, pairs);
}
#endif

// One signature for all instantiations, so that a table can hold them. Those with a fixed channel
// count take their width from the template, not from the int, so the caller must pick the entry
// matching its values.
template <typename Value>
using Widener = void (*)(const Value*, std::int64_t, int, float*);

// Entry n is the instantiation for n channels, because the counts run from 0 in order; entry 0
// reads the count at run time.
template <typename Value, std::size_t... Counts>
constexpr std::array<Widener<Value>, sizeof...(Counts)> plainWideners(
    std::index_sequence<Counts...>) {
  return {widenPlain<static_cast<int>(Counts), Value>...};
}

template <typename Value, std::size_t... Counts>
constexpr std::array<Widener<Value>, sizeof...(Counts)> simdWideners(
    std::index_sequence<Counts...>) {
  return {widenSimd<static_cast<int>(Counts), Value>...};
}

// By kernel and channel count, 0 standing for any count above 16.
template <typename Value>
Widener<Value> widenerFor(int channels, LevelsKernel kernel) {
  static constexpr auto plain = plainWideners<Value>(std::make_index_sequence<17>());
  static constexpr auto simd = simdWideners<Value>(std::make_index_sequence<17>());
  const auto& table = kernel == LevelsKernel::simd ? simd : plain;
  // 16 channels use entry 16, the last one; 17 fall back to entry 0.
  return channels < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(channels)]
                                                   : table[0];
}

// The bound on count keeps frame x columns within 64 bits in widenColumns, where frame stays below
// count. Columns are tested before the division by them.
void requireShape(const EnvelopeShape& shape, std::span<float> mins, std::span<float> maxs) {
  if (shape.channels < 1 || shape.channels > largestChannels || shape.columns < 1 ||
      shape.count < 0 || shape.count > std::numeric_limits<std::int64_t>::max() / shape.columns) {
    throw std::length_error("value envelope: no such shape");
  }
  requireValueCells(shape.cells(), mins, maxs);
}

// As widenEnvelope: column by column, each frame's column frame x columns / count.
template <typename Value>
void widenColumns(const EnvelopeShape& shape, std::int64_t offset, std::span<const Value> values,
                  std::span<float> mins, std::span<float> maxs) {
  requireShape(shape, mins, maxs);
  const int channels = shape.channels;
  // The division drops an incomplete frame at the end.
  const auto given = static_cast<std::int64_t>(values.size() / static_cast<std::size_t>(channels));
  // A negative offset means the values begin before the stretch. With offset -5, 20 frames given
  // and a count of 10, frames 0 to 9 are widened, starting from the sixth frame given.
  std::int64_t frame = std::max<std::int64_t>(offset, 0);
  const std::int64_t end = std::min(offset + given, shape.count);
  std::array<float, 2 * largestChannels> pairs;
  while (frame < end) {
    // For 10 frames in 4 columns, frames 5 to 7 give 20/10, 24/10 and 28/10, all column 2, and are
    // widened in one run. With more columns than frames some columns are skipped, which
    // finishValueEnvelope fills.
    const std::int64_t column = frame * shape.columns / shape.count;
    const std::int64_t stop =
        std::min(end, firstFrameOfColumn(shape.count, shape.columns, column + 1));
    const auto cell = static_cast<std::size_t>(column * channels);
    // The kernels want lowest and highest side by side, while the caller keeps them in two arrays.
    // Loading the present cells first preserves what earlier calls put into this column.
    for (int channel = 0; channel < channels; ++channel) {
      pairs[2 * static_cast<std::size_t>(channel)] = mins[cell + static_cast<std::size_t>(channel)];
      pairs[2 * static_cast<std::size_t>(channel) + 1] =
          maxs[cell + static_cast<std::size_t>(channel)];
    }
    widenPlain<0>(values.data() + (frame - offset) * channels, stop - frame, channels,
                  pairs.data());
    for (int channel = 0; channel < channels; ++channel) {
      mins[cell + static_cast<std::size_t>(channel)] = pairs[2 * static_cast<std::size_t>(channel)];
      maxs[cell + static_cast<std::size_t>(channel)] =
          pairs[2 * static_cast<std::size_t>(channel) + 1];
    }
    frame = stop;
  }
}

// For a not negative and b positive. Adding the remainder's 1 after dividing avoids the overflow
// that a + b - 1 could meet; 10 over 4 gives 2 + 1 = 3.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace

// Needed before the first widening of a new envelope, since widening keeps whatever the cells
// already hold.
void clearValueEnvelope(std::span<float> mins, std::span<float> maxs) {
  std::fill(mins.begin(), mins.end(), emptyLow);
  std::fill(maxs.begin(), maxs.end(), emptyHigh);
}

void widenValueEnvelope(const EnvelopeShape& shape, std::int64_t offset,
                        std::span<const double> values, std::span<float> mins,
                        std::span<float> maxs) {
  widenColumns(shape, offset, values, mins, maxs);
}

void widenValueEnvelope(const EnvelopeShape& shape, std::int64_t offset,
                        std::span<const float> values, std::span<float> mins,
                        std::span<float> maxs) {
  widenColumns(shape, offset, values, mins, maxs);
}

// Belongs after the last widening: a borrowed cell no longer looks empty, so later values would
// merge with its neighbour's extremes.
void finishValueEnvelope(const EnvelopeShape& shape, std::span<float> mins, std::span<float> maxs) {
  requireShape(shape, mins, maxs);
  const auto channels = static_cast<std::size_t>(shape.channels);
  // Going left to right lets a run of empty columns pass on the last filled one. Column 0 has
  // nothing before it and stays empty if no frame fell in it.
  for (std::size_t column = 1; column < static_cast<std::size_t>(shape.columns); ++column) {
    for (std::size_t channel = 0; channel < channels; ++channel) {
      const std::size_t at = column * channels + channel;
      if (mins[at] > maxs[at]) {
        mins[at] = mins[at - channels];
        maxs[at] = maxs[at - channels];
      }
    }
  }
}

ValueLevels::ValueLevels(int channels, std::int64_t frames, std::int64_t budget,
                         LevelsKernel kernel)
    : shape_(levelsShape(channels, frames, budget / 2)), kernel_(kernel) {
  std::size_t total = 0;
  for (int level = 0; level < shape_.levels; ++level) {
    offsets_.push_back(total);
    const auto cells = static_cast<std::uint64_t>(shape_.cells(level));
    // Checked before adding, because the unsigned sum would wrap round silently. The total counts
    // floats, and each level's offset is the total of the levels before it.
    if (cells > std::numeric_limits<std::size_t>::max() - total) {
      throw std::length_error("value levels: more cells than memory can address");
    }
    total += static_cast<std::size_t>(cells);
  }
  cells_.resize(total);
  // The resize leaves zeros, which would pass for real extremes of 0; the buckets have to be
  // emptied before values arrive.
  clear();
}

// The span looks into the object's own storage, so later calls of add() or clear() change what it
// shows.
std::span<const float> ValueLevels::cells(int level) const {
  if (level < 0 || level >= shape_.levels) {
    throw std::length_error("value levels: no such level");
  }
  return {levelCells(level), static_cast<std::size_t>(shape_.cells(level))};
}

void ValueLevels::clear() {
  for (std::size_t i = 0; i < cells_.size(); i += 2) {
    cells_[i] = emptyLow;
    cells_[i + 1] = emptyHigh;
  }
  complete_ = 0;
}

void ValueLevels::add(std::int64_t first, std::span<const double> values) {
  addValues(first, values);
}

void ValueLevels::add(std::int64_t first, std::span<const float> values) {
  addValues(first, values);
}

template <typename Value>
void ValueLevels::addValues(std::int64_t first, std::span<const Value> values) {
  // Progress is kept as a single frame count, which can express neither a gap nor a repeat.
  if (first != complete_) {
    throw std::invalid_argument("value levels: frame " + std::to_string(first) +
                                " added where frame " + std::to_string(complete_) + " is next");
  }
  const int channels = shape_.channels;
  const auto given = static_cast<std::int64_t>(values.size() / static_cast<std::size_t>(channels));
  const std::int64_t end = std::min(first + given, shape_.frames);
  if (end <= first) {
    return;
  }
  const Widener<Value> widen = widenerFor<Value>(channels, kernel_);
  const std::int64_t bucket = shape_.finestBucket;
  float* const pairs = levelCells(0);
  // Each turn covers the part of the run inside one finest bucket. With buckets of 4 frames,
  // frames 6 to 13 are split into 6-7, 8-11 and 12-13, for buckets 1, 2 and 3.
  for (std::int64_t frame = first; frame < end;) {
    const std::int64_t index = frame / bucket;
    const std::int64_t stop = std::min(end, (index + 1) * bucket);
    widen(values.data() + (frame - first) * channels, stop - frame, channels,
          pairs + index * channels * 2);
    frame = stop;
  }
  // The end is exclusive, hence the last frame's bucket plus one: frames 6 to 13 touch buckets [1,
  // 4) when a bucket has 4 frames.
  updateCoarser(first / bucket, (end - 1) / bucket + 1);
  complete_ = end;
}

// As EnvelopeLevels: each coarser bucket over the finest buckets [firstBucket, endBucket) made
// again from its two finer ones.
void ValueLevels::updateCoarser(std::int64_t firstBucket, std::int64_t endBucket) {
  const std::int64_t pairCells = std::int64_t{shape_.channels} * 2;
  // Levels go from fine to coarse, as each one reads the level just remade below it.
  for (int level = 1; level < shape_.levels; ++level) {
    const std::int64_t finerBuckets = shape_.buckets(level - 1);
    // The start rounds down and the end up, so that partly touched coarser buckets are included:
    // [1, 4) becomes [0, 2), then [0, 1).
    firstBucket /= 2;
    endBucket = (endBucket + 1) / 2;
    const float* finer = levelCells(level - 1);
    float* coarser = levelCells(level);
    for (std::int64_t bucket = firstBucket; bucket < endBucket; ++bucket) {
      float* into = coarser + bucket * pairCells;
      const float* left = finer + 2 * bucket * pairCells;
      // Overwriting loses nothing, because the finer buckets already hold the extremes of earlier
      // calls too.
      std::copy(left, left + pairCells, into);
      // With an odd number of finer buckets the last has no partner: of 5, bucket 4 alone makes
      // coarser bucket 2.
      if (2 * bucket + 1 < finerBuckets) {
        const float* right = left + pairCells;
        for (std::int64_t cell = 0; cell < pairCells; cell += 2) {
          widenPair(into + cell, right[cell], right[cell + 1]);
        }
      }
    }
  }
}

std::optional<std::int64_t> ValueLevels::drawView(std::int64_t first, std::int64_t count,
                                                  int columns, std::span<float> mins,
                                                  std::span<float> maxs) const {
  // The sum first + count is never formed, so it cannot overflow; the subtraction is reached only
  // once first is known not to be negative.
  if (first < 0 || count < 1 || count > largestLevelsFrames - first || columns < 1) {
    throw std::length_error("value levels: no such view");
  }
  const EnvelopeShape view{shape_.channels, count, columns};
  requireValueCells(view.cells(), mins, maxs);
  // When no level suits the view, the caller's arrays are left untouched.
  const std::optional<int> level = viewLevel(count, columns);
  if (!level) {
    return std::nullopt;
  }
  const std::int64_t bucket = shape_.bucketFrames(*level);
  const std::int64_t buckets = shape_.buckets(*level);
  const int channels = shape_.channels;
  const float* pairs = levelCells(*level);
  std::int64_t finished = 0;
  for (int column = 0; column < columns; ++column) {
    const std::int64_t begin = first + firstFrameOfColumn(count, columns, column);
    const std::int64_t end = first + firstFrameOfColumn(count, columns, column + 1);
    const auto cell = static_cast<std::size_t>(column) * static_cast<std::size_t>(channels);
    std::fill_n(mins.begin() + static_cast<std::ptrdiff_t>(cell), channels, emptyLow);
    std::fill_n(maxs.begin() + static_cast<std::ptrdiff_t>(cell), channels, emptyHigh);
    // Buckets are taken whole, so a column may show a few frames beyond its own. With buckets of
    // 4, a column of frames 6 to 9 draws buckets 1 and 2, frames 4 to 11. Columns past the last
    // bucket stay empty.
    const std::int64_t stop = std::min(ceilDiv(end, bucket), buckets);
    for (std::int64_t index = std::min(begin / bucket, buckets); index < stop; ++index) {
      const float* pair = pairs + index * channels * 2;
      for (int channel = 0; channel < channels; ++channel) {
        const std::size_t at = cell + static_cast<std::size_t>(channel);
        mins[at] = std::min(mins[at], pair[2 * channel]);
        maxs[at] = std::max(maxs[at], pair[2 * channel + 1]);
      }
    }
    // A column is final once all frames of the buckets it draws are in, not just its own. The last
    // bucket can be cut short by the recording's end: 10 frames in buckets of 4 end at 10, not 12.
    const std::int64_t drawnEnd = std::min(ceilDiv(end, bucket) * bucket, shape_.frames);
    // Only an unbroken run from the first column counts; one unfinished column stops it.
    if (finished == column && drawnEnd <= complete_) {
      finished = column + 1;
    }
  }
  return finished;
}
