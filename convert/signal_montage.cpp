/*
 * Turns a recording's raw samples into output channels, each a weighted sum of recording channels.
 * Small builders make the usual term lists, and the Montage constructor checks every list once, so
 * that apply() can index channels without testing them again. The constructor also notes whether
 * the outputs are just the recording's channels in order, in which case apply() converts the
 * samples straight through.
 */
#include "convert/signal_montage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "convert/recording.h"

MontageOutput recordingChannel(int channel) {
  return {{channel, 1.0}};
}

MontageOutput bipolar(int channel, int reference) {
  return {{channel, 1.0}, {reference, -1.0}};
}

// The channel may itself be in the average and then has two terms, which apply() adds up: channel
// 0 against the average of 0 and 1 is x0 - x0/2 - x1/2.
MontageOutput averageReference(int channel, std::span<const int> average) {
  MontageOutput terms{{channel, 1.0}};
  const double weight = -1.0 / static_cast<double>(average.size());
  for (const int member : average) {
    terms.push_back({member, weight});
  }
  return terms;
}

Montage::Montage(int inputChannels, std::vector<MontageOutput> outputs)
    : inputChannels_(inputChannels), outputs_(std::move(outputs)), identity_(false) {
  if (inputChannels < 1 || inputChannels > largestChannels) {
    throw std::invalid_argument("a montage needs a recording of 1 to 127 channels, not " +
                                std::to_string(inputChannels));
  }
  if (outputs_.empty() || outputs_.size() > largestOutputs) {
    throw std::invalid_argument("a montage has 1 to " + std::to_string(largestOutputs) +
                                " channels, not " + std::to_string(outputs_.size()));
  }
  // Starts from equal counts, and each output in the loop can only turn it off.
  identity_ = static_cast<int>(outputs_.size()) == inputChannels;
  for (std::size_t index = 0; index < outputs_.size(); ++index) {
    const MontageOutput& terms = outputs_[index];
    const std::string which = "the montage's channel " + std::to_string(index + 1);
    if (terms.empty() || terms.size() > largestTerms) {
      throw std::invalid_argument(which + " must have 1 to " + std::to_string(largestTerms) +
                                  " terms, not " + std::to_string(terms.size()));
    }
    for (const MontageTerm& term : terms) {
      // This check is what keeps apply() within its array of inputs.
      if (term.channel < 0 || term.channel >= inputChannels) {
        throw std::invalid_argument(which + " takes channel " + std::to_string(term.channel + 1) +
                                    ", which the recording of " + std::to_string(inputChannels) +
                                    " channels lacks");
      }
      if (!std::isfinite(term.weight)) {
        throw std::invalid_argument(which + " has a weight that is not a finite number");
      }
    }
    // A reordering does not qualify, nor does a channel split into two terms of 0.5, though its
    // sum would be the same.
    identity_ = identity_ && terms.size() == 1 && terms[0].channel == static_cast<int>(index) &&
                terms[0].weight == 1.0;
  }
}

// A count out of range is left to the constructor: 0 channels give no outputs, and it throws.
Montage Montage::identity(int channels) {
  std::vector<MontageOutput> outputs;
  for (int channel = 0; channel < channels; ++channel) {
    outputs.push_back(recordingChannel(channel));
  }
  return Montage(channels, std::move(outputs));
}

// An upper bound from the sum of absolute weights, 2 for a bipolar output. Terms on the same
// channel are not combined first, so the real peak can be lower.
double Montage::amplitude() const {
  double largest = 0;
  for (const MontageOutput& terms : outputs_) {
    double sum = 0;
    for (const MontageTerm& term : terms) {
      sum += std::abs(term.weight);
    }
    largest = std::max(largest, sum);
  }
  return sampleAmplitude * largest;
}

std::int64_t Montage::apply(std::span<const char> samples, std::span<double> values) const {
  const std::int64_t stride = std::int64_t{inputChannels_} * sampleWidth;
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / stride;
  const auto width = outputs_.size();
  // Dividing the room by the width, rather than multiplying frames by it, leaves nothing to
  // overflow. Samples short of a whole frame at the end are ignored.
  if (values.size() / width < static_cast<std::uint64_t>(frames)) {
    throw std::length_error("montage: the values do not hold the frames");
  }
  const char* frame = samples.data();
  double* out = values.data();
  // Input and output frames have the same layout here, so one flat loop over the samples is
  // enough.
  if (identity_) {
    const auto count = static_cast<std::size_t>(frames) * width;
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = readSample(frame + i * sampleWidth);
    }
    return frames;
  }
  // A frame's samples as doubles, then each output's terms in their order.
  std::vector<double> inputs(static_cast<std::size_t>(inputChannels_));
  for (std::int64_t index = 0; index < frames; ++index, frame += stride, out += width) {
    // Each sample is decoded once a frame, however many outputs use it.
    for (int channel = 0; channel < inputChannels_; ++channel) {
      inputs[static_cast<std::size_t>(channel)] = readSample(frame + channel * sampleWidth);
    }
    for (std::size_t output = 0; output < width; ++output) {
      double sum = 0;
      // Floating-point sums depend on their order, so reordering terms can change the last bits of
      // a value.
      for (const MontageTerm& term : outputs_[output]) {
        sum += term.weight * inputs[static_cast<std::size_t>(term.channel)];
      }
      out[output] = sum;
    }
  }
  return frames;
}
