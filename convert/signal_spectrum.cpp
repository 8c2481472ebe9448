/*
 * Turns a stream of samples into an averaged power spectrum and picks its highest peaks.
 * WelchSpectrum gathers one channel's values in a buffer that outlives each add(); when it fills,
 * addSegment() packs the windowed values straight into RealTransform's work array, runs the
 * transform and adds the squared magnitude of each bin to running sums. Scaling waits until
 * density(), which leaves those sums untouched, so results can be read and more values added
 * afterwards. Within the transform the order is fixed: fill the input, run(), then read bin().
 */
#include "convert/signal_spectrum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using Complex = std::complex<double>;

// The range is tested first, so with a positive `low` a negative value is turned away before the
// cast could make it a large unsigned one.
bool powerOfTwoWithin(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value >= low && value <= high && std::has_single_bit(static_cast<std::uint64_t>(value));
}

// Reorders `values` by bit-reversed index, as the radix-2 transform takes them.
void bitReverse(std::span<Complex> values) {
  const std::size_t count = values.size();
  // `j` is the bit-reverse of `i`, kept by adding one from the top bit down: the inner loop clears
  // set bits as a carry would, then the next clear bit is set. For 8 values `j` runs 4, 2, 6, 1,
  // 5, 3, 7.
  for (std::size_t i = 1, j = 0; i < count; ++i) {
    std::size_t bit = count >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j |= bit;
    // Reversal pairs indices both ways, so swapping at every `i` would undo each swap; indices
    // that are their own reverse stay put.
    if (i < j) {
      std::swap(values[i], values[j]);
    }
  }
}

}  // namespace

RealTransform::RealTransform(std::int64_t size) : size_(size) {
  if (!powerOfTwoWithin(size, 4, largestSegment)) {
    throw std::invalid_argument("a transform's size must be a power of two from 4 to 2^20, not " +
                                std::to_string(size));
  }
  // cos(2 pi i / size) for i = 0 to size / 4, each from the nearer of the cosine and the sine.
  const std::int64_t quarter = size / 4;
  quarter_.resize(static_cast<std::size_t>(quarter + 1));
  // With size 16 the quarter is 4: entry 3 is sin(2 pi x 1 / 16), equal to cos(2 pi x 3 / 16). The
  // last entry is sin(0), exactly 0.
  for (std::int64_t i = 0; i <= quarter; ++i) {
    quarter_[static_cast<std::size_t>(i)] =
        2 * i <= quarter
            ? std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size))
            : std::sin(2 * std::numbers::pi * static_cast<double>(quarter - i) /
                       static_cast<double>(size));
  }
  work_.resize(static_cast<std::size_t>(size / 2));
}

// Folds any angle into the quarter table by symmetry. With size 16, k = 13 becomes 3 and reads
// entry 3; k = 6 lies past the quarter and reads minus entry 2.
double RealTransform::cosine(std::int64_t k) const {
  k %= size_;
  if (k > size_ / 2) {
    k = size_ - k;
  }
  return k <= size_ / 4 ? quarter_[static_cast<std::size_t>(k)]
                        : -quarter_[static_cast<std::size_t>(size_ / 2 - k)];
}

// e^(-2 pi i k / size) for 0 <= k <= size / 2.
Complex RealTransform::twiddle(std::int64_t k) const {
  const std::int64_t quarter = size_ / 4;
  const double sine = k <= quarter ? quarter_[static_cast<std::size_t>(quarter - k)]
                                   : quarter_[static_cast<std::size_t>(k - quarter)];
  return {cosine(k), -sine};
}

// Works in place: the packed input is overwritten by its transform, so it must be filled again
// before another run.
void RealTransform::run() {
  const auto count = static_cast<std::int64_t>(work_.size());
  bitReverse(work_);
  for (std::int64_t length = 2; length <= count; length <<= 1) {
    const std::int64_t half = length / 2;
    // Stretches an angle of j / length to the table's full size, so one table serves all the
    // passes. With size 16 and length 8 the step is 2, and j = 3 takes twiddle(6); j x step stays
    // below size / 2, as twiddle() needs.
    const std::int64_t step = size_ / length;
    for (std::int64_t j = 0; j < half; ++j) {
      const Complex w = twiddle(j * step);
      for (std::int64_t start = j; start < count; start += length) {
        Complex& top = work_[static_cast<std::size_t>(start)];
        Complex& bottom = work_[static_cast<std::size_t>(start + half)];
        const Complex turned(bottom.real() * w.real() - bottom.imag() * w.imag(),
                             bottom.real() * w.imag() + bottom.imag() * w.real());
        // `bottom` goes first, since it needs `top` as it was before the sum.
        bottom = top - turned;
        top += turned;
      }
    }
  }
}

// From Z, the transform of the packed input: the even values' transform
// (Z[k] + conj(Z[n - k])) / 2 and the odd values' (Z[k] - conj(Z[n - k])) / 2i, n = size / 2,
// joined as X[k] = even + e^(-2 pi i k / size) odd.
Complex RealTransform::bin(std::int64_t k) const {
  const std::int64_t half = size_ / 2;
  // The half-size transform repeats after `half` values, so k = 0 and k = half both read Z[0].
  // With size 16, k = 3 pairs Z[3] with Z[5].
  const Complex a = work_[static_cast<std::size_t>(k % half)];
  const Complex b = std::conj(work_[static_cast<std::size_t>((half - k) % half)]);
  const Complex even = (a + b) * 0.5;
  const Complex difference = a - b;
  // Dividing x + iy by 2i gives y / 2 - i x / 2.
  const Complex odd(difference.imag() * 0.5, -difference.real() * 0.5);
  const Complex w = twiddle(k);
  return even + Complex(odd.real() * w.real() - odd.imag() * w.imag(),
                        odd.real() * w.imag() + odd.imag() * w.real());
}

void RealTransform::transform(std::span<const double> input, std::span<Complex> output) {
  const auto half = static_cast<std::size_t>(size_ / 2);
  if (input.size() < static_cast<std::size_t>(size_) || output.size() < half + 1) {
    throw std::length_error("transform: the arrays do not hold its values");
  }
  for (std::size_t j = 0; j < half; ++j) {
    work_[j] = {input[2 * j], input[2 * j + 1]};
  }
  run();
  for (std::size_t k = 0; k <= half; ++k) {
    output[k] = bin(static_cast<std::int64_t>(k));
  }
}

// The segment is checked inside the initializer because RealTransform is built before the
// constructor's body runs, and by itself would accept 4 and 8.
WelchSpectrum::WelchSpectrum(std::int64_t segment, double frequency)
    : frequency_(frequency), transform_([segment] {
        if (!powerOfTwoWithin(segment, smallestSegment, largestSegment)) {
          throw std::invalid_argument(
              "a spectrum's segment must be a power of two from 16 to 1048576 frames, not " +
              std::to_string(segment));
        }
        return segment;
      }()) {
  if (!(std::isfinite(frequency) && frequency > 0)) {
    std::ostringstream text;
    text << "the sampling frequency must be a positive number of hertz, not " << frequency;
    throw std::invalid_argument(text.str());
  }
  // The sum of the squared window weights, by which density() divides out the window's effect on
  // power: 3/8 of the segment, so 6 for 16 frames.
  for (std::int64_t j = 0; j < segment; ++j) {
    const double w = 0.5 - 0.5 * transform_.cosine(j);
    windowPower_ += w * w;
  }
  pending_.resize(static_cast<std::size_t>(segment));
  sums_.assign(static_cast<std::size_t>(bins()), 0.0);
}

double WelchSpectrum::binFrequency(std::int64_t bin) const {
  return static_cast<double>(bin) * frequency_ / static_cast<double>(segment());
}

// Calls may split the stretch anywhere, as a part-filled segment is kept for the next one. Each
// call must hold whole frames, though: values after its last whole frame are dropped, not carried
// over.
void WelchSpectrum::add(std::span<const double> values, int channels, int channel) {
  if (channels < 1 || channel < 0 || channel >= channels) {
    throw std::invalid_argument("spectrum: no channel " + std::to_string(channel) + " of " +
                                std::to_string(channels));
  }
  const std::size_t width = static_cast<std::size_t>(channels);
  const std::size_t frames = values.size() / width;
  const std::int64_t length = segment();
  for (std::size_t frame = 0; frame < frames; ++frame) {
    pending_[static_cast<std::size_t>(filled_++)] =
        values[frame * width + static_cast<std::size_t>(channel)];
    // With segments of 16, the first is complete after 16 frames and another after each 8 more, so
    // 40 frames make 4.
    if (filled_ == length) {
      addSegment();
      // The next segment starts half a segment on.
      std::copy(pending_.begin() + length / 2, pending_.end(), pending_.begin());
      filled_ = length / 2;
    }
  }
  taken_ += static_cast<std::int64_t>(frames);
}

void WelchSpectrum::addSegment() {
  const std::int64_t length = segment();
  double sum = 0;
  for (const double value : pending_) {
    sum += value;
  }
  const double mean = sum / static_cast<double>(length);
  std::span<Complex> packed = transform_.input();
  // Even positions become real parts and odd ones imaginary parts, the packing bin() takes apart
  // again.
  for (std::int64_t j = 0; j < length; j += 2) {
    const double w0 = 0.5 - 0.5 * transform_.cosine(j);
    const double w1 = 0.5 - 0.5 * transform_.cosine(j + 1);
    packed[static_cast<std::size_t>(j / 2)] = {
        (pending_[static_cast<std::size_t>(j)] - mean) * w0,
        (pending_[static_cast<std::size_t>(j + 1)] - mean) * w1};
  }
  transform_.run();
  for (std::int64_t k = 0; k < bins(); ++k) {
    sums_[static_cast<std::size_t>(k)] += std::norm(transform_.bin(k));
  }
  ++segments_;
}

void WelchSpectrum::density(std::span<double> out) const {
  if (segments_ == 0) {
    throw std::invalid_argument("a stretch of " + std::to_string(taken_) +
                                " frames is shorter than one segment of " +
                                std::to_string(segment()) + " frames");
  }
  if (out.size() < static_cast<std::size_t>(bins())) {
    throw std::length_error("spectrum: the array does not hold its bins");
  }
  // The check above keeps `segments_` from being a zero divisor here.
  const double scale = 1.0 / (frequency_ * windowPower_) / static_cast<double>(segments_);
  for (std::int64_t k = 0; k < bins(); ++k) {
    const bool doubled = k > 0 && k < bins() - 1;
    out[static_cast<std::size_t>(k)] =
        sums_[static_cast<std::size_t>(k)] * scale * (doubled ? 2 : 1);
  }
}

std::vector<double> WelchSpectrum::density() const {
  std::vector<double> out(static_cast<std::size_t>(bins()));
  density(out);
  return out;
}

std::vector<SpectralPeak> WelchSpectrum::peaks(int count) const {
  const std::vector<double> power = density();
  std::vector<SpectralPeak> found;
  const auto last = static_cast<std::int64_t>(power.size()) - 1;
  const auto at = [&power](std::int64_t bin) { return power[static_cast<std::size_t>(bin)]; };
  // The first and last bins have only one neighbour and are never peaks; a plateau that reaches
  // the last bin is not one either, as no fall follows it.
  for (std::int64_t bin = 1; bin < last; ++bin) {
    if (at(bin - 1) < at(bin)) {
      std::int64_t ahead = bin + 1;
      while (ahead < last && at(ahead) == at(bin)) {
        ++ahead;
      }
      if (at(ahead) < at(bin)) {
        // For densities 1, 3, 3, 3, 2 from bin 0, `bin` is 1 and `ahead` 4, so the middle is bin
        // 2.
        const std::int64_t middle = (bin + ahead - 1) / 2;
        found.push_back({middle, binFrequency(middle), at(middle)});
        // `ahead` lies below the value before it and cannot begin a peak, so the loop's own
        // increment may pass over it.
        bin = ahead;
      }
    }
  }
  // Peaks were found in rising frequency, and a stable sort keeps that order among equal powers.
  std::stable_sort(found.begin(), found.end(),
                   [](const SpectralPeak& a, const SpectralPeak& b) { return a.power > b.power; });
  // A negative count is taken as 0 before the cast, which would otherwise make it huge and return
  // all the peaks.
  found.resize(std::min(found.size(), static_cast<std::size_t>(std::max(count, 0))));
  return found;
}
