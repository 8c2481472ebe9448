#!/usr/bin/env python3
"""Every system call of a conversion fails in turn, and nothing is lost.

A clean run of each conversion under strace lists the system calls it makes after its
first console line. Then, for every occurrence of every one of those calls (each one up to
a dozen, an even spread of the rest beyond), the conversion runs again with that one call
failed by strace (inject=NAME:error=ERRNO:when=K), once for each error the call may
plausibly give: EIO everywhere; ENOSPC and EDQUOT on writes; EINTR on reads and writes;
EACCES and EMFILE on opens; ENOMEM on mmap; EXDEV on rename.

Every run must end in one of two ways, with nothing on standard error:
- status 0, the output complete and exactly right; always so when the error was EINTR,
  which is retried, not reported;
- status 1 to 4, a message as the last console line and no " bytes processed", the earlier
  output and the recording unchanged.
Either way no temporary file is left. (brk is left out: the raw call reports failure by
returning the old break, which strace cannot fake.)

Environment: see support/program.py (TRACECVT, SIGGEN, TRACECVT_RUNNER).
"""

import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import skips
from support.layouts import expected_text, expected_wav, make_recording
from support.program import MIB, NL, RUNNER, TRACECVT, main

EARLIER_OUTPUT = b"an earlier output, to be kept\n"
CHANNELS, FREQUENCY = 3, 500
# Several blocks of the writers, and a partial frame at the end.
RECORDING = make_recording(CHANNELS, FREQUENCY, frames=3 * MIB // (2 * CHANNELS), extra=b"\x01\x02")
MODES = (
    ("WAV", ["rec.sig"], "rec.wav", expected_wav(RECORDING)),
    ("text", ["-t", "rec.sig"], "rec.txt", expected_text(RECORDING, NL)),
)
# Occurrences of one call taken one by one; beyond, an even spread of this many.
EVERY_OCCURRENCE_UP_TO = 12
# Calls that cannot be failed meaningfully.
LEFT_OUT = {"brk", "exit", "exit_group"}

TRACE_LINE = re.compile(r"^(?:\[pid +\d+\] |\d+ +)?(\w+)\(")
MARKER = re.compile(r'^(?:\[pid +\d+\] |\d+ +)?write\(1, "processing file ')


def errors_for(call):
    """The errors a failing `call` may plausibly report."""
    errors = ["EIO"]
    if call in ("write", "pwrite64", "writev", "pwritev", "pwritev2"):
        errors += ["ENOSPC", "EDQUOT", "EINTR"]
    if call in ("read", "pread64", "readv", "preadv", "preadv2"):
        errors += ["EINTR"]
    if call in ("open", "openat", "openat2", "creat"):
        errors += ["EACCES", "EMFILE"]
    if call == "mmap":
        errors += ["ENOMEM"]
    if call in ("rename", "renameat", "renameat2"):
        errors += ["EXDEV"]
    return errors


def spread(occurrences):
    """Every occurrence up to a dozen; beyond, a dozen spread evenly, first and last in."""
    if len(occurrences) <= EVERY_OCCURRENCE_UP_TO:
        return occurrences
    last = len(occurrences) - 1
    picks = {round(i * last / (EVERY_OCCURRENCE_UP_TO - 1)) for i in range(EVERY_OCCURRENCE_UP_TO)}
    return [occurrences[i] for i in sorted(picks)]


@skips.by_design_if(RUNNER, "emulated-process",
                    "traces the binary's own system calls; not with TRACECVT_RUNNER")
@skips.by_design_if(not sys.platform.startswith("linux"), "not-linux", "strace is for Linux")
class FaultSweepTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.strace = shutil.which("strace")
        if cls.strace is None:
            skips.missing("system call sweep", "strace is not installed (Debian package strace)")
        probe = subprocess.run([cls.strace, "-qq", "-o", os.devnull,
                                "-e", "inject=getpid:error=EIO", "true"], capture_output=True)
        if probe.returncode != 0:
            skips.missing("system call sweep", "strace cannot trace or inject faults here: "
                                    + probe.stderr.decode(errors="replace").strip())

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tracecvt-sweep-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def stage(self, output):
        """rec.sig and an earlier output, alone in the directory."""
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        with open(os.path.join(self.dir, "rec.sig"), "wb") as out:
            out.write(RECORDING)
        with open(os.path.join(self.dir, output), "wb") as out:
            out.write(EARLIER_OUTPUT)

    def traced_calls(self, args, output):
        """{call: [occurrence numbers after the first console line]} of a clean run, and
        the run's console output; checks that the temporary output file was created
        exclusively, never opened through a file or link already at its name."""
        self.stage(output)
        trace = os.path.join(tempfile.gettempdir(), "tracecvt-sweep-%d.trace" % os.getpid())
        self.addCleanup(lambda: os.path.exists(trace) and os.remove(trace))
        result = subprocess.run([self.strace, "-f", "-qq", "-o", trace, TRACECVT] + args,
                                cwd=self.dir, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result)
        with open(trace) as lines:
            creations = [line for line in lines if ".tracecvt-" in line and "O_CREAT" in line]
        self.assertEqual(len(creations), 1, creations)
        self.assertIn("O_EXCL", creations[0])
        counts = collections.Counter()
        after = collections.defaultdict(list)
        marked = False
        with open(trace) as lines:
            for line in lines:
                match = TRACE_LINE.match(line)
                if match is None:
                    continue
                call = match.group(1)
                counts[call] += 1
                if not marked:
                    marked = MARKER.match(line) is not None
                    continue
                if call not in LEFT_OUT:
                    after[call].append(counts[call])
        self.assertTrue(marked, "no console line in the trace")
        return after, result.stdout

    def run_failing(self, args, call, error, occurrence):
        injection = "inject=%s:error=%s:when=%d" % (call, error, occurrence)
        return subprocess.run([self.strace, "-f", "-qq", "-o", os.devnull, "-e", "trace=" + call,
                               "-e", injection, TRACECVT] + args,
                              cwd=self.dir, capture_output=True, timeout=120)

    def check_outcome(self, result, error, output, expected, console):
        what = "%s: status %d, stdout %r, stderr %r" % (
            " ".join(result.args[-3:]), result.returncode, result.stdout[-200:], result.stderr)
        self.assertEqual(result.stderr, b"", what)
        files = set(os.listdir(self.dir))
        self.assertEqual(files, {"rec.sig", output}, "files left: " + what)
        with open(os.path.join(self.dir, "rec.sig"), "rb") as source:
            self.assertTrue(source.read() == RECORDING, "the recording changed: " + what)
        with open(os.path.join(self.dir, output), "rb") as source:
            written = source.read()
        if error == "EINTR":
            self.assertEqual(result.returncode, 0, "an interrupted call is retried: " + what)
            self.assertEqual(result.stdout, console, "a console line was lost: " + what)
        if result.returncode == 0:
            self.assertTrue(written == expected, "status 0 with a wrong output: " + what)
            return "converted"
        self.assertIn(result.returncode, (1, 2, 3, 4), what)
        lines = result.stdout.decode("ascii", "replace").splitlines()
        self.assertNotIn(" bytes processed", result.stdout.decode("ascii", "replace"), what)
        self.assertTrue(lines and lines[-1] and not lines[-1].startswith("channels:"),
                        "no message: " + what)
        self.assertTrue(written == EARLIER_OUTPUT, "the earlier output changed: " + what)
        return "refused (%d)" % result.returncode

    def test_every_call_fails_in_turn(self):
        runs = 0
        covered = collections.defaultdict(set)
        outcomes = collections.Counter()
        for mode, args, output, expected in MODES:
            calls, console = self.traced_calls(args, output)
            for call, occurrences in sorted(calls.items()):
                for occurrence in spread(occurrences):
                    for error in errors_for(call):
                        with self.subTest(mode=mode, call=call, when=occurrence, error=error):
                            self.stage(output)
                            result = self.run_failing(args, call, error, occurrence)
                            outcomes[self.check_outcome(result, error, output, expected,
                                                        console)] += 1
                        runs += 1
                        covered[call].add(error)
        print("\n  fault sweep: %d runs, %s; calls failed: %s" % (
            runs, ", ".join("%d %s" % (n, o) for o, n in sorted(outcomes.items())),
            "; ".join("%s (%s)" % (call, ", ".join(sorted(errors)))
                      for call, errors in sorted(covered.items()))), file=sys.stderr)


if __name__ == "__main__":
    main("TRACECVT")
