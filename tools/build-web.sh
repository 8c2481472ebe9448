#!/usr/bin/env bash
# build-web.sh: builds the web page, build-web/index.html: one file holding the page, its
# worker and the converter compiled to WebAssembly. Installs Emscripten and Node.js
# (tools/web-packages) where they are missing, and esbuild, which bundles the page's modules,
# from web/package-lock.json. The page works opened straight from disk or from any web server.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${TRACECVT_WEB_OUT:-build-web}

if ! command -v em++ >/dev/null || ! [ -d /usr/share/nodejs/acorn ] || ! command -v npm >/dev/null; then
  bash tools/install-packages.sh tools/web-packages
fi
if ! [ -x web/node_modules/.bin/esbuild ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
# The JavaScript optimizer needs acorn, which Debian installs for its own Node only.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
version=$(bash tools/version.sh)
mkdir -p "$out"

# Every function web/core.cpp exports.
exported=_malloc,_free
for function in $(sed -n 's/^EMSCRIPTEN_KEEPALIVE .* \**\(tc_[a-z_]*\)(.*/\1/p' web/core.cpp); do
  exported+=",_$function"
done
# The format layer alone: the page has no files or console of the program's.
mapfile -t sources < <(grep -v '^#' convert/format_sources)

# Two builds, the worker choosing at run time (web/worker/core.js): one with WebAssembly SIMD,
# whose envelope levels take in eight samples at once, and one without, for engines that lack
# it. Their JavaScript is the same; assemble.py checks it.
for build in plain:-mno-simd128 simd:-msimd128; do
  em++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -fconstexpr-steps=16777216 \
    -fexceptions "${build#*:}" -I. -DTRACECVT_VERSION="\"$version\"" \
    "${sources[@]}" web/core.cpp \
    -sDISABLE_EXCEPTION_CATCHING=0 -sMODULARIZE=1 -sEXPORT_NAME=createTracecvtCore \
    -sENVIRONMENT=worker -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0 \
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16777216 -sMAXIMUM_MEMORY=67108864 \
    -sEXPORTED_FUNCTIONS="$exported" \
    -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 \
    -o "$out/core-${build%%:*}.js"
done
# The page's modules, its worker's and its reader's, each bundled into one script.
for bundle in page:web/main.js worker:web/worker/main.js reader:web/reader/main.js; do
  web/node_modules/.bin/esbuild "${bundle#*:}" --bundle --format=iife --target=es2020 --charset=utf8 \
    --legal-comments=none --log-level=warning --outfile="$out/${bundle%%:*}.js"
done
python3 web/assemble.py web "$out" "$version" examples/sample.sig "$out/index.html"
echo "build-web: $out/index.html"
