#include "convert/envelope.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "convert/recording.h"

namespace {

void requireShapeCells(const EnvelopeShape& shape, std::span<std::int16_t> mins,
                       std::span<std::int16_t> maxs) {
  if (shape.channels < 1 || shape.columns < 1 || shape.count < 0 ||
      shape.count > std::numeric_limits<std::int64_t>::max() / shape.columns ||
      shape.cells() == 0) {
    throw std::length_error("envelope: no such shape");
  }
  requireCells(shape.cells(), mins, maxs);
}

std::int64_t firstFrameOf(const EnvelopeShape& shape, std::int64_t column) {
  return firstFrameOfColumn(shape.count, shape.columns, column);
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
  if (columns < 1 || channels < 1) {
    return 0;
  }
  // Both are below 2^31, so their product fits in 64 bits, but not always in a 32-bit size_t.
  const auto product = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(channels);
  return product > std::numeric_limits<std::size_t>::max() ? 0 : static_cast<std::size_t>(product);
}

void requireCells(std::size_t cells, std::span<std::int16_t> mins, std::span<std::int16_t> maxs) {
  if (mins.size() < cells || maxs.size() < cells) {
    throw std::length_error("envelope: the arrays do not hold the cells");
  }
}

std::int64_t firstFrameOfColumn(std::int64_t count, int columns, std::int64_t column) {
  // ceil(column x count / columns) without the product, which passes 64 bits for long
  // stretches: whole columns' frames, then the remainders' share, whose product stays below
  // columns^2 < 2^62.
  const std::int64_t perColumn = count / columns;
  const std::int64_t rest = count % columns;
  return column * perColumn + (column * rest + columns - 1) / columns;
}

void clearEnvelope(std::span<std::int16_t> mins, std::span<std::int16_t> maxs) {
  std::fill(mins.begin(), mins.end(), std::numeric_limits<std::int16_t>::max());
  std::fill(maxs.begin(), maxs.end(), std::numeric_limits<std::int16_t>::min());
}

void widenEnvelope(const EnvelopeShape& shape, std::int64_t offset, std::span<const char> samples,
                   std::span<std::int16_t> mins, std::span<std::int16_t> maxs) {
  requireShapeCells(shape, mins, maxs);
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
  requireShapeCells(shape, mins, maxs);
  const auto channels = static_cast<std::size_t>(shape.channels);
  for (std::size_t cell = channels; cell < shape.cells(); ++cell) {
    if (mins[cell] > maxs[cell]) {
      mins[cell] = mins[cell - channels];
      maxs[cell] = maxs[cell - channels];
    }
  }
}
