#!/usr/bin/env bash
# Installs what the tests need (Debian packages, where missing), builds tracecvt with its
# tests in build/ and runs every test; then builds it all again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-check/, and runs the suite there
# too, with a bounded fuzzing run (the large-recording tests run in build/ only); last,
# builds and tests the other platforms' builds (tests/run-platforms.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(grep -v '^#' tests/debian-packages)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DTRACECVT_REQUIRE_TESTS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

cmake -S . -B build-check -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DTRACECVT_REQUIRE_TESTS=ON -DTRACECVT_SANITIZE=ON -DTRACECVT_FUZZ=ON
cmake --build build-check -j"$(nproc)"
ctest --test-dir build-check --output-on-failure -j"$(nproc)" -LE large

bash tests/run-platforms.sh
