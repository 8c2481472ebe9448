// The viewer's filters: Butterworth high-pass, low-pass, band-pass and band-stop filters and
// notches, as cascades of second-order sections, and the margins a stretch of a recording
// needs to be filtered as the whole recording is.
//
// A section is the transfer function (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), run in
// direct form II transposed: y = b0 x + s0, s0 <- b1 x - a1 y + s1, s1 <- b2 x - a2 y. A filter
// is its sections in the order the signal passes them.
//
// Butterworth filters are designed as SciPy's butter(order, cut-offs, btype, fs=fs,
// output='sos') designs them, operation for operation: the analog prototype's poles, the cut-
// offs prewarped for the bilinear transform, the transform to the band, the bilinear transform,
// and the poles and zeros paired into sections nearest first, the poles nearest the unit circle
// last, the gain in the first section. A notch is SciPy's iirnotch(frequency, q, fs), one
// section; its harmonics, each with the same quality factor, follow it.
//
// The margins: a stretch of frames [first, end) filtered from frames read from `margin` frames
// before it (and after it, for the zero-phase filter) equals the whole recording's filtering
// within `tolerance` (signalTolerance: 1e-3 in the input's units) whatever the input, as long as
// no input value exceeds the amplitude the margins were computed for. See doc/signal.md.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct Section {
  double b0, b1, b2, a1, a2;
};

enum class BandKind { none, lowpass, highpass, bandpass, bandstop };

// What the viewer filters with: a Butterworth filter (of `order` 1 to 8 for the prototype, a
// band filter having twice as many poles) whose cut-off is `high` for a low-pass, `low` for a
// high-pass and [low, high] for a band; then a notch at `notch` Hz (none for 0) of quality
// factor `notchQ` at the first `notchHarmonics` multiples of it below half the sampling
// frequency.
struct FilterSpec {
  BandKind band = BandKind::none;
  int order = 0;
  double low = 0;
  double high = 0;
  double notch = 0;
  double notchQ = 0;
  int notchHarmonics = 1;
};

inline constexpr int largestOrder = 8;
inline constexpr int largestHarmonics = 16;
// A Butterworth filter's sections and a notch's at every harmonic.
inline constexpr int largestSections = largestOrder + largestHarmonics;
// The tolerance the margins guarantee, in the units of the filter's input (sample units).
inline constexpr double signalTolerance = 1e-3;
// The largest margin, in frames: a filter whose transient lasts longer is refused by no call,
// but its margins stop here and their bound is then larger than the tolerance (boundCausal,
// boundZeroPhase). 2^16 frames: 65 s at 1 kHz.
inline constexpr std::int64_t largestMargin = std::int64_t{1} << 16;

// SciPy's butter(order, cut-offs, btype, fs=frequency, output='sos'). Throws
// std::invalid_argument, saying why, for an order outside 1 to 8, a cut-off not strictly
// between 0 and half the sampling frequency, a band whose low cut-off is not below its high
// one, or a sampling frequency that is not a positive finite number.
std::vector<Section> butterworthSections(BandKind band, int order, double low, double high,
                                         double frequency);

// SciPy's iirnotch(notch x k, q, frequency) for k = 1 to `harmonics`, leaving out the
// multiples at or past half the sampling frequency. Throws std::invalid_argument for a notch
// not strictly between 0 and half the sampling frequency, a quality factor that is not a
// positive finite number, harmonics outside 1 to 16, or a bad sampling frequency.
std::vector<Section> notchSections(double notch, double q, int harmonics, double frequency);

// The Butterworth sections, then the notches'; none for a spec of neither.
std::vector<Section> designSections(const FilterSpec& spec, double frequency);

// SciPy's sosfilt_zi: the state of each section (s0, s1, section after section) in which a
// constant input of 1 leaves every section's state as it is.
std::vector<double> steadyState(std::span<const Section> sections);

// SciPy's default padding of sosfiltfilt: 3 x (2 x sections + 1 - the lesser of the sections
// whose b2 is 0 and of those whose a2 is 0); 0 without sections.
std::int64_t zeroPhasePadding(std::span<const Section> sections);

struct FilterMargins {
  // Frames read before a stretch for the one-pass (causal) filter; before it and after it for
  // the zero-phase one.
  std::int64_t causal = 0;
  std::int64_t zeroPhase = 0;
  // The largest difference from the whole recording's values that the margins guarantee: the
  // tolerance, or more where a margin stopped at largestMargin (infinite where not even a
  // bound was found within it).
  double boundCausal = 0;
  double boundZeroPhase = 0;
  bool capped() const { return causal == largestMargin || zeroPhase == largestMargin; }
};

// The margins for inputs of magnitude at most `amplitude`, to within `tolerance`. Throws
// std::invalid_argument for an amplitude or tolerance that is not a positive finite number.
FilterMargins filterMargins(std::span<const Section> sections, double amplitude,
                            double tolerance = signalTolerance);

// A designed filter with what filtering a stretch of it needs.
class SignalFilter {
 public:
  // `amplitude`: the largest magnitude of the values filtered (Montage::amplitude()). Throws
  // std::invalid_argument for more than largestSections sections, and what filterMargins
  // throws.
  SignalFilter(std::vector<Section> sections, double amplitude);
  // designSections(spec, frequency), with its margins for `amplitude`.
  SignalFilter(const FilterSpec& spec, double frequency, double amplitude);

  std::span<const Section> sections() const { return sections_; }
  std::span<const double> steady() const { return steady_; }
  // The largest magnitude of the values the margins hold for.
  double amplitude() const { return amplitude_; }
  std::int64_t padding() const { return padding_; }
  const FilterMargins& margins() const { return margins_; }

 private:
  std::vector<Section> sections_;
  std::vector<double> steady_;
  double amplitude_;
  std::int64_t padding_;
  FilterMargins margins_;
};
