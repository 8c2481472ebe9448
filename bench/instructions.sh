#!/usr/bin/env bash
# Counts the user-space instructions that the text writer spends per sample, with callgrind,
# for the working tree or for a git revision of it:
#
#   bash bench/instructions.sh            # the working tree
#   bash bench/instructions.sh REVISION   # e.g. an earlier commit, for comparison
#
# Each recording shape is converted at two lengths; the difference of the two counts, over the
# difference in samples, leaves out what does not grow with the recording (start-up, the
# header, one-time tables). Instruction counts do not depend on the machine's load.
# Needs cmake, g++ and valgrind (bench/run.sh installs them).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
revision=${1:-}
work=${BENCH_DIR:-/tmp/tracecvt-bench}/instructions
source=$repo
name=worktree
if [ -n "$revision" ]; then
  name=$(git -C "$repo" rev-parse --short "$revision")
  source=$work/source-$name
  rm -rf "$source"
  mkdir -p "$source"
  git -C "$repo" archive "$revision" | tar -x -C "$source"
fi
build=$work/build-$name
# A build directory configured from another clone cannot be reused.
if ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$source" "$build/CMakeCache.txt" 2>/dev/null; then
  rm -rf "$build"
fi
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target tracecvt siggen >/dev/null

# Instructions executed inside convertToText while converting a recording to text: the text
# writer's reads, formatting and writes (revisions before the writer of convert/writer.h
# ran them in writeTextFrames, which convertToText called too).
text_instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --toggle-collect='convertToText*' "$build/tracecvt" -t "$1" >/dev/null 2>&1
  sed -n 's/^totals: *//p' "$work/callgrind.out"
}

echo "text writer of $name, user-space instructions per sample:"
for shape in "12 500" "2 250"; do
  read -r channels frequency <<<"$shape"
  "$build/siggen" "$channels" "$frequency" 60 "$work/short.sig"
  "$build/siggen" "$channels" "$frequency" 120 "$work/long.sig"
  short=$(text_instructions "$work/short.sig")
  long=$(text_instructions "$work/long.sig")
  samples=$((channels * frequency * 60))
  awk -v c="$channels" -v f="$frequency" -v d=$((long - short)) -v n="$samples" \
    'BEGIN { printf "  %d channels at %d Hz: %.1f\n", c, f, d / n }'
done
rm -f "$work"/*.sig "$work"/*.txt "$work/callgrind.out"
