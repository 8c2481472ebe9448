#!/usr/bin/env bash
# build.sh: installs the build tools where they are missing (Debian packages, see
# tools/build-packages), builds build/tracecvt in Release mode and converts the bundled
# sample recording examples/sample.sig into examples/sample.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cmake >/dev/null || ! command -v c++ >/dev/null || ! command -v make >/dev/null; then
  bash tools/install-packages.sh tools/build-packages
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
build/tracecvt examples/sample.sig
