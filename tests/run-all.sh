#!/usr/bin/env bash
# Installs what the tests need (Debian packages, where missing), builds tracecvt with its
# tests in build/ and runs every test; then builds it all again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-check/, and runs the suite there
# too, with a bounded fuzzing run (the large-recording and stress tests run in build/ only);
# then builds and tests the other platforms' builds (tests/run-platforms.sh), and the web
# page in Chromium, Firefox and WebKit (tests/web/run.sh); last, makes the release twice,
# checking its artifacts and that both builds give the same bytes (tests/release_test.sh).
#
# Every stage runs even when an earlier one failed; the end shows which passed, which were
# skipped (a stage exits 77 when it tested nothing) and which failed, with every test that
# skipped and why (tests/support/skips.py), and the exit status is non-zero when any
# failed. With CI=true a skip for want of something on the machine fails instead (see
# tests/support/skips.py).
set -uo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
jobs=$(nproc)
export TRACECVT_SKIP_LOG=$PWD/build/skipped-tests.log
mkdir -p build
: >"$TRACECVT_SKIP_LOG"

packages() {
  bash tools/install-packages.sh tools/build-packages tests/debian-packages tools/web-packages \
    tools/release-packages
}

main_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DTRACECVT_REQUIRE_TESTS=ON &&
    cmake --build build -j"$jobs" &&
    ctest --test-dir build --output-on-failure -j"$jobs"
}

checking_build() {
  cmake -S . -B build-check -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON -DTRACECVT_REQUIRE_TESTS=ON -DTRACECVT_SANITIZE=ON -DTRACECVT_FUZZ=ON &&
    cmake --build build-check -j"$jobs" &&
    ctest --test-dir build-check --output-on-failure -j"$jobs" -LE "large|stress"
}

# The web page, built with Emscripten, and its tests in Chromium, Firefox and WebKit
# (tests/web/run.sh), against the program of the main build.
web() {
  bash tools/install-packages.sh tools/web-packages &&
    bash tools/build-web.sh &&
    bash tests/web/run.sh
}

passed=()
skipped=()
failed=()
stage() {
  local name=$1
  shift
  echo "run-all: === $name"
  local start=$SECONDS status=0
  "$@" || status=$?
  local entry="$name ($((SECONDS - start)) s)"
  case $status in
    0) passed+=("$entry") ;;
    77) skipped+=("$entry") ;;
    *) failed+=("$entry"); echo "run-all: $name FAILED" ;;
  esac
}

stage "packages" packages
stage "main build and tests" main_build
stage "checking build and tests" checking_build
stage "Windows build" bash tests/run-platforms.sh windows
stage "32-bit build" bash tests/run-platforms.sh 32-bit
stage "big-endian build" bash tests/run-platforms.sh big-endian
stage "web" web
stage "release" bash tests/release_test.sh

echo "run-all: passed: ${#passed[@]}"
printf 'run-all:   %s\n' "${passed[@]}"
if ((${#skipped[@]})); then
  echo "run-all: skipped stages: ${#skipped[@]}"
  printf 'run-all:   %s\n' "${skipped[@]}"
fi
if [ -s "$TRACECVT_SKIP_LOG" ]; then
  echo "run-all: skipped tests: $(wc -l <"$TRACECVT_SKIP_LOG") (how many times, and why)"
  sort "$TRACECVT_SKIP_LOG" | uniq -c | sort -rn | sed 's/^ */run-all:   /'
fi
if ((${#failed[@]})); then
  echo "run-all: FAILED: ${#failed[@]}"
  printf 'run-all:   %s\n' "${failed[@]}"
  exit 1
fi
echo "run-all: every stage passed"
