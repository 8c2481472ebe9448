#include "convert/envelope.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "convert/recording.h"

namespace {

void requireCells(const EnvelopeShape& shape, std::span<std::int16_t> mins,
                  std::span<std::int16_t> maxs) {
  if (shape.channels < 1 || shape.columns < 1 || shape.count < 0 ||
      shape.count > std::numeric_limits<std::int64_t>::max() / shape.columns) {
    throw std::length_error("envelope: no such shape");
  }
  if (mins.size() < shape.cells() || maxs.size() < shape.cells()) {
    throw std::length_error("envelope: the arrays do not hold the shape's cells");
  }
}

// The first frame of column `column`: the least f with f x columns >= column x count.
std::int64_t firstFrameOf(const EnvelopeShape& shape, std::int64_t column) {
  return (column * shape.count + shape.columns - 1) / shape.columns;
}

void widenColumn(const EnvelopeShape& shape, const char* frames, std::int64_t length,
                 std::int16_t* low, std::int16_t* high) {
  const std::int64_t stride = std::int64_t{shape.channels} * sampleWidth;
  for (std::int64_t frame = 0; frame < length; ++frame, frames += stride) {
    for (int channel = 0; channel < shape.channels; ++channel) {
      const std::int16_t value = readSample(frames + channel * sampleWidth);
      low[channel] = std::min(low[channel], value);
      high[channel] = std::max(high[channel], value);
    }
  }
}

}  // namespace

std::size_t EnvelopeShape::cells() const {
  return static_cast<std::size_t>(std::max(0, columns)) *
         static_cast<std::size_t>(std::max(0, channels));
}

void clearEnvelope(std::span<std::int16_t> mins, std::span<std::int16_t> maxs) {
  std::fill(mins.begin(), mins.end(), std::numeric_limits<std::int16_t>::max());
  std::fill(maxs.begin(), maxs.end(), std::numeric_limits<std::int16_t>::min());
}

void widenEnvelope(const EnvelopeShape& shape, std::int64_t offset, std::span<const char> samples,
                   std::span<std::int16_t> mins, std::span<std::int16_t> maxs) {
  requireCells(shape, mins, maxs);
  if (offset >= shape.count) {
    return;
  }
  const std::int64_t stride = std::int64_t{shape.channels} * sampleWidth;
  const auto given = static_cast<std::int64_t>(samples.size()) / stride;
  std::int64_t frame = std::max<std::int64_t>(offset, 0);
  const std::int64_t end = std::min(offset + given, shape.count);
  while (frame < end) {
    const std::int64_t column = frame * shape.columns / shape.count;
    const std::int64_t stop = std::min(end, firstFrameOf(shape, column + 1));
    const auto cell = static_cast<std::size_t>(column * shape.channels);
    widenColumn(shape, samples.data() + (frame - offset) * stride, stop - frame, &mins[cell],
                &maxs[cell]);
    frame = stop;
  }
}

void finishEnvelope(const EnvelopeShape& shape, std::span<std::int16_t> mins,
                    std::span<std::int16_t> maxs) {
  requireCells(shape, mins, maxs);
  const auto channels = static_cast<std::size_t>(shape.channels);
  for (std::size_t cell = channels; cell < shape.cells(); ++cell) {
    if (mins[cell] > maxs[cell]) {
      mins[cell] = mins[cell - channels];
      maxs[cell] = maxs[cell - channels];
    }
  }
}
