#!/usr/bin/env python3
"""Checks the install rules and the Debian package made from them.

`cmake --install` and the .deb must both put the program and its manual page in place; the
program taken out of the .deb must convert the bundled sample, giving the bytes that the
WAV and text layouts say (built here from the sample itself); the manual page must render
with man, without warnings.

Environment (set by CTest): CMAKE, CPACK (the tools' paths), BUILD_DIR (the configured and
built tree), SAMPLE (examples/sample.sig). Exits with status 77, saying why, when dpkg-deb
is missing.
"""

import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

CMAKE = os.environ.get("CMAKE", "cmake")
CPACK = os.environ.get("CPACK", "cpack")
BUILD_DIR = os.environ.get("BUILD_DIR", "build")
SAMPLE = os.environ.get("SAMPLE", "examples/sample.sig")
HEADER_LENGTH = 326


def expected_outputs(recording):
    """(WAV bytes, text bytes) for a recording, from the two output layouts."""
    channels, frequency = struct.unpack_from("<bxi", recording)
    area = recording[HEADER_LENGTH:]
    size = len(recording)
    wav = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", size - 290, b"WAVE", b"fmt ", 16, 1,
                      channels, frequency, channels * frequency * 2, channels * 2, 12,
                      b"data", size - HEADER_LENGTH) + area
    frames = len(area) // (2 * channels)
    values = struct.unpack_from("<%dh" % (frames * channels), area)
    text = "".join("".join("%d\t" % v for v in values[f * channels:(f + 1) * channels]) + "\n"
                   for f in range(frames))
    return wav, text.encode("ascii")


class PackageTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tracecvt-package-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def run_ok(self, *args, **kwargs):
        result = subprocess.run(list(args), capture_output=True, text=True, **kwargs)
        self.assertEqual(result.returncode, 0,
                         "%s failed:\n%s%s" % (" ".join(args), result.stdout, result.stderr))
        return result

    def check_converts_the_sample(self, program):
        with open(SAMPLE, "rb") as source:
            recording = source.read()
        wav, text = expected_outputs(recording)
        work = os.path.join(self.dir, "work")
        os.makedirs(work, exist_ok=True)
        shutil.copy(SAMPLE, os.path.join(work, "sample.sig"))
        self.run_ok(program, "sample.sig", cwd=work)
        self.run_ok(program, "-t", "sample.sig", cwd=work)
        with open(os.path.join(work, "sample.wav"), "rb") as source:
            self.assertEqual(source.read(), wav)
        with open(os.path.join(work, "sample.txt"), "rb") as source:
            self.assertEqual(source.read(), text)

    def check_man_page_renders(self, page):
        if shutil.which("man") is None:
            self.skipTest("man is not installed (Debian: man-db)")
        result = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                text=True, env=dict(os.environ, MANWIDTH="80", MANPAGER="cat",
                                                    PAGER="cat"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "", "man warns about the page")
        for heading in ("NAME", "SYNOPSIS", "FILE FORMATS", "EXIT STATUS", "EXAMPLES"):
            self.assertIn("\n" + heading + "\n", result.stdout)

    def test_cmake_install(self):
        prefix = os.path.join(self.dir, "prefix")
        self.run_ok(CMAKE, "--install", BUILD_DIR, "--prefix", prefix)
        program = os.path.join(prefix, "bin", "tracecvt")
        page = os.path.join(prefix, "share", "man", "man1", "tracecvt.1")
        self.assertTrue(os.access(program, os.X_OK), "no program installed at " + program)
        self.assertTrue(os.path.isfile(page), "no manual page installed at " + page)
        self.check_converts_the_sample(program)

    def test_debian_package(self):
        self.run_ok(CPACK, "-G", "DEB", "-B", self.dir,
                    "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"))
        packages = glob.glob(os.path.join(self.dir, "tracecvt_*.deb"))
        self.assertEqual(len(packages), 1, os.listdir(self.dir))
        package = packages[0]
        fields = {name: self.run_ok("dpkg-deb", "-f", package, name).stdout.strip()
                  for name in ("Package", "Architecture", "Depends")}
        self.assertEqual(fields["Package"], "tracecvt")
        if shutil.which("dpkg"):
            self.assertEqual(fields["Architecture"],
                             self.run_ok("dpkg", "--print-architecture").stdout.strip())
        contents = self.run_ok("dpkg-deb", "-c", package).stdout
        for path in ("./usr/bin/tracecvt", "./usr/share/man/man1/tracecvt.1"):
            self.assertIn(" " + path + "\n", contents)
        root = os.path.join(self.dir, "root")
        self.run_ok("dpkg-deb", "-x", package, root)
        self.check_converts_the_sample(os.path.join(root, "usr", "bin", "tracecvt"))
        self.check_man_page_renders(os.path.join(root, "usr", "share", "man", "man1",
                                                 "tracecvt.1"))


if __name__ == "__main__":
    if shutil.which("dpkg-deb") is None:
        print("skipped: dpkg-deb is not installed: no Debian package can be checked")
        sys.exit(77)
    unittest.main()
