#!/usr/bin/env python3
"""check-release.py DIST --reference PROGRAM --siggen PROGRAM: checks what tools/release.sh made.

Every artifact has one entry in ARTIFACTS: its file name and the function that checks it.
The programs in the artifacts must convert a table of recordings (several channel counts, a
partial last frame, refused ones) to the bytes, console lines and exit statuses of the native
build (--reference, made from the same commit); --siggen makes the recordings.

- tarballs: members, modes and owners; the program run in a root holding nothing but itself
  (chroot for x86-64, qemu-aarch64 with an empty -L directory for aarch64);
- .deb: contents (the README and the doc/ pages the checkout's) and control data; lintian; the amd64 one installed and removed with apt in a
  fresh Debian of the release this machine runs (debootstrap, cached under /var/tmp),
  converting a recording there;
- .rpm: files, modes, owners, metadata, no scripts, the licence where RPM systems look for
  it; rpmlint (tools/rpmlint.toml); its program run from rpm2cpio | cpio;
- the Windows zip: members, CR LF texts, the version resource; the program run under wine;
- the web zip: members; its page the one every package carries, of this version, allowed
  no connection;
- SHA256SUMS: exactly the artifacts, each sum right;
- doc/batch.md's table of where each artifact holds the Slurm script and the pages: each
  path there.

Needs root (chroot, mounts). A missing tool fails under CI=true and skips its check, saying
why, elsewhere. Exits 0 when every check passed.
"""

import argparse
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests"))
from support import packaging, skips  # noqa: E402
from support.layouts import HEADER_LENGTH  # noqa: E402


def running_release():
    """The codename of the Debian release this machine runs (bookworm, trixie, ...); unstable
    names none."""
    with open("/etc/os-release", encoding="utf-8") as source:
        fields = dict(line.rstrip("\n").split("=", 1) for line in source if "=" in line)
    return fields.get("VERSION_CODENAME", "").strip('"') or "sid"


def fresh_bases(release):
    """Where a fresh Debian RELEASE may be found already made, the last where it is made."""
    return ["/var/tmp/fresh-machine/base-" + release, "/var/tmp/tracecvt-release/base-" + release]


def project_version():
    return subprocess.run(["bash", os.path.join(REPO, "tools", "version.sh")], check=True,
                          capture_output=True, text=True).stdout.strip()


def repo_bytes(path):
    with open(os.path.join(REPO, path), "rb") as source:
        return source.read()


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (
            " ".join(map(str, args)), result.returncode, result.stdout.decode(errors="replace"),
            result.stderr.decode(errors="replace")))
    return result.stdout.decode()


def need(tool, package):
    path = shutil.which(tool)
    if path is None:
        skips.missing(tool, "%s is not installed (Debian: %s)" % (tool, package))
    return path


def without_randomization():
    """setarch -R where it may turn address-space randomization off, else nothing: wine's
    start fails now and then with randomization (see cmake/mingw-w64-x86_64.cmake), and
    making a prefix starts wine many times."""
    setarch = shutil.which("setarch")
    if setarch and subprocess.run([setarch, "-R", "true"], capture_output=True).returncode == 0:
        return [setarch, "-R"]
    return []


# The recordings every program converts, made once: (name, bytes, options).
def recording_table(siggen, directory):
    def generated(channels, frequency, seconds):
        path = os.path.join(directory, "siggen-%d.sig" % channels)
        run([siggen, str(channels), str(frequency), str(seconds), path])
        with open(path, "rb") as source:
            return source.read()

    one, two, eight = generated(1, 100, 2), generated(2, 250, 1), generated(8, 50, 1)
    header = bytearray(eight[:HEADER_LENGTH])
    header[0] = 0
    cases = [("one-channel", one), ("two-channels", two), ("eight-channels", eight),
             ("seventeen-channels", generated(17, 20, 1)),
             ("partial-frame", two + b"\x01\x02\x03"),
             ("header-only", eight[:HEADER_LENGTH]),
             ("no-channels", bytes(header) + eight[HEADER_LENGTH:]),
             ("short-header", eight[:100])]
    return [(name, data, options) for name, data in cases for options in ([], ["-t"])]


class Outcome:
    """What one run left: its status, its console lines, and the output files' bytes."""

    def __init__(self, status, console, outputs):
        self.status, self.console, self.outputs = status, console, outputs

    def as_tuple(self):
        return self.status, self.console, self.outputs


def file_bytes(path):
    with open(path, "rb") as source:
        return source.read()


def outputs_in(directory, before):
    return {name: file_bytes(os.path.join(directory, name))
            for name in sorted(os.listdir(directory)) if name not in before}


def convert(command, directory, name, data, options):
    """Runs COMMAND [options] NAME.sig in DIRECTORY, where the recording is written for the
    run and removed after it with the outputs, returning its Outcome."""
    with open(os.path.join(directory, name + ".sig"), "wb") as target:
        target.write(data)
    before = set(os.listdir(directory))
    result = subprocess.run(command + options + [name + ".sig"], cwd=directory,
                            capture_output=True, timeout=120)
    console = (result.stdout + result.stderr).decode(errors="replace").replace("\r\n", "\n")
    outcome = Outcome(result.returncode, console, outputs_in(directory, before))
    for leftover in set(os.listdir(directory)) - before:
        os.remove(os.path.join(directory, leftover))
    os.remove(os.path.join(directory, name + ".sig"))
    return outcome


class ReleaseCheck(unittest.TestCase):
    dist = None
    reference = None
    recordings = None
    expected = None
    version = project_version()

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tracecvt-release-check-")
        os.chmod(cls.scratch, 0o755)

    @classmethod
    def tearDownClass(cls):
        with open("/proc/self/mounts", encoding="utf-8") as mounts:
            left = [line.split()[1] for line in mounts if line.split()[1].startswith(cls.scratch)]
        if left:
            print("check-release: still mounted, so %s is kept: %s" % (cls.scratch, left))
            return
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.scratch)

    # --- the conversions ---------------------------------------------------------------

    def expected_outcomes(self):
        if ReleaseCheck.expected is None:
            work = tempfile.mkdtemp(dir=self.scratch)
            ReleaseCheck.expected = [
                convert([self.reference], work, name, data, options).as_tuple()
                for name, data, options in self.recordings]
        return ReleaseCheck.expected

    def check_conversions(self, command, directory, what):
        for (name, data, options), expected in zip(self.recordings, self.expected_outcomes()):
            with self.subTest(program=what, recording=name, options=options):
                self.assertEqual(convert(command, directory, name, data, options).as_tuple(),
                                 expected)

    def check_in_empty_root(self, program, architecture):
        """Runs PROGRAM, alone in a directory, as the root of the file system."""
        root = tempfile.mkdtemp(dir=self.scratch)
        shutil.copy(program, os.path.join(root, "tracecvt"))
        os.chmod(os.path.join(root, "tracecvt"), 0o755)
        if architecture == "x86_64":
            if os.geteuid() != 0:
                skips.missing("chroot", "running a program in an empty root needs root")
            self.check_conversions(["chroot", root, "/tracecvt"], root, "x86_64 in chroot")
        else:
            qemu = need("qemu-aarch64", "qemu-user")
            empty = tempfile.mkdtemp(dir=self.scratch)
            self.check_conversions([qemu, "-L", empty, os.path.join(root, "tracecvt")], root,
                                   "aarch64 under qemu")

    def check_static(self, program):
        with open(program, "rb") as source:
            elf = source.read()
        self.assertEqual(elf[:4], b"\x7fELF")
        phoff, = struct.unpack_from("<Q", elf, 0x20)
        size, count = struct.unpack_from("<HH", elf, 0x36)
        kinds = [struct.unpack_from("<I", elf, phoff + i * size)[0] for i in range(count)]
        self.assertNotIn(3, kinds, "the program asks for a dynamic loader (PT_INTERP)")
        self.assertNotIn(2, kinds, "the program has a dynamic section")

    # --- archives ----------------------------------------------------------------------

    def documents(self, windows):
        """{member name: bytes} of the documents every archive carries."""
        documents = {name: repo_bytes(name) for name in packaging.documents()}
        if windows:
            documents = {name: crlf(data) for name, data in documents.items()}
            documents["LICENSE.txt"] = documents.pop("LICENSE")
        return documents

    def tarball_files(self):
        """{member name: bytes} of a Linux tarball's files but the program: the documents,
        and what else packaging.TARBALL names."""
        files = self.documents(windows=False)
        files.update({name: repo_bytes(source) for name, source in packaging.TARBALL.items()
                      if source is not None})
        return files

    def check_linux_tarball(self, path, architecture):
        top = "tracecvt-%s-linux-%s" % (self.version, architecture)
        contents = self.tarball_files()
        with tarfile.open(path, "r:gz") as archive:
            members = archive.getmembers()
            self.assertEqual([m.name for m in members], sorted(m.name for m in members))
            self.assertEqual({(m.uid, m.gid, m.uname, m.gname) for m in members},
                             {(0, 0, "", "")})
            self.assertEqual(len({m.mtime for m in members}), 1, "members of several times")
            files = {m.name: m for m in members if m.isfile()}
            directories = {m.name: m.mode for m in members if m.isdir()}
            self.assertEqual(len(files) + len(directories), len(members), "not files or dirs")
            expected_files = {top + "/" + name for name in contents.keys() | packaging.TARBALL}
            self.assertEqual(set(files), expected_files)
            expected_directories = {top} | {os.path.dirname(n) for n in expected_files}
            self.assertEqual(directories, {d: 0o755 for d in expected_directories})
            for name, member in files.items():
                short = name[len(top) + 1:]
                self.assertEqual(member.mode, 0o755 if short == "tracecvt" else 0o644, name)
                if short != "tracecvt":
                    self.assertEqual(archive.extractfile(member).read(), contents[short], name)
            program = os.path.join(self.dir, "tracecvt")
            with open(program, "wb") as target:
                target.write(archive.extractfile(files[top + "/tracecvt"]).read())
            os.chmod(program, 0o755)
        self.check_static(program)
        self.check_in_empty_root(program, architecture)

    def check_windows_zip(self, path):
        top = "tracecvt-%s-windows-x86_64" % self.version
        documents = self.documents(windows=True)
        with zipfile.ZipFile(path) as archive:
            members = archive.infolist()
            names = [m.filename for m in members]
            self.assertEqual(names, sorted(names))
            expected = {top + "/" + name for name in
                        list(documents) + ["tracecvt.exe", "tracecvt.txt"]}
            self.assertEqual(set(names), expected)
            self.assertEqual(len({m.date_time for m in members}), 1, "members of several times")
            for member in members:
                short = member.filename[len(top) + 1:]
                mode = 0o755 if short == "tracecvt.exe" else 0o644
                self.assertEqual(member.external_attr >> 16, 0o100000 | mode, short)
                data = archive.read(member)
                if short in documents:
                    self.assertEqual(data, documents[short], short)
                elif short == "tracecvt.txt":
                    self.assertEqual(data, crlf(data), "the manual page is not in CR LF")
                    self.assertIn(b"\r\nEXIT STATUS\r\n", data)
                    self.assertNotIn(b"\x08", data, "the manual page has overstrikes")
            exe = os.path.join(self.dir, "tracecvt.exe")
            with open(exe, "wb") as target:
                target.write(archive.read(top + "/tracecvt.exe"))
        self.check_version_resource(exe)
        self.check_imports_system_libraries_only(exe)
        # Debian keeps wine64 out of the PATH.
        wine = shutil.which("wine64") or shutil.which("/usr/lib/wine/wine64")
        if wine is None:
            skips.missing("wine64", "wine64 is not installed (Debian: wine64)")
        prefix = os.path.join(self.scratch, "wine")
        # Without XDG_RUNTIME_DIR, Debian 13's wine (its Wayland driver) may add "error:
        # XDG_RUNTIME_DIR is invalid or not set" to a run's console: give it one of its own.
        runtime = os.path.join(self.scratch, "xdg-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.environ.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                          XDG_RUNTIME_DIR=runtime)
        wine = without_randomization() + [wine]
        made = subprocess.run(wine + ["cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(made.returncode, 0, "wine could not make its prefix:\n" + made.stderr)
        work = tempfile.mkdtemp(dir=self.scratch)
        shutil.copy(exe, work)
        for (name, data, options), expected in zip(self.recordings, self.expected_outcomes()):
            # Text files end their lines as the platform does: CR LF on Windows.
            status, console, outputs = expected
            outputs = {n: crlf(b) if n.endswith(".txt") else b for n, b in outputs.items()}
            with self.subTest(program="windows under wine", recording=name, options=options):
                self.assertEqual(convert(wine + ["tracecvt.exe"], work, name, data,
                                         options).as_tuple(), (status, console, outputs))
        subprocess.run([shutil.which("wineserver") or "/usr/lib/wine/wineserver", "-k"],
                       capture_output=True)

    # --- the web page ------------------------------------------------------------------

    def web_zip_page(self):
        """The page of the web zip, which every package must carry too."""
        name = "tracecvt-%s-web" % self.version
        with zipfile.ZipFile(os.path.join(self.dist, name + ".zip")) as archive:
            return archive.read(name + "/index.html")

    def check_web_page_in(self, root):
        with open(os.path.join(root, "usr", "share", "tracecvt", "web", "index.html"),
                  "rb") as page:
            self.assertEqual(page.read(), self.web_zip_page(), "another page than the zip's")

    def check_web_zip(self, path):
        top = "tracecvt-%s-web" % self.version
        documents = self.documents(windows=False)
        with zipfile.ZipFile(path) as archive:
            members = archive.infolist()
            names = [m.filename for m in members]
            self.assertEqual(names, sorted(names))
            self.assertEqual(set(names), {top + "/" + n for n in list(documents) + ["index.html"]})
            self.assertEqual(len({m.date_time for m in members}), 1, "members of several times")
            for member in members:
                self.assertEqual(member.external_attr >> 16, 0o100644, member.filename)
                short = member.filename[len(top) + 1:]
                if short in documents:
                    self.assertEqual(archive.read(member), documents[short], short)
            page = archive.read(top + "/index.html")
        # One file that opens from disk: nothing to fetch, no connection allowed.
        policy = re.search(rb'http-equiv="Content-Security-Policy" content="([^"]*)"', page)
        self.assertIsNotNone(policy, "the page has no Content-Security-Policy")
        self.assertIn(b"connect-src 'none'", policy.group(1))
        self.assertIn(b"default-src 'none'", policy.group(1))
        self.assertNotRegex(page, rb'(src|href)="(https?:|//)', "the page loads from elsewhere")

    def check_version_resource(self, exe):
        with open(exe, "rb") as source:
            data = source.read()
        major, minor, patch = map(int, self.version.split("."))
        # VS_FIXEDFILEINFO: signature, structure version, then the file version's two halves.
        fixed = struct.pack("<IIII", 0xFEEF04BD, 0x00010000, major << 16 | minor, patch << 16)
        self.assertIn(fixed, data, "no version resource of version " + self.version)
        copyright_line = repo_bytes("LICENSE").decode().split("\n")[2]
        for key, value in (("FileVersion", self.version), ("ProductVersion", self.version),
                           ("ProductName", "tracecvt"), ("LegalCopyright", copyright_line),
                           ("FileDescription", "Converts multichannel signal recordings")):
            self.assertRegex(data.decode("utf-16-le", errors="replace") +
                             data[1:].decode("utf-16-le", errors="replace"),
                             re.escape(key) + "\0+" + re.escape(value),
                             "the version resource lacks " + key)
        objdump = need("x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64")
        self.assertIn(".rsrc", run([objdump, "-h", exe]))

    def check_imports_system_libraries_only(self, exe):
        """The .exe runs alone: it needs no DLL but those every Windows has."""
        objdump = need("x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64")
        imported = set(re.findall(r"DLL Name: (\S+)", run([objdump, "-p", exe])))
        self.assertTrue(imported, "no imports found")
        self.assertLessEqual({name.lower() for name in imported},
                             {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll",
                              "ws2_32.dll", "api-ms-win-crt-runtime-l1-1-0.dll"}, imported)

    # --- .deb --------------------------------------------------------------------------

    def check_deb(self, path, architecture):
        need("dpkg-deb", "dpkg")
        info = run(["dpkg-deb", "-f", path, "Package", "Version", "Architecture", "Depends"])
        fields = dict(line.split(": ", 1) for line in info.strip().split("\n"))
        self.assertEqual(fields["Package"], "tracecvt")
        self.assertEqual(fields["Version"], self.version)
        self.assertEqual(fields["Architecture"], architecture)
        self.assertRegex(fields["Depends"], r"^libc6 \(>= [0-9.]+\)$")
        # Nothing runs when it is installed or removed.
        control = run(["dpkg-deb", "-I", path])
        self.assertEqual(re.findall(r"\b(preinst|postinst|prerm|postrm)\b", control), [])
        listing = run(["dpkg-deb", "-c", path]).strip().split("\n")
        entries = {}
        for line in listing:
            mode, owner, _, _, _, name = line.split(None, 5)
            entries[name] = (mode, owner)
        self.assertEqual({owner for _, owner in entries.values()}, {"root/root"})
        files = {name: mode for name, (mode, _) in entries.items() if not mode.startswith("d")}
        self.assertEqual(files, {"./usr/" + name: stat.filemode(stat.S_IFREG | mode)
                                 for name, mode in packaging.installed(web=True).items()})
        self.assertEqual({mode for mode, _ in entries.values() if mode.startswith("d")},
                         {"drwxr-xr-x"})
        root = os.path.join(self.dir, "root")
        run(["dpkg-deb", "-x", path, root])
        self.check_web_page_in(root)
        self.check_documents_in(root)
        program = os.path.join(root, "usr", "bin", "tracecvt")
        self.check_c_library_version(program, fields["Depends"])
        self.check_lintian(path)
        return program

    def check_documents_in(self, root):
        """The README and the doc/ pages a package installed in ROOT are the checkout's."""
        for path, name in packaging.installed_documents().items():
            self.assertEqual(file_bytes(os.path.join(root, "usr", path)), repo_bytes(name), path)

    def check_c_library_version(self, program, depends):
        """The Depends' libc6 version covers every C library symbol version the program
        asks for."""
        with open(program, "rb") as source:
            wanted = max(tuple(map(int, v)) for v in
                         re.findall(rb"GLIBC_([0-9]+)\.([0-9]+)", source.read()))
        declared = tuple(map(int, re.search(r"\(>= ([0-9.]+)\)", depends).group(1).split(".")))
        self.assertGreaterEqual(declared[:2], wanted, "libc6 too old in Depends: " + depends)

    def check_lintian(self, path):
        status, findings, said = packaging.lintian(path)
        self.assertEqual((status, findings), (0, []), "lintian:\n" + said)

    def check_amd64_deb(self, path):
        self.check_deb(path, "amd64")
        self.check_installs_in_fresh_debian(path)

    def check_arm64_deb(self, path):
        program = self.check_deb(path, "arm64")
        qemu = need("qemu-aarch64", "qemu-user")
        work = tempfile.mkdtemp(dir=self.scratch)
        self.check_conversions([qemu, "-L", "/usr/aarch64-linux-gnu", program], work,
                               "arm64 .deb's program under qemu")

    def check_installs_in_fresh_debian(self, path):
        if os.geteuid() != 0:
            skips.missing("chroot", "installing the .deb in a fresh Debian needs root")
        base = fresh_debian_base()
        merged = os.path.join(self.scratch, "debian")
        upper, scratch = os.path.join(self.scratch, "upper"), os.path.join(self.scratch, "ovl")
        for directory in (merged, upper, scratch):
            os.makedirs(directory)
        run(["mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=%s,upperdir=%s,workdir=%s" % (base, upper, scratch), merged])
        self.addCleanup(run, ["umount", merged])
        proc = os.path.join(merged, "proc")
        run(["mount", "-t", "proc", "proc", proc])
        self.addCleanup(run, ["umount", proc])
        shutil.copy(path, os.path.join(merged, "tmp", "tracecvt.deb"))

        def inside(*command):
            return run(["chroot", merged, "/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                        "DEBIAN_FRONTEND=noninteractive"] + list(command))

        inside("apt-get", "install", "-y", "/tmp/tracecvt.deb")
        work = os.path.join(merged, "tmp", "work")
        os.makedirs(work)
        name, data, options = self.recordings[2]
        expected = self.expected_outcomes()[2]
        outcome = convert(["chroot", merged, "/usr/bin/env", "-i", "sh", "-c",
                           "cd /tmp/work && exec tracecvt \"$@\"", "tracecvt"],
                          work, name, data, options)
        self.assertEqual(outcome.as_tuple(), expected)
        self.assertIn("ii  tracecvt", inside("dpkg", "-l", "tracecvt"))
        inside("apt-get", "remove", "-y", "--purge", "tracecvt")
        self.assertFalse(os.path.exists(os.path.join(merged, "usr", "bin", "tracecvt")))
        self.assertFalse(os.path.exists(os.path.join(merged, "usr", "share", "doc", "tracecvt")))

    # --- .rpm --------------------------------------------------------------------------

    def check_rpm(self, path, architecture):
        need("rpm", "rpm")
        query = "%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}\n"
        self.assertEqual(run(["rpm", "-qp", "--qf", query, path]),
                         "tracecvt %s 1 %s MIT\n" % (self.version, architecture))
        info = run(["rpm", "-qip", path])
        self.assertRegex(info, r"Build Host\s*: reproducible")
        self.assertEqual(run(["rpm", "-qp", "--scripts", path]), "")
        files = run(["rpm", "-qp", "--qf", "[%{FILEMODES:perms} %{FILEUSERNAME} "
                     "%{FILEGROUPNAME} %{FILENAMES}\n]", path]).strip().split("\n")
        self.assertEqual(sorted(files), rpm_listing(packaging.installed(web=True, rpm=True)))
        self.assertEqual(run(["rpm", "-qp", "--licensefiles", path]).split(),
                         ["/usr/" + packaging.RPM_LICENCE])
        self.assertEqual(run(["rpm", "-qlp", path]).split(), sorted(
            f.split()[-1] for f in files))
        rpmlint = need("rpmlint", "rpmlint")
        result = subprocess.run([rpmlint, "--config", os.path.join(HERE, "rpmlint.toml"), path],
                                capture_output=True, text=True)
        errors = re.findall(r": E: (\S+)", result.stdout)
        # Our packages are not signed with a key (SHA256SUMS vouches for them instead), so
        # rpmlint's no-signature stands; any other error fails.
        self.assertEqual([e for e in errors if e != "no-signature"], [],
                         "rpmlint:\n" + result.stdout + result.stderr)
        self.assertNotIn("Traceback", result.stderr, result.stderr)
        root = os.path.join(self.dir, "root")
        os.makedirs(root)
        need("rpm2cpio", "rpm")
        need("cpio", "cpio")
        subprocess.run("rpm2cpio '%s' | cpio -idm --quiet" % path, shell=True, cwd=root,
                       check=True)
        self.check_web_page_in(root)
        self.check_documents_in(root)
        self.assertEqual(file_bytes(os.path.join(root, "usr", packaging.RPM_LICENCE)),
                         repo_bytes("LICENSE"))
        program = os.path.join(root, "usr", "bin", "tracecvt")
        self.check_static(program)
        self.check_in_empty_root(program, architecture)

    # --- where the batch page says the files are ---------------------------------------

    def check_documented_places(self):
        places = documented_places(self.version)
        self.assertEqual(sorted(places), sorted(name for name, _ in artifacts(self.version)),
                         "doc/batch.md's table does not name each artifact once")
        for name, paths in places.items():
            with self.subTest(artifact=name):
                members = set(artifact_members(os.path.join(self.dist, name)))
                self.assertEqual(sorted(set(paths) - members), [], "not in " + name)

    # --- SHA256SUMS --------------------------------------------------------------------

    def check_sums(self):
        with open(os.path.join(self.dist, "SHA256SUMS"), encoding="utf-8") as source:
            lines = source.read().splitlines()
        sums = {}
        for line in lines:
            digest, name = line.split("  ", 1)
            sums[name] = digest
        self.assertEqual(sorted(sums), sorted(name for name, _ in artifacts(self.version)))
        for name, digest in sums.items():
            with open(os.path.join(self.dist, name), "rb") as source:
                self.assertEqual(hashlib.sha256(source.read()).hexdigest(), digest, name)
        self.assertEqual(sorted(os.listdir(self.dist)), sorted(list(sums) + ["SHA256SUMS"]),
                         "dist/ holds other files")


def documented_places(version):
    """{artifact file name: [path, ...]}: where doc/batch.md's table under "Where the files
    are" says each artifact holds the Slurm script, the README and the pages, for VERSION
    (V in the table) and each architecture (ARCH)."""
    with open(os.path.join(REPO, "doc", "batch.md"), encoding="utf-8") as page:
        section = page.read().split("\n## Where the files are\n", 1)[1].split("\n## ", 1)[0]
    places = {}
    for row in re.findall(r"^\|(.*)\|$", section, re.M):
        cells = [re.findall(r"`([^`]+)`", cell) for cell in row.split("|")]
        for name in cells[0]:
            for architecture in ("x86_64", "aarch64") if "ARCH" in name else ("",):
                def concrete(text, architecture=architecture):
                    text = text.replace("-V-", "-%s-" % version).replace("_V_", "_%s_" % version)
                    return text.replace("ARCH", architecture)
                if concrete(name) in places:
                    raise AssertionError("doc/batch.md names %s twice" % concrete(name))
                places[concrete(name)] = [concrete(path) for cell in cells[1:] for path in cell]
    return places


def artifact_members(path):
    """The names of the files an artifact holds: archive members, or a package's paths."""
    if path.endswith(".tar.gz"):
        with tarfile.open(path, "r:gz") as archive:
            return archive.getnames()
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return archive.namelist()
    if path.endswith(".deb"):
        listing = run(["dpkg-deb", "-c", path]).strip().split("\n")
        return [line.split(None, 5)[5][1:] for line in listing]
    return run(["rpm", "-qlp", path]).split("\n")


def rpm_listing(files):
    """What check_rpm's query lists, sorted, for a package of `files` ({path under /usr: mode}):
    each file and each directory the package owns, with its mode, owned by root."""
    entries = [(stat.S_IFREG | mode, name) for name, mode in files.items()]
    entries += [(stat.S_IFDIR | 0o755, name) for name in packaging.own_directories(files)]
    return sorted("%s root root /usr/%s" % (stat.filemode(mode), name) for mode, name in entries)


def fresh_debian_base():
    """A debootstrap --variant=minbase of the release this machine runs, made once and kept
    under /var/tmp; never written to (the check mounts an overlay on it).

    The release of the machine that makes the .deb, not always Debian 12: dpkg-shlibdeps
    gives the .deb that machine's C library as its lowest dependency, so no older release
    can install it. Releases are made on Debian 12, whose .deb this installs in Debian 12;
    a .deb made on a later release is installed in a fresh one of that release."""
    release = running_release()
    bases = fresh_bases(release)
    for base in bases:
        if os.path.isdir(os.path.join(base, "usr", "bin")):
            return base
    need("debootstrap", "debootstrap")
    base = bases[-1]
    mirror = None
    for line in subprocess.run("cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list",
                               shell=True, capture_output=True, text=True).stdout.splitlines():
        words = line.split()
        if words[:1] in (["URIs:"], ["deb"]) and "security" not in line:
            mirror = words[1] if words[0] == "URIs:" else words[-3]
            break
    assert mirror, "no Debian mirror in this machine's apt sources"
    print("check-release: making a fresh Debian %s in %s (once; a few minutes)" % (release, base))
    shutil.rmtree(base + ".new", ignore_errors=True)
    os.makedirs(base + ".new")
    run(["debootstrap", "--variant=minbase", release, base + ".new", mirror])
    os.rename(base + ".new", base)
    return base


def artifacts(version):
    """(file name, check) for each artifact of the release."""
    v = version
    return [
        ("tracecvt-%s-linux-x86_64.tar.gz" % v,
         lambda t, p: t.check_linux_tarball(p, "x86_64")),
        ("tracecvt-%s-linux-aarch64.tar.gz" % v,
         lambda t, p: t.check_linux_tarball(p, "aarch64")),
        ("tracecvt_%s_amd64.deb" % v, lambda t, p: t.check_amd64_deb(p)),
        ("tracecvt_%s_arm64.deb" % v, lambda t, p: t.check_arm64_deb(p)),
        ("tracecvt-%s-1.x86_64.rpm" % v, lambda t, p: t.check_rpm(p, "x86_64")),
        ("tracecvt-%s-1.aarch64.rpm" % v, lambda t, p: t.check_rpm(p, "aarch64")),
        ("tracecvt-%s-windows-x86_64.zip" % v, lambda t, p: t.check_windows_zip(p)),
        ("tracecvt-%s-web.zip" % v, lambda t, p: t.check_web_zip(p)),
    ]


def add_tests():
    for name, check in artifacts(ReleaseCheck.version):
        def test(self, name=name, check=check):
            check(self, os.path.join(self.dist, name))
        setattr(ReleaseCheck, "test_" + re.sub(r"\W", "_", name), test)
    ReleaseCheck.test_SHA256SUMS = lambda self: self.check_sums()
    ReleaseCheck.test_documented_places = lambda self: self.check_documented_places()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("dist")
    parser.add_argument("--reference", required=True, help="the native build's tracecvt")
    parser.add_argument("--siggen", required=True, help="the native build's siggen")
    parser.add_argument("-k", action="append", default=[],
                        help="run only the checks whose name has this (may be repeated)")
    options = parser.parse_args()
    ReleaseCheck.dist = os.path.abspath(options.dist)
    ReleaseCheck.reference = os.path.abspath(options.reference)
    recordings = tempfile.mkdtemp(prefix="tracecvt-release-recordings-")
    try:
        ReleaseCheck.recordings = recording_table(os.path.abspath(options.siggen), recordings)
    finally:
        shutil.rmtree(recordings, ignore_errors=True)
    add_tests()
    argv = [sys.argv[0], "-v"] + [word for k in options.k for word in ("-k", k)]
    unittest.main(argv=argv)


if __name__ == "__main__":
    main()
