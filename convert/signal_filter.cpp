#include "convert/signal_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#include "convert/signal_montage.h"

// Both kernels run each section's step in the same order of operations, which a fused
// multiply-add would change in one of them and not the other.
#ifdef __clang__
#pragma clang fp contract(off)
#endif

namespace {

// Frames filtered a channel group at a time, so that a group's values stay in the cache for
// the next group.
constexpr std::int64_t tileFrames = 256;

void load(double& value, const double* from) {
  value = *from;
}

void store(double* to, double value) {
  *to = value;
}

void splat(double& value, double from) {
  value = from;
}

#if defined(__GNUC__)
constexpr int laneCount = 2;
using Lanes = double __attribute__((vector_size(laneCount * sizeof(double))));

// By reference: a vector passed by value changes the ABI where the target lacks vector
// registers, which GCC warns of.
void load(Lanes& lanes, const double* from) {
  std::memcpy(&lanes, from, sizeof lanes);
}

void store(double* to, const Lanes& lanes) {
  std::memcpy(to, &lanes, sizeof lanes);
}

// Every lane the value, its sign of zero too.
void splat(Lanes& lanes, double from) {
  for (int lane = 0; lane < laneCount; ++lane) {
    lanes[lane] = from;
  }
}
#else
constexpr int laneCount = 1;
using Lanes = double;
#endif

// Runs `frames` frames of the channels at `values` (one channel for T = double, laneCount for
// Lanes), `step` doubles apart, through `Count` sections, whose state of those channels is at
// `state`, `channels` doubles between a section's s0 and s1 and the next section's. The
// sections' count is the compiler's, so that their state stays in registers.
template <typename T, int Count>
void runGroup(const Section* sections, double* state, std::ptrdiff_t channels, double* values,
              std::ptrdiff_t step, std::int64_t frames) {
  T z0[Count], z1[Count];
  // The coefficients in every lane once, not at each use.
  T b0[Count], b1[Count], b2[Count], a1[Count], a2[Count];
  for (int k = 0; k < Count; ++k) {
    load(z0[k], state + 2 * k * channels);
    load(z1[k], state + (2 * k + 1) * channels);
    splat(b0[k], sections[k].b0);
    splat(b1[k], sections[k].b1);
    splat(b2[k], sections[k].b2);
    splat(a1[k], sections[k].a1);
    splat(a2[k], sections[k].a2);
  }
  for (std::int64_t frame = 0; frame < frames; ++frame, values += step) {
    T x;
    load(x, values);
#ifdef __GNUC__
#pragma GCC unroll 8
#endif
    for (int k = 0; k < Count; ++k) {
      const T y = b0[k] * x + z0[k];
      z0[k] = b1[k] * x - a1[k] * y + z1[k];
      z1[k] = b2[k] * x - a2[k] * y;
      x = y;
    }
    store(values, x);
  }
  for (int k = 0; k < Count; ++k) {
    store(state + 2 * k * channels, z0[k]);
    store(state + (2 * k + 1) * channels, z1[k]);
  }
}

// The sections in groups of up to four, each group over all the frames before the next: the
// cascade's output is the same, and a group's state fits in registers.
constexpr int groupSections = 4;

template <typename T>
void runChannels(std::span<const Section> sections, double* state, std::ptrdiff_t channels,
                 double* values, std::ptrdiff_t step, std::int64_t frames) {
  for (std::size_t first = 0; first < sections.size(); first += groupSections) {
    const Section* group = sections.data() + first;
    double* groupState = state + 2 * static_cast<std::ptrdiff_t>(first) * channels;
    switch (std::min<std::size_t>(groupSections, sections.size() - first)) {
      case 1:
        runGroup<T, 1>(group, groupState, channels, values, step, frames);
        break;
      case 2:
        runGroup<T, 2>(group, groupState, channels, values, step, frames);
        break;
      case 3:
        runGroup<T, 3>(group, groupState, channels, values, step, frames);
        break;
      default:
        runGroup<T, 4>(group, groupState, channels, values, step, frames);
        break;
    }
  }
}

// The padding of zero-phase filtering at the recording's start, from its first padding + 1
// frames at `x`, into `out`: frame i is 2 x[0] - x[padding - i].
void padStart(const double* x, int channels, std::int64_t padding, double* out) {
  for (std::int64_t i = 0; i < padding; ++i) {
    const double* mirrored = x + (padding - i) * channels;
    for (int c = 0; c < channels; ++c) {
      out[i * channels + c] = 2 * x[c] - mirrored[c];
    }
  }
}

// The padding at the end, from the last padding + 1 frames, which end at `end`: frame i is
// 2 x[N - 1] - x[N - 2 - i].
void padEnd(const double* end, int channels, std::int64_t padding, double* out) {
  const double* last = end - channels;
  for (std::int64_t i = 0; i < padding; ++i) {
    const double* mirrored = last - (i + 1) * channels;
    for (int c = 0; c < channels; ++c) {
      out[i * channels + c] = 2 * last[c] - mirrored[c];
    }
  }
}

std::size_t valueCount(std::int64_t frames, int channels) {
  return static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
}

void requireChannels(int channels) {
  if (channels < 1 || channels > largestOutputs) {
    throw std::invalid_argument("filtering takes 1 to " + std::to_string(largestOutputs) +
                                " channels, not " + std::to_string(channels));
  }
}

// Filters `count` frames of `values` in place as sosfiltfilt does, padded at the start and at
// the end where asked: forward from the steady state of the first value (the padding's,
// else the values'), then backward from the steady state of the forward pass's last value,
// over the values from frame `backwardFirst` on alone. The paddings are filtered in buffers
// of their own, the state carried across: the same values as one padded array gives, without
// a copy of the values.
void filterBothWays(const SignalFilter& filter, int channels, double* values, std::int64_t count,
                    bool padStartToo, bool padEndToo, std::int64_t backwardFirst,
                    FilterKernel kernel) {
  const std::int64_t padding = filter.padding();
  std::vector<double> before(valueCount(padStartToo ? padding : 0, channels));
  std::vector<double> after(valueCount(padEndToo ? padding : 0, channels));
  padStart(values, channels, padStartToo ? padding : 0, before.data());
  padEnd(values + valueCount(count, channels), channels, padEndToo ? padding : 0, after.data());
  FilterState state(filter.sections(), channels);
  state.settle(filter.steady(), padStartToo ? before.data() : values);
  state.run(before.data(), padStartToo ? padding : 0, false, kernel);
  state.run(values, count, false, kernel);
  state.run(after.data(), padEndToo ? padding : 0, false, kernel);
  state.settle(filter.steady(), padEndToo ? after.data() + valueCount(padding - 1, channels)
                                          : values + valueCount(count - 1, channels));
  state.run(after.data(), padEndToo ? padding : 0, true, kernel);
  state.run(values + valueCount(backwardFirst, channels), count - backwardFirst, true, kernel);
}

template <typename Out>
void filterViewInto(const SignalFilter& filter, FilterMode mode, std::int64_t frames,
                    std::int64_t first, std::int64_t end, int channels, std::span<double> values,
                    std::span<Out> out, FilterKernel kernel) {
  requireChannels(channels);
  const FrameRange read = viewReadRange(filter, mode, frames, first, end);
  const std::int64_t count = read.end - read.first;
  if (values.size() < valueCount(count, channels) ||
      out.size() < valueCount(end - first, channels)) {
    throw std::length_error("filtering a view: the arrays do not hold its frames");
  }
  const std::int64_t viewAt = first - read.first;
  if (filter.sections().empty()) {
    // Nothing to filter.
  } else if (mode == FilterMode::zeroPhase) {
    filterBothWays(filter, channels, values.data(), count, read.first == 0, read.end == frames,
                   viewAt, kernel);
  } else {
    FilterState state(filter.sections(), channels);
    if (read.first > 0) {
      state.settle(filter.steady(), values.data());
    }
    state.run(values.data(), count, false, kernel);
  }
  const double* from = values.data() + valueCount(viewAt, channels);
  std::transform(from, from + valueCount(end - first, channels), out.begin(),
                 [](double value) { return static_cast<Out>(value); });
}

}  // namespace

FilterState::FilterState(std::span<const Section> sections, int channels)
    : sections_(sections),
      channels_(channels),
      state_(2 * sections.size() * static_cast<std::size_t>(channels), 0.0) {}

void FilterState::rest() {
  std::fill(state_.begin(), state_.end(), 0.0);
}

void FilterState::settle(std::span<const double> steady, const double* frame) {
  for (std::size_t i = 0; i < 2 * sections_.size(); ++i) {
    for (int c = 0; c < channels_; ++c) {
      state_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)] =
          steady[i] * frame[c];
    }
  }
}

void FilterState::run(double* values, std::int64_t frames, bool backward, FilterKernel kernel) {
  if (frames <= 0 || sections_.empty()) {
    return;
  }
  const std::ptrdiff_t step = backward ? -channels_ : channels_;
  double* start = backward ? values + (frames - 1) * channels_ : values;
  for (std::int64_t done = 0; done < frames; done += tileFrames) {
    const std::int64_t count = std::min(tileFrames, frames - done);
    double* tile = start + done * step;
    int channel = 0;
    if (kernel == FilterKernel::simd) {
      for (; channel + laneCount <= channels_; channel += laneCount) {
        runChannels<Lanes>(sections_, state_.data() + channel, channels_, tile + channel, step,
                           count);
      }
    }
    for (; channel < channels_; ++channel) {
      runChannels<double>(sections_, state_.data() + channel, channels_, tile + channel, step,
                          count);
    }
  }
}

void requireZeroPhaseFrames(const SignalFilter& filter, std::int64_t frames) {
  if (!filter.sections().empty() && frames <= filter.padding()) {
    throw std::invalid_argument("zero-phase filtering needs more than " +
                                std::to_string(filter.padding()) + " frames, not " +
                                std::to_string(frames));
  }
}

void filterWhole(const SignalFilter& filter, FilterMode mode, int channels,
                 std::span<double> values, FilterKernel kernel) {
  requireChannels(channels);
  if (values.size() % static_cast<std::size_t>(channels) != 0) {
    throw std::length_error("filtering: the values are not whole frames");
  }
  const auto frames = static_cast<std::int64_t>(values.size() / static_cast<std::size_t>(channels));
  if (filter.sections().empty()) {
    return;
  }
  if (mode == FilterMode::causal) {
    FilterState state(filter.sections(), channels);
    state.run(values.data(), frames, false, kernel);
    return;
  }
  requireZeroPhaseFrames(filter, frames);
  filterBothWays(filter, channels, values.data(), frames, true, true, 0, kernel);
}

FrameRange viewReadRange(const SignalFilter& filter, FilterMode mode, std::int64_t frames,
                         std::int64_t first, std::int64_t end) {
  if (first < 0 || first > end || end > frames) {
    throw std::length_error("filtering a view: no such view");
  }
  if (mode == FilterMode::causal) {
    return {std::max<std::int64_t>(0, first - filter.margins().causal), end};
  }
  requireZeroPhaseFrames(filter, frames);
  const std::int64_t margin = filter.margins().zeroPhase;
  std::int64_t readFirst = std::max<std::int64_t>(0, first - margin);
  std::int64_t readEnd = end > frames - margin ? frames : end + margin;
  // At an end, the padding mirrors padding + 1 frames.
  const std::int64_t mirrored = filter.padding() + 1;
  if (readFirst == 0) {
    readEnd = std::max(readEnd, std::min(frames, mirrored));
  }
  if (readEnd == frames) {
    readFirst = std::min(readFirst, std::max<std::int64_t>(0, frames - mirrored));
  }
  return {readFirst, readEnd};
}

void filterView(const SignalFilter& filter, FilterMode mode, std::int64_t frames,
                std::int64_t first, std::int64_t end, int channels, std::span<double> values,
                std::span<double> out, FilterKernel kernel) {
  filterViewInto(filter, mode, frames, first, end, channels, values, out, kernel);
}

void filterView(const SignalFilter& filter, FilterMode mode, std::int64_t frames,
                std::int64_t first, std::int64_t end, int channels, std::span<double> values,
                std::span<float> out, FilterKernel kernel) {
  filterViewInto(filter, mode, frames, first, end, channels, values, out, kernel);
}

SignalPass::SignalPass(const SignalFilter& filter, FilterMode mode, int channels,
                       std::int64_t frames, FilterKernel kernel)
    : filter_(filter),
      mode_(filter.sections().empty() ? FilterMode::causal : mode),
      channels_(channels),
      frames_(frames),
      kernel_(kernel),
      state_(filter_.sections(), channels) {
  requireChannels(channels);
  if (frames < 0) {
    throw std::invalid_argument("filtering: a recording of " + std::to_string(frames) + " frames");
  }
  if (mode_ == FilterMode::zeroPhase) {
    requireZeroPhaseFrames(filter_, frames);
    // Stretches at least as long as the margin, so that backward filtering costs at most twice
    // the frames given out.
    stretch_ = std::max<std::int64_t>(filter_.margins().zeroPhase, 4096);
  }
}

std::span<const double> SignalPass::add(std::span<const double> values) {
  const auto width = static_cast<std::size_t>(channels_);
  const std::int64_t count =
      std::min(static_cast<std::int64_t>(values.size() / width), frames_ - taken_);
  const double* data = values.data();
  out_.clear();
  if (count <= 0) {
    return out_;
  }
  if (mode_ == FilterMode::causal) {
    out_.assign(data, data + valueCount(count, channels_));
    state_.run(out_.data(), count, false, kernel_);
    taken_ += count;
    given_ += count;
    return out_;
  }
  const std::size_t keep = valueCount(filter_.padding() + 1, channels_);
  tail_.insert(tail_.end(), data, data + valueCount(count, channels_));
  if (tail_.size() > keep) {
    tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(keep));
  }
  taken_ += count;
  if (started_) {
    forward(data, count);
  } else {
    head_.insert(head_.end(), data, data + valueCount(count, channels_));
    if (taken_ >= std::min(frames_, filter_.padding() + 1)) {
      start();
    }
  }
  if (taken_ == frames_) {
    finish();
  } else {
    const auto available = static_cast<std::int64_t>(forward_.size() / width);
    const std::int64_t margin = filter_.margins().zeroPhase;
    for (std::int64_t done = 0; available - done >= stretch_ + margin; done += stretch_) {
      giveOut(stretch_, false);
    }
  }
  return out_;
}

// The padding at the start and the first frames, filtered forward from the padding's first
// value's steady state; the padding then dropped.
void SignalPass::start() {
  const std::int64_t padding = filter_.padding();
  const auto frames = static_cast<std::int64_t>(head_.size() / static_cast<std::size_t>(channels_));
  forward_.assign(valueCount(padding, channels_), 0.0);
  padStart(head_.data(), channels_, padding, forward_.data());
  forward_.insert(forward_.end(), head_.begin(), head_.end());
  state_.settle(filter_.steady(), forward_.data());
  state_.run(forward_.data(), padding + frames, false, kernel_);
  forward_.erase(forward_.begin(),
                 forward_.begin() + static_cast<std::ptrdiff_t>(valueCount(padding, channels_)));
  head_.clear();
  head_.shrink_to_fit();
  started_ = true;
}

void SignalPass::forward(const double* values, std::int64_t frames) {
  const std::size_t at = forward_.size();
  forward_.insert(forward_.end(), values, values + valueCount(frames, channels_));
  state_.run(forward_.data() + at, frames, false, kernel_);
}

// Gives out the next `count` frames: filtered backward from the zero-phase margin after them,
// or, for the last ones, from the end of the padding, which the forward values then reach.
void SignalPass::giveOut(std::int64_t count, bool last) {
  const auto width = static_cast<std::size_t>(channels_);
  const std::int64_t span = last ? static_cast<std::int64_t>(forward_.size() / width)
                                 : count + filter_.margins().zeroPhase;
  scratch_.assign(forward_.begin(),
                  forward_.begin() + static_cast<std::ptrdiff_t>(valueCount(span, channels_)));
  FilterState backward(filter_.sections(), channels_);
  backward.settle(filter_.steady(), scratch_.data() + valueCount(span - 1, channels_));
  backward.run(scratch_.data(), span, true, kernel_);
  out_.insert(out_.end(), scratch_.begin(),
              scratch_.begin() + static_cast<std::ptrdiff_t>(valueCount(count, channels_)));
  forward_.erase(forward_.begin(),
                 forward_.begin() + static_cast<std::ptrdiff_t>(valueCount(count, channels_)));
  given_ += count;
}

// Every frame taken: the padding at the end from the last frames, filtered forward, and the
// rest given out, in stretches, the last from the padding's end.
void SignalPass::finish() {
  const std::int64_t padding = filter_.padding();
  std::vector<double> pad(valueCount(padding, channels_));
  padEnd(tail_.data() + tail_.size(), channels_, padding, pad.data());
  forward(pad.data(), padding);
  const std::int64_t margin = filter_.margins().zeroPhase;
  while (frames_ - given_ > stretch_ + margin) {
    giveOut(stretch_, false);
  }
  giveOut(frames_ - given_, true);
  tail_.clear();
}
