#!/usr/bin/env python3
"""Recordings past the 2 GiB and 4 GiB marks, made as sparse files.

A recording just over 2 GiB converts to WAV and to text; one past the largest size a WAV
header can describe is refused in WAV mode before it is loaded, and converts to text where
the machine has the memory and the disk for it. The outputs are checked where they can be
told apart from a wrong one: sizes, header fields, first and last frames. Each run's peak
memory is printed and bounded by the recording size plus a small constant.

Environment: as for cli_test.py (TRACECVT, SIGGEN, TRACECVT_RUNNER).
"""

import os
import shutil
import struct
import subprocess
import sys
import unittest

from cli_test import (GIB, HEADER_LENGTH, LARGEST_WAV_RECORDING, MIB, SIGGEN, TRACECVT,
                      WAV_HEADER_LENGTH, TracecvtTestCase, conversion_console, console,
                      linux_only, make_header)

# Beyond the recording image itself: the program, its libraries and the text block.
MEMORY_ALLOWANCE = 64 * MIB


def available_memory():
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


class LargeRecordingTest(TracecvtTestCase):

    def make_sparse(self, size, channels, first_frame, last_frame):
        """A recording of `size` bytes, zero but for its first and last frames."""
        path = self.write("big.sig", make_header(channels, 500))
        frame_bytes = 2 * channels
        self.assertEqual((size - HEADER_LENGTH) % frame_bytes, 0)
        with open(path, "r+b") as recording:
            recording.seek(HEADER_LENGTH)
            recording.write(struct.pack("<%dh" % channels, *first_frame))
            recording.seek(size - frame_bytes)
            recording.write(struct.pack("<%dh" % channels, *last_frame))
        if os.stat(path).st_blocks * 512 > 64 * MIB:
            self.skipTest("the file system does not keep sparse files")
        return path

    def need_room(self, disk, memory):
        free = shutil.disk_usage(self.dir).free
        if free < disk + GIB:
            self.skipTest("needs %.1f GiB of free disk here, has %.1f" % (disk / GIB, free / GIB))
        if available_memory() < memory + GIB:
            self.skipTest("needs %.1f GiB of available memory" % (memory / GIB))

    def run_measured(self, *args):
        """Runs tracecvt; returns its result and its peak resident memory in bytes."""
        process = subprocess.Popen([TRACECVT] + list(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The console output is a few lines, well within the pipes' buffers, so the run can
        # be waited for before they are read; wait4 gives that one child's peak memory.
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        stdout, stderr = process.stdout.read(), process.stderr.read()
        process.stdout.close()
        process.stderr.close()
        self.assertEqual(stderr, b"")
        result = subprocess.CompletedProcess(args, process.returncode, stdout, stderr)
        return result, usage.ru_maxrss * 1024

    def report_memory(self, what, peak, size):
        print("\n  %s: peak memory %d KiB for a %d-byte recording (%.4fx)"
              % (what, peak // 1024, size, peak / size), file=sys.stderr)
        self.assertLessEqual(peak, size + MEMORY_ALLOWANCE, "peak memory")

    def tail(self, name, count):
        with open(self.path(name), "rb") as output:
            output.seek(-count, os.SEEK_END)
            return output.read()

    def head(self, name, count):
        with open(self.path(name), "rb") as output:
            return output.read(count)

    @linux_only
    def test_just_over_2_gib(self):
        size = 2 * GIB + HEADER_LENGTH + 12
        self.need_room(disk=3 * GIB, memory=size)
        first, last = (1, -2), (32767, -32768)
        self.make_sparse(size, 2, first, last)
        area = size - HEADER_LENGTH

        result, peak = self.run_measured("big.sig")
        self.assertEqual(result.stdout, conversion_console("big.sig", size, 2, 500))
        self.assertEqual(result.returncode, 0)
        self.report_memory("WAV, 2 GiB", peak, size)
        self.assertEqual(os.path.getsize(self.path("big.wav")), WAV_HEADER_LENGTH + area)
        self.assertEqual(self.head("big.wav", WAV_HEADER_LENGTH + 4), struct.pack(
            "<4sI4s4sIHHIIHH4sI2h", b"RIFF", size - 290, b"WAVE", b"fmt ", 16, 1, 2, 500,
            2000, 4, 12, b"data", area, *first))
        self.assertEqual(self.tail("big.wav", 8), struct.pack("<4h", 0, 0, *last))
        os.remove(self.path("big.wav"))

        result, peak = self.run_measured("-t", "big.sig")
        self.assertEqual(result.stdout, conversion_console("big.sig", size, 2, 500))
        self.assertEqual(result.returncode, 0)
        self.report_memory("text, 2 GiB", peak, size)
        first_line, zero_line, last_line = b"1\t-2\t\n", b"0\t0\t\n", b"32767\t-32768\t\n"
        frames = area // 4
        self.assertEqual(os.path.getsize(self.path("big.txt")),
                         len(first_line) + (frames - 2) * len(zero_line) + len(last_line))
        self.assertEqual(self.head("big.txt", 11), first_line + zero_line)
        self.assertEqual(self.tail("big.txt", 19), zero_line + last_line)

    @linux_only
    def test_past_the_largest_wav(self):
        size = LARGEST_WAV_RECORDING + 1  # 4 GiB + 290 bytes
        area = size - HEADER_LENGTH
        self.make_sparse(size, 1, (12345,), (-1,))

        result, peak = self.run_measured("big.sig")
        self.assertEqual(result.stdout, console(
            "processing file big.sig",
            "big.sig: %d bytes is too large for WAV output, which takes at most %d bytes; "
            "text output (-t) is not limited to 32-bit sizes" % (size, LARGEST_WAV_RECORDING)))
        self.assertEqual(result.returncode, 2)
        self.assertLess(peak, MEMORY_ALLOWANCE, "the recording was loaded before its refusal")
        self.assertFalse(os.path.exists(self.path("big.wav")))

        frames = area // 2
        text_size = len(b"12345\t\n") + (frames - 2) * len(b"0\t\n") + len(b"-1\t\n")
        self.need_room(disk=text_size, memory=size)
        result, peak = self.run_measured("-t", "big.sig")
        self.assertEqual(result.stdout, conversion_console("big.sig", size, 1, 500))
        self.assertEqual(result.returncode, 0)
        self.report_memory("text, 4 GiB", peak, size)
        self.assertEqual(os.path.getsize(self.path("big.txt")), text_size)
        self.assertEqual(self.head("big.txt", 10), b"12345\t\n0\t\n")
        self.assertEqual(self.tail("big.txt", 7), b"0\t\n-1\t\n")


if __name__ == "__main__":
    for binary in (TRACECVT, SIGGEN):
        if not os.path.isfile(binary):
            sys.exit("no binary at %s: build it, or set TRACECVT and SIGGEN" % binary)
    unittest.main()
