// Statistics of each channel over a stretch of frames, gathered block by block in memory that
// does not grow with the stretch: the count, the lowest and highest value with the frame of
// its first occurrence, the peak-to-peak range, the mean, the standard deviation (of the
// population: the mean square distance from the mean, NumPy's default ddof=0) and the root
// mean square.
//
// A recording's own samples are summed exactly, as integers (their sum and the sum of their
// squares, 128 bits wide): the mean, standard deviation and RMS are then those of the exact
// sums, within a few units in the last place. Processed values (doubles) are gathered a block
// at a time: each block's mean and squared distances from it, compensated sums (each sum kept
// as two doubles, the second holding the first's rounding), merged into the running ones
// (Chan, Golub and LeVeque's pairwise update, the running mean also kept as two doubles), so
// that no sum of squares of large values is subtracted from another, and a mean far from zero
// loses nothing of the distances from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct ChannelStatistics {
  std::int64_t count = 0;
  // Not numbers (NaN), and frames -1, without values.
  double minimum = 0;
  std::int64_t minimumFrame = -1;
  double maximum = 0;
  std::int64_t maximumFrame = -1;
  double peakToPeak = 0;
  double mean = 0;
  double standardDeviation = 0;
  double rms = 0;
};

// A 128-bit two's-complement integer, high and low 64 bits: the sums of samples and of their
// squares over up to 2^53 frames.
struct WideSum {
  std::int64_t high = 0;
  std::uint64_t low = 0;
};

// How the samples' sums are gathered: a plain loop over each frame's samples, or sixteen
// samples at once (SSE2 natively, WebAssembly SIMD in the page; the plain loop elsewhere).
// Both give the same sums, which are exact.
enum class StatisticsKernel { plain, simd };

class SampleStatistics {
 public:
  // Throws std::invalid_argument for channels outside 1 to 127.
  explicit SampleStatistics(int channels, StatisticsKernel kernel = StatisticsKernel::simd);

  int channels() const { return static_cast<int>(channels_.size()); }

  // Adds the whole frames of `samples` (little-endian int16, channel 1 first), the first being
  // frame `first` of the recording. Blocks may come in any order; a frame added twice counts
  // twice.
  void add(std::int64_t first, std::span<const char> samples);

  // Throws std::length_error for a channel outside 0 to channels() - 1.
  ChannelStatistics result(int channel) const;

 private:
  struct Channel {
    std::int64_t count = 0;
    WideSum sum, squares;
    int minimum = 0, maximum = 0;
    std::int64_t minimumFrame = -1, maximumFrame = -1;
  };
  void addChunk(std::int64_t first, const char* samples, std::int64_t frames);

  std::vector<Channel> channels_;
  StatisticsKernel kernel_;
};

class ValueStatistics {
 public:
  // Throws std::invalid_argument for channels outside 1 to 127.
  explicit ValueStatistics(int channels);

  int channels() const { return static_cast<int>(channels_.size()); }

  // Adds the whole frames of `values` (channels a frame), the first being frame `first`.
  void add(std::int64_t first, std::span<const double> values);

  ChannelStatistics result(int channel) const;

 private:
  struct Channel {
    std::int64_t count = 0;
    // The mean and the sum of squared distances from it, each the sum of two doubles: the
    // second holds what the first's rounding left out.
    double mean = 0, meanLow = 0, squares = 0, squaresLow = 0;
    double minimum = 0, maximum = 0;
    std::int64_t minimumFrame = -1, maximumFrame = -1;
  };

  std::vector<Channel> channels_;
};
