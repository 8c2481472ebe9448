// The viewer's spectrum: Welch's power spectral density of a stretch of one channel's values,
// as SciPy's welch(x, fs, window='hann', nperseg=L, noverlap=L // 2, detrend='constant',
// scaling='density', average='mean') gives it, one-sided: the stretch cut into segments of L
// values, each starting L / 2 after the one before (the values after the last whole segment
// left out); each segment less its mean, times the periodic Hann window
// w[j] = 0.5 - 0.5 cos(2 pi j / L), and Fourier transformed; the density at frequency
// k x fs / L (k = 0 to L / 2) the mean over segments of |X[k]|^2 / (fs x sum of w[j]^2),
// doubled for 0 < k < L / 2 (the negative frequencies' share).
//
// The transform is the library's own: a real input of L values as a complex one of L / 2,
// radix 2, its twiddle factors each computed directly from a quarter-wave table of cosines.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::int64_t smallestSegment = 16;
inline constexpr std::int64_t largestSegment = std::int64_t{1} << 20;

// The discrete Fourier transform of real inputs of `size` values (a power of two, at least 4):
// X[k] = sum of x[j] e^(-2 pi i j k / size), k = 0 to size / 2.
class RealTransform {
 public:
  // Throws std::invalid_argument for a size that is not a power of two from 4 to 2^20.
  explicit RealTransform(std::int64_t size);

  std::int64_t size() const { return size_; }
  // cos(2 pi k / size) for any k >= 0.
  double cosine(std::int64_t k) const;

  // The input, packed: x[2j] + i x[2j + 1] at j = 0 to size / 2 - 1. Fill it, then run().
  std::span<std::complex<double>> input() { return work_; }
  void run();
  // X[k], k = 0 to size / 2, of the input last run.
  std::complex<double> bin(std::int64_t k) const;

  // The whole transform: X[0] to X[size / 2] of the `size` values of `input` into `output`.
  // Throws std::length_error for arrays too short.
  void transform(std::span<const double> input, std::span<std::complex<double>> output);

 private:
  std::complex<double> twiddle(std::int64_t k) const;

  std::int64_t size_;
  std::vector<double> quarter_;
  std::vector<std::complex<double>> work_;
};

struct SpectralPeak {
  std::int64_t bin;
  double frequency;
  double power;
};

class WelchSpectrum {
 public:
  // Throws std::invalid_argument, saying why, for a segment length that is not a power of two
  // from 16 to 2^20, or a sampling frequency that is not a positive finite number.
  WelchSpectrum(std::int64_t segment, double frequency);

  std::int64_t segment() const { return transform_.size(); }
  std::int64_t bins() const { return segment() / 2 + 1; }
  double binFrequency(std::int64_t bin) const;

  // Takes the next values of the stretch: channel `channel` of the whole frames of `values`,
  // `channels` values a frame. Throws std::invalid_argument unless 0 <= channel < channels.
  void add(std::span<const double> values, int channels = 1, int channel = 0);

  std::int64_t taken() const { return taken_; }
  std::int64_t segments() const { return segments_; }

  // The density at each bin, into `out` (bins() values). Throws std::invalid_argument when
  // the stretch is shorter than one segment, std::length_error when `out` is too short.
  void density(std::span<double> out) const;
  std::vector<double> density() const;

  // The `count` highest local maxima of the density, highest first (of equal ones the lower
  // frequency first): bins 1 to L / 2 - 1 above both neighbours, a plateau of equal values
  // counting as one peak at its middle bin (rounded down), as SciPy's find_peaks finds them.
  // Throws what density() throws.
  std::vector<SpectralPeak> peaks(int count) const;

 private:
  void addSegment();

  double frequency_;
  RealTransform transform_;
  double windowPower_ = 0;
  std::vector<double> pending_, sums_;
  std::int64_t filled_ = 0;
  std::int64_t taken_ = 0;
  std::int64_t segments_ = 0;
};
