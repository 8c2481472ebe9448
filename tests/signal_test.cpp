// Tests of the viewer's signal arithmetic (convert/signal_*.h) that need no other program:
// the refusals and what they say, the margins' and ranges' bounds, the kernels giving the same
// bits, and views and passes that must equal the whole recording's filtering exactly. Their
// values against SciPy and NumPy are tests/signal_scipy_test.py's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/signal_design.h"
#include "convert/signal_filter.h"
#include "convert/signal_levels.h"
#include "convert/signal_montage.h"
#include "convert/signal_spectrum.h"
#include "convert/signal_statistics.h"
#include "tests/support/recordings.h"

namespace {

// The message `call` throws as E, or "" when it does not throw.
template <typename E>
std::string refusal(const std::function<void()>& call) {
  // A call that throws another type is not caught here: the exception leaves the function and the
  // test fails. A call that throws nothing gives "", which cannot equal the non-empty messages the
  // tests expect.
  try {
    call();
  } catch (const E& error) {
    return error.what();
  }
  return "";
}

// The same values to the last bit where doubles are computed as doubles. Where intermediate
// results keep excess precision (FLT_EVAL_METHOD 2: x87 arithmetic, 32-bit x86 without SSE2),
// a value rounds to double when the compiler happens to store it, which differs between the
// kernels and between a run and its pieces: there, the same within 1e-12 of the largest
// magnitude.
::testing::AssertionResult sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  // The sizes must agree first, since both memcmp and the loop below read a.size() values from
  // each vector.
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.size() << " values, not " << b.size();
  }
  // Comparing bytes is stricter than == on doubles: 0.0 and -0.0 count as different, and a NaN
  // equals itself when its bits do.
  if (FLT_EVAL_METHOD == 0) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << "not the same bits";
  }
  // The limit is relative to the largest magnitude in b, not to each value. With a largest value
  // of 32768 the vectors may differ by about 3.3e-8 anywhere, even where b is close to zero; with
  // b all zeros no difference is allowed.
  double largest = 0, difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(b[i]));
    difference = std::max(difference, std::abs(a[i] - b[i]));
  }
  return difference <= 1e-12 * largest ? ::testing::AssertionSuccess()
                                       : ::testing::AssertionFailure() << "apart by " << difference;
}

// The seed is fixed, so a run repeats its values with the same standard library. The standard
// leaves the algorithm of uniform_real_distribution open, so the values may differ between
// libraries; tests should compare results with each other and not with stored numbers. The default
// scale spans the range of 16-bit samples.
std::vector<double> randomValues(std::size_t count, unsigned seed, double scale = 32768) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> value(-scale, scale);
  std::vector<double> values(count);
  for (double& v : values) {
    v = value(generator);
  }
  return values;
}

// At the 1000 Hz the tests use, this makes five sections: three for the order 3 band-pass and one
// for each notch, at 50 and 100 Hz. The padding of 33 frames expected in
// ReadRangesKeepToTheRecording depends on that count, so changing the order or the harmonics
// changes that number too.
FilterSpec bandAndNotch() {
  FilterSpec spec;
  spec.band = BandKind::bandpass;
  spec.order = 3;
  spec.low = 1;
  spec.high = 40;
  spec.notch = 50;
  spec.notchQ = 30;
  spec.notchHarmonics = 2;
  return spec;
}

TEST(SignalDesign, RefusalsSayWhy) {
  // The specs are filled by position, in the order bandAndNotch sets the fields by name: band,
  // order, low, high, notch, notchQ, notchHarmonics. Reordering the fields of FilterSpec would
  // silently change what these cases test.
  struct Case {
    FilterSpec spec;
    double frequency;
    const char* message;
  };
  // Limits are tried on the value itself where they are exclusive: 500 Hz at a 1000 Hz sampling
  // frequency and 60 Hz at 120 Hz are both exactly half, and both must be refused.
  const Case cases[] = {
      {{BandKind::lowpass, 2, 0, 10},
       0,
       "the sampling frequency must be a positive number of hertz, not 0 Hz"},
      {{BandKind::lowpass, 9, 0, 10}, 1000, "the filter's order must be 1 to 8, not 9"},
      {{BandKind::lowpass, 2, 0, 500},
       1000,
       "the low-pass cut-off must lie above 0 Hz and below half the sampling frequency (500 Hz), "
       "not 500 Hz"},
      {{BandKind::highpass, 2, 0, 0},
       250,
       "the high-pass cut-off must lie above 0 Hz and below half the sampling frequency (125 Hz), "
       "not 0 Hz"},
      {{BandKind::bandstop, 4, 30, 20},
       250,
       "the band's low cut-off (30 Hz) must lie below its high cut-off (20 Hz)"},
      {{BandKind::none, 0, 0, 0, 60, 30, 1},
       120,
       "the notch must lie above 0 Hz and below half the sampling frequency (60 Hz), not 60 Hz"},
      {{BandKind::none, 0, 0, 0, 50, -1, 1},
       1000,
       "the notch's quality factor must be a positive number, not -1"},
      {{BandKind::none, 0, 0, 0, 50, 30, 0}, 1000, "the notch takes 1 to 16 harmonics, not 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal<std::invalid_argument>([&] { designSections(c.spec, c.frequency); }),
              c.message);
  }
  // One section over the limit of 24. The amplitude of 1 is valid, so the count is what gets
  // refused.
  EXPECT_EQ(refusal<std::invalid_argument>([] {
              SignalFilter(std::vector<Section>(25, Section{1, 0, 0, 0, 0}), 1);
            }),
            "a filter has at most 24 sections, not 25");
}

TEST(SignalDesign, NotchHarmonicsStopBelowHalfTheFrequency) {
  // 50, 100, 150 and 200 Hz at 500 Hz; 250 Hz would be at half the frequency.
  EXPECT_EQ(notchSections(50, 30, 16, 500).size(), 4u);
  // Fewer harmonics asked for than fit: 50, 100 and 150 Hz, one section each.
  EXPECT_EQ(notchSections(50, 30, 3, 500).size(), 3u);
  // The second harmonic, 400 Hz, is above the limit of 250 Hz and is dropped without an error; the
  // one at 200 Hz remains.
  EXPECT_EQ(notchSections(200, 30, 2, 500).size(), 1u);
}

TEST(SignalDesign, PaddingIsSciPysDefault) {
  // Three times 2 x sections + 1, less the sections whose b2 and a2 are 0 (an odd order's
  // first-order section).
  EXPECT_EQ(zeroPhasePadding(butterworthSections(BandKind::lowpass, 4, 0, 10, 100)), 15);
  // Orders 4 and 3 both need two sections. Order 4 gives 3 x (2 x 2 + 1) = 15; order 3 has one
  // first-order section, so 3 x (5 - 1) = 12.
  EXPECT_EQ(zeroPhasePadding(butterworthSections(BandKind::lowpass, 3, 0, 10, 100)), 12);
  // No sections is a case of its own: the formula alone would give 3 x (0 + 1) = 3, but a filter
  // that does nothing needs no padding.
  EXPECT_EQ(zeroPhasePadding({}), 0);
}

TEST(SignalMargins, GrowWithTheAmplitudeAndShrinkWithTheTolerance) {
  const std::vector<Section> sections = designSections(bandAndNotch(), 1000);
  const FilterMargins base = filterMargins(sections, 32768);
  const FilterMargins louder = filterMargins(sections, 65536);
  const FilterMargins looser = filterMargins(sections, 32768, 1e-1);
  EXPECT_GT(base.causal, 0);
  EXPECT_GT(base.zeroPhase, base.causal);
  // Doubling the amplitude may leave a margin as it was, so equality passes here; the much looser
  // tolerance below must shorten it strictly.
  EXPECT_GE(louder.causal, base.causal);
  EXPECT_GE(louder.zeroPhase, base.zeroPhase);
  EXPECT_LT(looser.causal, base.causal);
  EXPECT_LT(looser.zeroPhase, base.zeroPhase);
  // When the cap is not reached, the bound is the requested tolerance itself, not a smaller error
  // worked out for the margin chosen. That is why exact equality holds.
  EXPECT_EQ(base.boundCausal, signalTolerance);
  EXPECT_EQ(base.boundZeroPhase, signalTolerance);
  EXPECT_FALSE(base.capped());
  EXPECT_EQ(filterMargins({}, 32768).causal, 0);
  EXPECT_EQ(refusal<std::invalid_argument>([&] { filterMargins(sections, 0); }),
            "margins need a positive amplitude and tolerance");
}

TEST(SignalMargins, StopAtTheCapWithTheirBound) {
  // A 0.01 Hz high-pass at 250 Hz settles over hours: the margins stop at largestMargin and
  // say how far from the whole recording's values they may then be.
  const FilterMargins margins =
      filterMargins(butterworthSections(BandKind::highpass, 1, 0.01, 0, 250), 32768);
  EXPECT_TRUE(margins.capped());
  // A capped margin is exactly largestMargin, and its bound then exceeds the tolerance. Code that
  // uses margins has to look at capped() or the bounds before relying on signalTolerance.
  EXPECT_EQ(margins.causal, largestMargin);
  EXPECT_GT(margins.boundCausal, signalTolerance);
  EXPECT_GT(margins.boundZeroPhase, signalTolerance);
}

TEST(SignalMontage, RefusalsSayWhy) {
  // Terms count recording channels from 0 while messages count from 1: the term {2, 1.0} names the
  // third channel, hence "channel 3" in a recording of 2.
  EXPECT_EQ(refusal<std::invalid_argument>([] {
              Montage(2, {{{2, 1.0}}});
            }),
            "the montage's channel 1 takes channel 3, which the recording of 2 channels lacks");
  EXPECT_EQ(refusal<std::invalid_argument>([] { Montage(2, {}); }),
            "a montage has 1 to 127 channels, not 0");
  EXPECT_EQ(refusal<std::invalid_argument>([] {
              Montage(0, {{{0, 1.0}}});
            }),
            "a montage needs a recording of 1 to 127 channels, not 0");
  // The first channel is valid, so the message must name the second one, which shows that the
  // position reported is that of the faulty channel.
  EXPECT_EQ(refusal<std::invalid_argument>([] {
              Montage(2, {{{0, 1.0}}, {}});
            }),
            "the montage's channel 2 must have 1 to 256 terms, not 0");
  EXPECT_EQ(refusal<std::invalid_argument>([] {
              Montage(2, {{{0, std::numeric_limits<double>::infinity()}}});
            }),
            "the montage's channel 1 has a weight that is not a finite number");
}

TEST(SignalMontage, OutputsAndAmplitude) {
  const int average[] = {0, 1, 2};
  const Montage montage(3, {recordingChannel(1), bipolar(0, 2), averageReference(2, average)});
  // The amplitude follows from the sums of absolute weights: 1 for the single channel, 1 + 1 = 2
  // for the bipolar one, and 2/3 + 1/3 + 1/3 = 4/3 for the average reference. The largest is 2, so
  // outputs can reach 2 x 32768.
  EXPECT_EQ(montage.amplitude(), 32768.0 * 2);
  layouts::Bytes samples;
  // Two frames of three channels. The cast to 16 unsigned bits keeps the two's complement pattern,
  // so -32768 is stored as 0x8000.
  for (const int value : {-32768, 10, 32767, 4, 5, 6}) {
    layouts::appendLe(samples, static_cast<std::uint16_t>(value), 2);
  }
  std::vector<double> values(6);
  // The result counts frames, not values: six samples over three channels are 2.
  EXPECT_EQ(montage.apply(samples, values), 2);
  // In the first frame the samples -32768, 10 and 32767 sum to 9, so the average reference gives
  // 32767 - 3 = 32764. In the second they sum to 15: 4 - 6 = -2 for the bipolar channel and 6 - 5
  // = 1 for the average one.
  const double expected[] = {10, -32768.0 - 32767, 32767 - 9.0 / 3, 5, -2, 6 - 15.0 / 3};
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The average's thirds round at each term.
    EXPECT_NEAR(values[i], expected[i], 1e-11) << i;
  }
  // One value short of the 2 x 3 outputs: the call must refuse and not fill part of the array.
  std::vector<double> short_(5);
  EXPECT_THROW(montage.apply(samples, short_), std::length_error);
}

// Filters `values` of `channels` with `kernel`, forward then backward, in pieces of `piece`
// frames, carrying the state.
std::vector<double> runPieces(const std::vector<Section>& sections, int channels,
                              std::vector<double> values, FilterKernel kernel, std::int64_t piece) {
  // One state serves both directions. The vector is taken by value and filtered in place, so the
  // caller's values stay as they were for the next run.
  FilterState state(sections, channels);
  const auto frames = static_cast<std::int64_t>(values.size()) / channels;
  for (const bool backward : {false, true}) {
    // The state is cleared once per direction and not per piece. Without it the backward run would
    // start from what the forward run left; clearing inside the inner loop would break the
    // carrying between pieces that the tests check.
    state.rest();
    for (std::int64_t done = 0; done < frames; done += piece) {
      const std::int64_t count = std::min(piece, frames - done);
      // Backward pieces are taken from the end, because the state must meet the frames in the
      // order they are filtered. With 1500 frames in pieces of 37, the first backward piece is
      // frames 1463 to 1499 and the last is the 20 frames 0 to 19.
      const std::int64_t at = backward ? frames - done - count : done;
      state.run(values.data() + at * channels, count, backward, kernel);
    }
  }
  return values;
}

TEST(SignalFilter, KernelsGiveTheSameBits) {
  const std::vector<Section> sections = designSections(bandAndNotch(), 1000);
  for (const int channels : {1, 2, 3, 5, 8, 13, 64, 127}) {
    const std::vector<double> values = randomValues(static_cast<std::size_t>(channels) * 1500, 7);
    // The reference is the plain kernel in a single piece, so the comparisons below check the
    // kernel and the splitting together.
    const std::vector<double> plain =
        runPieces(sections, channels, values, FilterKernel::plain, 1500);
    for (const std::int64_t piece : {1, 37, 1500}) {
      const std::vector<double> simd =
          runPieces(sections, channels, values, FilterKernel::simd, piece);
      EXPECT_TRUE(sameValues(simd, plain)) << channels << " channels in pieces of " << piece;
    }
  }
}

TEST(SignalFilter, ViewsReachingBothEndsAreTheWholeRecordingsBits) {
  const SignalFilter filter(bandAndNotch(), 1000, 32768);
  constexpr int channels = 3;
  constexpr std::int64_t frames = 5000;
  std::vector<double> whole = randomValues(channels * frames, 8);
  const std::vector<double> values = whole;
  for (const FilterMode mode : {FilterMode::causal, FilterMode::zeroPhase}) {
    // filterWhole works in place, so each mode needs a fresh copy of the unfiltered values;
    // otherwise the second mode would filter the first one's output.
    std::vector<double> expected = values;
    filterWhole(filter, mode, channels, expected);
    // The margins are longer than the recording: every view reads all of it.
    for (const auto& [first, end] :
         {std::pair<std::int64_t, std::int64_t>{0, frames}, {10, 20}, {frames - 1, frames}}) {
      const FrameRange read = viewReadRange(filter, mode, frames, first, end);
      ASSERT_EQ(read.first, 0);
      // A causal output depends on no later frame, so reading stops at the view's end. Zero-phase
      // filtering also runs backward, so it needs the frames up to the recording's end here.
      ASSERT_EQ(read.end, mode == FilterMode::causal ? end : frames);
      // The work array holds just the frames in the read range, starting at read.first, which is 0
      // here. For the causal view 10 to 20 that is 20 frames, or 60 values, while out has 10
      // frames, or 30 values.
      std::vector<double> work(values.begin(), values.begin() + read.end * channels);
      std::vector<double> out(static_cast<std::size_t>((end - first) * channels));
      filterView(filter, mode, frames, first, end, channels, work, std::span<double>(out));
      EXPECT_TRUE(sameValues(out, std::vector<double>(expected.begin() + first * channels,
                                                      expected.begin() + end * channels)))
          << first << " to " << end;
    }
  }
}

TEST(SignalFilter, ReadRangesKeepToTheRecording) {
  const SignalFilter filter(bandAndNotch(), 1000, 32768);
  const std::int64_t causal = filter.margins().causal;
  const std::int64_t zeroPhase = filter.margins().zeroPhase;
  // Ten margins long, so a view five margins in is clear of both ends and its range is not
  // clipped.
  const std::int64_t frames = 10 * zeroPhase;
  const std::int64_t mirrored = filter.padding() + 1;
  struct Case {
    FilterMode mode;
    std::int64_t first, end, readFirst, readEnd;
  };
  // A causal view reads one margin before its start and nothing after its end; a zero-phase view
  // reads one margin on both sides. Ranges are clipped to the recording: the causal view 3 to 4
  // reads from 0, not from a negative frame.
  const Case cases[] = {
      {FilterMode::causal, 5 * causal, 5 * causal + 10, 4 * causal, 5 * causal + 10},
      {FilterMode::causal, 3, 4, 0, 4},
      {FilterMode::zeroPhase, 5 * zeroPhase, 5 * zeroPhase + 1, 4 * zeroPhase, 6 * zeroPhase + 1},
      // At either end, the frames the padding mirrors too.
      {FilterMode::zeroPhase, 0, 0, 0, zeroPhase},
      {FilterMode::zeroPhase, frames, frames, frames - zeroPhase, frames},
      {FilterMode::zeroPhase, frames - 1, frames, frames - 1 - zeroPhase, frames},
  };
  for (const Case& c : cases) {
    const FrameRange read = viewReadRange(filter, c.mode, frames, c.first, c.end);
    EXPECT_EQ(read.first, c.readFirst) << c.first;
    EXPECT_EQ(read.end, c.readEnd) << c.first;
  }
  // A single section of low quality. The formula gives a padding of 3 x (2 x 1 + 1) = 9, so a view
  // at the start must read at least 10 frames, however short the margin is: mirroring 9 frames
  // about the first one takes that one as well.
  const SignalFilter shortFilter(notchSections(50, 1, 1, 1000), 32768);
  const FrameRange read = viewReadRange(shortFilter, FilterMode::zeroPhase, 1000, 0, 1);
  EXPECT_GE(read.end, std::min<std::int64_t>(1000, shortFilter.padding() + 1));
  EXPECT_GE(mirrored, 2);
  // A view that ends before it starts, or past the last frame, is refused and not clipped.
  EXPECT_THROW(viewReadRange(filter, FilterMode::causal, frames, 5, 4), std::length_error);
  EXPECT_THROW(viewReadRange(filter, FilterMode::causal, frames, 0, frames + 1), std::length_error);
  // Five sections give a padding of 3 x (2 x 5 + 1) = 33. The recording has exactly that many
  // frames, one fewer than the mirroring needs.
  EXPECT_EQ(refusal<std::invalid_argument>(
                [&] { viewReadRange(filter, FilterMode::zeroPhase, filter.padding(), 0, 1); }),
            "zero-phase filtering needs more than 33 frames, not 33");
}

TEST(SignalFilter, OnePassInBlocksIsTheWholeRecordingsBits) {
  const SignalFilter filter(bandAndNotch(), 1000, 32768);
  constexpr int channels = 5;
  constexpr std::int64_t frames = 3001;
  const std::vector<double> values = randomValues(channels * frames, 9);
  std::vector<double> expected = values;
  filterWhole(filter, FilterMode::causal, channels, expected);
  // The blocks cover uneven ends: blocks of 64 leave 57 frames for the last call, blocks of 1000
  // leave one, and 5000 hands over the whole recording at once.
  for (const std::int64_t block : {1, 64, 1000, 5000}) {
    SignalPass pass(filter, FilterMode::causal, channels, frames);
    std::vector<double> given;
    for (std::int64_t first = 0; first < frames; first += block) {
      const std::int64_t count = std::min(block, frames - first);
      const std::span<const double> out = pass.add(std::span(values).subspan(
          static_cast<std::size_t>(first * channels), static_cast<std::size_t>(count * channels)));
      // The span does not own its values, so they are copied before the next call to add.
      given.insert(given.end(), out.begin(), out.end());
    }
    EXPECT_TRUE(sameValues(given, expected)) << block;
    // given() counts frames: 3001 here, not the 15005 values of five channels.
    EXPECT_EQ(pass.given(), frames);
  }
}

TEST(SignalFilter, ZeroPhasePassGivesEveryFrameOnceWithinTheBound) {
  FilterSpec spec;
  spec.notch = 50;
  spec.notchQ = 5;
  const SignalFilter filter(spec, 1000, 32768);
  constexpr int channels = 2;
  // Longer than the margins on both sides together, so output has to come out before the whole
  // recording has been added.
  const std::int64_t frames = 4 * filter.margins().zeroPhase + 4 * 4096 + 3;
  const std::vector<double> values = randomValues(static_cast<std::size_t>(channels * frames), 10);
  std::vector<double> expected = values;
  filterWhole(filter, FilterMode::zeroPhase, channels, expected);
  SignalPass pass(filter, FilterMode::zeroPhase, channels, frames);
  std::vector<double> given;
  for (std::int64_t first = 0; first < frames; first += 999) {
    // The type is spelled out because std::min needs both arguments of one type, and 999 alone is
    // an int.
    const std::int64_t count = std::min<std::int64_t>(999, frames - first);
    const std::span<const double> out = pass.add(std::span(values).subspan(
        static_cast<std::size_t>(first * channels), static_cast<std::size_t>(count * channels)));
    given.insert(given.end(), out.begin(), out.end());
    // Output may lag behind the input, so given() is compared with what has come out so far and
    // not with the frames added.
    EXPECT_EQ(static_cast<std::int64_t>(given.size()) / channels, pass.given());
  }
  // This check must stop the test on failure, because the loop below indexes both vectors by the
  // size of one.
  ASSERT_EQ(given.size(), expected.size());
  double largest = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    largest = std::max(largest, std::abs(given[i] - expected[i]));
  }
  // The limit is absolute, in units of the samples, and it is the tolerance the margins were
  // worked out for. Exact bits are not expected here, unlike in the causal pass.
  EXPECT_LE(largest, signalTolerance);
  // Values past the recording's end are left out.
  EXPECT_TRUE(pass.add(std::span(values).first(4)).empty());
}

// Statistics of `samples` gathered with `kernel` in blocks of `block` frames.
std::vector<ChannelStatistics> gathered(const layouts::Bytes& samples, int channels,
                                        StatisticsKernel kernel, std::int64_t block) {
  SampleStatistics statistics(channels, kernel);
  // Bytes per frame, at two bytes a sample: with 3 channels, frame 10 starts at byte 60.
  const std::int64_t stride = 2 * channels;
  const auto frames = static_cast<std::int64_t>(samples.size()) / stride;
  for (std::int64_t first = 0; first < frames; first += block) {
    const std::int64_t count = std::min(block, frames - first);
    // The first frame's number goes along with the bytes, so the frames reported for the extremes
    // count from the recording's start and not from the block's.
    statistics.add(first, std::span(samples).subspan(static_cast<std::size_t>(first * stride),
                                                     static_cast<std::size_t>(count * stride)));
  }
  std::vector<ChannelStatistics> results;
  for (int channel = 0; channel < channels; ++channel) {
    results.push_back(statistics.result(channel));
  }
  return results;
}

// The doubles are compared exactly. Statistics without samples have a NaN mean, and NaN equals
// nothing, so two empty results would count as different here.
bool sameStatistics(const ChannelStatistics& a, const ChannelStatistics& b) {
  return a.count == b.count && a.minimum == b.minimum && a.minimumFrame == b.minimumFrame &&
         a.maximum == b.maximum && a.maximumFrame == b.maximumFrame && a.mean == b.mean &&
         a.standardDeviation == b.standardDeviation && a.rms == b.rms;
}

TEST(SignalStatistics, KernelsGiveTheSameSums) {
  for (const int channels : {1, 2, 3, 7, 8, 12, 16, 17, 64, 127}) {
    // About 70,000 samples whatever the channel count: 70,005 frames for one channel, 70,000 / 127
    // + 5 = 556 for 127.
    const std::int64_t frames = 70'000 / channels + 5;
    std::mt19937 random(static_cast<unsigned>(channels));
    const layouts::Bytes samples = layouts::randomSamples(frames * channels, random);
    const std::vector<ChannelStatistics> plain =
        gathered(samples, channels, StatisticsKernel::plain, frames);
    // The first two are written as std::int64_t because the list's type is deduced and frames has
    // that type; mixing in plain ints would not compile.
    for (const std::int64_t block : {std::int64_t{1}, std::int64_t{333}, frames}) {
      const std::vector<ChannelStatistics> simd =
          gathered(samples, channels, StatisticsKernel::simd, block);
      for (int channel = 0; channel < channels; ++channel) {
        EXPECT_TRUE(sameStatistics(plain[static_cast<std::size_t>(channel)],
                                   simd[static_cast<std::size_t>(channel)]))
            << channels << " channels, blocks of " << block << ", channel " << channel;
      }
    }
  }
}

TEST(SignalStatistics, ExtremesAndTheirFirstFrames) {
  // All at the lowest sample: the mean exact, no spread; the first frame of each extreme.
  layouts::Bytes samples;
  for (int i = 0; i < 100'000; ++i) {
    layouts::appendLe(samples, 0x8000, 2);
  }
  // Blocks of 4096 split the 100,000 frames into 24 full blocks and one of 1696.
  const ChannelStatistics low = gathered(samples, 1, StatisticsKernel::simd, 4096)[0];
  EXPECT_EQ(low.count, 100'000);
  // Equality is exact because the sums are: the squares add up to 100,000 x 2^30, about 1.07e14,
  // which is below the 2^53 up to which a double holds whole numbers exactly.
  EXPECT_EQ(low.mean, -32768.0);
  EXPECT_EQ(low.standardDeviation, 0.0);
  EXPECT_EQ(low.rms, 32768.0);
  EXPECT_EQ(low.minimumFrame, 0);
  EXPECT_EQ(low.maximumFrame, 0);
  EXPECT_EQ(low.peakToPeak, 0.0);
  // Added out of order, a later block first: the first occurrence is still the earliest.
  SampleStatistics statistics(1);
  // The span holds bytes, so first(20) is 10 frames of one channel. The two calls cover frames 500
  // to 509 and then 10 to 19, all of the same value, which gives a count of 20.
  statistics.add(500, std::span(samples).first(20));
  statistics.add(10, std::span(samples).first(20));
  EXPECT_EQ(statistics.result(0).minimumFrame, 10);
  EXPECT_EQ(statistics.result(0).count, 20);
  EXPECT_THROW(statistics.result(1), std::length_error);
  EXPECT_EQ(refusal<std::invalid_argument>([] { SampleStatistics(128); }),
            "statistics take 1 to 127 channels, not 128");
  // A channel without samples is not an error: its mean is NaN and its extremes have frame -1, so
  // callers must check the count before using them.
  const ChannelStatistics none = SampleStatistics(2).result(1);
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(std::isnan(none.mean));
  EXPECT_EQ(none.minimumFrame, -1);
}

TEST(SignalSpectrum, TransformOfAnImpulseAndACosine) {
  constexpr std::int64_t size = 64;
  RealTransform transform(size);
  std::vector<double> input(size, 0.0);
  // A real input of 64 values has 64 / 2 + 1 = 33 distinct bins, from 0 up to half the sampling
  // frequency.
  std::vector<std::complex<double>> output(size / 2 + 1);
  input[0] = 1;
  transform.transform(input, output);
  for (const std::complex<double> bin : output) {
    // With the single 1 at index 0, each bin is 1 times a factor of exactly 1, so no rounding is
    // allowed for.
    EXPECT_EQ(bin, std::complex<double>(1, 0));
  }
  for (std::int64_t j = 0; j < size; ++j) {
    // The argument runs up to 5 x 63 = 315, past the size of 64, so cosine has to wrap around its
    // period.
    input[static_cast<std::size_t>(j)] = transform.cosine(5 * j);
  }
  transform.transform(input, output);
  for (std::size_t k = 0; k < output.size(); ++k) {
    // A cosine of amplitude 1 splits evenly between bins 5 and -5, which leaves 64 / 2 = 32 in the
    // one that is kept. The other bins cancel down to rounding, hence the tolerance.
    EXPECT_NEAR(std::abs(output[k]), k == 5 ? size / 2.0 : 0.0, 1e-12) << k;
  }
  // 48 is a multiple of 16 but not a power of two.
  EXPECT_THROW(RealTransform(48), std::invalid_argument);
  EXPECT_THROW(transform.transform(std::span(input).first(10), output), std::length_error);
}

TEST(SignalSpectrum, RefusalsAndSegments) {
  EXPECT_EQ(refusal<std::invalid_argument>([] { WelchSpectrum(100, 250); }),
            "a spectrum's segment must be a power of two from 16 to 1048576 frames, not 100");
  EXPECT_EQ(refusal<std::invalid_argument>([] { WelchSpectrum(8, 250); }),
            "a spectrum's segment must be a power of two from 16 to 1048576 frames, not 8");
  EXPECT_EQ(refusal<std::invalid_argument>([] { WelchSpectrum(64, -1); }),
            "the sampling frequency must be a positive number of hertz, not -1");
  WelchSpectrum spectrum(64, 250);
  const std::vector<double> values = randomValues(63, 11, 1);
  spectrum.add(values);
  // The refusal must leave the 63 frames in place: the one frame added next completes the first
  // segment of 64.
  EXPECT_EQ(refusal<std::invalid_argument>([&] { spectrum.density(); }),
            "a stretch of 63 frames is shorter than one segment of 64 frames");
  spectrum.add(std::span(values).first(1));
  EXPECT_EQ(spectrum.segments(), 1);
  // Segments start every 32 frames: 127 frames hold two, 128 three.
  spectrum.add(values);
  EXPECT_EQ(spectrum.segments(), 2);
  spectrum.add(std::span(values).first(1));
  EXPECT_EQ(spectrum.segments(), 3);
  EXPECT_EQ(spectrum.bins(), 33);
  // A bin is 250 / 64 Hz wide, so the last one, 32, lies at 125 Hz, half the sampling frequency.
  EXPECT_EQ(spectrum.binFrequency(32), 125.0);
  EXPECT_THROW(spectrum.add(values, 2, 2), std::invalid_argument);
}

TEST(SignalLevels, ValuesComeInOrderAndKernelsAgree) {
  constexpr int channels = 5;
  constexpr std::int64_t frames = 20'000;
  const std::vector<double> values = randomValues(channels * frames, 12, 1e6);
  ValueLevels plain(channels, frames, 1 << 16, LevelsKernel::plain);
  ValueLevels simd(channels, frames, 1 << 16, LevelsKernel::simd);
  // The refused call must not move the expected frame on: the loop below still starts this object
  // at frame 0.
  EXPECT_EQ(refusal<std::invalid_argument>([&] { plain.add(5, std::span(values).first(5)); }),
            "value levels: frame 5 added where frame 0 is next");
  // 20,000 frames make 25 pieces of 777 and a last one of 575, so pieces end at frames unrelated
  // to any power of two.
  for (std::int64_t first = 0; first < frames; first += 777) {
    const std::int64_t count = std::min<std::int64_t>(777, frames - first);
    const auto piece = std::span(values).subspan(static_cast<std::size_t>(first * channels),
                                                 static_cast<std::size_t>(count * channels));
    plain.add(first, piece);
    simd.add(first, piece);
  }
  for (int level = 0; level < plain.shape().levels; ++level) {
    const std::span<const float> a = plain.cells(level);
    const std::span<const float> b = simd.cells(level);
    // std::equal takes the length from the first span alone. It relies on both objects having the
    // same shape, which follows from the equal channels, frames and limit they were built with.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << level;
  }
  // One value per channel and column: 5 x 4 = 20. The array of 15 below holds three columns and
  // must be refused when four are asked for.
  std::vector<float> mins(channels * 4), maxs(channels * 4);
  EXPECT_EQ(plain.drawView(0, frames, 4, mins, maxs), 4);
  std::vector<float> short_(channels * 3);
  EXPECT_THROW(plain.drawView(0, frames, 4, short_, maxs), std::length_error);
  EXPECT_THROW(plain.drawView(-1, frames, 4, mins, maxs), std::length_error);
}

TEST(SignalLevels, ValueEnvelopeRefusesArraysTooShort) {
  const EnvelopeShape shape{2, 100, 10};
  // Two channels in 10 columns need 20 cells, so mins just fits and maxs is one short. The values
  // passed are empty, yet the call must still throw: the arrays' sizes are checked even when there
  // is nothing to add.
  std::vector<float> mins(20), maxs(19);
  EXPECT_THROW(widenValueEnvelope(shape, 0, std::span<const double>(), mins, maxs),
               std::length_error);
  EXPECT_THROW(finishValueEnvelope(shape, mins, maxs), std::length_error);
}

}  // namespace
