#!/usr/bin/env bash
# install-packages.sh LIST...: installs the Debian packages named in the LIST files (one a
# line; "#" starts a comment line) that are not installed yet. A line "PACKAGE COMMAND" names
# a command that stands for the package where it is already there from elsewhere (npm comes
# with the Node.js that some machines install from outside Debian, and conflicts with
# Debian's npm). Runs apt-get as root, or through sudo otherwise. Fails with a message
# saying what to install by hand where neither is possible or the system has no apt-get.
set -euo pipefail

packages=()
while read -r package command; do
  [ -n "$command" ] && command -v "$command" >/dev/null && continue
  packages+=("$package")
done < <(cat "$@" | grep -v -e '^#' -e '^[[:space:]]*$')
if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install-packages: this system has no apt-get: install these (or their equivalents) yourself: ${packages[*]}"
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-packages: installing needs root, and sudo is missing: as root, run apt-get install ${missing[*]}"
    exit 1
  fi
  as_root=(sudo "${as_root[@]}")
fi
echo "install-packages: installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
