#!/usr/bin/env python3
"""Checks the install rules and the Debian package made from them.

`cmake --install` and the .deb must both install the same files: the program, its manual
page, its copyright file and its changelog, the Slurm script, and the README and doc/ pages
as they are in the checkout. The program taken out of the .deb must convert
the bundled sample, giving the bytes that the WAV and text layouts say (built here from the
sample itself); the manual page must render with man, without warnings; the copyright file
must carry LICENSE in Debian's machine-readable format, and the changelog's latest entry
must be for the package's version; lintian must find no error and no warning in the package.

Environment (set by CTest): CMAKE, CPACK (the tools' paths), BUILD_DIR (the configured and
built tree), SAMPLE (examples/sample.sig). Exits with status 77, saying why, when dpkg-deb
is missing; the man and lintian checks are skipped, with a message, where those are missing.
"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import packaging, skips
from support.layouts import expected_text, expected_wav

CMAKE = os.environ.get("CMAKE", "cmake")
CPACK = os.environ.get("CPACK", "cpack")
BUILD_DIR = os.environ.get("BUILD_DIR", "build")
SAMPLE = os.environ.get("SAMPLE", "examples/sample.sig")
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "LICENSE")


def files_under(root):
    return sorted(os.path.relpath(os.path.join(directory, name), root)
                  for directory, _, names in os.walk(root) for name in names)


def control_paragraphs(text):
    """The paragraphs of a Debian control-style file, as lists of (field, value lines)."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields = []
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                fields[-1][1].append("" if line.strip() == "." else line[1:])
            else:
                name, _, value = line.partition(":")
                fields.append((name, [value.strip()]))
        paragraphs.append(fields)
    return paragraphs


class PackageTest(unittest.TestCase):

    deb = None
    deb_dir = None

    @classmethod
    def tearDownClass(cls):
        if cls.deb_dir:
            shutil.rmtree(cls.deb_dir, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tracecvt-package-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def run_ok(self, *args, **kwargs):
        result = subprocess.run(list(args), capture_output=True, text=True, **kwargs)
        self.assertEqual(result.returncode, 0,
                         "%s failed:\n%s%s" % (" ".join(args), result.stdout, result.stderr))
        return result

    def debian_package(self):
        """The .deb that cpack makes from the build tree, made once for all the tests."""
        if PackageTest.deb is None:
            PackageTest.deb_dir = tempfile.mkdtemp(prefix="tracecvt-deb-")
            self.run_ok(CPACK, "-G", "DEB", "-B", PackageTest.deb_dir,
                        "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"))
            packages = glob.glob(os.path.join(PackageTest.deb_dir, "tracecvt_*.deb"))
            self.assertEqual(len(packages), 1, os.listdir(PackageTest.deb_dir))
            PackageTest.deb = packages[0]
        return PackageTest.deb

    def unpacked_package(self):
        root = os.path.join(self.dir, "root")
        self.run_ok("dpkg-deb", "-x", self.debian_package(), root)
        return os.path.join(root, "usr")

    def check_converts_the_sample(self, program):
        with open(SAMPLE, "rb") as source:
            recording = source.read()
        work = os.path.join(self.dir, "work")
        os.makedirs(work, exist_ok=True)
        shutil.copy(SAMPLE, os.path.join(work, "sample.sig"))
        self.run_ok(program, "sample.sig", cwd=work)
        self.run_ok(program, "-t", "sample.sig", cwd=work)
        with open(os.path.join(work, "sample.wav"), "rb") as source:
            self.assertEqual(source.read(), expected_wav(recording))
        with open(os.path.join(work, "sample.txt"), "rb") as source:
            self.assertEqual(source.read(), expected_text(recording))

    def check_man_page_renders(self, page):
        if shutil.which("man") is None:
            skips.missing("manual page", "man is not installed (Debian: man-db)")
        result = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                text=True, env=dict(os.environ, MANWIDTH="80", MANPAGER="cat",
                                                    PAGER="cat"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "", "man warns about the page")
        for heading in ("NAME", "SYNOPSIS", "FILE FORMATS", "EXIT STATUS", "EXAMPLES"):
            self.assertIn("\n" + heading + "\n", result.stdout)

    def check_documents(self, prefix):
        """The README and the doc/ pages under PREFIX are the checkout's."""
        for path, name in packaging.installed_documents().items():
            with open(os.path.join(prefix, path), "rb") as installed, \
                    open(os.path.join(packaging.REPO, name), "rb") as source:
                self.assertEqual(installed.read(), source.read(), path)

    def package_field(self, name):
        return self.run_ok("dpkg-deb", "-f", self.debian_package(), name).stdout.strip()

    def test_cmake_install(self):
        prefix = os.path.join(self.dir, "prefix")
        self.run_ok(CMAKE, "--install", BUILD_DIR, "--prefix", prefix)
        self.assertEqual(files_under(prefix), sorted(packaging.installed()))
        self.check_documents(prefix)
        program = os.path.join(prefix, "bin", "tracecvt")
        self.assertTrue(os.access(program, os.X_OK), "the program is not executable")
        self.check_converts_the_sample(program)

    def test_debian_package(self):
        self.assertEqual(self.package_field("Package"), "tracecvt")
        if shutil.which("dpkg"):
            self.assertEqual(self.package_field("Architecture"),
                             self.run_ok("dpkg", "--print-architecture").stdout.strip())
        usr = self.unpacked_package()
        self.assertEqual(files_under(usr), sorted(packaging.installed()))
        self.check_documents(usr)
        self.check_converts_the_sample(os.path.join(usr, "bin", "tracecvt"))
        self.check_man_page_renders(os.path.join(usr, "share", "man", "man1", "tracecvt.1.gz"))

    def test_copyright_carries_the_licence(self):
        with open(LICENSE, encoding="utf-8") as source:
            _, notice, licence = source.read().split("\n\n", 2)
        self.assertEqual(notice, "Copyright 2026 Ostrander Biosignal Works")
        with open(os.path.join(self.unpacked_package(), "share", "doc", "tracecvt",
                               "copyright"), encoding="utf-8") as source:
            paragraphs = control_paragraphs(source.read())
        self.assertEqual(len(paragraphs), 2, "not a header and one Files paragraph")
        header, files = paragraphs
        self.assertEqual(header[0], ("Format", [
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"]))
        self.assertIn(("Upstream-Name", ["tracecvt"]), header)
        self.assertEqual(files, [("Files", ["*"]),
                                 ("Copyright", ["2026 Ostrander Biosignal Works"]),
                                 ("License", ["Expat"] + licence.rstrip("\n").split("\n"))])

    def test_changelog_is_for_this_version(self):
        with gzip.open(os.path.join(self.unpacked_package(), "share", "doc", "tracecvt",
                                    "changelog.gz"), "rt", encoding="utf-8") as source:
            changelog = source.read()
        entry = re.match(r"tracecvt \(([^)]+)\) \S+; urgency=\w+\n", changelog)
        self.assertIsNotNone(entry, "the changelog does not start with an entry")
        self.assertEqual(entry.group(1), self.package_field("Version"),
                         "the latest changelog entry is not for the package's version")
        trailer = re.search(r"^ -- (.+?)  \w{3}, ", changelog, re.MULTILINE)
        self.assertIsNotNone(trailer, "the latest entry has no trailer line")
        self.assertEqual(trailer.group(1), self.package_field("Maintainer"))

    def test_lintian_finds_nothing(self):
        status, findings, said = packaging.lintian(self.debian_package())
        self.assertEqual((status, findings), (0, []), "lintian:\n" + said)


if __name__ == "__main__":
    if shutil.which("dpkg-deb") is None:
        skips.skip_process("package", "dpkg-deb is not installed: no Debian package can be checked")
    unittest.main()
