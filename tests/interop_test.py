#!/usr/bin/env python3
"""Checks that other programs read tracecvt's outputs and see the recording's numbers.

    interop_test.py READER [unittest options]

READER is one of:
  libsndfile  sndfile-info reports the WAV's channels, rate and frames without an error, and
              sndfile-convert -pcm16 gives back the recording's sample bytes
  wave        Python's wave module reads the WAV's parameters and frames
  numpy       numpy.loadtxt reads the text file as the recording's samples; split at tabs,
              it fails (loadtxt) or adds an empty column (genfromtxt)
  sox         sox refuses the WAV (it takes the 12-bit declaration for packed 12-bit samples)
              and reads it after sndfile-convert -pcm16, as doc/reading-outputs.md says
  ffmpeg      ffprobe reports the WAV's codec, channels, rate and frames, and ffmpeg decodes
              the samples (complaining about a trailing partial frame)
  scipy       scipy.io.wavfile reads the WAV's rate and samples, with and without mmap, and
              refuses a WAV whose trailing partial frame holds a whole sample
  soundfile   soundfile reads the WAV's samples as int16 and as sample / 32768
  pandas      pandas.read_csv reads the text file's samples, split at whitespace or at tabs
              with the used columns named; split at tabs alone it adds an empty column
  octave      octave-cli's audioread (sample / 32768, and "native" int16) and audioinfo on the
              WAV, dlmread on the text file
  r           R's read.table reads the text file's samples; read.delim adds an empty column

The table of readers in doc/reading-outputs.md says what each test checks; a failure here
means a reader has changed, and that table with it.

Exits with status 77 (a skip for CTest), saying why, when the reader is not installed.

Environment: TRACECVT and SIGGEN, the paths of the binaries (default: build/tracecvt and
build/siggen).

The recordings are made by siggen, one with a byte appended so that its sample area has an
odd length. What a reader returns is compared with the recording's own bytes, decoded here
from the recording layout: a 326-byte header, then interleaved signed 16-bit little-endian
samples.
"""

import importlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from support import skips
from support.layouts import HEADER_LENGTH, header_fields
from support.program import SIGGEN, TRACECVT

# (name, channels, frequency, seconds, bytes appended to the sample area)
RECORDINGS = [
    ("one-channel", 1, 250, 8, b""),
    ("two-channel", 2, 500, 4, b""),
    ("three-channel", 3, 1000, 2, b""),
    ("twelve-channel", 12, 500, 2, b""),
    ("odd-length", 3, 250, 2, b"\x5a"),
    # A partial frame of two whole samples (4660 and -4660) of the three.
    ("partial-frame", 3, 250, 2, b"\x34\x12\xcc\xed"),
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
        # The bytes after the last whole frame.
        self.partial = len(data) - HEADER_LENGTH - self.frames * 2 * channels
        self.assert_header(data)
        # The whole frames: what a reader of either output should give back.
        self.frame_bytes = data[HEADER_LENGTH:HEADER_LENGTH + self.frames * 2 * channels]
        self.samples = struct.unpack("<%dh" % (self.frames * channels), self.frame_bytes)
        self.wav = os.path.join(directory, name + ".wav")
        self.txt = os.path.join(directory, name + ".txt")

    def assert_header(self, data):
        channels, frequency = header_fields(data)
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
    return subprocess.run(list(args), capture_output=True, text=True, errors="replace",
                          stdin=subprocess.DEVNULL)


def expected_array(recording, numpy, dtype="int16", squeeze=False):
    """The recording's whole frames as an N x C array; N long when `squeeze` and C is 1."""
    array = numpy.array(recording.samples, dtype=dtype).reshape(recording.frames,
                                                                recording.channels)
    return array[:, 0] if squeeze and recording.channels == 1 else array


# What libsndfile logs (sndfile-info, soundfile's extra_info) about a data chunk of odd size.
ODD_CHUNK_NOTE = "'data' chunk should be an even number of bytes in length"


class ReaderTest(unittest.TestCase):
    """Makes every recording once, in a temporary directory kept for the class."""

    TOOLS = ()  # the programs the reader needs on the PATH
    PACKAGES = ""  # the Debian packages that install them
    MODULE = None  # or the Python module it is, from the Debian package python3-MODULE

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tracecvt-interop-")
        cls.recordings = [Recording(cls.dir, *case) for case in RECORDINGS]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def assertValues(self, values, expected):
        """Compares two sequences of samples, naming the first difference."""
        self.assertEqual(len(values), len(expected))
        first = next((i for i, (a, b) in enumerate(zip(values, expected)) if a != b), None)
        if first is not None:
            self.fail("value %d is %r, not %r" % (first, values[first], expected[first]))


class LibsndfileTest(ReaderTest):
    TOOLS = ("sndfile-info", "sndfile-convert")
    PACKAGES = "sndfile-programs"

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
                # doc/reading-outputs.md quotes this note for a sample area of odd length.
                self.assertEqual(ODD_CHUNK_NOTE in result.stdout, recording.partial % 2 == 1,
                                 result.stdout)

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
    MODULE = "numpy"

    def test_loadtxt_gives_the_samples(self):
        import numpy
        for recording in self.recordings:
            with self.subTest(recording.name):
                loaded = numpy.loadtxt(convert(recording, text=True), dtype=numpy.int16,
                                       ndmin=2)
                expected = expected_array(recording, numpy)
                self.assertEqual(loaded.shape, expected.shape)
                self.assertTrue(numpy.array_equal(loaded, expected))

    def test_tab_delimiter_meets_the_trailing_tab(self):
        # doc/reading-outputs.md's numpy row: split at tabs, the empty field after each
        # line's last tab stops loadtxt and becomes a column of NaN in genfromtxt.
        import numpy
        for recording in self.recordings:
            with self.subTest(recording.name):
                text = convert(recording, text=True)
                with self.assertRaisesRegex(
                        ValueError, "could not convert string '' to float64 at row 0, "
                        "column %d\\." % (recording.channels + 1)):
                    numpy.loadtxt(text, delimiter="\t")
                loaded = numpy.genfromtxt(text, delimiter="\t")
                self.assertEqual(loaded.shape, (recording.frames, recording.channels + 1))
                self.assertTrue(numpy.isnan(loaded[:, -1]).all())
                self.assertTrue(numpy.array_equal(loaded[:, :-1],
                                                  expected_array(recording, numpy)))


SOX_REFUSAL = "this handler does not support this data size"


class SoxTest(ReaderTest):
    TOOLS = ("sox", "sndfile-convert")
    PACKAGES = "sox, sndfile-programs"

    def sox_raw(self, wav):
        """The samples sox decodes from `wav`, as 16-bit little-endian bytes."""
        return subprocess.run(["sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16",
                               "-L", "-"], capture_output=True)

    def test_sox_refuses_the_wav(self):
        # sox takes the 12-bit declaration for packed 12-bit samples, says so and decodes
        # nothing (its exit status stays 0). If this fails because sox now reads the file,
        # the list of readers in doc/reading-outputs.md is out of date: correct it, and
        # drop the workaround.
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


class FfmpegTest(ReaderTest):
    TOOLS = ("ffmpeg", "ffprobe")
    PACKAGES = "ffmpeg"

    def test_ffprobe_shows_the_header(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                result = run_tool("ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_name,channels,sample_rate,duration_ts",
                                  "-of", "default=noprint_wrappers=1", convert(recording))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                fields = dict(line.split("=", 1) for line in result.stdout.splitlines())
                self.assertEqual(fields, {"codec_name": "pcm_s16le",
                                          "channels": str(recording.channels),
                                          "sample_rate": str(recording.frequency),
                                          "duration_ts": str(recording.frames)})

    def test_decoding_gives_every_whole_frame(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                result = subprocess.run(
                    ["ffmpeg", "-v", "error", "-i", convert(recording), "-f", "s16le", "-"],
                    capture_output=True, stdin=subprocess.DEVNULL)
                errors = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 0, errors)
                self.assertEqual(result.stdout, recording.frame_bytes)
                if recording.partial:
                    # doc/reading-outputs.md quotes these two complaints about the partial frame.
                    self.assertIn("Invalid PCM packet, data has size %d but at least a size "
                                  "of %d was expected" % (recording.partial,
                                                          2 * recording.channels), errors)
                    # ffmpeg 5.1 says "Error while decoding stream #0:0: Invalid data found
                    # when processing input"; 7.1 says "... Decoding error: Invalid data ...".
                    self.assertIn("Invalid data found when processing input", errors)
                else:
                    self.assertEqual(errors, "")


class ScipyTest(ReaderTest):
    MODULE = "scipy"

    def test_read_gives_the_rate_and_samples(self):
        import warnings
        import numpy
        from scipy.io import wavfile
        for recording in self.recordings:
            wav = convert(recording)
            expected = expected_array(recording, numpy, squeeze=True)
            for mmap in (False, True):
                with self.subTest(recording.name, mmap=mmap), warnings.catch_warnings():
                    warnings.simplefilter("error")
                    if recording.partial >= 2:
                        # scipy shapes every whole sample of the data chunk into frames,
                        # and a partial frame that holds one does not fit (doc/reading-outputs.md).
                        samples = recording.frames * recording.channels + recording.partial // 2
                        with self.assertRaisesRegex(
                                ValueError, r"cannot reshape array of size %d into shape \(%d\)"
                                % (samples, recording.channels)):
                            wavfile.read(wav, mmap=mmap)
                        continue
                    rate, data = wavfile.read(wav, mmap=mmap)
                    self.assertEqual(rate, recording.frequency)
                    self.assertEqual((data.dtype, data.shape), (expected.dtype, expected.shape))
                    self.assertTrue(numpy.array_equal(data, expected))


class SoundfileTest(ReaderTest):
    MODULE = "soundfile"

    def test_info_and_samples(self):
        import numpy
        import soundfile
        for recording in self.recordings:
            with self.subTest(recording.name):
                wav = convert(recording)
                info = soundfile.info(wav)
                self.assertEqual((info.channels, info.samplerate, info.frames, info.subtype),
                                 (recording.channels, recording.frequency, recording.frames,
                                  "PCM_16"))
                self.assertEqual(ODD_CHUNK_NOTE in info.extra_info, recording.partial % 2 == 1,
                                 info.extra_info)
                expected = expected_array(recording, numpy, squeeze=True)
                samples, rate = soundfile.read(wav, dtype="int16")
                self.assertEqual(rate, recording.frequency)
                self.assertEqual((samples.dtype, samples.shape),
                                 (expected.dtype, expected.shape))
                self.assertTrue(numpy.array_equal(samples, expected))
                # Read as floating point, each sample is its value / 32768, exactly.
                scaled, _ = soundfile.read(wav)
                self.assertEqual((scaled.dtype, scaled.shape),
                                 (numpy.dtype("float64"), expected.shape))
                self.assertTrue(numpy.array_equal(scaled, expected / 32768))


class PandasTest(ReaderTest):
    MODULE = "pandas"

    def test_read_csv(self):
        import numpy
        import pandas
        for recording in self.recordings:
            text = convert(recording, text=True)
            channels = recording.channels
            expected = expected_array(recording, numpy, dtype="int64")
            # The calls doc/reading-outputs.md recommends: N x C integer columns.
            for call, options in (("whitespace", {"sep": r"\s+"}),
                                  ("tab, used columns", {"sep": "\t",
                                                         "usecols": range(channels)})):
                with self.subTest(recording.name, call=call):
                    frame = pandas.read_csv(text, header=None, **options)
                    self.assertEqual(frame.shape, expected.shape)
                    self.assertEqual(list(frame.dtypes), [numpy.dtype("int64")] * channels)
                    self.assertTrue(numpy.array_equal(frame.to_numpy(), expected))
            # Split at tabs alone: the empty field after each line's last tab is a column of
            # NaN (doc/reading-outputs.md).
            with self.subTest(recording.name, call="tab"):
                frame = pandas.read_csv(text, sep="\t", header=None)
                self.assertEqual(frame.shape, (recording.frames, channels + 1))
                self.assertEqual(frame.dtypes.iloc[-1], numpy.dtype("float64"))
                self.assertTrue(frame.iloc[:, -1].isna().all())
                self.assertTrue(numpy.array_equal(frame.iloc[:, :-1].to_numpy(), expected))


def octave_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


class OctaveTest(ReaderTest):
    TOOLS = ("octave-cli",)
    PACKAGES = "octave"

    def octave(self, code):
        """What octave-cli prints running `code`, which must succeed without a message."""
        # Without --no-history, Octave 7.3 prints "error: ignoring const
        # execution_exception& while preparing to exit" as it exits (status 0).
        result = run_tool("octave-cli", "--no-history", "--eval", code)
        self.assertEqual((result.returncode, result.stderr), (0, ""), code)
        return result.stdout

    def matrix(self, expression, form):
        """(rows, columns, class) of an Octave matrix expression, and its values row by row,
        each printed with the printf format `form`."""
        lines = self.octave("v = %s; printf('%%d %%d %%s\\n', size(v), class(v)); "
                            "printf('%s\\n', v.');" % (expression, form)).splitlines()
        rows, columns, kind = lines[0].split()
        return (int(rows), int(columns), kind), lines[1:]

    def test_audioread_and_audioinfo(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                wav = octave_string(convert(recording))
                info = self.octave(
                    "i = audioinfo(%s); printf('%%d %%d %%d %%d', i.NumChannels, "
                    "i.SampleRate, i.TotalSamples, i.BitsPerSample);" % wav)
                self.assertEqual(info.split(), [str(recording.channels),
                                                str(recording.frequency),
                                                str(recording.frames), "16"])
                shape, values = self.matrix("audioread(%s, 'native')" % wav, "%d")
                self.assertEqual(shape, (recording.frames, recording.channels, "int16"))
                self.assertValues([int(value) for value in values], recording.samples)
                shape, values = self.matrix("audioread(%s)" % wav, "%.17g")
                self.assertEqual(shape, (recording.frames, recording.channels, "double"))
                self.assertValues([float(value) for value in values],
                                  [sample / 32768 for sample in recording.samples])

    def test_dlmread(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                text = octave_string(convert(recording, text=True))
                shape, values = self.matrix('dlmread(%s, "\\t")' % text, "%d")
                self.assertEqual(shape, (recording.frames, recording.channels, "double"))
                self.assertValues([int(value) for value in values], recording.samples)


class RTest(ReaderTest):
    TOOLS = ("Rscript",)
    PACKAGES = "r-base-core"

    def table(self, call, path):
        """The dimensions, column classes and values (row by row) of the data frame that
        the R expression `call` makes of the file `f`."""
        result = run_tool("Rscript", "-e", 'f <- commandArgs(TRUE)[1]; x <- %s; '
                          'cat(dim(x), "\\n"); cat(sapply(x, class), "\\n"); '
                          'cat(t(as.matrix(x)), sep = "\\n")' % call, path)
        self.assertEqual((result.returncode, result.stderr), (0, ""), call)
        lines = result.stdout.splitlines()
        return tuple(map(int, lines[0].split())), lines[1].split(), lines[2:]

    def test_read_table_gives_the_samples(self):
        for recording in self.recordings:
            with self.subTest(recording.name):
                shape, classes, values = self.table("read.table(f)",
                                                    convert(recording, text=True))
                self.assertEqual(shape, (recording.frames, recording.channels))
                self.assertEqual(classes, ["integer"] * recording.channels)
                self.assertValues([int(value) for value in values], recording.samples)

    def test_tab_separator_adds_an_empty_column(self):
        # read.delim, or read.table split at tabs: the empty field after each line's last
        # tab is a column of NA (doc/reading-outputs.md).
        for recording in self.recordings:
            text = convert(recording, text=True)
            width = recording.channels + 1
            for call in ("read.delim(f, header = FALSE)", 'read.table(f, sep = "\\t")'):
                with self.subTest(recording.name, call=call):
                    shape, classes, values = self.table(call, text)
                    self.assertEqual(shape, (recording.frames, width))
                    self.assertEqual(classes, ["integer"] * recording.channels + ["logical"])
                    self.assertEqual(set(values[width - 1::width]), {"NA"})
                    self.assertValues([int(value) for i, value in enumerate(values)
                                       if i % width != width - 1], recording.samples)


READERS = {"libsndfile": LibsndfileTest, "wave": WaveModuleTest, "numpy": NumpyTest,
           "sox": SoxTest, "ffmpeg": FfmpegTest, "scipy": ScipyTest,
           "soundfile": SoundfileTest, "pandas": PandasTest, "octave": OctaveTest,
           "r": RTest}


def missing_reader(test):
    if test.MODULE:
        try:
            importlib.import_module(test.MODULE)
        except ImportError:
            return ("%s is not importable by %s; install python3-%s (Debian) for the Python "
                    "that CMake found" % (test.MODULE, sys.executable, test.MODULE))
    for tool in test.TOOLS:
        if shutil.which(tool) is None:
            return "%s is not installed (Debian: %s)" % (tool, test.PACKAGES)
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
        skips.skip_process("interop." + sys.argv[1], reason)
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:],
                  defaultTest=test.__name__, module=__name__)


if __name__ == "__main__":
    main()
