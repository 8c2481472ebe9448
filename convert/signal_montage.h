// The viewer's derived channels: each output channel a weighted sum of a recording's
// channels, computed in double. A recording channel is one term of weight 1; a bipolar
// derivation A - B the terms (A, 1), (B, -1); A minus the average of a set of n channels the
// term (A, 1) and each channel of the set with weight -1/n.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/recording.h"

struct MontageTerm {
  int channel;  // of the recording, from 0
  double weight;
};

using MontageOutput = std::vector<MontageTerm>;

// As many as a recording's channels, which is what the envelope levels take.
inline constexpr int largestOutputs = largestChannels;
// The magnitude a recording's own channels reach: any int16 sample's.
inline constexpr double sampleAmplitude = 32768;
inline constexpr int largestTerms = 256;

MontageOutput recordingChannel(int channel);
MontageOutput bipolar(int channel, int reference);
// `channel` minus the average of `average` (which may hold `channel`).
MontageOutput averageReference(int channel, std::span<const int> average);

class Montage {
 public:
  // Throws std::invalid_argument, saying why, for a recording of no or more than 127
  // channels, no or more than 127 outputs, an output of no or more than 256 terms, a channel
  // not the recording's, or a weight that is not a finite number.
  Montage(int inputChannels, std::vector<MontageOutput> outputs);

  // The recording's channels as they are.
  static Montage identity(int channels);

  int inputChannels() const { return inputChannels_; }
  int outputs() const { return static_cast<int>(outputs_.size()); }
  const MontageOutput& output(int index) const { return outputs_[static_cast<std::size_t>(index)]; }

  // The largest magnitude an output reaches from int16 samples: 32768 x the largest sum of
  // an output's weights' magnitudes.
  double amplitude() const;

  // Puts the outputs of the whole frames of `samples` (little-endian int16, channel 1 first)
  // into `values`, frame after frame, outputs side by side; returns the frames. Throws
  // std::length_error unless `values` holds outputs() values a frame.
  std::int64_t apply(std::span<const char> samples, std::span<double> values) const;

 private:
  int inputChannels_;
  std::vector<MontageOutput> outputs_;
  bool identity_;
};
