#include "convert/signal_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "convert/recording.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

// ---- 128-bit sums ------------------------------------------------------------------------

WideSum wide(std::int64_t value) {
  return {value < 0 ? -1 : 0, static_cast<std::uint64_t>(value)};
}

WideSum plus(WideSum a, WideSum b) {
  const std::uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

WideSum negative(WideSum a) {
  const std::uint64_t low = ~a.low + 1;
  return {~a.high + (low == 0 ? 1 : 0), low};
}

bool isNegative(WideSum a) {
  return a.high < 0;
}

// The 128-bit product of two 64-bit unsigned numbers, from their 32-bit halves.
WideSum product(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFF) + (lowHigh & 0xFFFFFFFF);
  const std::uint64_t low = (middle << 32) | (lowLow & 0xFFFFFFFF);
  const std::uint64_t high = aHigh * bHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32);
  return {static_cast<std::int64_t>(high), low};
}

// a x m for a small m (|m| < 2^32), whose product fits in 127 bits.
WideSum scaled(WideSum a, std::int64_t m) {
  const bool flip = m < 0;
  const auto magnitude = static_cast<std::uint64_t>(flip ? -m : m);
  WideSum result = product(a.low, magnitude);
  result.high += a.high * static_cast<std::int64_t>(magnitude);
  return flip ? negative(result) : result;
}

double toDouble(WideSum a) {
  return std::ldexp(static_cast<double>(a.high), 64) + static_cast<double>(a.low);
}

// a / divisor and a mod divisor for a non-negative `a` whose quotient fits in 63 bits.
std::pair<std::int64_t, std::int64_t> divide(WideSum a, std::int64_t divisor) {
  const auto d = static_cast<std::uint64_t>(divisor);
  std::uint64_t remainder = 0, quotient = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const std::uint64_t next =
        bit >= 64 ? (static_cast<std::uint64_t>(a.high) >> (bit - 64)) & 1 : (a.low >> bit) & 1;
    remainder = (remainder << 1) | next;
    quotient <<= 1;
    if (remainder >= d) {
      remainder -= d;
      quotient |= 1;
    }
  }
  return {static_cast<std::int64_t>(quotient), static_cast<std::int64_t>(remainder)};
}

// ---- gathering samples -----------------------------------------------------------------

// A chunk's sums of one channel: up to 2^32 frames, whose sums fit in 64 bits.
struct Partial {
  std::int64_t sum = 0;
  std::uint64_t squares = 0;
  int low = std::numeric_limits<int>::max();
  int high = std::numeric_limits<int>::min();
};

constexpr std::int64_t chunkFrames = std::int64_t{1} << 32;

template <int Channels>
void gatherPlain(const char* frames, std::int64_t count, int channels, Partial* partials) {
  const int width = Channels > 0 ? Channels : channels;
  std::array<std::int64_t, largestChannels> sum{};
  std::array<std::uint64_t, largestChannels> squares{};
  std::array<int, largestChannels> low, high;
  low.fill(std::numeric_limits<int>::max());
  high.fill(std::numeric_limits<int>::min());
  for (std::int64_t frame = 0; frame < count; ++frame, frames += width * sampleWidth) {
    for (int channel = 0; channel < width; ++channel) {
      const int value = readSample(frames + channel * sampleWidth);
      const auto at = static_cast<std::size_t>(channel);
      sum[at] += value;
      squares[at] += static_cast<std::uint32_t>(value * value);
      low[at] = std::min(low[at], value);
      high[at] = std::max(high[at], value);
    }
  }
  for (int channel = 0; channel < width; ++channel) {
    const auto at = static_cast<std::size_t>(channel);
    Partial& partial = partials[channel];
    partial.sum += sum[at];
    partial.squares += squares[at];
    partial.low = std::min(partial.low, low[at]);
    partial.high = std::max(partial.high, high[at]);
  }
}

#if defined(__SSE2__) || defined(__wasm_simd128__)
// Eight samples a vector. Two groups of lcm(channels, 8) samples at a time, in which lane l of
// vector v always holds channel (8v + l) mod channels: each vector's lanes interleaved with the
// next group's, so that a pairwise multiply-add (SSE2's pmaddwd, WebAssembly's dot product)
// gives each channel's sum of two samples, and of their squares, in 32-bit lanes. The sum of
// two squares reaches 2^31, one past a signed 32-bit lane: it is read unsigned, and kept as
// its high and low 16 bits, so that 32-bit sums of 2^15 of them do not overflow either.
#if defined(__SSE2__)
using Vector = __m128i;
Vector loadVector(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
Vector lower(Vector a, Vector b) {
  return _mm_min_epi16(a, b);
}
Vector higher(Vector a, Vector b) {
  return _mm_max_epi16(a, b);
}
Vector firstHalves(Vector a, Vector b) {
  return _mm_unpacklo_epi16(a, b);
}
Vector secondHalves(Vector a, Vector b) {
  return _mm_unpackhi_epi16(a, b);
}
Vector pairSums(Vector a, Vector b) {
  return _mm_madd_epi16(a, b);
}
Vector add32(Vector a, Vector b) {
  return _mm_add_epi32(a, b);
}
Vector high16(Vector a) {
  return _mm_srli_epi32(a, 16);
}
Vector low16(Vector a) {
  return _mm_and_si128(a, _mm_set1_epi32(0xFFFF));
}
Vector all16(std::int16_t value) {
  return _mm_set1_epi16(value);
}
Vector zero() {
  return _mm_setzero_si128();
}
void storeVector(void* at, Vector a) {
  _mm_storeu_si128(static_cast<__m128i*>(at), a);
}
#else
using Vector = v128_t;
Vector loadVector(const char* at) {
  return wasm_v128_load(at);
}
Vector lower(Vector a, Vector b) {
  return wasm_i16x8_min(a, b);
}
Vector higher(Vector a, Vector b) {
  return wasm_i16x8_max(a, b);
}
Vector firstHalves(Vector a, Vector b) {
  return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}
Vector secondHalves(Vector a, Vector b) {
  return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}
Vector pairSums(Vector a, Vector b) {
  return wasm_i32x4_dot_i16x8(a, b);
}
Vector add32(Vector a, Vector b) {
  return wasm_i32x4_add(a, b);
}
Vector high16(Vector a) {
  return wasm_u32x4_shr(a, 16);
}
Vector low16(Vector a) {
  return wasm_v128_and(a, wasm_i32x4_splat(0xFFFF));
}
Vector all16(std::int16_t value) {
  return wasm_i16x8_splat(value);
}
Vector zero() {
  return wasm_i32x4_splat(0);
}
void storeVector(void* at, Vector a) {
  wasm_v128_store(at, a);
}
#endif

constexpr int laneCount = 8;
constexpr int mostVectors = largestChannels;
// Steps (two groups each) between folds of the 32-bit sums into the partial ones: each step
// adds at most 2^16 to a lane's sum and 2^15 to each half of its squares'.
constexpr std::int64_t foldSteps = std::int64_t{1} << 15;

struct LaneSums {
  Vector low, high, sum[2], squaresHigh[2], squaresLow[2];
};

// Adds the lanes' sums to the channels' partial sums, and empties them.
void fold(LaneSums* lanes, int vectors, int channels, Partial* partials) {
  for (int vector = 0; vector < vectors; ++vector) {
    LaneSums& sums = lanes[vector];
    for (int half = 0; half < 2; ++half) {
      std::int32_t sum[4];
      std::uint32_t squaresHigh[4], squaresLow[4];
      storeVector(sum, sums.sum[half]);
      storeVector(squaresHigh, sums.squaresHigh[half]);
      storeVector(squaresLow, sums.squaresLow[half]);
      for (int lane = 0; lane < 4; ++lane) {
        Partial& partial = partials[(vector * laneCount + half * 4 + lane) % channels];
        partial.sum += sum[lane];
        partial.squares += (std::uint64_t{squaresHigh[lane]} << 16) + squaresLow[lane];
      }
      sums.sum[half] = sums.squaresHigh[half] = sums.squaresLow[half] = zero();
    }
  }
}

template <int Channels>
void gatherSimd(const char* frames, std::int64_t count, int channels, Partial* partials) {
  const int width = Channels > 0 ? Channels : channels;
  constexpr int held = Channels > 0 ? std::lcm(Channels, laneCount) / laneCount : mostVectors;
  const int vectors = Channels > 0 ? held : std::lcm(width, laneCount) / laneCount;
  const std::int64_t groupFrames = std::int64_t{vectors} * laneCount / width;
  const std::int64_t groupBytes = groupFrames * width * sampleWidth;
  const std::int64_t steps = count / (2 * groupFrames);
  std::array<LaneSums, held> lanes;
  for (int vector = 0; vector < vectors; ++vector) {
    lanes[static_cast<std::size_t>(vector)] = {all16(std::numeric_limits<std::int16_t>::max()),
                                               all16(std::numeric_limits<std::int16_t>::min()),
                                               {zero(), zero()},
                                               {zero(), zero()},
                                               {zero(), zero()}};
  }
  const Vector ones = all16(1);
  const char* group = frames;
  for (std::int64_t step = 0; step < steps; ++step, group += 2 * groupBytes) {
#pragma GCC unroll 16
    for (int vector = 0; vector < vectors; ++vector) {
      LaneSums& sums = lanes[static_cast<std::size_t>(vector)];
      const Vector a = loadVector(group + vector * 16);
      const Vector b = loadVector(group + groupBytes + vector * 16);
      sums.low = lower(sums.low, lower(a, b));
      sums.high = higher(sums.high, higher(a, b));
      const Vector pairs[2] = {firstHalves(a, b), secondHalves(a, b)};
      for (int half = 0; half < 2; ++half) {
        sums.sum[half] = add32(sums.sum[half], pairSums(pairs[half], ones));
        const Vector squares = pairSums(pairs[half], pairs[half]);
        sums.squaresHigh[half] = add32(sums.squaresHigh[half], high16(squares));
        sums.squaresLow[half] = add32(sums.squaresLow[half], low16(squares));
      }
    }
    if ((step + 1) % foldSteps == 0) {
      fold(lanes.data(), vectors, width, partials);
    }
  }
  if (steps > 0) {
    fold(lanes.data(), vectors, width, partials);
    for (int vector = 0; vector < vectors; ++vector) {
      std::int16_t low[laneCount], high[laneCount];
      storeVector(low, lanes[static_cast<std::size_t>(vector)].low);
      storeVector(high, lanes[static_cast<std::size_t>(vector)].high);
      for (int lane = 0; lane < laneCount; ++lane) {
        Partial& partial = partials[(vector * laneCount + lane) % width];
        partial.low = std::min<int>(partial.low, low[lane]);
        partial.high = std::max<int>(partial.high, high[lane]);
      }
    }
  }
  gatherPlain<Channels>(group, count - steps * 2 * groupFrames, width, partials);
}
#else
template <int Channels>
void gatherSimd(const char* frames, std::int64_t count, int channels, Partial* partials) {
  gatherPlain<Channels>(frames, count, channels, partials);
}
#endif

using Gatherer = void (*)(const char*, std::int64_t, int, Partial*);

template <std::size_t... Counts>
constexpr std::array<Gatherer, sizeof...(Counts)> plainGatherers(std::index_sequence<Counts...>) {
  return {gatherPlain<static_cast<int>(Counts)>...};
}

template <std::size_t... Counts>
constexpr std::array<Gatherer, sizeof...(Counts)> simdGatherers(std::index_sequence<Counts...>) {
  return {gatherSimd<static_cast<int>(Counts)>...};
}

// By kernel and channel count, 0 standing for any count above 16.
constexpr auto plainTable = plainGatherers(std::make_index_sequence<17>());
constexpr auto simdTable = simdGatherers(std::make_index_sequence<17>());

Gatherer gathererFor(int channels, StatisticsKernel kernel) {
  const auto& table = kernel == StatisticsKernel::simd ? simdTable : plainTable;
  return channels < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(channels)]
                                                   : table[0];
}

// The first frame of the `frames` at `samples` whose sample of `channel` is `value`.
std::int64_t firstFrameOf(const char* samples, std::int64_t frames, int channels, int channel,
                          int value) {
  const std::int64_t stride = std::int64_t{channels} * sampleWidth;
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    if (readSample(samples + frame * stride + channel * sampleWidth) == value) {
      return frame;
    }
  }
  return -1;
}

void requireChannels(int channels) {
  if (channels < 1 || channels > largestChannels) {
    throw std::invalid_argument("statistics take 1 to 127 channels, not " +
                                std::to_string(channels));
  }
}

// A value replaces an extreme when beyond it, or equal to it at an earlier frame.
bool replaces(double value, std::int64_t frame, double extreme, std::int64_t extremeFrame,
              bool lowest) {
  if (extremeFrame < 0) {
    return true;
  }
  if (value == extreme) {
    return frame < extremeFrame;
  }
  return lowest ? value < extreme : value > extreme;
}

ChannelStatistics noValues() {
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  return {0, none, -1, none, -1, none, none, none, none};
}

// s + e = a + b exactly (Knuth's two-sum).
std::pair<double, double> twoSum(double a, double b) {
  const double s = a + b;
  const double bPart = s - a;
  return {s, (a - (s - bPart)) + (b - bPart)};
}

// A sum kept as two doubles: the running sum, and the roundings its additions left out.
struct CompensatedSum {
  double sum = 0, low = 0;
  void add(double value) {
    const auto [s, e] = twoSum(sum, value);
    sum = s;
    low += e;
  }
};

}  // namespace

SampleStatistics::SampleStatistics(int channels, StatisticsKernel kernel) : kernel_(kernel) {
  requireChannels(channels);
  channels_.resize(static_cast<std::size_t>(channels));
}

void SampleStatistics::add(std::int64_t first, std::span<const char> samples) {
  const int width = channels();
  const std::int64_t stride = std::int64_t{width} * sampleWidth;
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / stride;
  for (std::int64_t done = 0; done < frames; done += chunkFrames) {
    addChunk(first + done, samples.data() + done * stride, std::min(chunkFrames, frames - done));
  }
}

void SampleStatistics::addChunk(std::int64_t first, const char* samples, std::int64_t frames) {
  const int width = channels();
  std::array<Partial, largestChannels> partials{};
  gathererFor(width, kernel_)(samples, frames, width, partials.data());
  for (int channel = 0; channel < width; ++channel) {
    const Partial& partial = partials[static_cast<std::size_t>(channel)];
    Channel& into = channels_[static_cast<std::size_t>(channel)];
    into.count += frames;
    into.sum = plus(into.sum, wide(partial.sum));
    into.squares = plus(into.squares, {0, partial.squares});
    // The frames of new extremes are looked for only where the chunk's extreme may replace
    // the running one: rarely, once the running extremes have settled.
    if (replaces(partial.low, first, into.minimum, into.minimumFrame, true)) {
      const std::int64_t frame = first + firstFrameOf(samples, frames, width, channel, partial.low);
      if (replaces(partial.low, frame, into.minimum, into.minimumFrame, true)) {
        into.minimum = partial.low;
        into.minimumFrame = frame;
      }
    }
    if (replaces(partial.high, first, into.maximum, into.maximumFrame, false)) {
      const std::int64_t frame =
          first + firstFrameOf(samples, frames, width, channel, partial.high);
      if (replaces(partial.high, frame, into.maximum, into.maximumFrame, false)) {
        into.maximum = partial.high;
        into.maximumFrame = frame;
      }
    }
  }
}

ChannelStatistics SampleStatistics::result(int channel) const {
  if (channel < 0 || channel >= channels()) {
    throw std::length_error("statistics: no such channel");
  }
  const Channel& c = channels_[static_cast<std::size_t>(channel)];
  if (c.count == 0) {
    return noValues();
  }
  // The mean as q + r / N, q the integer nearest it: then the squared distances from the mean
  // are I - r^2 / N, I = sum of (x - q)^2 an exact integer, and I <= 2 (I - r^2 / N), since
  // every sample lies at least |r| / N from the mean: the subtraction loses at most a bit.
  const std::int64_t n = c.count;
  const bool below = isNegative(c.sum);
  auto [quotient, remainder] = divide(below ? negative(c.sum) : c.sum, n);
  if (2 * remainder > n) {
    quotient += 1;
    remainder -= n;
  }
  const std::int64_t q = below ? -quotient : quotient;
  const std::int64_t r = below ? -remainder : remainder;
  const WideSum centred =
      plus(plus(c.squares, scaled(c.sum, -2 * q)),
           product(static_cast<std::uint64_t>(q * q), static_cast<std::uint64_t>(n)));
  const double count = static_cast<double>(n);
  const double rest = static_cast<double>(r);
  const double squares = std::max(0.0, toDouble(centred) - rest * rest / count);
  ChannelStatistics result;
  result.count = n;
  result.minimum = c.minimum;
  result.minimumFrame = c.minimumFrame;
  result.maximum = c.maximum;
  result.maximumFrame = c.maximumFrame;
  result.peakToPeak = c.maximum - c.minimum;
  result.mean = static_cast<double>(q) + rest / count;
  result.standardDeviation = std::sqrt(squares / count);
  result.rms = std::sqrt(toDouble(c.squares) / count);
  return result;
}

ValueStatistics::ValueStatistics(int channels) {
  requireChannels(channels);
  channels_.resize(static_cast<std::size_t>(channels));
}

void ValueStatistics::add(std::int64_t first, std::span<const double> values) {
  const int width = channels();
  const auto frames = static_cast<std::int64_t>(values.size() / static_cast<std::size_t>(width));
  if (frames == 0) {
    return;
  }
  const double count = static_cast<double>(frames);
  for (int channel = 0; channel < width; ++channel) {
    const double* at = values.data() + channel;
    const auto value = [at, width](std::int64_t frame) { return at[frame * width]; };
    // The block's mean as two doubles (the product mean x count exact through fma), then its
    // squared distances from that mean.
    CompensatedSum sum;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
      sum.add(value(frame));
    }
    const double mean = (sum.sum + sum.low) / count;
    const double meanLow = (std::fma(-mean, count, sum.sum) + sum.low) / count;
    CompensatedSum squares;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
      const double distance = (value(frame) - mean) - meanLow;
      squares.add(distance * distance);
    }
    // Merged: the means' difference moves the running mean by its share of the frames, and
    // adds its square times the harmonic share of the two counts to the squares.
    Channel& into = channels_[static_cast<std::size_t>(channel)];
    const double before = static_cast<double>(into.count);
    const double total = before + count;
    const double shift = (mean - into.mean) + (meanLow - into.meanLow);
    if (into.count == 0) {
      into.mean = mean;
      into.meanLow = meanLow;
    } else {
      std::tie(into.mean, into.meanLow) = twoSum(into.mean, into.meanLow + shift * (count / total));
    }
    CompensatedSum merged{into.squares, into.squaresLow};
    merged.add(squares.sum + squares.low);
    merged.add(shift * shift * (before * count / total));
    into.squares = merged.sum;
    into.squaresLow = merged.low;
    into.count += frames;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
      const double v = value(frame);
      if (replaces(v, first + frame, into.minimum, into.minimumFrame, true)) {
        into.minimum = v;
        into.minimumFrame = first + frame;
      }
      if (replaces(v, first + frame, into.maximum, into.maximumFrame, false)) {
        into.maximum = v;
        into.maximumFrame = first + frame;
      }
    }
  }
}

ChannelStatistics ValueStatistics::result(int channel) const {
  if (channel < 0 || channel >= channels()) {
    throw std::length_error("statistics: no such channel");
  }
  const Channel& c = channels_[static_cast<std::size_t>(channel)];
  if (c.count == 0) {
    return noValues();
  }
  const double count = static_cast<double>(c.count);
  const double variance = std::max(0.0, (c.squares + c.squaresLow) / count);
  const double mean = c.mean + c.meanLow;
  ChannelStatistics result;
  result.count = c.count;
  result.minimum = c.minimum;
  result.minimumFrame = c.minimumFrame;
  result.maximum = c.maximum;
  result.maximumFrame = c.maximumFrame;
  result.peakToPeak = c.maximum - c.minimum;
  result.mean = mean;
  result.standardDeviation = std::sqrt(variance);
  result.rms = std::sqrt(mean * mean + variance);
  return result;
}
