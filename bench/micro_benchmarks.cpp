// Micro-benchmarks of the format layer on samples held in memory, so that neither the disk nor
// the page cache takes part. Text formatting into memory: the figure to read is "per_sample",
// time per formatted sample. (The WAV writer only copies; bench/run.sh times it end to end.)
// The preview's envelope levels fed a recording in the page's blocks: "bytes_per_second" of
// samples added, which must stay far above the browser's reading of the file. A recording's
// fingerprint, computed once as the page describes it: its time, whatever the recording's size.
// The viewer's signal arithmetic (convert/signal_*.h): a filtered view with its margins, the
// levels of processed values beside the samples' levels, statistics beside a plain sum of the
// same bytes, and Welch's spectrum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "convert/envelope_levels.h"
#include "convert/fingerprint.h"
#include "convert/recording.h"
#include "convert/signal_design.h"
#include "convert/signal_filter.h"
#include "convert/signal_levels.h"
#include "convert/signal_montage.h"
#include "convert/signal_spectrum.h"
#include "convert/signal_statistics.h"
#include "convert/text_format.h"

namespace {

// Samples of one to five digits, either sign, in the proportions of a varied recording.
std::vector<char> makeSamples(std::int64_t count) {
  std::vector<char> samples;
  std::uint32_t state = 12345;
  const int scales[] = {9, 99, 999, 9999, 32767};
  for (std::int64_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    const int scale = scales[(state >> 8) % 5];
    const auto value =
        static_cast<std::int16_t>(static_cast<int>(state >> 16) % (2 * scale + 1) - scale);
    const auto bits = static_cast<std::uint16_t>(value);
    samples.push_back(static_cast<char>(bits & 0xFF));
    samples.push_back(static_cast<char>(bits >> 8));
  }
  return samples;
}

void textFormatting(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::int64_t frames = 1'000'000 / channels;
  const std::vector<char> samples = makeSamples(frames * channels);
  std::vector<char> text(static_cast<std::size_t>(textBound(frames, channels, lfLineEnd)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        formatTextFrames(text.data(), samples.data(), frames, channels, lfLineEnd));
    benchmark::ClobberMemory();
  }
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(frames * channels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(textFormatting)->Arg(1)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);

// The first 64 MiB of samples of a recording of range(0) channels and range(1) frames, added in
// 4 MiB blocks, the worker's pieces, to levels of the page's 16 MiB budget, with the plain
// kernel (range(2) 0) or the SIMD one (1).
void levelsAdding(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::int64_t frameBytes = 2 * channels;
  const std::int64_t frames = std::min<std::int64_t>(state.range(1), (64 << 20) / frameBytes);
  const std::int64_t blockFrames = (4 << 20) / frameBytes;
  const std::vector<char> samples = makeSamples(frames * channels);
  const LevelsKernel kernel = state.range(2) != 0 ? LevelsKernel::simd : LevelsKernel::plain;
  EnvelopeLevels levels(channels, state.range(1), 16 << 20, kernel);
  state.SetLabel(std::string(kernel == LevelsKernel::simd ? "simd" : "plain") + ", finest bucket " +
                 std::to_string(levels.shape().finestBucket));
  for (auto _ : state) {
    levels.clear();
    for (std::int64_t first = 0; first < frames; first += blockFrames) {
      const std::int64_t count = std::min(blockFrames, frames - first);
      levels.add(first, std::span(samples).subspan(static_cast<std::size_t>(first * frameBytes),
                                                   static_cast<std::size_t>(count * frameBytes)));
    }
    benchmark::DoNotOptimize(levels.complete());
  }
  state.SetBytesProcessed(state.iterations() * frames * frameBytes);
}
// 2 GiB of one channel; 2 channels at 1 kHz for 24 h; the 518 MB recording, 12 channels at
// 500 Hz for 12 h; 127 channels at 250 Hz for 1 h.
BENCHMARK(levelsAdding)
    ->ArgsProduct({{1}, {1'073'741'661}, {0, 1}})
    ->ArgsProduct({{2}, {86'400'000}, {0, 1}})
    ->ArgsProduct({{12}, {21'600'000}, {0, 1}})
    ->ArgsProduct({{127}, {900'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The fingerprint of a recording of range(0) bytes: its size, head and tail, at most 128 KiB
// hashed however large it is.
void fingerprinting(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  const FingerprintBytes bytes = fingerprintBytes(size);
  const std::vector<char> head = makeSamples(bytes.headBytes / 2);
  const std::vector<char> tail = makeSamples((size - bytes.tailFirst) / 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(recordingFingerprint(size, head, tail));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(head.size() + tail.size()));
}
// The sample recording's size (30 s of 4 channels at 250 Hz); 64 GiB.
BENCHMARK(fingerprinting)->Arg(60'326)->Arg(68'719'476'736)->Unit(benchmark::kMicrosecond);

// ---- the viewer's signal arithmetic ------------------------------------------------------

// The typical filter of a recording at 1 kHz: a 0.5 to 35 Hz band-pass of order 4 and a 50 Hz
// notch.
SignalFilter typicalFilter(double amplitude) {
  FilterSpec spec;
  spec.band = BandKind::bandpass;
  spec.order = 4;
  spec.low = 0.5;
  spec.high = 35;
  spec.notch = 50;
  spec.notchQ = 30;
  return SignalFilter(spec, 1000, amplitude);
}

// A 10-second view of 64 channels at 1 kHz in the middle of an hour, filtered as the page
// filters it: the frames of its read range through the montage (the channels as they are),
// then the filter, zero phase (range(0) 1) or one pass (0), with the plain kernel (range(1)
// 0) or the SIMD one (1). The label gives the frames read.
void filterView(benchmark::State& state) {
  constexpr int channels = 64;
  constexpr std::int64_t frames = 3'600'000;
  const std::int64_t first = frames / 2;
  const std::int64_t end = first + 10'000;
  const FilterMode mode = state.range(0) != 0 ? FilterMode::zeroPhase : FilterMode::causal;
  const FilterKernel kernel = state.range(1) != 0 ? FilterKernel::simd : FilterKernel::plain;
  const Montage montage = Montage::identity(channels);
  const SignalFilter filter = typicalFilter(montage.amplitude());
  const FrameRange read = viewReadRange(filter, mode, frames, first, end);
  const std::vector<char> samples = makeSamples((read.end - read.first) * channels);
  std::vector<double> values(static_cast<std::size_t>((read.end - read.first) * channels));
  std::vector<float> out(static_cast<std::size_t>((end - first) * channels));
  for (auto _ : state) {
    montage.apply(samples, values);
    ::filterView(filter, mode, frames, first, end, channels, values, std::span<float>(out), kernel);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::string(mode == FilterMode::zeroPhase ? "zero phase" : "one pass") + ", " +
                 (kernel == FilterKernel::simd ? "simd" : "plain") + ", " +
                 std::to_string(read.end - read.first) + " frames read");
}
BENCHMARK(filterView)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same samples' levels, as the page keeps them: the int16 samples' (range(0) 0), or the
// processed values' of them as floats (1) or doubles (2), which a pass gives out. 12 channels
// at 500 Hz for 6 h, in 4 MiB blocks of samples, SIMD kernels.
void levelsOfValues(benchmark::State& state) {
  constexpr int channels = 12;
  constexpr std::int64_t frames = 10'800'000;
  constexpr std::int64_t blockFrames = (4 << 20) / (2 * channels);
  static const std::vector<char> samples = makeSamples(frames * channels);
  static const std::vector<double> doubles = [] {
    std::vector<double> values(samples.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = readSample(samples.data() + 2 * i);
    }
    return values;
  }();
  static const std::vector<float> floats(doubles.begin(), doubles.end());
  const int kind = static_cast<int>(state.range(0));
  EnvelopeLevels levels(channels, frames, 16 << 20);
  ValueLevels valueLevels(channels, frames, 32 << 20);
  for (auto _ : state) {
    for (std::int64_t first = 0; first < frames; first += blockFrames) {
      const auto at = static_cast<std::size_t>(first * channels);
      const auto count = static_cast<std::size_t>(std::min(blockFrames, frames - first) * channels);
      if (kind == 0) {
        levels.add(first, std::span(samples).subspan(2 * at, 2 * count));
      } else if (kind == 1) {
        valueLevels.add(first, std::span<const float>(floats).subspan(at, count));
      } else {
        valueLevels.add(first, std::span<const double>(doubles).subspan(at, count));
      }
    }
    benchmark::DoNotOptimize(levels.complete() + valueLevels.complete());
    state.PauseTiming();
    levels.clear();
    valueLevels.clear();
    state.ResumeTiming();
  }
  state.SetLabel(std::string(kind == 0   ? "int16 samples"
                             : kind == 1 ? "float values"
                                         : "double values") +
                 ", finest bucket " + std::to_string(levels.shape().finestBucket) + " and " +
                 std::to_string(valueLevels.shape().finestBucket));
  state.SetItemsProcessed(state.iterations() * frames * channels);
}
BENCHMARK(levelsOfValues)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The whole pass the page runs for the levels of a filtered recording: samples through the
// montage and the typical filter (zero phase), into the processed levels, in 4 MiB blocks.
// 12 channels at 500 Hz for 1 h.
void filteredLevelsPass(benchmark::State& state) {
  constexpr int channels = 12;
  constexpr std::int64_t frames = 1'800'000;
  constexpr std::int64_t blockFrames = (4 << 20) / (2 * channels);
  const std::vector<char> samples = makeSamples(frames * channels);
  const Montage montage = Montage::identity(channels);
  FilterSpec spec;
  spec.band = BandKind::bandpass;
  spec.order = 4;
  spec.low = 0.5;
  spec.high = 35;
  spec.notch = 50;
  spec.notchQ = 30;
  const SignalFilter filter(spec, 500, montage.amplitude());
  std::vector<double> values(static_cast<std::size_t>(blockFrames * channels));
  ValueLevels levels(channels, frames, 32 << 20);
  for (auto _ : state) {
    levels.clear();
    SignalPass pass(filter, FilterMode::zeroPhase, channels, frames);
    for (std::int64_t first = 0; first < frames; first += blockFrames) {
      const auto count = std::min(blockFrames, frames - first);
      montage.apply(std::span(samples).subspan(static_cast<std::size_t>(first * channels * 2),
                                               static_cast<std::size_t>(count * channels * 2)),
                    values);
      const std::span<const double> given =
          pass.add(std::span(values).first(static_cast<std::size_t>(count * channels)));
      levels.add(levels.complete(), given);
    }
    benchmark::DoNotOptimize(levels.complete());
  }
  state.SetItemsProcessed(state.iterations() * frames * channels);
}
BENCHMARK(filteredLevelsPass)->Unit(benchmark::kMillisecond);

// Statistics of 1 h of 12 channels at 500 Hz (range(0) 1: SIMD kernel, 0: plain), in 4 MiB
// blocks, beside the least any pass over those bytes does (range(0) 2): summing them.
void samplesStatistics(benchmark::State& state) {
  constexpr int channels = 12;
  constexpr std::int64_t frames = 1'800'000;
  constexpr std::int64_t blockBytes = std::int64_t{4 << 20} / (2 * channels) * (2 * channels);
  const std::vector<char> samples = makeSamples(frames * channels);
  const int kind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (kind == 2) {
      // The host's own int16 loads, which the compiler turns into vector loads and adds (the
      // hosts benchmarked are little-endian, as the samples).
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < samples.size(); i += 2) {
        std::int16_t value;
        std::memcpy(&value, samples.data() + i, sizeof value);
        sum += value;
      }
      benchmark::DoNotOptimize(sum);
      continue;
    }
    SampleStatistics statistics(channels,
                                kind == 1 ? StatisticsKernel::simd : StatisticsKernel::plain);
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(samples.size()); at += blockBytes) {
      statistics.add(at / (2 * channels),
                     std::span(samples).subspan(
                         static_cast<std::size_t>(at),
                         static_cast<std::size_t>(std::min<std::int64_t>(
                             blockBytes, static_cast<std::int64_t>(samples.size()) - at))));
    }
    benchmark::DoNotOptimize(statistics.result(0).mean);
  }
  state.SetLabel(kind == 2   ? "sum of the samples"
                 : kind == 1 ? "statistics, simd"
                             : "statistics, plain");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(samplesStatistics)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Welch's spectrum of 10 minutes of one channel at 1 kHz, segments of range(0) frames, in
// blocks of 64 Ki values, and its 10 highest peaks.
void welchSpectrum(benchmark::State& state) {
  constexpr std::int64_t count = 600'000;
  const std::vector<char> noise = makeSamples(count);
  std::vector<double> values(count);
  for (std::int64_t i = 0; i < count; ++i) {
    values[static_cast<std::size_t>(i)] =
        1000 * std::sin(2 * 3.141592653589793 * 10 * static_cast<double>(i) / 1000) +
        readSample(noise.data() + 2 * i);
  }
  for (auto _ : state) {
    WelchSpectrum spectrum(state.range(0), 1000);
    for (std::int64_t at = 0; at < count; at += 65536) {
      spectrum.add(std::span(values).subspan(
          static_cast<std::size_t>(at),
          static_cast<std::size_t>(std::min<std::int64_t>(65536, count - at))));
    }
    benchmark::DoNotOptimize(spectrum.peaks(10));
  }
}
BENCHMARK(welchSpectrum)->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
