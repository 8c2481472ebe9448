// The preview's envelopes of processed values (a montage's outputs, filtered or not), as
// convert/envelope.h and convert/envelope_levels.h give them of a recording's samples: the
// same columns (firstFrameOfColumn), the same levels' shape and views, with float cells, each
// an extreme rounded to the nearest float.
//
// Values are frames of `channels` values (double or float) side by side. An empty cell has
// its lowest above its highest: +infinity and -infinity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "convert/envelope.h"
#include "convert/envelope_levels.h"

// Empties every column of `mins` and `maxs`.
void clearValueEnvelope(std::span<float> mins, std::span<float> maxs);

// Widens the columns of a stretch of `shape` by the whole frames of `values`, which start at
// frame `offset` of the stretch; frames outside the stretch are left out. Throws
// std::length_error unless `mins` and `maxs` hold shape.cells() cells each.
void widenValueEnvelope(const EnvelopeShape& shape, std::int64_t offset,
                        std::span<const double> values, std::span<float> mins,
                        std::span<float> maxs);
void widenValueEnvelope(const EnvelopeShape& shape, std::int64_t offset,
                        std::span<const float> values, std::span<float> mins,
                        std::span<float> maxs);

// A column no frame fell in shows the column before it, as finishEnvelope.
void finishValueEnvelope(const EnvelopeShape& shape, std::span<float> mins, std::span<float> maxs);

// The envelope levels of a whole recording's processed values, given in order from frame 0
// (a SignalPass's output). The shape is levelsShape(channels, frames, budget / 2): float cells
// take twice the bytes of int16 ones. The levels, their cells and their views are laid out as
// EnvelopeLevels' (convert/envelope_levels.h).
class ValueLevels {
 public:
  // Throws what levelsShape throws, and std::bad_alloc.
  ValueLevels(int channels, std::int64_t frames, std::int64_t budget,
              LevelsKernel kernel = LevelsKernel::simd);

  const LevelsShape& shape() const { return shape_; }
  std::int64_t bytes() const { return 2 * shape_.bytes(); }
  std::span<const float> cells(int level) const;

  // Empties every bucket; the values start again from frame 0.
  void clear();

  // Widens the buckets by the whole frames of `values`, which start at frame `first`: the
  // frame after the last added (complete()); frames past the recording's end are left out.
  // Throws std::invalid_argument for any other first frame.
  void add(std::int64_t first, std::span<const double> values);
  void add(std::int64_t first, std::span<const float> values);

  // The frames added, from frame 0 on.
  std::int64_t complete() const { return complete_; }

  std::optional<int> viewLevel(std::int64_t count, int columns) const {
    return viewLevelOf(shape_, count, columns);
  }

  // As EnvelopeLevels::drawView: puts the view of frames [first, first + count) in `columns`
  // columns into `mins` and `maxs` (columns x channels cells each); returns how many columns
  // from the first are final, none when the view is not answerable. Throws std::length_error
  // for a view or arrays out of bounds.
  std::optional<std::int64_t> drawView(std::int64_t first, std::int64_t count, int columns,
                                       std::span<float> mins, std::span<float> maxs) const;

 private:
  template <typename Value>
  void addValues(std::int64_t first, std::span<const Value> values);
  float* levelCells(int level) { return cells_.data() + offsets_[static_cast<std::size_t>(level)]; }
  const float* levelCells(int level) const {
    return cells_.data() + offsets_[static_cast<std::size_t>(level)];
  }
  void updateCoarser(std::int64_t firstBucket, std::int64_t endBucket);

  LevelsShape shape_;
  LevelsKernel kernel_;
  std::vector<std::size_t> offsets_;
  std::vector<float> cells_;
  std::int64_t complete_ = 0;
};
