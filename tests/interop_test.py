#!/usr/bin/env python3
"""Checks that other programs read tracecvt's outputs and see the recording's numbers.

    interop_test.py READER [unittest options]

READER is one of:
  libsndfile  sndfile-info reports the WAV's channels, rate and frames without an error, and
              sndfile-convert -pcm16 gives back the recording's sample bytes
  wave        Python's wave module reads the WAV's parameters and frames
  numpy       numpy.loadtxt reads the text file as the recording's samples
  sox         sox refuses the WAV (it takes the 12-bit declaration for packed 12-bit samples)
              and reads it after sndfile-convert -pcm16, as the README says

Exits with status 77 (a skip for CTest), saying why, when the reader is not installed.

Environment: TRACECVT and SIGGEN, the paths of the binaries (default: build/tracecvt and
build/siggen).

The recordings are made by siggen, one with a byte appended so that its sample area has an
odd length. What a reader returns is compared with the recording's own bytes, decoded here
from the recording layout: a 326-byte header, then interleaved signed 16-bit little-endian
samples.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRACECVT = os.path.abspath(
    os.environ.get("TRACECVT") or os.path.join(REPO, "build", "tracecvt"))
SIGGEN = os.path.abspath(os.environ.get("SIGGEN") or os.path.join(REPO, "build", "siggen"))

HEADER_LENGTH = 326

# (name, channels, frequency, seconds, bytes appended to the sample area)
RECORDINGS = [
    ("one-channel", 1, 250, 8, b""),
    ("two-channel", 2, 500, 4, b""),
    ("three-channel", 3, 1000, 2, b""),
    ("twelve-channel", 12, 500, 2, b""),
    ("odd-length", 3, 250, 2, b"\x5a"),
]


class Recording:
    """A generated recording and what its layout says it holds."""

    def __init__(self, directory, name, channels, frequency, seconds, extra):
        self.name = name
        self.channels = channels
        self.frequency = frequency
        self.sig = os.path.join(directory, name + ".sig")
        subprocess.run([SIGGEN, str(channels), str(frequency), str(seconds), self.sig],
                       check=True, capture_output=True)
        with open(self.sig, "ab") as out:
            out.write(extra)
        with open(self.sig, "rb") as source:
            data = source.read()
        self.frames = (len(data) - HEADER_LENGTH) // (2 * channels)
        self.assert_header(data)
        # The whole frames: what a reader of either output should give back.
        self.frame_bytes = data[HEADER_LENGTH:HEADER_LENGTH + self.frames * 2 * channels]
        self.samples = struct.unpack("<%dh" % (self.frames * channels), self.frame_bytes)
        self.wav = os.path.join(directory, name + ".wav")
        self.txt = os.path.join(directory, name + ".txt")

    def assert_header(self, data):
        channels, frequency = struct.unpack_from("<bxi", data)
        if (channels, frequency) != (self.channels, self.frequency):
            raise AssertionError("siggen wrote header (%d, %d) for %s"
                                 % (channels, frequency, self.name))
        if self.frames < 100:
            raise AssertionError("%s has only %d frames" % (self.name, self.frames))


def convert(recording, text=False):
    args = [TRACECVT] + (["-t"] if text else []) + [recording.sig]
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("tracecvt %s failed: %s" % (" ".join(args[1:]), result.stdout))
    return recording.txt if text else recording.wav


def riff_chunks(path):
    """{chunk identifier: chunk bytes} of a RIFF file, read by the layout, not by a reader."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError("%s is not a RIFF WAVE file" % path)
    chunks = {}
    position = 12
    while position + 8 <= len(data):
        identifier, size = struct.unpack_from("<4sI", data, position)
        chunks[identifier] = data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)
    return chunks


def run_tool(*args):
    return subprocess.run(list(args), capture_output=True, text=True, errors="replace")


class ReaderTest(unittest.TestCase):
    """Makes every recording once, in a temporary directory kept for the class."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tracecvt-interop-")
        cls.recordings = [Recording(cls.dir, *case) for case in RECORDINGS]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)



class LibsndfileTest(ReaderTest):
    TOOLS = ("sndfile-info", "sndfile-convert")

    def test_info_shows_the_header(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                result = run_tool("sndfile-info", convert(recording))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                fields = {}
                for line in result.stdout.splitlines():
                    name, colon, value = line.partition(":")
                    if colon:
                        fields[name.strip()] = value.strip()
                self.assertEqual(fields.get("Channels"), str(recording.channels), result.stdout)
                self.assertEqual(fields.get("Sample Rate"), str(recording.frequency),
                                 result.stdout)
                self.assertEqual(fields.get("Frames"), str(recording.frames), result.stdout)
                self.assertNotIn("error", result.stdout.lower() + result.stderr.lower())

    def test_conversion_to_16_bits_gives_back_the_samples(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                wav16 = os.path.join(self.dir, recording.name + "-16.wav")
                result = run_tool("sndfile-convert", "-pcm16", convert(recording), wav16)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                chunks = riff_chunks(wav16)
                channels, rate, _, _, bits = struct.unpack_from("<HIIHH", chunks[b"fmt "], 2)
                self.assertEqual((channels, rate, bits),
                                 (recording.channels, recording.frequency, 16))
                self.assertEqual(chunks[b"data"], recording.frame_bytes)


class WaveModuleTest(ReaderTest):
    TOOLS = ()

    def test_parameters_and_frames(self):
        import wave
        for recording in self.recordings:
            with self.subTest(recording.name), wave.open(convert(recording), "rb") as reader:
                self.assertEqual(reader.getnchannels(), recording.channels)
                self.assertEqual(reader.getframerate(), recording.frequency)
                self.assertEqual(reader.getsampwidth(), 2)
                self.assertEqual(reader.getnframes(), recording.frames)
                self.assertEqual(reader.readframes(reader.getnframes()),
                                 recording.frame_bytes)


class NumpyTest(ReaderTest):
    TOOLS = ()

    def test_loadtxt_gives_the_samples(self):
        import numpy
        for recording in self.recordings:
            with self.subTest(recording.name):
                loaded = numpy.loadtxt(convert(recording, text=True), dtype=numpy.int16,
                                       ndmin=2)
                expected = numpy.array(recording.samples, dtype=numpy.int16).reshape(
                    recording.frames, recording.channels)
                self.assertEqual(loaded.shape, expected.shape)
                self.assertTrue(numpy.array_equal(loaded, expected))


SOX_REFUSAL = "this handler does not support this data size"


class SoxTest(ReaderTest):
    TOOLS = ("sox", "sndfile-convert")

    def sox_raw(self, wav):
        """The samples sox decodes from `wav`, as 16-bit little-endian bytes."""
        return subprocess.run(["sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16",
                               "-L", "-"], capture_output=True)

    def test_sox_refuses_the_wav(self):
        # sox takes the 12-bit declaration for packed 12-bit samples, says so and decodes
        # nothing (its exit status stays 0). If this fails because sox now reads the file,
        # the README's list of readers is out of date: correct it, and drop the workaround.
        version = run_tool("sox", "--version").stdout.strip()
        for recording in self.recordings:
            with self.subTest(recording.name):
                result = self.sox_raw(convert(recording))
                self.assertIn(SOX_REFUSAL, result.stderr.decode("ascii", "replace"),
                              "%s no longer refuses our WAV" % version)
                self.assertEqual(result.stdout, b"")

    def test_sox_reads_it_after_sndfile_convert(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                wav16 = os.path.join(self.dir, recording.name + "-sox16.wav")
                converted = run_tool("sndfile-convert", "-pcm16", convert(recording), wav16)
                self.assertEqual(converted.returncode, 0, converted.stderr)
                raw = self.sox_raw(wav16)
                self.assertEqual(raw.returncode, 0, raw.stderr)
                self.assertEqual(raw.stdout, recording.frame_bytes)


READERS = {"libsndfile": LibsndfileTest, "wave": WaveModuleTest, "numpy": NumpyTest,
           "sox": SoxTest}
SKIPPED = 77


def missing_reader(test):
    if test is NumpyTest:
        try:
            import numpy  # noqa: F401
        except ImportError:
            return ("numpy is not importable by %s; install python3-numpy (Debian) for the "
                    "Python that CMake found" % sys.executable)
    for tool in test.TOOLS:
        if shutil.which(tool) is None:
            return "%s is not installed (Debian: sndfile-programs, sox)" % tool
    return None


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in READERS:
        sys.exit("usage: interop_test.py %s [unittest options]" % "|".join(READERS))
    test = READERS[sys.argv[1]]
    for binary in (TRACECVT, SIGGEN):
        if not os.path.isfile(binary):
            sys.exit("no binary at %s: build it, or set TRACECVT and SIGGEN" % binary)
    reason = missing_reader(test)
    if reason:
        print("skipped: " + reason)
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:],
                  defaultTest=test.__name__, module=__name__)


if __name__ == "__main__":
    main()
