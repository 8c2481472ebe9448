#!/usr/bin/env python3
"""End-to-end tests of the tracecvt command line.

Runs the built binary on recordings made here (support/layouts.py) and one made by siggen,
and checks its console output, exit status and output files byte for byte against bytes
built from the file layouts, never against the program's own output.

Environment: see support/program.py (TRACECVT, SIGGEN, TRACECVT_RUNNER, TRACECVT_SANITIZED).
"""

import os
import shlex
import shutil
import struct
import subprocess
import sys

from support import skips
from support.layouts import (HEADER_LENGTH, LARGEST_WAV_RECORDING, expected_text,
                             expected_wav, make_header, make_recording, pack_samples,
                             partial_frame_warning, sample_values)
from support.program import (GIB, MIB, NL, RUNNER, SANITIZED, SIGGEN, TARGET_IS_WINDOWS,
                             TARGET_LONG_SIZE, TRACECVT, TracecvtTestCase, console,
                             conversion_console, limits, linux_only, main, windows_path)

USAGE = [
    "tracecvt usage:",
    "",
    "  to convert filename.sig to MIT WFDB-compatible WAV format filename.wav:",
    "    tracecvt filename.sig",
    "",
    "  to convert filename.sig to tab-delimited TXT format filename.txt:",
    "    tracecvt -t filename.sig",
    "",
    "  to display this help screen:",
    "    tracecvt -h",
    "",
    "  (C) 2026 Ostrander Biosignal Works",
]

SIZE_REPORT = [
    "sizeof(char) = 1",
    "sizeof(short) = 2",
    "sizeof(long) = %d" % TARGET_LONG_SIZE,
    "sizeof(int) = 4",
    "sizeof(float) = 4",
    "sizeof(double) = 8",
]


# ---- command line ----------------------------------------------------------------------------

class CommandLineTest(TracecvtTestCase):

    def test_usage_screen(self):
        self.write("rec.sig", make_recording(1, 500, frames=2))
        cases = {
            "no arguments": [],
            "-h": ["-h"],
            "-H": ["-H"],
            "-?": ["-?"],
            "?": ["?"],
            "-h before a recording": ["-h", "rec.sig"],
            "-t without a file": ["-t"],
            "-T without a file": ["-T"],
        }
        for name, args in cases.items():
            with self.subTest(name):
                before = self.tree()
                self.assertRun(self.run_tracecvt(*args), 0, console(*USAGE))
                self.assertEqual(self.tree(), before, "files changed")

    def test_type_size_report(self):
        self.write("rec.sig", make_recording(1, 500, frames=2))
        for args in (["-s"], ["-S"], ["-s", "rec.sig"], ["-S", "-t", "rec.sig"]):
            with self.subTest(" ".join(args)):
                before = self.tree()
                self.assertRun(self.run_tracecvt(*args), 0, console(*SIZE_REPORT))
                self.assertEqual(self.tree(), before, "files changed")

    def test_only_the_first_argument_chooses_the_action(self):
        recording = make_recording(2, 250, frames=3)
        wav = expected_wav(recording)
        text = expected_text(recording, NL)
        # (arguments, the input as named on the command line, {output file: its bytes})
        cases = [
            (["a.sig"], "a.sig", {"a.wav": wav}),
            (["-t", "a.sig"], "a.sig", {"a.txt": text}),
            (["-T", "a.sig"], "a.sig", {"a.txt": text}),
            (["-t", "a.sig", "b.sig"], "a.sig", {"a.txt": text}),
            (["a.sig", "-t"], "a.sig", {"a.wav": wav}),
            (["a.sig", "-h", "b.sig"], "a.sig", {"a.wav": wav}),
            (["-x"], "-x", {"-x.wav": wav}),
            (["-t", "-h"], "-h", {"-h.txt": text}),
            (["-t", "-s"], "-s", {"-s.txt": text}),
        ]
        for args, source, outputs in cases:
            with self.subTest(" ".join(args)):
                self.setUp()
                for name in ("a.sig", "b.sig", "-x", "-h", "-s"):
                    self.write(name, recording)
                before = self.tree()
                result = self.run_tracecvt(*args)
                self.assertRun(result, 0, conversion_console(source, len(recording), 2, 250))
                after = self.tree()
                self.assertEqual(sorted(set(after) - set(before)), sorted(outputs))
                for name, data in outputs.items():
                    self.assertEqual(after[name], ("file", data), name)

    def test_option_lookalikes_are_file_names(self):
        for args in (["-x"], ["-tx", "rec.sig"], ["-sh"], ["--help"], ["h"], ["-"], [""],
                     ["-t", "-t"], ["-t", ""]):
            with self.subTest(repr(args)):
                self.setUp()
                self.write("rec.sig", make_recording(1, 500, frames=1))
                before = self.tree()
                path = args[1] if args[0] == "-t" else args[0]
                self.assertRun(self.run_tracecvt(*args), 1,
                               console("processing file " + path, "unable to open file"))
                self.assertEqual(self.tree(), before, "files changed")


# ---- output names ----------------------------------------------------------------------------

class OutputNameTest(TracecvtTestCase):

    # (input as given, where the input lies under the test directory, run from this
    #  subdirectory, WAV output, text output), the outputs relative to where it runs.
    CASES = [
        ("rec.sig", "rec.sig", "", "rec.wav", "rec.txt"),
        ("data/rec.old.sig", "data/rec.old.sig", "", "data/rec.old.wav", "data/rec.old.txt"),
        ("rec", "rec", "", "rec.wav", "rec.txt"),
        # Windows drops a trailing dot from a file name: there "rec." is the file rec.
        ("rec.", "rec" if TARGET_IS_WINDOWS else "rec.", "", "rec.wav", "rec.txt"),
        (".sig", ".sig", "", ".wav", ".txt"),
        ("old.d/rec", "old.d/rec", "", "old.wav", "old.txt"),
        ("./rec", "rec", "", ".wav", ".txt"),
        ("../x/rec", "x/rec", "work", "..wav", "..txt"),
    ]

    def test_output_is_the_input_cut_before_its_last_dot(self):
        recording = make_recording(3, 1000, frames=2)
        for given, location, workdir, wav_name, text_name in self.CASES:
            for mode, output, data in (("wav", wav_name, expected_wav(recording)),
                                       ("text", text_name, expected_text(recording, NL))):
                with self.subTest(input=given, mode=mode):
                    self.setUp()
                    self.write(location, recording)
                    cwd = self.path(workdir)
                    os.makedirs(cwd, exist_ok=True)
                    before = self.tree()
                    args = [given] if mode == "wav" else ["-t", given]
                    result = self.run_tracecvt(*args, cwd=cwd)
                    self.assertRun(result, 0,
                                   conversion_console(given, len(recording), 3, 1000))
                    created = os.path.normpath(os.path.join(workdir, output))
                    after = self.tree()
                    self.assertEqual(sorted(set(after) - set(before)), [created])
                    self.assertEqual(after[created], ("file", data))
                    self.assertEqual(after[location], ("file", recording), "input changed")


    def test_windows_paths(self):
        # Backslashes and a drive letter: the same rule, the output beside the input.
        if not TARGET_IS_WINDOWS:
            skips.by_design("windows-paths", "the binary is not a Windows program")
        if not RUNNER and sys.platform != "win32":
            skips.missing("Windows paths", "there is no way to run the Windows program here")
        recording = make_recording(2, 250, frames=3)
        # (input as given, with {dir} for the test directory's absolute Windows path; where
        #  the input lies under the test directory; the outputs' base name there)
        cases = [
            ("data\\rec.sig", "data/rec.sig", "data/rec"),
            ("data\\rec.old.sig", "data/rec.old.sig", "data/rec.old"),
            ("old.d\\rec", "old.d/rec", "old"),
            (".\\data\\rec", "data/rec", ""),
            ("{dir}\\data\\rec.sig", "data/rec.sig", "data/rec"),
            ("{dir}\\old.d\\rec", "old.d/rec", "old"),
            ("{dir}/data\\rec.sig", "data/rec.sig", "data/rec"),
        ]
        for pattern, location, base in cases:
            for mode, extension in (("wav", ".wav"), ("text", ".txt")):
                with self.subTest(input=pattern, mode=mode):
                    self.setUp()
                    self.write(location, recording)
                    given = pattern.format(dir=windows_path(self.dir))
                    args = [given] if mode == "wav" else ["-t", given]
                    result = self.run_tracecvt(*args)
                    self.assertRun(result, 0, conversion_console(given, len(recording), 2, 250))
                    self.assertEqual(sorted(set(self.tree()) - {"data", "old.d", location}),
                                     [os.path.normpath(base + extension)])
                    self.assertEqual(self.read(base + extension),
                                     expected_wav(recording) if mode == "wav"
                                     else expected_text(recording, NL))


# ---- WAV output ------------------------------------------------------------------------------

class WavOutputTest(TracecvtTestCase):

    def convert(self, recording, channels, frequency):
        self.write("rec.sig", recording)
        result = self.run_tracecvt("rec.sig")
        self.assertRun(result, 0,
                       conversion_console("rec.sig", len(recording), channels, frequency))
        return self.read("rec.wav")

    def test_header_and_samples(self):
        # (channels, frequency, whole frames, trailing bytes)
        cases = [
            (1, 1, 1, b""),
            (1, 8000, 0, b""),             # header alone: a 44-byte file
            (2, 500, 3, b""),
            (3, 250, 4, b""),
            (12, 8000, 2, b""),
            (127, 1000, 1, b""),
            (1, 2**31 - 1, 2, b""),        # byte rate 0xFFFFFFFE: above INT32_MAX, still fits
            (127, 16909320, 1, b""),       # largest frequency whose byte rate fits, 127 channels
            (3, 715827882, 1, b""),
            (1, 500, 0, b"\x7f"),          # odd sample areas: no pad byte
            (2, 500, 3, b"\x01"),
            (12, 250, 1, b"\xaa\xbb\xcc"),
        ]
        for channels, frequency, frames, extra in cases:
            with self.subTest(channels=channels, frequency=frequency, frames=frames,
                              extra=len(extra)):
                recording = make_recording(channels, frequency, frames, extra=extra)
                wav = self.convert(recording, channels, frequency)
                self.assertEqual(wav, expected_wav(recording))
                self.assertEqual(len(wav), len(recording) - 282)

    def test_known_headers(self):
        # Written out by hand from the layout, as a check on expected_wav() itself.
        frames = pack_samples([1, -1, 2, -2, 3, -3])
        recording = make_header(2, 500) + frames
        self.assertEqual(self.convert(recording, 2, 500), bytes.fromhex(
            "52494646 30000000 57415645 666d7420 10000000 0100 0200 f4010000 d0070000"
            " 0400 0c00 64617461 0c000000") + frames)
        recording = make_header(1, 8000)
        self.assertEqual(self.convert(recording, 1, 8000), bytes.fromhex(
            "52494646 24000000 57415645 666d7420 10000000 0100 0100 401f0000 803e0000"
            " 0200 0c00 64617461 00000000"))

    def test_unread_header_bytes_change_nothing(self):
        clean = make_recording(3, 500, frames=5)
        junk = make_recording(3, 500, frames=5, junk=True)
        self.assertNotEqual(clean, junk)
        self.assertEqual(self.convert(junk, 3, 500),
                         expected_wav(clean))

    def test_existing_output_is_replaced(self):
        self.write("rec.wav", b"an older and much longer file " * 100)
        recording = make_recording(2, 500, frames=3)
        self.assertEqual(self.convert(recording, 2, 500),
                         expected_wav(recording))
        self.assertEqual(sorted(self.tree()), ["rec.sig", "rec.wav"])


# ---- text output -----------------------------------------------------------------------------

class TextOutputTest(TracecvtTestCase):

    def convert(self, recording, channels, frequency, warning=None):
        self.write("rec.sig", recording)
        result = self.run_tracecvt("-t", "rec.sig")
        self.assertRun(result, 0, conversion_console(
            "rec.sig", len(recording), channels, frequency, warning))
        return self.read("rec.txt")

    def test_one_line_per_frame(self):
        for channels, frames in ((1, 1), (1, 13), (2, 3), (3, 4), (12, 5), (127, 2)):
            with self.subTest(channels=channels, frames=frames):
                recording = make_recording(channels, 500, frames)
                text = self.convert(recording, channels, 500)
                self.assertEqual(text, expected_text(recording, NL))
                self.assertEqual(text.count(NL.encode()), frames)

    def test_known_lines(self):
        # Written out by hand, as a check on expected_text() itself.
        cases = [
            (1, bytes.fromhex("0000"), "0\t" + NL),
            (2, bytes.fromhex("6400 fbff"), "100\t-5\t" + NL),
            (3, bytes.fromhex("ffff 0080 ff7f"), "-1\t-32768\t32767\t" + NL),
            (2, bytes.fromhex("0100 0a00 e803 10d8"), "1\t10\t" + NL + "1000\t-10224\t" + NL),
        ]
        for channels, area, text in cases:
            with self.subTest(area.hex()):
                self.assertEqual(self.convert(make_header(channels, 500) + area, channels, 500),
                                 text.encode())

    def test_unread_header_bytes_change_nothing(self):
        clean = make_recording(2, 500, frames=4)
        junk = make_recording(2, 500, frames=4, junk=True)
        self.assertNotEqual(clean, junk)
        self.assertEqual(self.convert(junk, 2, 500), expected_text(clean, NL))

    def test_frequency_plays_no_part(self):
        # Frequencies that WAV output refuses convert to text all the same.
        for channels, frequency in ((1, 0), (2, -1), (3, -2**31), (127, 2**31 - 1),
                                    (2, 2**31 - 1)):
            with self.subTest(channels=channels, frequency=frequency):
                recording = make_recording(channels, frequency, frames=2)
                self.assertEqual(self.convert(recording, channels, frequency),
                                 expected_text(recording, NL))

    def test_header_alone_gives_an_empty_file(self):
        self.assertEqual(self.convert(make_header(4, 500), 4, 500), b"")

    def test_trailing_partial_frame_is_left_out(self):
        # (channels, whole frames, trailing bytes)
        for channels, frames, extra in ((1, 2, 1), (2, 3, 1), (2, 0, 3), (3, 1, 5),
                                        (127, 1, 253), (127, 0, 1)):
            with self.subTest(channels=channels, frames=frames, extra=extra):
                recording = make_recording(channels, 500, frames, extra=b"\x55" * extra)
                text = self.convert(recording, channels, 500,
                                    partial_frame_warning("rec.txt", extra))
                self.assertEqual(text, expected_text(recording, NL))
                self.assertEqual(text.count(NL.encode()), frames)

    def test_existing_output_is_replaced(self):
        self.write("rec.txt", b"an older and much longer file\n" * 100)
        recording = make_recording(2, 500, frames=3)
        self.assertEqual(self.convert(recording, 2, 500),
                         expected_text(recording, NL))
        self.assertEqual(sorted(self.tree()), ["rec.sig", "rec.txt"])


class SiggenRecordingTest(TracecvtTestCase):
    """A realistic multi-channel recording from our generator, in both formats."""

    def test_generated_recording(self):
        channels, frequency, seconds = 12, 500, 4
        generated = subprocess.run(
            RUNNER + [SIGGEN, str(channels), str(frequency), str(seconds), "ecg.sig"],
            cwd=self.dir, capture_output=True)
        self.assertEqual(generated.returncode, 0, generated.stdout + generated.stderr)
        recording = self.read("ecg.sig")
        self.assertEqual(len(recording), HEADER_LENGTH + channels * 2 * frequency * seconds)
        self.assertEqual(struct.unpack_from("<bxi", recording), (channels, frequency))
        for args, output, data in ((["ecg.sig"], "ecg.wav", expected_wav(recording)),
                                   (["-t", "ecg.sig"], "ecg.txt",
                                    expected_text(recording, NL))):
            with self.subTest(output):
                result = self.run_tracecvt(*args)
                self.assertRun(result, 0, conversion_console(
                    "ecg.sig", len(recording), channels, frequency))
                self.assertEqual(self.read(output), data)


# ---- refused recordings ----------------------------------------------------------------------

class RefusedRecordingTest(TracecvtTestCase):
    """Recordings that cannot be converted: exit status 2 and no output file."""

    def check_refused(self, recording, args, lines):
        self.setUp()
        self.write("rec.sig", recording)
        before = self.tree()
        self.assertRun(self.run_tracecvt(*args), 2, console(*lines))
        self.assertEqual(self.tree(), before, "files changed")

    def test_shorter_than_the_header(self):
        for size in (0, 1, 5, 6, 100, 325):
            for args in (["rec.sig"], ["-t", "rec.sig"]):
                with self.subTest(size=size, mode=args[0]):
                    recording = make_recording(1, 500, frames=200)[:size]
                    self.check_refused(recording, args, [
                        "processing file rec.sig",
                        "rec.sig: %d bytes is shorter than the 326-byte recording header"
                        % size])

    def test_channel_count_not_positive(self):
        for byte0 in (0x00, 0x80, 0xC0, 0xFF):
            channels = byte0 - 256 if byte0 >= 0x80 else byte0
            for args in (["rec.sig"], ["-t", "rec.sig"]):
                with self.subTest(byte0="%02X" % byte0, mode=args[0]):
                    recording = make_header(channels, 500) + pack_samples(sample_values(24))
                    self.check_refused(recording, args, [
                        "processing file rec.sig",
                        "%d bytes loaded in memory" % len(recording),
                        "channels: %d\tfrequency: 500 hz" % channels,
                        "rec.sig: channel count %d is not a positive number" % channels])

    def test_wav_frequency_not_positive(self):
        for frequency in (0, -1, -8000, -2**31):
            with self.subTest(frequency=frequency):
                recording = make_recording(2, frequency, frames=3)
                self.check_refused(recording, ["rec.sig"], [
                    "processing file rec.sig",
                    "%d bytes loaded in memory" % len(recording),
                    "channels: 2\tfrequency: %d hz" % frequency,
                    "rec.sig: sampling frequency %d hz is not a positive number" % frequency])

    def test_wav_byte_rate_too_large(self):
        for channels, frequency in ((2, 2**31 - 1), (127, 16909321), (3, 715827883),
                                    (127, 2**31 - 1)):
            with self.subTest(channels=channels, frequency=frequency):
                recording = make_recording(channels, frequency, frames=1)
                self.check_refused(recording, ["rec.sig"], [
                    "processing file rec.sig",
                    "%d bytes loaded in memory" % len(recording),
                    "channels: %d\tfrequency: %d hz" % (channels, frequency),
                    "rec.sig: byte rate %d (channels x frequency x 2) does not fit in a WAV "
                    "header" % (channels * frequency * 2)])


# ---- unreadable input and unwritable output --------------------------------------------------

class UnreadableInputTest(TracecvtTestCase):

    def test_input_cannot_be_opened(self):
        os.mkdir(self.path("dir.sig"))
        for path in ("missing.sig", "dir.sig", "nowhere/rec.sig"):
            for args in ([path], ["-t", path]):
                with self.subTest(path=path, mode=args[0]):
                    before = self.tree()
                    self.assertRun(self.run_tracecvt(*args), 1,
                                   console("processing file " + path, "unable to open file"))
                    self.assertEqual(self.tree(), before, "files changed")

    @linux_only
    def test_pipe_is_not_waited_on(self):
        # Opening a named pipe for reading blocks until a writer comes; nobody will.
        os.mkfifo(self.path("pipe.sig"))
        for args in (["pipe.sig"], ["-t", "pipe.sig"]):
            with self.subTest(mode=args[0]):
                self.assertRun(self.run_tracecvt(*args), 1,
                               console("processing file pipe.sig", "unable to open file"))


class UnwritableOutputTest(TracecvtTestCase):
    """Output that cannot be written: exit status 3 and every earlier file as it was."""

    def test_directory_in_place_of_the_output(self):
        recording = make_recording(2, 500, frames=3)
        for args, output in ((["rec.sig"], "rec.wav"), (["-t", "rec.sig"], "rec.txt")):
            with self.subTest(output):
                self.setUp()
                self.write("rec.sig", recording)
                os.mkdir(self.path(output))
                before = self.tree()
                last = self.assertFailedRun(self.run_tracecvt(*args), 3, [
                    "processing file rec.sig",
                    "%d bytes loaded in memory" % len(recording),
                    "channels: 2\tfrequency: 500 hz"], "unable to write %s: " % output)
                self.assertGreater(len(last), len("unable to write %s: " % output),
                                   "no reason given")
                self.assertEqual(self.tree(), before, "files changed")

    @linux_only
    def test_write_fails_past_the_file_size_limit(self):
        # A large output fails in its first block, a small one in its only block. The signal
        # the limit raises would kill the run, leaving its temporary file behind, were the
        # run not to ignore it; whether the caller ignores it or not, the write fails.
        for frames, limit in ((4000, 4096), (10, 16)):
            recording = make_recording(1, 500, frames)
            for args, output in ((["rec.sig"], "rec.wav"), (["-t", "rec.sig"], "rec.txt")):
                for earlier in (None, b"earlier\n"):
                    for ignored in (True, False):
                        with self.subTest(output, frames=frames, earlier_output=bool(earlier),
                                          signal_ignored=ignored):
                            self.check_file_size_limit(recording, limit, args, output,
                                                       earlier, ignored)

    def check_file_size_limit(self, recording, limit, args, output, earlier, ignored):
        self.setUp()
        self.write("rec.sig", recording)
        if earlier is not None:
            self.write(output, earlier)
        before = self.tree()
        result = self.run_tracecvt(*args, preexec_fn=limits(
            file_size=limit, ignore_file_size_signal=ignored))
        self.assertFailedRun(result, 3, [
            "processing file rec.sig",
            "%d bytes loaded in memory" % len(recording),
            "channels: 1\tfrequency: 500 hz"], "unable to write %s: " % output)
        self.assertEqual(self.tree(), before, "files changed")
        self.assertNoTemporaryFiles()

    def test_output_that_is_the_input_itself(self):
        recording = make_recording(2, 500, frames=3)
        for args, output in ((["rec.wav"], "rec.wav"), (["-t", "notes.txt"], "notes.txt"),
                             (["-T", "./notes.txt"], "./notes.txt")):
            with self.subTest(" ".join(args)):
                self.setUp()
                self.write(os.path.basename(output), recording)
                before = self.tree()
                self.assertFailedRun(self.run_tracecvt(*args), 3,
                                     ["processing file " + args[-1]],
                                     "refusing to write %s: it is the input file itself"
                                     % output)
                self.assertEqual(self.tree(), before, "files changed")

    @linux_only
    def test_output_linked_to_the_input(self):
        recording = make_recording(2, 500, frames=3)
        for link in ("symbolic", "hard"):
            for args, output in ((["rec.sig"], "rec.wav"), (["-t", "rec.sig"], "rec.txt")):
                with self.subTest(link=link, output=output):
                    self.setUp()
                    self.write("rec.sig", recording)
                    if link == "symbolic":
                        os.symlink("rec.sig", self.path(output))
                    else:
                        os.link(self.path("rec.sig"), self.path(output))
                    before = self.tree()
                    self.assertFailedRun(self.run_tracecvt(*args), 3,
                                         ["processing file rec.sig"],
                                         "refusing to write %s: it is the input file itself"
                                         % output)
                    self.assertEqual(self.tree(), before, "files changed")
                    self.assertTrue(os.path.samefile(self.path("rec.sig"), self.path(output)))


# ---- sizes and memory ------------------------------------------------------------------------

class LargeRecordingTest(TracecvtTestCase):
    """Recordings too large for WAV sizes or for memory, made as sparse files."""

    def make_sparse(self, name, size, header):
        path = self.write(name, header)
        os.truncate(path, size)
        if os.stat(path).st_blocks * 512 > 64 * MIB:
            os.remove(path)
            skips.missing("sparse recordings", "the file system does not keep sparse files")
        return path

    @linux_only
    def test_too_large_for_wav(self):
        size = LARGEST_WAV_RECORDING + 1  # 4 GiB + 290 bytes
        self.assertEqual(size, 4 * GIB + 290)
        self.make_sparse("big.sig", size, make_header(1, 500))
        before = self.tree()
        # The memory limit only keeps a failing build from loading and writing 4 GiB.
        result = self.run_tracecvt(
            "big.sig", preexec_fn=None if SANITIZED else limits(address_space=256 * MIB))
        self.assertRun(result, 2, console(
            "processing file big.sig",
            "big.sig: %d bytes is too large for WAV output, which takes at most %d bytes; "
            "text output (-t) is not limited to 32-bit sizes" % (size, LARGEST_WAV_RECORDING)))
        self.assertEqual(self.tree(), before, "files changed")

    @linux_only
    @skips.by_design_if(SANITIZED, "sanitized-address-limit",
                        "a sanitized binary cannot start under an address-space limit")
    def test_not_enough_memory(self):
        # Address spaces from a little above the smallest that the program starts in (which
        # leaves no room for the C++ runtime's reserve for reporting errors) up by 1.5 MiB:
        # each conversion either succeeds or finds no room for its blocks and says so.
        channels = 3
        recording = make_recording(channels, 500, frames=2 * MIB // (2 * channels))
        self.write("big.sig", recording)
        smallest = self.smallest_address_space()
        refused = set()
        for args, output, expected in (
                (["big.sig"], "big.wav", expected_wav(recording)),
                (["-t", "big.sig"], "big.txt", expected_text(recording, NL))):
            for extra in range(128 * 1024, 1536 * 1024, 64 * 1024):
                with self.subTest(" ".join(args), extra_kib=extra // 1024):
                    self.write(output, b"earlier output")
                    before = self.tree()
                    result = self.run_tracecvt(
                        *args, preexec_fn=limits(address_space=smallest + extra))
                    if result.returncode == 0:
                        self.assertEqual(self.read(output), expected)
                        continue
                    refused.add(output)
                    self.assertFailedRun(result, 4, ["processing file big.sig"],
                                         "not enough memory to convert big.sig")
                    self.assertEqual(self.tree(), before, "files changed")
        self.assertEqual(refused, {"big.wav", "big.txt"}, "no conversion ran out of memory")

    def smallest_address_space(self):
        """The smallest address-space limit, to 16 KiB, under which `tracecvt -s` runs."""
        def starts(limit):
            result = subprocess.run([TRACECVT, "-s"], preexec_fn=limits(address_space=limit),
                                    capture_output=True)
            return result.returncode == 0 and result.stderr == b""
        low, high = 0, 256 * MIB
        self.assertTrue(starts(high))
        while high - low > 16 * 1024:
            middle = (low + high) // 2
            low, high = (low, middle) if starts(middle) else (middle, high)
        return high

    def test_recording_of_several_mib(self):
        # Large recordings are read and written in many blocks; the size is no multiple of
        # any block and ends in a partial frame.
        channels, frequency, extra = 3, 500, b"\x01\x02\x03"
        frames = 3 * MIB // (2 * channels) + 777
        recording = make_recording(channels, frequency, frames, extra=extra)
        self.write("big.sig", recording)
        for args, output, data, warning in (
                (["big.sig"], "big.wav", expected_wav(recording), None),
                (["-t", "big.sig"], "big.txt", expected_text(recording, NL),
                 partial_frame_warning("big.txt", len(extra)))):
            with self.subTest(output):
                result = self.run_tracecvt(*args)
                self.assertRun(result, 0, conversion_console(
                    "big.sig", len(recording), channels, frequency, warning))
                self.assertEqual(self.read(output), data)

# ---- batches -----------------------------------------------------------------------------------

class BatchTest(TracecvtTestCase):
    """A directory of recordings, a few of them bad, converted through xargs -P."""

    @linux_only
    def test_directory_through_xargs(self):
        if shutil.which("xargs") is None or shutil.which("find") is None:
            skips.missing("batch through xargs", "find or xargs is missing")
        good = {}
        for i in range(30):
            channels = (1, 2, 3, 12)[i % 4]
            recording = make_recording(channels, 250 * (1 + i % 3), frames=50 + 97 * i)
            self.write("r%02d.sig" % i, recording)
            good["r%02d" % i] = recording
        bad = {
            "short": (make_recording(2, 500, frames=3)[:100],
                      "./short.sig: 100 bytes is shorter than the 326-byte recording header"),
            "silent": (make_header(0, 500) + bytes(8),
                       "./silent.sig: channel count 0 is not a positive number"),
            "still": (make_recording(2, 0, frames=3),
                      "./still.sig: sampling frequency 0 hz is not a positive number"),
        }
        for name, (recording, _) in bad.items():
            self.write(name + ".sig", recording)
        os.mkdir(self.path("folder.sig"))
        for option, extension in (([], ".wav"), (["-t"], ".txt")):
            with self.subTest(extension):
                result = subprocess.run(
                    "find . -name '*.sig' -print0 | xargs -0 -n 1 -P 4 %s %s"
                    % (shlex.quote(TRACECVT), " ".join(option)),
                    shell=True, cwd=self.dir, capture_output=True, timeout=300)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 123, "xargs: some runs failed")
                lines = result.stdout.decode("ascii").splitlines()
                for stem, recording in good.items():
                    expected = (expected_text(recording, NL) if extension == ".txt"
                                else expected_wav(recording))
                    self.assertEqual(self.read(stem + extension), expected, stem)
                    self.assertIn("%d bytes processed" % len(recording), lines)
                refused = dict(bad)
                if extension == ".txt":
                    # The frequency plays no part in text.
                    del refused["still"]
                    self.assertEqual(self.read("still.txt"),
                                     expected_text(bad["still"][0], NL))
                for stem, (_, message) in refused.items():
                    self.assertIn(message, lines)
                    self.assertFalse(os.path.exists(self.path(stem + extension)))
                self.assertIn("unable to open file", lines)
                self.assertEqual(sum(line.startswith("processing file ") for line in lines), 34)
                self.assertNoTemporaryFiles()


if __name__ == "__main__":
    main("TRACECVT", "SIGGEN")
