#!/usr/bin/env python3
"""Failures staged around a running tracecvt: a full disk, a read-only file system, a
directory it may not write, a name too long, an interrupted run.

Each checks the exit status and the message, that an existing output file is left as it
was and that no temporary file stays behind. Faults that this machine cannot stage (no
permission to mount, no way to drop root) are skipped with a message saying why.

Environment: see support/program.py (TRACECVT, SIGGEN, TRACECVT_RUNNER).
"""

import errno
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

from support import skips
from support.layouts import conversion_start, make_header, make_recording
from support.program import MIB, RUNNER, TRACECVT, TracecvtTestCase, linux_only, main

NOBODY = 65534
EARLIER_OUTPUT = b"an earlier output, to be kept\n"


class StagedFaultTest(TracecvtTestCase):
    """A base with ways to stage file-system faults in the test directory."""

    def mount_tmpfs(self, name, size):
        """A small tmpfs at `name` in the test directory; skips where mounting is refused."""
        if not sys.platform.startswith("linux") or os.geteuid() != 0:
            skips.missing("tmpfs faults", "mounting a tmpfs needs root on Linux")
        point = self.path(name)
        os.makedirs(point, exist_ok=True)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", point],
                                capture_output=True)
        if result.returncode != 0:
            skips.missing("tmpfs faults", "this machine refuses to mount a tmpfs: %s"
                          % result.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", point], capture_output=True)
        return point

    def remount_read_only(self, point):
        subprocess.run(["mount", "-o", "remount,ro", point], check=True, capture_output=True)

    def assertOutputRefused(self, result, recording, output, reason, console_path):
        size = len(recording)
        last = self.assertFailedRun(
            result, 3, conversion_start(console_path, size, recording[0], 500),
            "unable to write %s: " % output)
        self.assertEqual(last, "unable to write %s: %s" % (output, reason))

    def check_refused_in_both_modes(self, stage, reason, recording=None, run_as=None,
                                    program=None):
        """Stages the fault with `stage(mode_output)` for each mode and checks the refusal.

        `stage` returns the directory holding rec.sig (and the earlier output); it is
        called afresh for each mode.
        """
        recording = recording or make_recording(2, 500, frames=4000)
        for args, output in ((["rec.sig"], "rec.wav"), (["-t", "rec.sig"], "rec.txt")):
            with self.subTest(output=output):
                directory = stage(recording, output)
                before = self.snapshot(directory)
                result = self.run_tracecvt(*args, cwd=directory, preexec_fn=run_as,
                                           program=program)
                self.assertOutputRefused(result, recording, output, reason, "rec.sig")
                self.assertEqual(self.snapshot(directory), before, "files changed")

    def snapshot(self, directory):
        entries = {}
        for name in os.listdir(directory):
            with open(os.path.join(directory, name), "rb") as source:
                entries[name] = source.read()
        return entries

    def place(self, directory, recording, output):
        for name in os.listdir(directory):
            os.remove(os.path.join(directory, name))
        with open(os.path.join(directory, "rec.sig"), "wb") as out:
            out.write(recording)
        with open(os.path.join(directory, output), "wb") as out:
            out.write(EARLIER_OUTPUT)


@skips.by_design_if(RUNNER, "emulated-process",
                    "stages faults on the local file system; not with TRACECVT_RUNNER")
class FileSystemFaultTest(StagedFaultTest):

    def test_disk_fills_up_mid_write(self):
        # The recording fits, and so does the earlier output, but the new output does not;
        # it is large enough to be written in many blocks.
        recording = make_recording(2, 500, frames=384 * 1024)  # 1.5 MiB of samples
        point = self.mount_tmpfs("small", 2560 * 1024)

        def stage(recording, output):
            self.place(point, recording, output)
            return point
        self.check_refused_in_both_modes(stage, os.strerror(errno.ENOSPC), recording)

    def test_read_only_file_system(self):
        point = self.mount_tmpfs("frozen", 4 * MIB)

        def stage(recording, output):
            subprocess.run(["mount", "-o", "remount,rw", point], check=True)
            self.place(point, recording, output)
            self.remount_read_only(point)
            return point
        self.check_refused_in_both_modes(stage, os.strerror(errno.EROFS))

    @linux_only
    def test_directory_that_cannot_be_written(self):
        directory = self.path("locked")
        os.mkdir(directory)
        program, run_as = TRACECVT, None
        if os.geteuid() == 0:
            # Root writes anywhere: run the conversion as an ordinary user instead, from a
            # copy of the binary in the test directory, since the build tree may sit under a
            # directory that user cannot enter (such as /root).
            if shutil.which("setpriv") is None:
                skips.missing("unwritable directory",
                              "running as root, and setpriv is missing to drop root")
            os.chmod(self.dir, 0o755)
            program = self.path("bin/tracecvt")
            os.makedirs(os.path.dirname(program))
            shutil.copy(TRACECVT, program)
            run_as = drop_root
            self.assertReachableByNobody(program)

        def stage(recording, output):
            os.chmod(directory, 0o755)
            self.place(directory, recording, output)
            os.chmod(directory, 0o555)
            return directory
        self.addCleanup(os.chmod, directory, 0o755)
        self.check_refused_in_both_modes(stage, os.strerror(errno.EACCES), run_as=run_as,
                                         program=program)

    def assertReachableByNobody(self, program):
        try:
            result = subprocess.run([program, "-s"], preexec_fn=drop_root, capture_output=True)
        except PermissionError as error:
            self.fail("an ordinary user cannot run %s (is a directory above the test "
                      "directory closed to others? set TMPDIR): %s" % (program, error))
        self.assertEqual(result.returncode, 0, result)

    def test_output_name_too_long(self):
        # The input's name has the longest length allowed; its output's name is two longer.
        name_max = os.pathconf(self.dir, "PC_NAME_MAX")
        stem = "r" * (name_max - 2)
        recording = make_recording(1, 500, frames=3)
        for args, output in (([stem + ".s"], stem + ".wav"), (["-t", stem + ".s"], stem + ".txt")):
            with self.subTest(output=output[-4:]):
                self.setUp()
                self.write(stem + ".s", recording)
                before = self.tree()
                result = self.run_tracecvt(*args)
                last = self.assertFailedRun(result, 3, conversion_start(stem + ".s", len(recording),
                                                                        1, 500), "unable to write ")
                self.assertEqual(last, "unable to write %s: %s"
                                 % (output, os.strerror(errno.ENAMETOOLONG)))
                self.assertEqual(self.tree(), before, "files changed")


def drop_root():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


@skips.by_design_if(RUNNER, "emulated-process",
                    "sends signals to the binary's own process; not with TRACECVT_RUNNER")
class InterruptTest(TracecvtTestCase):
    """A run stopped by a signal while it writes leaves no file behind and says so."""

    SIZE = 1024 * MIB  # large enough that writing takes a while

    @linux_only
    def test_signal_while_writing(self):
        path = self.write("big.sig", make_header(1, 500))
        os.truncate(path, self.SIZE)
        for args, output in ((["big.sig"], "big.wav"), (["-t", "big.sig"], "big.txt")):
            for signum in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(output=output, signal=signum.name):
                    self.write(output, EARLIER_OUTPUT)
                    result = self.interrupt_while_writing(args, signum)
                    self.assertEqual(result.returncode, 128 + signum, "exit status")
                    self.assertNotIn(b" bytes processed", result.stdout)
                    self.assertEqual(self.read(output), EARLIER_OUTPUT, "earlier output changed")
                    self.assertNoTemporaryFiles()

    def interrupt_while_writing(self, args, signum):
        process = subprocess.Popen([TRACECVT] + args, cwd=self.dir, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        # The temporary file appears once the recording is loaded and writing starts.
        while not glob.glob(self.path(".tracecvt-*")) and process.poll() is None:
            if time.monotonic() > deadline:
                process.kill()
                self.fail("no temporary output file appeared")
            time.sleep(0.001)
        if process.poll() is not None:
            process.communicate()
            skips.by_design("finished-too-soon",
                            "the conversion ended before it could be interrupted")
        process.send_signal(signum)
        stdout, stderr = process.communicate(timeout=120)
        self.assertEqual(stderr, b"")
        return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


if __name__ == "__main__":
    main("TRACECVT", "SIGGEN")
