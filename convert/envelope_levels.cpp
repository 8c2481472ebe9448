#include "convert/envelope_levels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "convert/envelope.h"
#include "convert/recording.h"

namespace {

constexpr std::int16_t emptyLow = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t emptyHigh = std::numeric_limits<std::int16_t>::min();

// A channel's running extremes, one pair a channel, as the cells hold them.
using Extremes = std::array<std::int16_t, 2 * largestChannels>;

Extremes emptyExtremes() {
  Extremes extremes;
  for (std::size_t i = 0; i < extremes.size(); i += 2) {
    extremes[i] = emptyLow;
    extremes[i + 1] = emptyHigh;
  }
  return extremes;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

LevelsShape shapeWithBucket(int channels, std::int64_t frames, std::int64_t bucket) {
  LevelsShape shape{channels, frames, bucket, 1};
  while (shape.buckets(shape.levels - 1) > coarsestBuckets) {
    ++shape.levels;
  }
  return shape;
}

// Widens the pairs at `pairs` by `count` frames of `Channels` channels at `frames`. The channel
// count is the compiler's for the common ones, so that a frame's samples need no loop.
template <int Channels>
void widenPairsBy(const char* frames, std::int64_t count, int channels, std::int16_t* pairs) {
  const int width = Channels > 0 ? Channels : channels;
  // Lowest and highest apart, and as ints, WebAssembly's narrowest arithmetic: there, where the
  // page runs this, ints add blocks about 1.5 times as fast as int16 extremes (which natively
  // let the compiler widen twice as many channels at once; ints still add several GB/s).
  std::array<int, largestChannels> low, high;
  for (int channel = 0; channel < width; ++channel) {
    low[channel] = pairs[2 * channel];
    high[channel] = pairs[2 * channel + 1];
  }
  for (std::int64_t frame = 0; frame < count; ++frame, frames += width * sampleWidth) {
    // Unrolled for a known count, so that the extremes stay in registers, not in memory.
#ifdef __GNUC__
#pragma GCC unroll 16
#endif
    for (int channel = 0; channel < width; ++channel) {
      const int value = readSample(frames + channel * sampleWidth);
      low[channel] = std::min(low[channel], value);
      high[channel] = std::max(high[channel], value);
    }
  }
  for (int channel = 0; channel < width; ++channel) {
    pairs[2 * channel] = static_cast<std::int16_t>(low[channel]);
    pairs[2 * channel + 1] = static_cast<std::int16_t>(high[channel]);
  }
}

using PairsWidener = void (*)(const char*, std::int64_t, int, std::int16_t*);

template <PairsWidener... Wideners>
constexpr std::array<PairsWidener, sizeof...(Wideners)> wideners() {
  return {Wideners...};
}

template <template <int> typename Kernel, std::size_t... Counts>
constexpr auto makeWideners(std::index_sequence<Counts...>) {
  return wideners<Kernel<static_cast<int>(Counts)>::widen...>();
}

template <int Channels>
struct PlainKernel {
  static void widen(const char* frames, std::int64_t count, int channels, std::int16_t* pairs) {
    widenPairsBy<Channels>(frames, count, channels, pairs);
  }
};

#if defined(__GNUC__)
// Eight samples at once, lane by lane: each vector's lanes hold the same channels frame after
// frame, so that its extremes are kept lane by lane over the whole block and folded into the
// channels' pairs once, at its end.
constexpr int laneCount = 8;
using Lanes = std::int16_t __attribute__((vector_size(laneCount * sizeof(std::int16_t))));
using LaneBits = std::uint16_t __attribute__((vector_size(laneCount * sizeof(std::int16_t))));
// The most vectors a kernel keeps extremes of.
constexpr int mostVectors = 16;

// By reference: a vector passed by value changes the ABI where the target lacks vector
// registers (32-bit x86 without SSE), which GCC warns of.
void loadLanes(Lanes& lanes, const char* samples) {
  std::memcpy(&lanes, samples, sizeof lanes);
  if constexpr (std::endian::native == std::endian::big) {
    // The samples are little-endian: each lane's two bytes swapped.
    LaneBits bits;
    std::memcpy(&bits, &lanes, sizeof bits);
    bits = static_cast<LaneBits>((bits << 8) | (bits >> 8));
    std::memcpy(&lanes, &bits, sizeof lanes);
  }
}

void widenLanes(Lanes& low, Lanes& high, const char* samples) {
  Lanes lanes;
  loadLanes(lanes, samples);
  low = lanes < low ? lanes : low;
  high = lanes > high ? lanes : high;
}

// The vectors of a group: the samples repeat their channels every lcm(channels, 8) samples, a
// whole number of vectors, in which lane l of vector v always holds channel (8v + l) mod
// channels.
constexpr int groupVectors(int channels) {
  return std::lcm(channels, laneCount) / laneCount;
}

// Extremes kept lane by lane in `vectors` vectors, folded into the channels' pairs: lane l of
// vector v holds channel channelOf(v, l).
template <std::size_t Held, typename ChannelOf>
struct LaneExtremes {
  std::array<Lanes, Held> low, high;

  explicit LaneExtremes(int vectors) {
    for (int vector = 0; vector < vectors; ++vector) {
      low[static_cast<std::size_t>(vector)] = Lanes{} + emptyLow;
      high[static_cast<std::size_t>(vector)] = Lanes{} + emptyHigh;
    }
  }

  void fold(int vectors, ChannelOf channelOf, std::int16_t* pairs) const {
    for (int vector = 0; vector < vectors; ++vector) {
      for (int lane = 0; lane < laneCount; ++lane) {
        std::int16_t* pair = pairs + 2 * channelOf(vector, lane);
        pair[0] = std::min(pair[0], low[static_cast<std::size_t>(vector)][lane]);
        pair[1] = std::max(pair[1], high[static_cast<std::size_t>(vector)][lane]);
      }
    }
  }
};

template <int Channels>
struct SimdKernel {
  static void widen(const char* frames, std::int64_t count, int channels, std::int16_t* pairs) {
    const int width = Channels > 0 ? Channels : channels;
    if (groupVectors(width) <= mostVectors) {
      widenByGroups(frames, count, width, pairs);
    } else {
      widenByFrames(frames, count, width, pairs);
    }
  }

  // Whole groups of lcm(channels, 8) samples, then the frames after the last one.
  static void widenByGroups(const char* frames, std::int64_t count, int width,
                            std::int16_t* pairs) {
    constexpr std::size_t held = Channels > 0 ? groupVectors(Channels) : mostVectors;
    const int vectors = Channels > 0 ? static_cast<int>(held) : groupVectors(width);
    const std::int64_t groupFrames = std::int64_t{vectors} * laneCount / width;
    const std::int64_t groups = count / groupFrames;
    const auto channelOf = [width](int vector, int lane) {
      return (vector * laneCount + lane) % width;
    };
    LaneExtremes<held, decltype(channelOf)> extremes(vectors);
    const char* group = frames;
    for (std::int64_t index = 0; index < groups; ++index) {
#pragma GCC unroll 16
      for (int vector = 0; vector < vectors; ++vector) {
        widenLanes(extremes.low[static_cast<std::size_t>(vector)],
                   extremes.high[static_cast<std::size_t>(vector)],
                   group + vector * static_cast<int>(sizeof(Lanes)));
      }
      group += groupFrames * width * sampleWidth;
    }
    if (groups > 0) {
      extremes.fold(vectors, channelOf, pairs);
    }
    widenPairsBy<Channels>(group, count - groups * groupFrames, width, pairs);
  }

  // Channel counts whose groups would take too many vectors (more than 16, all of them odd):
  // each frame as vectors of its channels 1 to 8, 9 to 16, ..., the last vector its last 8
  // channels, overlapping the one before.
  static void widenByFrames(const char* frames, std::int64_t count, int width,
                            std::int16_t* pairs) {
    const int vectors = (width + laneCount - 1) / laneCount;
    const auto firstChannelOf = [width, vectors](int vector) {
      return vector + 1 < vectors ? vector * laneCount : width - laneCount;
    };
    const auto channelOf = [&firstChannelOf](int vector, int lane) {
      return firstChannelOf(vector) + lane;
    };
    LaneExtremes<mostVectors, decltype(channelOf)> extremes(vectors);
    const char* frame = frames;
    for (std::int64_t index = 0; index < count; ++index, frame += width * sampleWidth) {
      for (int vector = 0; vector < vectors; ++vector) {
        widenLanes(extremes.low[static_cast<std::size_t>(vector)],
                   extremes.high[static_cast<std::size_t>(vector)],
                   frame + firstChannelOf(vector) * sampleWidth);
      }
    }
    if (count > 0) {
      extremes.fold(vectors, channelOf, pairs);
    }
  }
};
#else
// Without vector extensions the SIMD kernel is the plain one.
template <int Channels>
using SimdKernel = PlainKernel<Channels>;
#endif

// By kernel and channel count, 0 standing for any count above 16.
constexpr auto plainWideners = makeWideners<PlainKernel>(std::make_index_sequence<17>());
constexpr auto simdWideners = makeWideners<SimdKernel>(std::make_index_sequence<17>());

PairsWidener pairsWidenerFor(int channels, LevelsKernel kernel) {
  const auto& table = kernel == LevelsKernel::simd ? simdWideners : plainWideners;
  return channels < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(channels)]
                                                   : table[0];
}

void widenPair(std::int16_t* into, const std::int16_t* from) {
  into[0] = std::min(into[0], from[0]);
  into[1] = std::max(into[1], from[1]);
}

void putExtremes(const Extremes& extremes, int channels, std::size_t cell,
                 std::span<std::int16_t> mins, std::span<std::int16_t> maxs) {
  for (int channel = 0; channel < channels; ++channel) {
    const auto at = static_cast<std::size_t>(channel);
    mins[cell + at] = extremes[2 * at];
    maxs[cell + at] = extremes[2 * at + 1];
  }
}

}  // namespace

std::int64_t LevelsShape::buckets(int level) const {
  return ceilDiv(frames, bucketFrames(level));
}

std::int64_t LevelsShape::cells(int level) const {
  return buckets(level) * channels * 2;
}

std::int64_t LevelsShape::bytes() const {
  std::int64_t total = 0;
  for (int level = 0; level < levels; ++level) {
    total += cells(level) * std::int64_t{sizeof(std::int16_t)};
  }
  return total;
}

LevelsShape levelsShape(int channels, std::int64_t frames, std::int64_t budget) {
  if (channels < 1 || channels > largestChannels || frames < 0 || frames > largestLevelsFrames) {
    throw std::length_error("envelope levels: no such shape");
  }
  // Each doubling of the bucket halves the cells, until one bucket holds every frame.
  for (std::int64_t bucket = minimumBucketFrames;; bucket *= 2) {
    const LevelsShape shape = shapeWithBucket(channels, frames, bucket);
    if (shape.bytes() <= budget) {
      return shape;
    }
    if (bucket >= frames) {
      throw std::length_error("envelope levels: the budget does not hold one bucket a level");
    }
  }
}

EnvelopeLevels::EnvelopeLevels(int channels, std::int64_t frames, std::int64_t budget,
                               LevelsKernel kernel)
    : shape_(levelsShape(channels, frames, budget)), kernel_(kernel) {
  std::size_t total = 0;
  for (int level = 0; level < shape_.levels; ++level) {
    offsets_.push_back(total);
    const auto cells = static_cast<std::uint64_t>(shape_.cells(level));
    if (cells > std::numeric_limits<std::size_t>::max() - total) {
      throw std::length_error("envelope levels: more cells than memory can address");
    }
    total += static_cast<std::size_t>(cells);
  }
  cells_.resize(total);
  clear();
}

std::span<const std::int16_t> EnvelopeLevels::cells(int level) const {
  if (level < 0 || level >= shape_.levels) {
    throw std::length_error("envelope levels: no such level");
  }
  return {levelCells(level), static_cast<std::size_t>(shape_.cells(level))};
}

void EnvelopeLevels::clear() {
  for (std::size_t i = 0; i < cells_.size(); i += 2) {
    cells_[i] = emptyLow;
    cells_[i + 1] = emptyHigh;
  }
  complete_ = 0;
  ahead_.clear();
}

void EnvelopeLevels::add(std::int64_t first, std::span<const char> samples) {
  const std::int64_t stride = std::int64_t{shape_.channels} * sampleWidth;
  const auto given = static_cast<std::int64_t>(samples.size()) / stride;
  if (first >= shape_.frames || first + given <= 0) {
    return;
  }
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min(first + given, shape_.frames);
  addToFinest(begin, end, samples.data() + (begin - first) * stride);
  updateCoarser(begin / shape_.finestBucket, (end - 1) / shape_.finestBucket + 1);
  markAdded(begin, end);
}

void EnvelopeLevels::addToFinest(std::int64_t begin, std::int64_t end, const char* samples) {
  const PairsWidener widen = pairsWidenerFor(shape_.channels, kernel_);
  const std::int64_t stride = std::int64_t{shape_.channels} * sampleWidth;
  const std::int64_t bucket = shape_.finestBucket;
  std::int16_t* const pairs = levelCells(0);
  for (std::int64_t frame = begin; frame < end;) {
    const std::int64_t index = frame / bucket;
    const std::int64_t stop = std::min(end, (index + 1) * bucket);
    widen(samples + (frame - begin) * stride, stop - frame, shape_.channels,
          pairs + index * shape_.channels * 2);
    frame = stop;
  }
}

// Buckets [firstBucket, endBucket) of the finest level changed: each coarser bucket over them
// is made again from its two finer ones.
void EnvelopeLevels::updateCoarser(std::int64_t firstBucket, std::int64_t endBucket) {
  const std::int64_t pairsPerBucket = shape_.channels;
  for (int level = 1; level < shape_.levels; ++level) {
    const std::int64_t finerBuckets = shape_.buckets(level - 1);
    firstBucket /= 2;
    endBucket = (endBucket + 1) / 2;
    const std::int16_t* finer = levelCells(level - 1);
    std::int16_t* coarser = levelCells(level);
    for (std::int64_t bucket = firstBucket; bucket < endBucket; ++bucket) {
      std::int16_t* into = coarser + bucket * pairsPerBucket * 2;
      const std::int16_t* left = finer + 2 * bucket * pairsPerBucket * 2;
      std::copy(left, left + pairsPerBucket * 2, into);
      if (2 * bucket + 1 < finerBuckets) {
        const std::int16_t* right = left + pairsPerBucket * 2;
        for (std::int64_t pair = 0; pair < pairsPerBucket; ++pair) {
          widenPair(into + 2 * pair, right + 2 * pair);
        }
      }
    }
  }
}

void EnvelopeLevels::markAdded(std::int64_t begin, std::int64_t end) {
  if (begin > complete_) {
    // Merged with every stretch it overlaps or touches, so that the stretches stay apart.
    auto next = ahead_.upper_bound(begin);
    if (next != ahead_.begin() && std::prev(next)->second >= begin) {
      --next;
      begin = next->first;
    }
    while (next != ahead_.end() && next->first <= end) {
      end = std::max(end, next->second);
      next = ahead_.erase(next);
    }
    ahead_.emplace(begin, end);
    return;
  }
  complete_ = std::max(complete_, end);
  while (!ahead_.empty() && ahead_.begin()->first <= complete_) {
    complete_ = std::max(complete_, ahead_.begin()->second);
    ahead_.erase(ahead_.begin());
  }
}

bool EnvelopeLevels::added(std::int64_t begin, std::int64_t end) const {
  if (begin >= end || end <= complete_) {
    return true;
  }
  auto holder = ahead_.upper_bound(begin);
  if (holder == ahead_.begin()) {
    return false;
  }
  --holder;
  return holder->first <= begin && end <= holder->second;
}

std::optional<int> viewLevelOf(const LevelsShape& shape, std::int64_t count, int columns) {
  if (count < 1 || columns < 1) {
    return std::nullopt;
  }
  const std::int64_t narrowest = count / columns;
  std::optional<int> level;
  for (int candidate = 0; candidate < shape.levels; ++candidate) {
    if (2 * shape.bucketFrames(candidate) > narrowest) {
      break;
    }
    level = candidate;
  }
  return level;
}

void EnvelopeLevels::widenByBuckets(int level, std::int64_t firstBucket, std::int64_t endBucket,
                                    std::int16_t* extremes) const {
  const std::int64_t pairsPerBucket = shape_.channels;
  const std::int16_t* pairs = levelCells(level) + firstBucket * pairsPerBucket * 2;
  for (std::int64_t bucket = firstBucket; bucket < endBucket; ++bucket) {
    for (std::int64_t pair = 0; pair < pairsPerBucket; ++pair, pairs += 2) {
      widenPair(extremes + 2 * pair, pairs);
    }
  }
}

std::optional<std::int64_t> EnvelopeLevels::drawView(std::int64_t first, std::int64_t count,
                                                     int columns, std::span<std::int16_t> mins,
                                                     std::span<std::int16_t> maxs) const {
  if (first < 0 || count < 1 || count > largestLevelsFrames - first || columns < 1) {
    throw std::length_error("envelope levels: no such view");
  }
  const EnvelopeShape view{shape_.channels, count, columns};
  if (view.cells() == 0) {
    throw std::length_error("envelope levels: no such view");
  }
  requireCells(view.cells(), mins, maxs);
  const std::optional<int> level = viewLevel(count, columns);
  if (!level) {
    return std::nullopt;
  }
  const std::int64_t bucket = shape_.bucketFrames(*level);
  const std::int64_t buckets = shape_.buckets(*level);
  std::int64_t finished = 0;
  for (int column = 0; column < columns; ++column) {
    const std::int64_t begin = first + firstFrameOfColumn(count, columns, column);
    const std::int64_t end = first + firstFrameOfColumn(count, columns, column + 1);
    Extremes extremes = emptyExtremes();
    widenByBuckets(*level, std::min(begin / bucket, buckets),
                   std::min(ceilDiv(end, bucket), buckets), extremes.data());
    putExtremes(extremes, shape_.channels,
                static_cast<std::size_t>(column) * static_cast<std::size_t>(shape_.channels), mins,
                maxs);
    const std::int64_t drawnEnd = std::min(ceilDiv(end, bucket) * bucket, shape_.frames);
    if (finished == column && drawnEnd <= complete_) {
      finished = column + 1;
    }
  }
  return finished;
}

RangeEdges EnvelopeLevels::rangeEdges(std::int64_t first, std::int64_t end) const {
  if (first < 0 || first > end || end > shape_.frames) {
    throw std::length_error("envelope levels: no such range");
  }
  const std::int64_t bucket = shape_.finestBucket;
  // The last bucket ends with the recording, so a range to its end holds it whole.
  const std::int64_t wholeFirst = ceilDiv(first, bucket) * bucket;
  const std::int64_t wholeEnd = end == shape_.frames ? end : end / bucket * bucket;
  if (wholeFirst >= wholeEnd) {
    return {first, end, end, end};
  }
  return {first, wholeFirst, wholeEnd, end};
}

bool EnvelopeLevels::rangeExtremes(std::int64_t first, std::int64_t end, std::span<const char> head,
                                   std::span<const char> tail, std::span<std::int16_t> mins,
                                   std::span<std::int16_t> maxs) const {
  const RangeEdges edges = rangeEdges(first, end);
  const int channels = shape_.channels;
  const std::int64_t stride = std::int64_t{channels} * sampleWidth;
  requireCells(static_cast<std::size_t>(channels), mins, maxs);
  if (static_cast<std::int64_t>(head.size()) / stride < edges.headEnd - edges.headFirst ||
      static_cast<std::int64_t>(tail.size()) / stride < edges.tailEnd - edges.tailFirst) {
    throw std::length_error("envelope levels: the edges do not hold their frames");
  }
  if (!added(edges.headEnd, edges.tailFirst)) {
    return false;
  }
  Extremes extremes = emptyExtremes();
  const PairsWidener widen = pairsWidenerFor(channels, kernel_);
  widen(head.data(), edges.headEnd - edges.headFirst, channels, extremes.data());
  widen(tail.data(), edges.tailEnd - edges.tailFirst, channels, extremes.data());
  // The whole buckets, each from the coarsest level whose bucket starts there and ends within.
  const std::int64_t finestBuckets = shape_.buckets(0);
  const std::int64_t endBucket =
      std::min(ceilDiv(edges.tailFirst, shape_.finestBucket), finestBuckets);
  for (std::int64_t bucket = edges.headEnd / shape_.finestBucket;
       edges.headEnd < edges.tailFirst && bucket < endBucket;) {
    int level = 0;
    while (level + 1 < shape_.levels && bucket % (std::int64_t{2} << level) == 0 &&
           std::min(bucket + (std::int64_t{2} << level), finestBuckets) <= endBucket) {
      ++level;
    }
    widenByBuckets(level, bucket >> level, (bucket >> level) + 1, extremes.data());
    bucket += std::int64_t{1} << level;
  }
  putExtremes(extremes, channels, 0, mins, maxs);
  return true;
}
