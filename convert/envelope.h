// The preview's envelope of a stretch of a recording: the lowest and highest sample of each
// channel in each of `columns` columns, for drawing each column as a line between the two.
// Frame f of a stretch of `count` frames belongs to column f x columns / count (rounded down),
// so that columns share the frames as evenly as whole frames allow.
//
// The envelope is two arrays, `mins` and `maxs`, of columns x channels cells: the cell of
// channel k (from 0) in column c is c x channels + k.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct EnvelopeShape {
  int channels;
  std::int64_t count;
  int columns;

  // columns x channels; 0 for a shape with no columns or no channels, and for one whose cells
  // would not fit in memory's sizes (on a 32-bit platform), which every call then refuses.
  std::size_t cells() const;
};

// The first frame of column `column` (0 to `columns`, the last giving `count`) of a stretch of
// `count` frames, from the stretch's first: the least f with f x columns >= column x count.
// Exact for any count up to 2^62 and any positive column count.
std::int64_t firstFrameOfColumn(std::int64_t count, int columns, std::int64_t column);

// Throws std::length_error unless `mins` and `maxs` hold `cells` cells each: the one check of
// every envelope's arrays, here and in the envelope levels.
void requireCells(std::size_t cells, std::span<std::int16_t> mins, std::span<std::int16_t> maxs);

// Empties every column: its lowest sample above its highest, which any frame then replaces.
void clearEnvelope(std::span<std::int16_t> mins, std::span<std::int16_t> maxs);

// Widens the columns by the whole frames of `samples` (little-endian, channel 1 first), which
// start at frame `offset` of the stretch; frames outside the stretch, and bytes after the
// last whole frame, are left out. `mins` and `maxs` hold shape.cells() cells each.
void widenEnvelope(const EnvelopeShape& shape, std::int64_t offset, std::span<const char> samples,
                   std::span<std::int16_t> mins, std::span<std::int16_t> maxs);

// Once every frame has widened the envelope: a column that no frame fell in (with fewer
// frames than columns) shows the column before it, so that the drawing has no gaps.
void finishEnvelope(const EnvelopeShape& shape, std::span<std::int16_t> mins,
                    std::span<std::int16_t> maxs);
