#!/usr/bin/env python3
"""Conversions interrupted at any moment, racing each other, or reading a recording that
changes under them: nothing is lost and nothing half-made is left.

- Interrupted: runs sent SIGINT, SIGTERM or SIGHUP after a random delay within the time a
  whole conversion takes leave, under the output's name, either the earlier output or the
  complete new one, and no temporary file; they end with status 0 (finished) or 128 + the
  signal number, or die of the signal before any new output exists.
- Racing: two, then eight conversions of one recording to one output, started together,
  all succeed and leave one complete, correct output; also while the recording is replaced
  by another one, when the output is the complete conversion of one of the two.
- Changing input: a recording truncated during the run is refused ("unable to read file",
  status 1) with nothing left behind; one appended to is converted as it was measured; a
  block device converts like the file behind it.

Environment: see support/program.py (TRACECVT, SIGGEN, TRACECVT_RUNNER).
"""

import glob
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from support import skips
from support.layouts import HEADER_LENGTH, expected_text, expected_wav, make_recording
from support.program import (MIB, NL, RUNNER, TRACECVT, TracecvtTestCase, conversion_console,
                             linux_only, main)

EARLIER_OUTPUT = b"an earlier output, to be kept\n"
MODES = (("WAV", [], ".wav"), ("text", ["-t"], ".txt"))
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def same_contents(path, other):
    """Whether two files hold the same bytes, read in large pieces."""
    if os.path.getsize(path) != os.path.getsize(other):
        return False
    with open(path, "rb") as first, open(other, "rb") as second:
        while True:
            piece = first.read(4 * MIB)
            if piece != second.read(4 * MIB):
                return False
            if not piece:
                return True


def temporary_files(directory):
    return glob.glob(os.path.join(directory, ".tracecvt-*"))


def start(args, cwd):
    return subprocess.Popen([TRACECVT] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_for_temporary_file(process, directory, deadline=60):
    """Waits until the run has begun writing its output; False if it ended first."""
    limit = time.monotonic() + deadline
    while not temporary_files(directory):
        if process.poll() is not None or time.monotonic() > limit:
            return False
        time.sleep(0.0005)
    return True


@skips.by_design_if(RUNNER, "emulated-process",
                    "signals and races the binary's own process; not with TRACECVT_RUNNER")
class InterruptedAnyMomentTest(TracecvtTestCase):

    RUNS_PER_MODE = 120
    # A few hundred MB of recording: long enough to be stopped at many different points.
    FRAMES = 192 * MIB // (2 * 12)

    @linux_only
    def test_interrupted_at_a_random_moment(self):
        recording = make_recording(12, 500, frames=self.FRAMES)
        self.write("rec.sig", recording)
        del recording
        random.seed(2026)
        outcomes = {}
        for mode, option, extension in MODES:
            output = self.path("rec" + extension)
            reference = self.path("reference" + extension)
            whole = sorted(self.convert_timed(option, output) for _ in range(3))[1]
            os.rename(output, reference)
            for run in range(self.RUNS_PER_MODE):
                signum = random.choice(SIGNALS)
                with self.subTest(mode=mode, run=run, signal=signum.name):
                    outcome = self.interrupt(option, output, reference,
                                             random.uniform(0, whole), signum)
                    outcomes[mode, outcome] = outcomes.get((mode, outcome), 0) + 1
            os.remove(reference)
        print("\n  interrupted runs: %s" % ", ".join(
            "%s %s: %d" % (mode, outcome, count)
            for (mode, outcome), count in sorted(outcomes.items())), file=sys.stderr)

    def convert_timed(self, option, output):
        """The time a whole conversion takes, over an earlier output, as the runs see it."""
        with open(output, "wb") as out:
            out.write(EARLIER_OUTPUT)
        started = time.monotonic()
        process = start(option + ["rec.sig"], self.dir)
        process.communicate()
        self.assertEqual(process.returncode, 0)
        return time.monotonic() - started

    def interrupt(self, option, output, reference, delay, signum):
        with open(output, "wb") as out:
            out.write(EARLIER_OUTPUT)
        process = start(option + ["rec.sig"], self.dir)
        time.sleep(delay)
        process.send_signal(signum)
        stdout, stderr = process.communicate(timeout=120)
        self.assertEqual(stderr, b"")
        self.assertEqual(temporary_files(self.dir), [], "temporary file left behind")
        with open(output, "rb") as source:
            kept = source.read(len(EARLIER_OUTPUT) + 1) == EARLIER_OUTPUT
        replaced = not kept and same_contents(output, reference)
        self.assertTrue(kept or replaced, "the output is neither the earlier nor the new one")
        status = process.returncode
        if status == 0:
            self.assertTrue(replaced, "finished, but the earlier output is still there")
            self.assertIn(b" bytes processed", stdout)
            return "finished"
        if status == -signum:
            self.assertTrue(kept, "killed by the signal after writing")
            return "killed before writing"
        self.assertEqual(status, 128 + signum, "exit status")
        if kept:
            self.assertNotIn(b" bytes processed", stdout)
        # A signal may also land after the last line, as the process ends: the output is
        # then complete, and the status still says the run was signalled.
        return "stopped, output %s" % ("kept" if kept else "complete")


@skips.by_design_if(RUNNER, "emulated-process",
                    "races the binary's own processes; not with TRACECVT_RUNNER")
class RacingRunsTest(TracecvtTestCase):

    ROUNDS = 12

    def setUp(self):
        super().setUp()
        self.recordings = {}
        self.expected = {}
        # Two recordings of different sizes, so that the console tells which one a run saw.
        for name, channels, frames in (("a", 3, MIB), ("b", 2, MIB + 777)):
            recording = make_recording(channels, 500, frames=frames)
            self.recordings[name] = self.write(name + ".sig", recording)
            self.expected[name, ".wav"] = expected_wav(recording)
            self.expected[name, ".txt"] = expected_text(recording, NL)
            self.expected[name, "size"] = len(recording)

    def race(self, option, runs, replace_with=None):
        shutil.copy(self.recordings["a"], self.path("rec.sig"))
        processes = [start(option + ["rec.sig"], self.dir) for _ in range(runs)]
        if replace_with is not None:
            time.sleep(random.uniform(0, 0.02))
            shutil.copy(self.recordings[replace_with], self.path("incoming.sig"))
            os.rename(self.path("incoming.sig"), self.path("rec.sig"))
        sizes = set()
        for process in processes:
            stdout, stderr = process.communicate(timeout=120)
            self.assertEqual(stderr, b"")
            self.assertEqual(process.returncode, 0, stdout)
            sizes.add(int(stdout.split(b"\n")[1].split()[0]))
        self.assertEqual(temporary_files(self.dir), [], "temporary file left behind")
        return sizes

    def check_output(self, extension, candidates):
        written = self.read("rec" + extension)
        self.assertTrue(any(written == self.expected[name, extension] for name in candidates),
                        "the output is not one complete conversion")

    def test_runs_started_together(self):
        for mode, option, extension in MODES:
            for runs in (2, 8):
                for round_ in range(self.ROUNDS):
                    with self.subTest(mode=mode, runs=runs, round=round_):
                        sizes = self.race(option, runs)
                        self.assertEqual(sizes, {self.expected["a", "size"]})
                        self.check_output(extension, ["a"])

    def test_recording_replaced_while_runs_go(self):
        random.seed(12)
        seen = set()
        for mode, option, extension in MODES:
            for round_ in range(self.ROUNDS):
                with self.subTest(mode=mode, round=round_):
                    sizes = self.race(option, 8, replace_with="b")
                    self.assertLessEqual(
                        sizes, {self.expected["a", "size"], self.expected["b", "size"]})
                    seen |= sizes
                    self.check_output(extension, ["a", "b"])


@skips.by_design_if(RUNNER, "emulated-process",
                    "changes a recording under the binary's own process; not with TRACECVT_RUNNER")
class ChangingInputTest(TracecvtTestCase):

    FRAMES = 256 * MIB // (2 * 4)

    def start_on_large_recording(self, option, output):
        """Starts a conversion of a large recording and waits until it writes its output."""
        recording = make_recording(4, 500, frames=1)
        path = self.write("big.sig", recording)
        size = HEADER_LENGTH + self.FRAMES * 8
        os.truncate(path, size)
        self.write(output, EARLIER_OUTPUT)
        process = start(option + ["big.sig"], self.dir)
        if not wait_for_temporary_file(process, self.dir):
            process.communicate()
            skips.by_design("finished-too-soon",
                            "the conversion ended before its input could be changed")
        return process, size

    @linux_only
    def test_truncated_during_the_run(self):
        for mode, option, extension in MODES:
            with self.subTest(mode):
                self.setUp()
                process, size = self.start_on_large_recording(option, "big" + extension)
                os.truncate(self.path("big.sig"), size // 2)
                stdout, stderr = process.communicate(timeout=120)
                self.assertEqual(stderr, b"")
                self.assertEqual(process.returncode, 1, stdout)
                self.assertTrue(stdout.endswith(b"\nunable to read file\n"), stdout)
                self.assertNotIn(b" bytes processed", stdout)
                self.assertEqual(self.read("big" + extension), EARLIER_OUTPUT)
                self.assertNoTemporaryFiles()

    @linux_only
    def test_appended_to_during_the_run(self):
        for mode, option, extension in MODES:
            with self.subTest(mode):
                self.setUp()
                process, size = self.start_on_large_recording(option, "big" + extension)
                with open(self.path("big.sig"), "ab") as recording:
                    recording.write(b"\x7f" * MIB)
                stdout, stderr = process.communicate(timeout=120)
                self.assertEqual(stderr, b"")
                self.assertEqual(process.returncode, 0, stdout)
                self.assertEqual(stdout, conversion_console("big.sig", size, 4, 500))
                frames = self.FRAMES
                output = self.path("big" + extension)
                if extension == ".wav":
                    self.assertEqual(os.path.getsize(output), size - 282)
                    with open(output, "rb") as wav:
                        wav.seek(-8, os.SEEK_END)
                        self.assertEqual(wav.read(), bytes(8))
                else:
                    # The first frame holds the recording's own samples; all others are 0.
                    first = expected_text(make_recording(4, 500, frames=1), NL)
                    self.assertEqual(os.path.getsize(output),
                                     len(first) + (frames - 1) * len(b"0\t0\t0\t0\t\n"))
                    with open(output, "rb") as text:
                        text.seek(-18, os.SEEK_END)
                        self.assertEqual(text.read(), b"0\t0\t0\t0\t\n" * 2)
                self.assertNoTemporaryFiles()

    @linux_only
    def test_block_device(self):
        if os.geteuid() != 0 or shutil.which("losetup") is None:
            skips.missing("loop device", "attaching a loop device needs root and losetup")
        # A size in whole 512-byte sectors, as a loop device has.
        frames = (64 * 1024 - HEADER_LENGTH) // 2
        recording = make_recording(1, 500, frames=frames)
        self.assertEqual(len(recording) % 512, 0)
        backing = self.write("backing.bin", recording)
        attached = subprocess.run(["losetup", "--find", "--show", "--read-only", backing],
                                  capture_output=True, text=True)
        if attached.returncode != 0:
            skips.missing("loop device", "this machine refuses to attach a loop device: "
                          + attached.stderr.strip())
        device = attached.stdout.strip()
        self.addCleanup(subprocess.run, ["losetup", "--detach", device], capture_output=True)
        os.symlink(device, self.path("rec.sig"))
        for option, output, expected in (([], "rec.wav", expected_wav(recording)),
                                         (["-t"], "rec.txt", expected_text(recording, NL))):
            with self.subTest(output):
                result = self.run_tracecvt(*(option + ["rec.sig"]))
                self.assertRun(result, 0, conversion_console("rec.sig", len(recording), 1, 500))
                self.assertEqual(self.read(output), expected)


if __name__ == "__main__":
    main("TRACECVT")
