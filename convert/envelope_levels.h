// The envelope of a whole recording at several resolutions, kept in memory so that the page
// can draw any stretch coarser than its finest level without reading the file again.
//
// Level 0 splits the frames into buckets of B frames (the finest bucket, a power of two of at
// least minimumBucketFrames); level k into buckets of B x 2^k; the last level has at most
// coarsestBuckets buckets. Bucket j of level k holds frames [j x B x 2^k, (j + 1) x B x 2^k),
// the last bucket of a level ending with the recording. A level's cells run bucket by bucket,
// channel by channel, each a pair (lowest, highest): level k's pair of channel c in bucket j
// is cells k's [2 x (j x channels + c)] and the next. A bucket none of whose frames has been
// added yet is empty, its lowest above its highest, as in convert/envelope.h.
//
// Drawing a view: column c of a stretch of `count` frames from frame `first`, in `columns`
// columns, holds frames [first + firstFrameOfColumn(count, columns, c), first +
// firstFrameOfColumn(count, columns, c + 1)), the rule of convert/envelope.h. From the levels,
// a column shows the extremes of every bucket that holds one of its frames, at the coarsest
// level whose bucket is at most half the narrowest column (count / columns frames, rounded
// down): so what it shows is its own frames' extremes widened by at most one bucket, less
// than half a column, at each edge. A view whose narrowest column is shorter than two finest
// buckets is not answerable: the page reads it from the file into a convert/envelope.h
// envelope instead, which is exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The longest recording the levels take, in frames: the page's counts are JavaScript numbers,
// exact up to 2^53.
inline constexpr std::int64_t largestLevelsFrames = std::int64_t{1} << 53;
inline constexpr std::int64_t minimumBucketFrames = 16;
inline constexpr std::int64_t coarsestBuckets = 4;

struct LevelsShape {
  int channels;
  std::int64_t frames;
  std::int64_t finestBucket;
  int levels;

  std::int64_t bucketFrames(int level) const { return finestBucket << level; }
  std::int64_t buckets(int level) const;
  // A level's cells (int16 values: two a bucket and channel), and every level's bytes.
  std::int64_t cells(int level) const;
  std::int64_t bytes() const;
};

// The shape of the levels of a recording of `channels` channels (1 to 127) and `frames` frames
// (0 to largestLevelsFrames) whose cells take at most `budget` bytes: the smallest finest
// bucket that fits. Throws std::length_error for a shape out of those ranges or a budget that
// not even one bucket a level fits.
LevelsShape levelsShape(int channels, std::int64_t frames, std::int64_t budget);

// The level of levels of `shape` that a view of `count` frames in `columns` columns draws from:
// the coarsest whose bucket is at most half the narrowest column (count / columns, rounded
// down); none when even the finest's is longer (or count or columns is below 1).
std::optional<int> viewLevelOf(const LevelsShape& shape, std::int64_t count, int columns);

// The frames [first, end) of a range that the levels cannot give, which the caller reads from
// the file: the head, before the first whole finest bucket in the range, and the tail, after
// the last. A range without a whole bucket is all head, its tail empty.
struct RangeEdges {
  std::int64_t headFirst, headEnd;
  std::int64_t tailFirst, tailEnd;
};

// How the levels take in a block's frames: a plain loop over each frame's samples, or eight
// samples at once (GCC and Clang vector extensions: the host's vector instructions natively,
// WebAssembly SIMD with -msimd128, plain code elsewhere). Both give the same cells; the page's
// WebAssembly build for engines without SIMD uses the plain loop, which is faster there.
enum class LevelsKernel { plain, simd };

class EnvelopeLevels {
 public:
  // Empty levels of the shape levelsShape(channels, frames, budget), which take in frames with
  // `kernel`; throws what levelsShape throws, and std::bad_alloc.
  EnvelopeLevels(int channels, std::int64_t frames, std::int64_t budget,
                 LevelsKernel kernel = LevelsKernel::simd);

  const LevelsShape& shape() const { return shape_; }

  // Level `level`'s cells, laid out as above.
  std::span<const std::int16_t> cells(int level) const;

  // Empties every bucket and forgets what was added.
  void clear();

  // Widens the buckets by the whole frames of `samples` (little-endian, channel 1 first),
  // which start at frame `first`; frames outside the recording, and bytes after the last whole
  // frame, are left out. Frames may come in any order and more than once. Every level is up
  // to date when it returns.
  void add(std::int64_t first, std::span<const char> samples);

  // How many frames from frame 0 have been added, with no gap: frames added ahead of a gap
  // count once the gap is filled.
  std::int64_t complete() const { return complete_; }

  // The level a view of `count` frames in `columns` columns draws from, or none when it is not
  // answerable (count / columns < 2 finest buckets): viewLevelOf(shape(), count, columns).
  std::optional<int> viewLevel(std::int64_t count, int columns) const {
    return viewLevelOf(shape_, count, columns);
  }

  // Puts the view of frames [first, first + count) in `columns` columns in `mins` and `maxs`,
  // each of at least columns x channels cells, the cell of channel k in column c at
  // c x channels + k, as in convert/envelope.h; a column of which nothing has been added, and
  // one past the recording's end, is empty. Returns how many columns, from the first, show all
  // they will ever show (each bucket they draw on complete); none, writing nothing, when the
  // view is not answerable. Throws std::length_error unless 0 <= first, 1 <= count, first +
  // count <= largestLevelsFrames, 1 <= columns, and the arrays hold the cells.
  std::optional<std::int64_t> drawView(std::int64_t first, std::int64_t count, int columns,
                                       std::span<std::int16_t> mins,
                                       std::span<std::int16_t> maxs) const;

  // The edges of frames [first, end) to read from the file for rangeExtremes. Throws
  // std::length_error unless 0 <= first <= end <= frames.
  RangeEdges rangeEdges(std::int64_t first, std::int64_t end) const;

  // The exact lowest and highest sample of each channel over frames [first, end), into `mins`
  // and `maxs` (at least `channels` cells each; empty for an empty range): the whole buckets
  // between the edges from the levels, the edges from `head` and `tail`, which hold the frames
  // of rangeEdges(first, end) (at least their bytes). Returns false, writing nothing, when a
  // frame between the edges has not been added yet. Throws std::length_error for a range or
  // arrays out of bounds.
  bool rangeExtremes(std::int64_t first, std::int64_t end, std::span<const char> head,
                     std::span<const char> tail, std::span<std::int16_t> mins,
                     std::span<std::int16_t> maxs) const;

 private:
  std::int16_t* levelCells(int level) { return cells_.data() + offsets_[level]; }
  const std::int16_t* levelCells(int level) const { return cells_.data() + offsets_[level]; }
  void addToFinest(std::int64_t begin, std::int64_t end, const char* samples);
  void updateCoarser(std::int64_t firstBucket, std::int64_t endBucket);
  void markAdded(std::int64_t begin, std::int64_t end);
  bool added(std::int64_t begin, std::int64_t end) const;
  void widenByBuckets(int level, std::int64_t firstBucket, std::int64_t endBucket,
                      std::int16_t* extremes) const;

  LevelsShape shape_;
  LevelsKernel kernel_;
  std::vector<std::size_t> offsets_;
  std::vector<std::int16_t> cells_;
  std::int64_t complete_ = 0;
  // Stretches [begin, end) added past complete_ with a gap before them, disjoint and apart.
  std::map<std::int64_t, std::int64_t> ahead_;
};
