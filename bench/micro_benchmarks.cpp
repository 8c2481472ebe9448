// Micro-benchmarks of the two writers on recordings held in memory, writing into memory, so
// that neither the disk nor the page cache takes part. The text figure to read is
// "per_sample": time per formatted sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

#include "convert/recording.h"
#include "convert/text_writer.h"
#include "convert/wav_writer.h"

namespace {

// A stream buffer over memory set aside in advance, rewound before every pass.
class MemorySink : public std::streambuf {
 public:
  explicit MemorySink(std::size_t capacity) : bytes_(capacity) {}
  void rewind() { setp(bytes_.data(), bytes_.data() + bytes_.size()); }

 private:
  std::vector<char> bytes_;
};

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
  MemorySink sink(static_cast<std::size_t>(frames * (channels * 7 + 1)));
  std::ostream out(&sink);
  for (auto _ : state) {
    sink.rewind();
    writeTextFrames(out, samples.data(), frames, channels);
    benchmark::DoNotOptimize(out.good());
  }
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(frames * channels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(textFormatting)->Arg(1)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);

void wavWriter(benchmark::State& state) {
  const std::int64_t size = recordingHeaderLength + 64 * 1024 * 1024;
  std::vector<char> recording(static_cast<std::size_t>(recordingHeaderLength), 0);
  const std::vector<char> samples = makeSamples((size - recordingHeaderLength) / 2);
  recording.insert(recording.end(), samples.begin(), samples.end());
  MemorySink sink(static_cast<std::size_t>(size));
  std::ostream out(&sink);
  for (auto _ : state) {
    sink.rewind();
    writeWav(out, size, recording.data(), RecordingHeader{12, 500});
    benchmark::DoNotOptimize(out.good());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(wavWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
