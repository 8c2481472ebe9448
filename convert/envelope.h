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

  std::size_t cells() const;
};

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
