#!/usr/bin/env bash
# Fuzzes the recording decoder and both writers for longer than CI does.
# Usage: tests/fuzz/run.sh [SECONDS [JOBS]]   (default: an hour, one job)
# Builds build-fuzz/ with clang; new interesting inputs collect in build-fuzz/tests/fuzz/corpus,
# crashes in build-fuzz/findings/. A finding worth keeping goes into tests/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-3600}
jobs=${2:-1}
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DTRACECVT_FUZZ=ON >/dev/null
cmake --build build-fuzz --target recording_fuzzer -j"$(nproc)"
mkdir -p build-fuzz/tests/fuzz/corpus build-fuzz/findings
cd build-fuzz/findings
../tests/fuzz/recording_fuzzer -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  -jobs="$jobs" -workers="$jobs" ../tests/fuzz/corpus ../../tests/fuzz/corpus
