#!/usr/bin/env python3
"""Recordings past the 2 GiB and 4 GiB marks, made as sparse files.

A recording just over 2 GiB converts to WAV and to text; one past the largest size a WAV
header can describe is refused in WAV mode before anything is read, and converts to text
where the machine has the disk for it. The outputs are checked where they can be told apart
from a wrong one: sizes, header fields, first and last frames. Every run has an address
space of 256 MiB, far less than the recording, and its peak memory is printed and bounded
by 16 MiB, whatever the recording's size.

Environment: see support/program.py (TRACECVT, SIGGEN, TRACECVT_RUNNER).
"""

import os
import shutil
import struct
import subprocess
import sys

from support import skips
from support.layouts import (HEADER_LENGTH, LARGEST_WAV_RECORDING, WAV_HEADER_LENGTH,
                             make_header, wav_header)
from support.program import (GIB, MIB, TRACECVT, TracecvtTestCase, console,
                             conversion_console, limits, linux_only, main)

# A conversion streams the recording: its memory does not grow with the recording's size.
PEAK_MEMORY_LIMIT = 16 * MIB
ADDRESS_SPACE = 256 * MIB
GNU_TIME = "/usr/bin/time"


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
            skips.missing("large recordings", "the file system does not keep sparse files")
        return path

    def need_room(self, disk):
        free = shutil.disk_usage(self.dir).free
        if free < disk + GIB:
            skips.missing("large recordings", "needs %.1f GiB of free disk here, has %.1f"
                          % (disk / GIB, free / GIB))

    def run_measured(self, *args):
        """Runs tracecvt in a small address space; returns its result and its peak resident
        memory in bytes, as GNU time measures it: a child's peak measured by its parent
        would include the parent's own memory, copied when it forked."""
        if not os.path.isfile(GNU_TIME):
            skips.missing("large recordings",
                          "measuring peak memory needs GNU time (Debian package time)")
        report = self.path("peak-memory")
        result = subprocess.run([GNU_TIME, "-f", "%M", "-o", report, TRACECVT] + list(args),
                                cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                                preexec_fn=limits(address_space=ADDRESS_SPACE))
        self.assertEqual(result.stderr, b"")
        with open(report) as source:
            peak = int(source.read().split()[-1]) * 1024
        os.remove(report)
        return result, peak

    def report_memory(self, what, peak, size):
        print("\n  %s: peak memory %d KiB for a %d-byte recording"
              % (what, peak // 1024, size), file=sys.stderr)
        self.assertLessEqual(peak, PEAK_MEMORY_LIMIT, "peak memory")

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
        self.need_room(disk=3 * GIB)
        first, last = (1, -2), (32767, -32768)
        self.make_sparse(size, 2, first, last)
        area = size - HEADER_LENGTH

        result, peak = self.run_measured("big.sig")
        self.assertEqual(result.stdout, conversion_console("big.sig", size, 2, 500))
        self.assertEqual(result.returncode, 0)
        self.report_memory("WAV, 2 GiB", peak, size)
        self.assertEqual(os.path.getsize(self.path("big.wav")), WAV_HEADER_LENGTH + area)
        self.assertEqual(self.head("big.wav", WAV_HEADER_LENGTH + 4),
                         wav_header(size, 2, 500) + struct.pack("<2h", *first))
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
    def test_largest_wav(self):
        # Its RIFF size is the largest 32-bit value; its sample area ends in half a frame.
        size = LARGEST_WAV_RECORDING
        area = size - HEADER_LENGTH
        self.need_room(disk=size)
        path = self.write("big.sig", make_header(1, 500) + struct.pack("<h", -5))
        os.truncate(path, size)
        with open(path, "r+b") as recording:
            recording.seek(size - 3)
            recording.write(b"\x01\x80\x7f")

        result, peak = self.run_measured("big.sig")
        self.assertEqual(result.stdout, conversion_console("big.sig", size, 1, 500))
        self.assertEqual(result.returncode, 0)
        self.report_memory("WAV, largest", peak, size)
        self.assertEqual(os.path.getsize(self.path("big.wav")), WAV_HEADER_LENGTH + area)
        self.assertEqual(self.head("big.wav", WAV_HEADER_LENGTH + 2),
                         wav_header(size, 1, 500) + struct.pack("<h", -5))
        self.assertEqual(self.tail("big.wav", 4), b"\x00\x01\x80\x7f")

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
        self.assertLess(peak, PEAK_MEMORY_LIMIT)
        self.assertFalse(os.path.exists(self.path("big.wav")))

        frames = area // 2
        text_size = len(b"12345\t\n") + (frames - 2) * len(b"0\t\n") + len(b"-1\t\n")
        self.need_room(disk=text_size)
        result, peak = self.run_measured("-t", "big.sig")
        self.assertEqual(result.stdout, conversion_console("big.sig", size, 1, 500))
        self.assertEqual(result.returncode, 0)
        self.report_memory("text, 4 GiB", peak, size)
        self.assertEqual(os.path.getsize(self.path("big.txt")), text_size)
        self.assertEqual(self.head("big.txt", 10), b"12345\t\n0\t\n")
        self.assertEqual(self.tail("big.txt", 7), b"0\t\n-1\t\n")


if __name__ == "__main__":
    main("TRACECVT", "SIGGEN")
