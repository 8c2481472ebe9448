// Micro-benchmarks of the format layer on samples held in memory, so that neither the disk nor
// the page cache takes part. Text formatting into memory: the figure to read is "per_sample",
// time per formatted sample. (The WAV writer only copies; bench/run.sh times it end to end.)
// The preview's envelope levels fed a recording in the page's blocks: "bytes_per_second" of
// samples added, which must stay far above the browser's reading of the file. A recording's
// fingerprint, computed once as the page describes it: its time, whatever the recording's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/envelope_levels.h"
#include "convert/fingerprint.h"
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

}  // namespace

BENCHMARK_MAIN();
