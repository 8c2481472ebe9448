#!/usr/bin/env bash
# run-platforms.sh [windows|32-bit|big-endian]...: builds tracecvt for the other platforms
# its users have (all three when none is named) and tests each build:
#   build-mingw  64-bit Windows (mingw-w64); GoogleTest and the end-to-end suite under wine64
#   build-m32    32-bit x86 Linux (static); GoogleTest and the end-to-end suite, natively
#   build-s390x  big-endian s390x Linux; its outputs compared byte for byte with build/'s on
#                the same recordings, then GoogleTest and the end-to-end suite under qemu
# Needs the main build in build/ (tests/run-all.sh makes it first). A platform whose compiler
# or emulator is missing is skipped with a message saying which (and fails under CI=true).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc)

gtest_source=()
[ -f /usr/src/googletest/CMakeLists.txt ] &&
  gtest_source=(-DTRACECVT_GTEST_SOURCE_DIR=/usr/src/googletest)

# build_and_test DIRECTORY TOOLCHAIN [CMAKE OPTIONS...]: configures, builds and runs every
# CTest test there but the multi-GiB and stress ones, which the main build runs.
build_and_test() {
  cmake -S . -B "$1" --toolchain "$repo/cmake/$2" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=ON -DTRACECVT_REQUIRE_TESTS=ON "${gtest_source[@]}" "${@:3}"
  cmake --build "$1" -j"$jobs"
  ctest --test-dir "$1" --output-on-failure -j"$jobs" -LE "large|stress"
}

# skip WHAT REASON: a platform that this machine lacks the compiler or emulator for. CI
# installs every package in tests/debian-packages, so there a missing one fails the stage
# rather than letting an untested build read as passed.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "run-platforms: $1 FAILED: CI installs everything the tests need, yet $2" \
      "(see tests/debian-packages)"
    exit 1
  fi
  echo "run-platforms: skipped $1: $2 (see tests/debian-packages)"
  if [ -n "${TRACECVT_SKIP_LOG:-}" ]; then
    echo "$1: $2" >>"$TRACECVT_SKIP_LOG"
  fi
  # Status 77: tested nothing, which run-all lists apart from the passed stages.
  exit 77
}

wineserver_path() {
  command -v wineserver || echo /usr/lib/wine/wineserver
}

windows() {
  if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    skip "the Windows build" "no x86_64-w64-mingw32-g++-posix"
    return
  fi
  local wine
  wine=$(command -v wine64 || command -v /usr/lib/wine/wine64 || true)
  if [ -z "$wine" ]; then
    skip "the Windows build" "no wine64"
    return
  fi
  # Every wine program starts as the tests start theirs: without address-space
  # randomization where setarch may turn it off (see cmake/mingw-w64-x86_64.cmake).
  local starter=()
  if setarch -R true 2>/dev/null; then
    starter=(setarch -R)
  fi
  # A prefix of our own, made before the build lists the GoogleTest cases under wine. A
  # persistent wineserver keeps each run quick (a fresh one costs seconds); stopped on exit.
  # Its first program starts wine's background services, which keep the standard streams
  # they inherit open: started here on /dev/null, not on a test's pipes, which would then
  # never reach end of file.
  export WINEPREFIX=$repo/build-mingw/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  # A server that an interrupted earlier run left behind is stopped first: "-p" refuses to
  # start beside it, and a fresh one starts the services on /dev/null as below.
  "$(wineserver_path)" -k 2>/dev/null || true
  "$(wineserver_path)" -p
  trap '"$(wineserver_path)" -k || true' EXIT
  "${starter[@]}" "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  build_and_test build-mingw mingw-w64-x86_64.cmake
  "$(wineserver_path)" -k || true
  trap - EXIT
}

linux_32_bit() {
  if ! command -v i686-linux-gnu-g++ >/dev/null; then
    skip "the 32-bit build" "no i686-linux-gnu-g++"
    return
  fi
  # A kernel built without 32-bit support cannot run the binaries; qemu-i386 then runs them,
  # and the end-to-end tests that need the binary's own process limits are skipped.
  local probe emulator=()
  probe=$(mktemp -d)
  echo 'int main(void) { return 0; }' >"$probe/probe.c"
  i686-linux-gnu-gcc -static "$probe/probe.c" -o "$probe/probe"
  if ! "$probe/probe" 2>/dev/null; then
    local qemu
    qemu=$(command -v qemu-i386 || command -v qemu-i386-static || true)
    if [ -z "$qemu" ]; then
      rm -rf "$probe"
      skip "the 32-bit build" "this kernel runs no 32-bit programs, and there is no qemu-i386"
      return
    fi
    echo "run-platforms: this kernel runs no 32-bit programs; running them under $qemu"
    emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="$qemu")
  fi
  rm -rf "$probe"
  build_and_test build-m32 i686-linux-gnu.cmake "${emulator[@]}"
}

# compare_outputs REFERENCE OTHER [RUNNER...]: converts the same recordings to WAV and text
# with both binaries and fails unless the outputs and console lines are identical.
compare_outputs() {
  local reference=$1 other=$2
  shift 2
  local work
  work=$(mktemp -d)
  mkdir "$work/reference" "$work/other"
  # Generated recordings of several shapes, one with an odd-length sample area, and two
  # that hold every 16-bit value, in one and in four channels.
  for shape in "1 250 20" "2 500 10" "3 1000 5" "12 500 4" "127 100 1"; do
    build/siggen $shape "$work/rec-${shape// /-}.sig"
  done
  build/siggen 3 250 4 "$work/odd.sig"
  printf '\x5a' >>"$work/odd.sig"
  python3 - "$work" <<'EOF'
import struct, sys
for channels in (1, 4):
    header = bytearray(326)
    struct.pack_into("<bxi", header, 0, channels, 8000)
    with open("%s/all-values-%d.sig" % (sys.argv[1], channels), "wb") as out:
        out.write(bytes(header) + struct.pack("<65536h", *range(-32768, 32768)))
EOF
  local count=0 recording name
  for recording in "$work"/*.sig; do
    name=$(basename "$recording")
    cp "$recording" "$work/reference/$name"
    cp "$recording" "$work/other/$name"
    for mode in wav text; do
      local option=()
      [ "$mode" = text ] && option=(-t)
      (cd "$work/reference" && "$reference" "${option[@]}" "$name" >"$name.$mode.console")
      (cd "$work/other" && "$@" "$other" "${option[@]}" "$name" >"$name.$mode.console")
      count=$((count + 1))
    done
  done
  if ! diff -r "$work/reference" "$work/other"; then
    echo "run-platforms: $other gives different outputs from $reference (kept in $work)"
    return 1
  fi
  echo "run-platforms: $count conversions identical byte for byte ($(ls "$work/reference" |
    wc -l) files, outputs and console lines)"
  rm -rf "$work"
}

big_endian() {
  if ! command -v s390x-linux-gnu-g++ >/dev/null; then
    skip "the big-endian build" "no s390x-linux-gnu-g++"
    return
  fi
  local qemu
  qemu=$(command -v qemu-s390x || command -v qemu-s390x-static || true)
  if [ -z "$qemu" ]; then
    skip "the big-endian build" "no qemu-s390x"
    return
  fi
  cmake -S . -B build-s390x --toolchain "$repo/cmake/s390x-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DTRACECVT_REQUIRE_TESTS=ON \
    "${gtest_source[@]}"
  cmake --build build-s390x -j"$jobs"
  compare_outputs "$repo/build/tracecvt" "$repo/build-s390x/tracecvt" \
    "$qemu" -L /usr/s390x-linux-gnu
  ctest --test-dir build-s390x --output-on-failure -j"$jobs" -LE "large|stress"
}

# With no argument, every platform, each in its own run so that one failing does not stop
# the others.
if (($# == 0)); then
  status=0
  for platform in windows 32-bit big-endian; do
    code=0
    bash "$0" "$platform" || code=$?
    if ((code != 0 && code != 77)); then
      status=1
      echo "run-platforms: the $platform build FAILED"
    fi
  done
  exit $status
fi
for platform in "$@"; do
  case $platform in
    windows) windows ;;
    32-bit) linux_32_bit ;;
    big-endian) big_endian ;;
    *) echo "run-platforms: no platform '$platform' (windows, 32-bit, big-endian)"; exit 2 ;;
  esac
done
echo "run-platforms: done: $*"
