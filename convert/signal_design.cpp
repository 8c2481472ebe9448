#include "convert/signal_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

// The design follows SciPy's arithmetic operation for operation; a fused multiply-add would
// round differently.
#ifdef __clang__
#pragma clang fp contract(off)
#endif

namespace {

using Complex = std::complex<double>;
using Roots = std::vector<Complex>;

struct Zpk {
  Roots zeros, poles;
  double gain;
};

// NumPy's complex product and quotient (a real operand being a complex one of imaginary part
// 0), so that the poles and zeros, and so the sections' pairing, come out as SciPy's.
Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

Complex over(Complex a, Complex b) {
  const double br = b.real();
  const double bi = b.imag();
  if (std::abs(br) >= std::abs(bi)) {
    const double ratio = bi / br;
    const double scale = 1.0 / (br + bi * ratio);
    return {(a.real() + a.imag() * ratio) * scale, (a.imag() - a.real() * ratio) * scale};
  }
  const double ratio = br / bi;
  const double scale = 1.0 / (bi + br * ratio);
  return {(a.real() * ratio + a.imag()) * scale, (a.imag() * ratio - a.real()) * scale};
}

Complex real(double value) {
  return {value, 0.0};
}

// numpy.prod: the product from the first factor on, 1 for none.
Complex product(const Roots& factors) {
  if (factors.empty()) {
    return real(1.0);
  }
  Complex result = factors[0];
  for (std::size_t i = 1; i < factors.size(); ++i) {
    result = times(result, factors[i]);
  }
  return result;
}

Roots negated(const Roots& roots) {
  Roots result;
  for (const Complex root : roots) {
    result.push_back(-root);
  }
  return result;
}

int relativeDegree(const Zpk& zpk) {
  return static_cast<int>(zpk.poles.size() - zpk.zeros.size());
}

// The analog Butterworth prototype of order n: poles -exp(i pi m / 2n), m = -n + 1, -n + 3,
// ..., n - 1, on the unit circle's left half; no zeros; gain 1.
Zpk prototype(int order) {
  Zpk zpk{{}, {}, 1.0};
  const Complex iPi = times(Complex(0.0, 1.0), real(std::numbers::pi));
  for (int m = -order + 1; m < order; m += 2) {
    const Complex angle = over(times(iPi, real(m)), real(2.0 * order));
    const double magnitude = std::exp(angle.real());
    zpk.poles.push_back(
        -Complex(magnitude * std::cos(angle.imag()), magnitude * std::sin(angle.imag())));
  }
  return zpk;
}

Zpk lowpassFromPrototype(const Zpk& zpk, double cutoff) {
  Zpk result{{}, {}, zpk.gain * std::pow(cutoff, relativeDegree(zpk))};
  for (const Complex zero : zpk.zeros) {
    result.zeros.push_back(times(real(cutoff), zero));
  }
  for (const Complex pole : zpk.poles) {
    result.poles.push_back(times(real(cutoff), pole));
  }
  return result;
}

Zpk highpassFromPrototype(const Zpk& zpk, double cutoff) {
  Zpk result{{}, {}, 0.0};
  for (const Complex zero : zpk.zeros) {
    result.zeros.push_back(over(real(cutoff), zero));
  }
  for (const Complex pole : zpk.poles) {
    result.poles.push_back(over(real(cutoff), pole));
  }
  // The zeros at infinity come to the origin.
  result.zeros.insert(result.zeros.end(), static_cast<std::size_t>(relativeDegree(zpk)), real(0));
  result.gain = zpk.gain * over(product(negated(zpk.zeros)), product(negated(zpk.poles))).real();
  return result;
}

// Each root r, scaled, becomes the two roots r +- sqrt(r^2 - centre^2): all the "+" ones first.
Roots shiftedToBand(const Roots& scaled, double centre) {
  Roots result(2 * scaled.size());
  for (std::size_t i = 0; i < scaled.size(); ++i) {
    const Complex root = std::sqrt(times(scaled[i], scaled[i]) - real(std::pow(centre, 2.0)));
    result[i] = scaled[i] + root;
    result[scaled.size() + i] = scaled[i] - root;
  }
  return result;
}

Zpk bandpassFromPrototype(const Zpk& zpk, double centre, double width) {
  Roots zeros, poles;
  for (const Complex zero : zpk.zeros) {
    zeros.push_back(over(times(zero, real(width)), real(2)));
  }
  for (const Complex pole : zpk.poles) {
    poles.push_back(over(times(pole, real(width)), real(2)));
  }
  Zpk result{shiftedToBand(zeros, centre), shiftedToBand(poles, centre),
             zpk.gain * std::pow(width, relativeDegree(zpk))};
  result.zeros.insert(result.zeros.end(), static_cast<std::size_t>(relativeDegree(zpk)), real(0));
  return result;
}

Zpk bandstopFromPrototype(const Zpk& zpk, double centre, double width) {
  Roots zeros, poles;
  for (const Complex zero : zpk.zeros) {
    zeros.push_back(over(real(width / 2), zero));
  }
  for (const Complex pole : zpk.poles) {
    poles.push_back(over(real(width / 2), pole));
  }
  Zpk result{shiftedToBand(zeros, centre), shiftedToBand(poles, centre), 0.0};
  // The zeros at infinity come to the middle of the stop band.
  const auto degree = static_cast<std::size_t>(relativeDegree(zpk));
  result.zeros.insert(result.zeros.end(), degree, Complex(0.0, centre));
  result.zeros.insert(result.zeros.end(), degree, Complex(0.0, -centre));
  result.gain = zpk.gain * over(product(negated(zpk.zeros)), product(negated(zpk.poles))).real();
  return result;
}

// The bilinear transform at SciPy's normalized sampling frequency of 2.
Zpk bilinear(const Zpk& zpk) {
  const Complex doubled = real(4.0);
  Zpk result{{}, {}, 0.0};
  Roots zeroFactors, poleFactors;
  for (const Complex zero : zpk.zeros) {
    result.zeros.push_back(over(doubled + zero, doubled - zero));
    zeroFactors.push_back(doubled - zero);
  }
  for (const Complex pole : zpk.poles) {
    result.poles.push_back(over(doubled + pole, doubled - pole));
    poleFactors.push_back(doubled - pole);
  }
  // The zeros at infinity come to half the sampling frequency.
  result.zeros.insert(result.zeros.end(), static_cast<std::size_t>(relativeDegree(zpk)), real(-1));
  result.gain = zpk.gain * over(product(zeroFactors), product(poleFactors)).real();
  return result;
}

// SciPy's _cplxreal: the roots sorted by real part, then by the size of the imaginary part;
// the complex ones as one of each conjugate pair (its positive half, averaged with the
// conjugate of the other), then the real ones.
Roots pairedConjugates(const Roots& roots) {
  constexpr double tolerance = 100 * std::numeric_limits<double>::epsilon();
  Roots sorted = roots;
  std::stable_sort(sorted.begin(), sorted.end(), [](Complex a, Complex b) {
    return a.real() < b.real() || (a.real() == b.real() && std::abs(a.imag()) < std::abs(b.imag()));
  });
  Roots reals, upper, lower;
  for (const Complex root : sorted) {
    if (std::abs(root.imag()) <= tolerance * std::hypot(root.real(), root.imag())) {
      reals.push_back(real(root.real()));
    } else if (root.imag() > 0) {
      upper.push_back(root);
    } else {
      lower.push_back(root);
    }
  }
  if (upper.size() != lower.size()) {
    throw std::logic_error("filter design: a complex root without its conjugate");
  }
  // Runs of (nearly) the same real part, each sorted by the size of the imaginary part.
  const auto byImaginary = [](Complex a, Complex b) {
    return std::abs(a.imag()) < std::abs(b.imag());
  };
  for (std::size_t start = 0; start < upper.size();) {
    std::size_t stop = start + 1;
    while (stop < upper.size() &&
           upper[stop].real() - upper[stop - 1].real() <=
               tolerance * std::hypot(upper[stop - 1].real(), upper[stop - 1].imag())) {
      ++stop;
    }
    const auto first = static_cast<std::ptrdiff_t>(start);
    const auto last = static_cast<std::ptrdiff_t>(stop);
    std::stable_sort(upper.begin() + first, upper.begin() + last, byImaginary);
    std::stable_sort(lower.begin() + first, lower.begin() + last, byImaginary);
    start = stop;
  }
  Roots result;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    result.push_back(over(upper[i] + std::conj(lower[i]), real(2)));
  }
  result.insert(result.end(), reals.begin(), reals.end());
  return result;
}

bool isReal(Complex root) {
  return root.imag() == 0;
}

std::size_t countReal(const Roots& roots) {
  return static_cast<std::size_t>(std::count_if(roots.begin(), roots.end(), isReal));
}

// The pole nearest the unit circle (the first of equals).
std::size_t worstPole(const Roots& poles) {
  std::size_t worst = 0;
  for (std::size_t i = 1; i < poles.size(); ++i) {
    if (std::abs(1 - std::abs(poles[i])) < std::abs(1 - std::abs(poles[worst]))) {
      worst = i;
    }
  }
  return worst;
}

enum class Which { any, real, complex };

// The root of `roots` nearest `to` of the kind asked (the first of equals).
std::size_t nearest(const Roots& roots, Complex to, Which which) {
  std::vector<std::size_t> order(roots.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::abs(roots[a] - to) < std::abs(roots[b] - to);
  });
  for (const std::size_t index : order) {
    if (which == Which::any || (which == Which::real) == isReal(roots[index])) {
      return index;
    }
  }
  throw std::logic_error("filter design: no root of the kind paired");
}

Complex takeAt(Roots& roots, std::size_t index) {
  const Complex root = roots[index];
  roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(index));
  return root;
}

// numpy.poly of two roots: 1, -(r1 + r2), r1 r2, as the convolution gives them.
void quadratic(Complex r1, Complex r2, double* coefficients) {
  coefficients[0] = 1.0;
  coefficients[1] = -r2.real() + -r1.real();
  coefficients[2] = (-r1.real()) * (-r2.real()) - (-r1.imag()) * (-r2.imag());
}

Section sectionOf(Complex z1, Complex z2, Complex p1, Complex p2) {
  double b[3], a[3];
  quadratic(z1, z2, b);
  quadratic(p1, p2, a);
  return {b[0], b[1], b[2], a[1], a[2]};
}

// SciPy's zpk2sos with its default pairing ('nearest') for a digital filter.
std::vector<Section> sectionsOf(Zpk zpk) {
  Roots& z = zpk.zeros;
  Roots& p = zpk.poles;
  if (z.size() < p.size()) {
    z.insert(z.end(), p.size() - z.size(), real(0));
  }
  if (p.size() < z.size()) {
    p.insert(p.end(), z.size() - p.size(), real(0));
  }
  const std::size_t count = (p.size() + 1) / 2;
  if (p.size() % 2 == 1) {
    p.push_back(real(0));
    z.push_back(real(0));
  }
  z = pairedConjugates(z);
  p = pairedConjugates(p);
  std::vector<Section> sections(count);
  // The poles nearest the unit circle go last.
  for (std::size_t index = count; index-- > 0;) {
    const Complex p1 = takeAt(p, worstPole(p));
    if (isReal(p1) && countReal(p) == 0) {
      // The last real pole, alone: with the nearest real zero, and a pole and zero at 0.
      const Complex z1 = takeAt(z, nearest(z, p1, Which::real));
      sections[index] = sectionOf(z1, real(0), p1, real(0));
    } else if (p.size() + 1 == z.size() && !isReal(p1) && countReal(p) == 1 && countReal(z) == 1) {
      // One real pole and one real zero left: this complex pole must take complex zeros.
      const Complex z1 = takeAt(z, nearest(z, p1, Which::complex));
      sections[index] = sectionOf(z1, std::conj(z1), p1, std::conj(p1));
    } else {
      Complex p2 = std::conj(p1);
      if (isReal(p1)) {
        Roots reals;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < p.size(); ++i) {
          if (isReal(p[i])) {
            reals.push_back(p[i]);
            at.push_back(i);
          }
        }
        p2 = takeAt(p, at[worstPole(reals)]);
      }
      const Complex z1 = takeAt(z, nearest(z, p1, Which::any));
      if (!isReal(z1)) {
        sections[index] = sectionOf(z1, std::conj(z1), p1, p2);
      } else {
        const Complex z2 = takeAt(z, nearest(z, p1, Which::real));
        sections[index] = sectionOf(z1, z2, p1, p2);
      }
    }
  }
  sections[0].b0 *= zpk.gain;
  sections[0].b1 *= zpk.gain;
  sections[0].b2 *= zpk.gain;
  return sections;
}

std::string hertz(double value) {
  std::ostringstream text;
  text.precision(12);
  text << value << " Hz";
  return text.str();
}

void requireFrequency(double frequency) {
  if (!(std::isfinite(frequency) && frequency > 0)) {
    throw std::invalid_argument("the sampling frequency must be a positive number of hertz, not " +
                                hertz(frequency));
  }
}

// The cut-off as a fraction of half the sampling frequency, which must lie strictly between
// 0 and 1.
double normalizedCutoff(const char* what, double cutoff, double frequency) {
  const double normalized = 2 * cutoff / frequency;
  if (!(std::isfinite(cutoff) && normalized > 0 && normalized < 1)) {
    throw std::invalid_argument(std::string(what) + " must lie above 0 Hz and below half the " +
                                "sampling frequency (" + hertz(frequency / 2) + "), not " +
                                hertz(cutoff));
  }
  return normalized;
}

// Prewarped for the bilinear transform at SciPy's normalized sampling frequency of 2.
double prewarped(double normalized) {
  return 2 * 2.0 * std::tan(std::numbers::pi * normalized / 2.0);
}

Section notchSection(double normalized, double q) {
  const double width = normalized / q * std::numbers::pi;
  const double centre = normalized * std::numbers::pi;
  const double halfPower = 1 / std::sqrt(2.0);
  const double beta =
      (std::sqrt(1.0 - std::pow(halfPower, 2.0)) / halfPower) * std::tan(width / 2.0);
  const double gain = 1.0 / (1.0 + beta);
  return {gain * 1.0, gain * (-2.0 * std::cos(centre)), gain * 1.0, -2.0 * gain * std::cos(centre),
          2.0 * gain - 1.0};
}

// The cascade run from each unit state (one lane a state value) with no input: lanes side by
// side, so that each section's step is a loop over lanes.
class UnitLanes {
 public:
  explicit UnitLanes(std::span<const Section> sections)
      : sections_(sections),
        lanes_(2 * sections.size()),
        values_(lanes_ * lanes_, 0.0),
        output_(lanes_, 0.0) {
    for (std::size_t lane = 0; lane < lanes_; ++lane) {
      values_[lane * lanes_ + lane] = 1.0;
    }
  }

  std::size_t lanes() const { return lanes_; }
  double output(std::size_t lane) const { return output_[lane]; }

  void step() {
    std::fill(output_.begin(), output_.end(), 0.0);
    double* x = output_.data();
    for (std::size_t section = 0; section < sections_.size(); ++section) {
      const Section& s = sections_[section];
      double* z0 = values_.data() + 2 * section * lanes_;
      double* z1 = z0 + lanes_;
      for (std::size_t lane = 0; lane < lanes_; ++lane) {
        const double y = s.b0 * x[lane] + z0[lane];
        z0[lane] = s.b1 * x[lane] - s.a1 * y + z1[lane];
        z1[lane] = s.b2 * x[lane] - s.a2 * y;
        x[lane] = y;
      }
    }
  }

  // The largest 1-norm of a lane's state.
  double contraction() const {
    double largest = 0;
    for (std::size_t lane = 0; lane < lanes_; ++lane) {
      double sum = 0;
      for (std::size_t state = 0; state < lanes_; ++state) {
        sum += std::abs(values_[state * lanes_ + lane]);
      }
      largest = std::max(largest, sum);
    }
    return largest;
  }

 private:
  std::span<const Section> sections_;
  std::size_t lanes_;
  std::vector<double> values_, output_;
};

// The cascade from one state.
class Cascade {
 public:
  Cascade(std::span<const Section> sections, std::vector<double> state)
      : sections_(sections), state_(std::move(state)) {}

  double step(double x) {
    for (std::size_t section = 0; section < sections_.size(); ++section) {
      const Section& s = sections_[section];
      double* z = state_.data() + 2 * section;
      const double y = s.b0 * x + z[0];
      z[0] = s.b1 * x - s.a1 * y + z[1];
      z[1] = s.b2 * x - s.a2 * y;
      x = y;
    }
    return x;
  }

  double norm() const {
    double sum = 0;
    for (const double value : state_) {
      sum += std::abs(value);
    }
    return sum;
  }

 private:
  std::span<const Section> sections_;
  std::vector<double> state_;
};

// Checked every so many steps: a check costs as much as a step.
constexpr std::int64_t checkEvery = 16;

// Bounds on the output of the cascade run with no input from any unit state: the largest sum
// of its magnitudes and the largest magnitude. Once the unit lanes' states have contracted to
// 1-norms of c < 1, the rest of any lane's output is the unit lanes' outputs weighted by its
// current state, so that each bound is at most what the lanes gave so far over (1 - c).
// None when they do not contract within largestMargin steps.
struct UnitBounds {
  double sum, largest;
};

std::optional<UnitBounds> unitBounds(std::span<const Section> sections) {
  UnitLanes lanes(sections);
  std::vector<double> sums(lanes.lanes(), 0.0);
  double largest = 0;
  for (std::int64_t step = 0; step <= largestMargin; ++step) {
    if (step > 0 && step % checkEvery == 0) {
      const double c = lanes.contraction();
      if (c <= 0.5) {
        return UnitBounds{*std::max_element(sums.begin(), sums.end()) / (1 - c), largest / (1 - c)};
      }
    }
    lanes.step();
    for (std::size_t lane = 0; lane < lanes.lanes(); ++lane) {
      sums[lane] += std::abs(lanes.output(lane));
      largest = std::max(largest, std::abs(lanes.output(lane)));
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Section> butterworthSections(BandKind band, int order, double low, double high,
                                         double frequency) {
  requireFrequency(frequency);
  if (band == BandKind::none) {
    return {};
  }
  if (order < 1 || order > largestOrder) {
    throw std::invalid_argument("the filter's order must be 1 to " + std::to_string(largestOrder) +
                                ", not " + std::to_string(order));
  }
  const Zpk analog = prototype(order);
  Zpk digital;
  if (band == BandKind::lowpass || band == BandKind::highpass) {
    const bool lowpass = band == BandKind::lowpass;
    const double cutoff =
        prewarped(normalizedCutoff(lowpass ? "the low-pass cut-off" : "the high-pass cut-off",
                                   lowpass ? high : low, frequency));
    digital = bilinear(lowpass ? lowpassFromPrototype(analog, cutoff)
                               : highpassFromPrototype(analog, cutoff));
  } else {
    const double lower = normalizedCutoff("the band's low cut-off", low, frequency);
    const double upper = normalizedCutoff("the band's high cut-off", high, frequency);
    if (!(lower < upper)) {
      throw std::invalid_argument("the band's low cut-off (" + hertz(low) +
                                  ") must lie below its high cut-off (" + hertz(high) + ")");
    }
    const double warpedLow = prewarped(lower);
    const double warpedHigh = prewarped(upper);
    const double width = warpedHigh - warpedLow;
    const double centre = std::sqrt(warpedLow * warpedHigh);
    digital = bilinear(band == BandKind::bandpass ? bandpassFromPrototype(analog, centre, width)
                                                  : bandstopFromPrototype(analog, centre, width));
  }
  return sectionsOf(digital);
}

std::vector<Section> notchSections(double notch, double q, int harmonics, double frequency) {
  requireFrequency(frequency);
  const double normalized = normalizedCutoff("the notch", notch, frequency);
  if (!(std::isfinite(q) && q > 0)) {
    std::ostringstream text;
    text << "the notch's quality factor must be a positive number, not " << q;
    throw std::invalid_argument(text.str());
  }
  if (harmonics < 1 || harmonics > largestHarmonics) {
    throw std::invalid_argument("the notch takes 1 to " + std::to_string(largestHarmonics) +
                                " harmonics, not " + std::to_string(harmonics));
  }
  std::vector<Section> sections{notchSection(normalized, q)};
  for (int multiple = 2; multiple <= harmonics; ++multiple) {
    const double harmonic = 2 * (multiple * notch) / frequency;
    if (!(harmonic < 1)) {
      break;
    }
    sections.push_back(notchSection(harmonic, q));
  }
  return sections;
}

std::vector<Section> designSections(const FilterSpec& spec, double frequency) {
  std::vector<Section> sections =
      butterworthSections(spec.band, spec.order, spec.low, spec.high, frequency);
  if (spec.notch != 0) {
    const std::vector<Section> notches =
        notchSections(spec.notch, spec.notchQ, spec.notchHarmonics, frequency);
    sections.insert(sections.end(), notches.begin(), notches.end());
  }
  return sections;
}

std::vector<double> steadyState(std::span<const Section> sections) {
  std::vector<double> state;
  double scale = 1.0;
  for (const Section& s : sections) {
    // SciPy's lfilter_zi: (I - A^T) zi = b[1:] - a[1:] b0, solved by LU with partial pivoting.
    double m00 = 1 + s.a1, m01 = -1, m10 = s.a2, m11 = 1;
    double r0 = s.b1 - s.a1 * s.b0, r1 = s.b2 - s.a2 * s.b0;
    if (std::abs(m10) > std::abs(m00)) {
      std::swap(m00, m10);
      std::swap(m01, m11);
      std::swap(r0, r1);
    }
    const double factor = m10 * (1 / m00);
    const double pivot = m11 - factor * m01;
    const double z1 = (r1 - factor * r0) / pivot;
    const double z0 = (r0 - m01 * z1) / m00;
    state.push_back(scale * z0);
    state.push_back(scale * z1);
    scale *= ((s.b0 + s.b1) + s.b2) / ((1.0 + s.a1) + s.a2);
  }
  return state;
}

std::int64_t zeroPhasePadding(std::span<const Section> sections) {
  if (sections.empty()) {
    return 0;
  }
  const auto count = static_cast<std::int64_t>(sections.size());
  const auto noB2 =
      std::count_if(sections.begin(), sections.end(), [](const Section& s) { return s.b2 == 0; });
  const auto noA2 =
      std::count_if(sections.begin(), sections.end(), [](const Section& s) { return s.a2 == 0; });
  return 3 * (2 * count + 1 - std::min(noB2, noA2));
}

FilterMargins filterMargins(std::span<const Section> sections, double amplitude, double tolerance) {
  if (!(std::isfinite(amplitude) && amplitude > 0 && std::isfinite(tolerance) && tolerance > 0)) {
    throw std::invalid_argument("margins need a positive amplitude and tolerance");
  }
  FilterMargins margins{0, 0, tolerance, tolerance};
  if (sections.empty()) {
    return margins;
  }
  constexpr double infinite = std::numeric_limits<double>::infinity();
  const std::optional<UnitBounds> bounds = unitBounds(sections);
  if (!bounds) {
    return {largestMargin, largestMargin, infinite, infinite};
  }
  // A stretch filtered from frame t on starts from the steady state of x[t] where the whole
  // recording's filter has the state its earlier input left. n frames on, the difference is
  // sum over m >= 1 of h[n + m] x[t - m], less q[n] x[t] (h the impulse response, q the
  // output from the steady state with no input): at most amplitude x e[n], with
  // e[n] = sum over i > n of |h[i]| + |q[n]|, for any input within the amplitude, and as much
  // for some. The one-pass filter's margin is the first n after which e stays within
  // tolerance / amplitude. The zero-phase filter's forward pass differs by at most
  // amplitude x e[n], which its backward pass passes on with a gain of at most H + Q (H the
  // sum of |h|, Q the largest |q|: through the filter and through its start); its backward
  // pass's own start adds at most amplitude x H x e[n] (its input is within amplitude x H):
  // e within tolerance / (amplitude x (2H + Q)).
  std::vector<double> response, steadyResponse;
  Cascade impulse(sections, std::vector<double>(2 * sections.size(), 0.0));
  Cascade steady(sections, steadyState(sections));
  double seen = 0, steadyLargest = 0;
  double tail = infinite;
  for (std::int64_t step = 0;; ++step) {
    if (step > 0 && step % checkEvery == 0) {
      // Every later |h| sums to at most the impulse's state over the unit states', every
      // later |q| is at most the steady state's over the unit states'.
      const double rest = impulse.norm() * bounds->sum;
      const double steadyRest = steady.norm() * bounds->largest;
      tail = rest + steadyRest;
      const double zeroPhaseLimit =
          tolerance / (amplitude * (2 * (seen + rest) + std::max(steadyLargest, steadyRest)));
      // Well within the limit, so that the rest, counted in at the last step, moves no margin
      // by more than a few frames.
      if (tail <= zeroPhaseLimit / 64 || step > largestMargin) {
        response.push_back(rest);
        steadyLargest = std::max(steadyLargest, steadyRest);
        break;
      }
    }
    response.push_back(std::abs(impulse.step(step == 0 ? 1.0 : 0.0)));
    steadyResponse.push_back(std::abs(steady.step(0.0)));
    seen += response.back();
    steadyLargest = std::max(steadyLargest, steadyResponse.back());
  }
  // The sums of |h| from each step on: the rest after the last step, then step by step back.
  const std::size_t steps = steadyResponse.size();
  for (std::size_t i = steps; i-- > 0;) {
    response[i] += response[i + 1];
  }
  const double scale[2] = {amplitude, amplitude * (2 * response[0] + steadyLargest)};
  const double limits[2] = {tolerance / scale[0], tolerance / scale[1]};
  std::int64_t margin[2] = {0, 0};
  double beyond[2] = {0, 0};
  for (std::size_t i = 0; i < steps; ++i) {
    const double e = response[i + 1] + steadyResponse[i];
    for (int which = 0; which < 2; ++which) {
      if (e > limits[which]) {
        margin[which] = static_cast<std::int64_t>(i) + 1;
      }
      if (static_cast<std::int64_t>(i) >= largestMargin) {
        beyond[which] = std::max(beyond[which], e);
      }
    }
  }
  double bound[2] = {tolerance, tolerance};
  for (int which = 0; which < 2; ++which) {
    if (tail > limits[which] || margin[which] > largestMargin) {
      margin[which] = largestMargin;
      bound[which] = std::max(tolerance, scale[which] * std::max(beyond[which], tail));
    }
  }
  return {margin[0], margin[1], bound[0], bound[1]};
}

namespace {

std::vector<Section> checkedSections(std::vector<Section> sections) {
  if (sections.size() > largestSections) {
    throw std::invalid_argument("a filter has at most " + std::to_string(largestSections) +
                                " sections, not " + std::to_string(sections.size()));
  }
  return sections;
}

}  // namespace

SignalFilter::SignalFilter(std::vector<Section> sections, double amplitude)
    : sections_(checkedSections(std::move(sections))),
      steady_(steadyState(sections_)),
      amplitude_(amplitude),
      padding_(zeroPhasePadding(sections_)),
      margins_(filterMargins(sections_, amplitude)) {}

SignalFilter::SignalFilter(const FilterSpec& spec, double frequency, double amplitude)
    : SignalFilter(designSections(spec, frequency), amplitude) {}
