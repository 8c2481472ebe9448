#!/usr/bin/env bash
# check-types.sh: checks the page's JavaScript against its JSDoc types with TypeScript's
# compiler (tsc --checkJs, pinned in web/package-lock.json): the page's modules
# (web/tsconfig.json), among them each tool of the viewer against the host it is given
# (web/viewer/host.js), and the workers' (web/worker/tsconfig.json). Installs web/'s npm
# packages from the lock file where TypeScript is missing. Run by CTest as web_types.
set -euo pipefail
cd "$(dirname "$0")/.."
tsc=web/node_modules/.bin/tsc
if ! [ -x "$tsc" ] && ! (cd web && npm ci --no-audit --no-fund --loglevel=error); then
  if [ "${CI:-}" = true ]; then
    echo "types: CI installs everything the tests need, yet web/'s npm packages could not be installed"
    exit 1
  fi
  echo "types: skipped: web/'s npm packages (TypeScript) could not be installed"
  exit 77
fi
"$tsc" -p web/tsconfig.json
"$tsc" -p web/worker/tsconfig.json
echo "types: the page's modules and its workers' keep to their types"
