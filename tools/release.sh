#!/usr/bin/env bash
# release.sh [--no-check]: builds the ready-made programs and packages of the checked-out
# commit into dist/, with SHA256SUMS over them, then checks them (tools/check-release.py)
# unless --no-check is given. Installs what it needs first (tools/release-packages).
#
# The artifacts, for the version V in CMakeLists.txt's project() (doc/releasing.md):
#   tracecvt-V-linux-x86_64.tar.gz   fully static program, any x86-64 Linux
#   tracecvt-V-linux-aarch64.tar.gz  fully static program, any 64-bit Arm Linux
#   tracecvt_V_amd64.deb             Debian and Ubuntu (shared C library)
#   tracecvt_V_arm64.deb
#   tracecvt-V-1.x86_64.rpm          RPM-based systems (the static program)
#   tracecvt-V-1.aarch64.rpm
#   tracecvt-V-windows-x86_64.zip    64-bit Windows
#   tracecvt-V-web.zip               the web page, for any browser (also in the packages)
#
# Two runs on the same commit give the same bytes, wherever the checkout is and whenever
# they run: every time stamp is the commit's (SOURCE_DATE_EPOCH), the checkout's path is
# mapped out of the programs, archive members are sorted with fixed owners and modes.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

check=1
case "${1:-}" in
  --no-check) check=0 ;;
  "") ;;
  *)
    echo "usage: tools/release.sh [--no-check]"
    exit 2
    ;;
esac

bash tools/install-packages.sh tools/build-packages tools/release-packages tools/web-packages

version=$(bash tools/version.sh)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: warning: the checkout has uncommitted changes; the artifacts are not those of $(git rev-parse --short HEAD)"
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
jobs=$(nproc)
((jobs <= 2)) || jobs=2
work=$repo/build-release
dist=$repo/dist
rm -rf "$work" "$dist"
mkdir -p "$work/stage" "$dist"

# The checkout's path must not reach the programs (assertion texts, debug paths).
prefix_map="-ffile-prefix-map=$repo/="

# build NAME [CMAKE OPTIONS...]: a Release build of the program alone in build-release/NAME.
build() {
  local name=$1
  shift
  echo "release: building $name"
  cmake -S . -B "$work/$name" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="$prefix_map" "$@" >"$work/$name.log"
  cmake --build "$work/$name" -j"$jobs" >>"$work/$name.log"
}

# link_fully_static NAME: relinks build NAME's program with the C library in; nothing is
# compiled again, as only the link changes.
link_fully_static() {
  echo "release: linking $1 fully statically"
  cmake "$work/$1" -DTRACECVT_FULLY_STATIC=ON >>"$work/$1.log"
  cmake --build "$work/$1" -j"$jobs" >>"$work/$1.log"
}

# installed_program NAME: the stripped program of build NAME, installed in a new prefix.
installed_program() {
  rm -rf "$work/$1/prefix"
  cmake --install "$work/$1" --strip --prefix "$work/$1/prefix" >/dev/null
  ls "$work/$1/prefix/bin/"tracecvt*
}

# The doc/ pages README.md links to, one a line, as README.md names them.
linked_doc_pages() {
  grep -o '](doc/[^)#[:space:]]*' README.md | sed 's/^](//' | sort -u
}

# stage_documents DIRECTORY: README, LICENSE, the linked doc/ pages, under the same names.
stage_documents() {
  local page
  install -m 0644 README.md LICENSE "$1/"
  for page in $(linked_doc_pages); do
    install -D -m 0644 "$page" "$1/$page"
  done
}

# make_tarball DIRECTORY: DIRECTORY.tar.gz in dist/, members sorted, owned by 0:0, dated
# from the commit.
make_tarball() {
  local name
  name=$(basename "$1")
  tar -C "$(dirname "$1")" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --format=gnu -cf - "$name" | gzip -9n >"$dist/$name.tar.gz"
}

# make_zip DIRECTORY: DIRECTORY.zip in dist/, members sorted, dated from the commit, with
# Unix modes (0755 for the program, 0644 for the rest); no directory entries.
make_zip() {
  python3 - "$1" "$dist/$(basename "$1").zip" <<'EOF'
import os, sys, time, zipfile
source, target = sys.argv[1], sys.argv[2]
when = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
parent = os.path.dirname(source)
names = sorted(os.path.relpath(os.path.join(d, f), parent)
               for d, _, files in os.walk(source) for f in files)
with zipfile.ZipFile(target, "w") as archive:
    for name in names:
        member = zipfile.ZipInfo(name, when)
        member.create_system = 3
        mode = 0o755 if name.endswith(".exe") else 0o644
        member.external_attr = (0o100000 | mode) << 16
        member.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(parent, name), "rb") as f:
            archive.writestr(member, f.read(), compresslevel=9)
EOF
}

# linux_tarball ARCH BUILD: the static program with its manual page, documents and the Slurm
# example.
linux_tarball() {
  local stage=$work/stage/tracecvt-$version-linux-$1
  mkdir -p "$stage"
  install -m 0755 "$(installed_program "$2")" "$stage/tracecvt"
  install -m 0644 doc/tracecvt.1 "$stage/"
  install -D -m 0644 examples/slurm-convert.sh "$stage/examples/slurm-convert.sh"
  stage_documents "$stage"
  make_tarball "$stage"
}

# web_zip BUILD: the page that build BUILD made, with the documents; it opens from disk.
web_zip() {
  local stage=$work/stage/tracecvt-$version-web
  mkdir -p "$stage"
  install -m 0644 "$work/$1/web/index.html" "$stage/index.html"
  stage_documents "$stage"
  make_zip "$stage"
}

# cpack_package GENERATOR BUILD [CPACK OPTIONS...]: the package cpack makes from BUILD, in
# dist/.
cpack_package() {
  local generator=$1 build=$2 packages
  shift 2
  packages=$work/$build/packages-${generator,,}
  (cd "$work/$build" && cpack -G "$generator" -B "$packages" "$@" >"cpack-${generator,,}.log") || {
    cat "$packages/_CPack_Packages/"*/*/rpmbuild*.err 2>/dev/null || true
    return 1
  }
  cp "$packages/"*."${generator,,}" "$dist/"
}

# windows_zip BUILD: the .exe, and every text in Windows' CR LF line ends, the manual page
# as plain text.
windows_zip() {
  local stage=$work/stage/tracecvt-$version-windows-x86_64 text
  mkdir -p "$stage"
  install -m 0755 "$(installed_program "$1")" "$stage/tracecvt.exe"
  stage_documents "$stage"
  mv "$stage/LICENSE" "$stage/LICENSE.txt"
  groff -man -Tascii -P-cbou doc/tracecvt.1 >"$stage/tracecvt.txt"
  while IFS= read -r -d '' text; do
    sed -i 's/\r*$/\r/' "$text"
  done < <(find "$stage" -type f ! -name '*.exe' -print0)
  make_zip "$stage"
}

# Each Linux build packs its .deb with the program on the shared C library first, then is
# relinked fully statically for the tarball and the .rpm. The first x86-64 program is kept
# as the reference the checks compare every other program with.
build linux-x86_64 -DTRACECVT_WEB=ON
mkdir -p "$work/reference"
cp "$work/linux-x86_64/tracecvt" "$work/linux-x86_64/siggen" "$work/reference/"
cpack_package DEB linux-x86_64
link_fully_static linux-x86_64
linux_tarball x86_64 linux-x86_64
cpack_package RPM linux-x86_64 -D CPACK_RPM_PACKAGE_ARCHITECTURE=x86_64

build linux-aarch64 --toolchain "$repo/cmake/aarch64-linux-gnu.cmake" -DTRACECVT_WEB=ON
# dpkg-shlibdeps cannot see an arm64 C library without multiarch: the arm64 package depends
# on what the amd64 one does (the check compares that with the program's symbol versions).
cpack_package DEB linux-aarch64 -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE=arm64 \
  -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF \
  -D CPACK_DEBIAN_PACKAGE_DEPENDS="$(dpkg-deb -f "$dist/tracecvt_${version}_amd64.deb" Depends)"
link_fully_static linux-aarch64
linux_tarball aarch64 linux-aarch64
cpack_package RPM linux-aarch64 -D CPACK_RPM_PACKAGE_ARCHITECTURE=aarch64

build windows-x86_64 --toolchain "$repo/cmake/mingw-w64-x86_64.cmake"
windows_zip windows-x86_64
web_zip linux-x86_64

(cd "$dist" && sha256sum -- *.tar.gz *.deb *.rpm *.zip >SHA256SUMS)
ls -l "$dist"

if ((check)); then
  python3 tools/check-release.py "$dist" --reference "$work/reference/tracecvt" \
    --siggen "$work/reference/siggen"
fi
