// A micro-benchmark of the text formatting on samples held in memory, formatting into memory,
// so that neither the disk nor the page cache takes part. The figure to read is "per_sample":
// time per formatted sample. (The WAV writer only copies; bench/run.sh times it end to end.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
