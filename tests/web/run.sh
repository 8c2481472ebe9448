#!/usr/bin/env bash
# run.sh: runs the web page's browser tests (browser_test.mjs, viewer_test.mjs, marks_test.mjs,
# wing_test.mjs, surfaces_test.mjs, passes_test.mjs,
# memory_test.mjs) on build-web/index.html against the native program in build/, in Debian's
# Chromium, Firefox and WebKit, installing the tests' npm packages from the committed lock file
# first.
# Screenshots land in build-web/test-output/. A missing browser fails under CI=true and is
# skipped, saying so, elsewhere.
set -euo pipefail
cd "$(dirname "$0")/../.."
page=${TRACECVT_WEB_PAGE:-build-web/index.html}
program=${TRACECVT_PROGRAM:-build/tracecvt}
out=build-web/test-output
# Debian's Node where it is installed, as on CI; puppeteer-core 24.9 runs on Node 18.
node=/usr/bin/node
[ -x "$node" ] || node=node

[ -f "$page" ] || bash tools/build-web.sh
if ! [ -x "$program" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j2 --target tracecvt
fi
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

status=0
run() {
  local name=$1
  shift
  echo "web: === $name"
  local code=0
  "$@" || code=$?
  if [ "$code" -eq 77 ]; then
    echo "web: $name skipped"
  elif [ "$code" -ne 0 ]; then
    echo "web: $name FAILED"
    status=1
  fi
}
for browser in chromium firefox; do
  run "$browser" "$node" tests/web/browser_test.mjs --browser "$browser" --page "$page" \
    --tracecvt "$program" --out "$out"
  run "$browser viewer" "$node" tests/web/viewer_test.mjs --browser "$browser" --page "$page" --out "$out"
  run "$browser marks" "$node" tests/web/marks_test.mjs --browser "$browser" --page "$page" --out "$out"
  run "$browser wing" "$node" tests/web/wing_test.mjs --browser "$browser" --page "$page" --out "$out"
  run "$browser surfaces" "$node" tests/web/surfaces_test.mjs --browser "$browser" --page "$page" --out "$out"
  # Twenty previews of a sparse 2 GiB recording, each to its exact picture: about 2 minutes.
  run "$browser passes" "$node" tests/web/passes_test.mjs --browser "$browser" --page "$page"
done
# A sparse recording of 2 GiB of samples within 64 MiB, and no long task of the page's thread:
# about 4 minutes on 2 cores; a sparse one of 64 GiB previewed and its end taken out.
run memory "$node" tests/web/memory_test.mjs --page "$page" --tracecvt "$program"
# WebKit's driver opens windows: on a virtual X display of its own.
if command -v xvfb-run >/dev/null; then
  run webkit xvfb-run -a "$node" tests/web/browser_test.mjs --browser webkit --page "$page" \
    --tracecvt "$program" --out "$out"
  run "webkit viewer" xvfb-run -a "$node" tests/web/viewer_test.mjs --browser webkit --page "$page" --out "$out"
  run "webkit marks" xvfb-run -a "$node" tests/web/marks_test.mjs --browser webkit --page "$page" --out "$out"
  run "webkit wing" xvfb-run -a "$node" tests/web/wing_test.mjs --browser webkit --page "$page" --out "$out"
  run "webkit surfaces" xvfb-run -a "$node" tests/web/surfaces_test.mjs --browser webkit --page "$page" --out "$out"
elif [ "${CI:-}" = true ]; then
  echo "web: webkit: CI installs everything the tests need, yet xvfb-run is missing"
  status=1
else
  echo "web: webkit skipped: xvfb-run is missing (Debian's xvfb)"
  [ -z "${TRACECVT_SKIP_LOG:-}" ] || echo "webkit: xvfb-run is missing" >>"$TRACECVT_SKIP_LOG"
fi
exit "$status"
