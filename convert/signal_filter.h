// Filtering a recording's values (a montage's outputs, convert/signal_montage.h) through a
// filter (convert/signal_design.h): the whole recording, a view of it from its margins, and a
// pass over the whole recording in blocks.
//
// Values are frames of `channels` doubles side by side. The one-pass (causal) filter is
// SciPy's sosfilt along each channel from rest at frame 0; the zero-phase one is its
// sosfiltfilt with the default padding: the recording extended at each end by
// zeroPhasePadding() frames, each the value at that end mirrored through it (2 x[0] - x[k]),
// filtered forward from the steady state of its first value, then backward from the steady
// state of the forward pass's last value, the padding then dropped.
//
// A view: frames [first, end) filtered from the frames viewReadRange() gives, which reach
// the view's margins before it (and after it, for zero phase) or the recording's ends,
// where the view is filtered exactly as the whole recording is. Inside the recording, the
// filter starts from the steady state of the first value read (forward) or of the last
// forward value (backward); the margins make the view's values equal to the whole
// recording's within the filter's bound (its tolerance, 1e-3, unless capped).
//
// Each section's step runs in the same order of operations whatever the kernel: the plain
// one, a channel at a time, and the SIMD one, two channels at once (GCC and Clang vector
// extensions of 16 bytes, SSE2's and WebAssembly SIMD's width, as the envelope levels'
// kernel), give the same values to the last bit, and so do a run and its pieces. (Not where
// doubles are computed with excess precision, x87 arithmetic on 32-bit x86 without SSE2: a
// value is rounded to double where the compiler stores it, and the last bits differ.)
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/signal_design.h"

enum class FilterMode { causal, zeroPhase };
enum class FilterKernel { plain, simd };

// The state of a cascade over a number of channels: each section's s0 of every channel, then
// its s1 of every channel.
class FilterState {
 public:
  FilterState(std::span<const Section> sections, int channels);

  void rest();
  // Each channel's steady state for a constant input of its value in `frame`.
  void settle(std::span<const double> steady, const double* frame);

  // Runs `frames` frames at `values` through the sections in place, frame after frame
  // (backward: from the last frame to the first), carrying the state.
  void run(double* values, std::int64_t frames, bool backward, FilterKernel kernel);

 private:
  std::span<const Section> sections_;
  int channels_;
  std::vector<double> state_;
};

// Throws std::invalid_argument for a zero-phase filter of a recording of no more frames than
// its padding: "zero-phase filtering needs more than P frames".
void requireZeroPhaseFrames(const SignalFilter& filter, std::int64_t frames);

// Filters a whole recording's `values` (frames x channels) in place. Throws what
// requireZeroPhaseFrames throws, and std::length_error for values not a whole number of
// frames.
void filterWhole(const SignalFilter& filter, FilterMode mode, int channels,
                 std::span<double> values, FilterKernel kernel = FilterKernel::simd);

struct FrameRange {
  std::int64_t first, end;
};

// The frames to read for the view [first, end) of a recording of `frames` frames: its margins
// before it (and after it, for zero phase), clipped to the recording, and for zero phase at
// either end enough frames for the padding. Throws std::length_error unless
// 0 <= first <= end <= frames, and what requireZeroPhaseFrames throws.
FrameRange viewReadRange(const SignalFilter& filter, FilterMode mode, std::int64_t frames,
                         std::int64_t first, std::int64_t end);

// Filters the view [first, end) of a recording of `frames` frames: `values` holds the values
// of the frames viewReadRange() gives (channels a frame), which the filtering overwrites; the
// view's filtered values go to `out`, (end - first) x channels of them. Throws
// std::length_error for arrays that do not hold those values, and what viewReadRange throws.
void filterView(const SignalFilter& filter, FilterMode mode, std::int64_t frames,
                std::int64_t first, std::int64_t end, int channels, std::span<double> values,
                std::span<double> out, FilterKernel kernel = FilterKernel::simd);
void filterView(const SignalFilter& filter, FilterMode mode, std::int64_t frames,
                std::int64_t first, std::int64_t end, int channels, std::span<double> values,
                std::span<float> out, FilterKernel kernel = FilterKernel::simd);

// A pass over a whole recording's values in order, block after block, in memory that does not
// grow with the recording: the one-pass filter carries its state across blocks (giving
// exactly the whole recording's values); the zero-phase one runs forward across blocks, and
// backward over each stretch it gives out from the zero-phase margin after it (or the
// recording's end, exactly), within the filter's bound of the whole recording's values.
class SignalPass {
 public:
  // Throws what requireZeroPhaseFrames throws, and std::invalid_argument for channels outside
  // 1 to 127 or frames below 0.
  SignalPass(const SignalFilter& filter, FilterMode mode, int channels, std::int64_t frames,
             FilterKernel kernel = FilterKernel::simd);
  // Its state refers to its own copy of the filter.
  SignalPass(const SignalPass&) = delete;
  SignalPass& operator=(const SignalPass&) = delete;

  // Takes the values of the next frames (whole frames; those past the recording's end are left
  // out) and returns the filtered frames now ready, which follow those returned before; valid
  // until the next call.
  std::span<const double> add(std::span<const double> values);

  std::int64_t taken() const { return taken_; }
  std::int64_t given() const { return given_; }
  // The most frames one stretch of backward filtering covers: the work of a call is at most
  // its own frames' and, for zero phase, two such stretches a stretch it completes.
  std::int64_t stretch() const { return stretch_; }

 private:
  void start();
  void forward(const double* values, std::int64_t frames);
  void giveOut(std::int64_t count, bool last);
  void finish();

  SignalFilter filter_;
  FilterMode mode_;
  int channels_;
  std::int64_t frames_;
  FilterKernel kernel_;
  FilterState state_;
  std::int64_t taken_ = 0;
  std::int64_t given_ = 0;
  std::int64_t stretch_ = 0;
  bool started_ = false;
  // Zero phase: the first frames until the padding can be made, the last padding + 1 frames
  // for the padding at the end, and the forward pass's values from the first frame not yet
  // given out (ext index given_ + padding) on.
  std::vector<double> head_, tail_, forward_, scratch_, out_;
};
