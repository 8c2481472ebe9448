#!/usr/bin/env bash
# release_test.sh: the "release" stage of tests/run-all.sh. Makes the release of the
# checked-out commit (tools/release.sh, which checks every artifact), then makes it again in
# a git clone of the commit in a temporary directory, later and elsewhere, and compares the
# two: the artifacts must be byte for byte the same. On a mismatch it names the artifacts
# that differ and shows how their contents differ.
#
# The checkout must have no uncommitted changes: the clone has only what is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release_test: the checkout has uncommitted changes: commit them, or the clone differs"
  exit 1
fi

bash tools/release.sh

# The clone on the checkout's own file system: CPack's Installed-Size counts directories,
# whose sizes differ between file systems (a tmpfs /tmp against a disk).
clone=$(mktemp -d "$repo/build-release-clone.XXXXXX")
trap 'rm -rf "$clone"' EXIT
git clone --quiet --no-hardlinks "$repo" "$clone/tracecvt"
git -C "$clone/tracecvt" checkout --quiet "$(git rev-parse HEAD)"
bash "$clone/tracecvt/tools/release.sh" --no-check

if cmp -s dist/SHA256SUMS "$clone/tracecvt/dist/SHA256SUMS"; then
  echo "release_test: the release is reproducible:"
  cat dist/SHA256SUMS
  exit 0
fi

echo "release_test: two builds of $(git rev-parse --short HEAD) differ:"
diff dist/SHA256SUMS "$clone/tracecvt/dist/SHA256SUMS" || true
# describe FILE: one line per member of an artifact (name, mode, owner, time, content's
# sum), for a diff of two builds.
describe() {
  python3 - "$1" <<'PYTHON'
import hashlib, io, subprocess, sys, tarfile, zipfile
path = sys.argv[1]
def sha(data):
    return hashlib.sha256(data).hexdigest()[:16]
def tar_members(archive):
    for m in archive.getmembers():
        data = archive.extractfile(m).read() if m.isfile() else b""
        print(m.name, oct(m.mode), m.uid, m.gid, m.uname, m.gname, m.mtime, sha(data))
if path.endswith(".tar.gz"):
    tar_members(tarfile.open(path))
elif path.endswith(".zip"):
    with zipfile.ZipFile(path) as z:
        for m in z.infolist():
            print(m.filename, m.date_time, oct(m.external_attr >> 16), sha(z.read(m)))
elif path.endswith(".deb"):
    print(subprocess.run(["dpkg-deb", "-I", path], capture_output=True, text=True).stdout)
    for part in ("--ctrl-tarfile", "--fsys-tarfile"):
        data = subprocess.run(["dpkg-deb", part, path], capture_output=True).stdout
        tar_members(tarfile.open(fileobj=io.BytesIO(data)))
elif path.endswith(".rpm"):
    for query in (["-qip"], ["-qp", "--dump"]):
        print(subprocess.run(["rpm"] + query + [path], capture_output=True, text=True).stdout)
PYTHON
}
while read -r _ name; do
  theirs=$clone/tracecvt/dist/$name
  cmp -s "dist/$name" "$theirs" && continue
  echo "release_test: $name differs; first differing bytes: $(cmp "dist/$name" "$theirs" | head -n 1)"
  diff <(describe "dist/$name") <(describe "$theirs") | head -n 40 || true
done <dist/SHA256SUMS
exit 1
