#!/usr/bin/env bash
# version.sh: prints the project's version, which CMakeLists.txt's project() declares and nothing
# else writes down: the page's build, the release and its checks all ask here.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(tracecvt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "version: no version in CMakeLists.txt's project()" >&2
  exit 1
fi
echo "$version"
