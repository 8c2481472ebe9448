"""The built binaries and how the suites run them: where they are, the platform they are
built for, resource limits, the emulator's notes, and the suites' test base.

Environment:
  TRACECVT          path of the tracecvt binary (default: build/tracecvt)
  SIGGEN            path of the siggen binary (default: build/siggen)
  TRACECVT_RUNNER   optional command prefix for both binaries, e.g. "qemu-s390x -L /usr/...";
                    tests that need Linux process limits or links are skipped with it.
  TRACECVT_SANITIZED  1 when the binaries are built with sanitizers: tests that limit
                    the address space are skipped.
  TRACECVT_EMULATOR_LOG  where a run under the emulator whose console or status is wrong
                    leaves what the emulator said (default: tracecvt-emulator-notes.log).
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from support import layouts, skips

try:
    import resource
except ImportError:  # not on every platform
    resource = None

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TRACECVT = os.path.abspath(
    os.environ.get("TRACECVT") or os.path.join(REPO, "build", "tracecvt"))
SIGGEN = os.path.abspath(os.environ.get("SIGGEN") or os.path.join(REPO, "build", "siggen"))
RUNNER = shlex.split(os.environ.get("TRACECVT_RUNNER", ""))
# A sanitized binary reserves terabytes of address space at start, so it cannot run under
# an address-space limit.
SANITIZED = os.environ.get("TRACECVT_SANITIZED", "0") not in ("", "0")

MIB = 1 << 20
GIB = 1 << 30


def target_platform(path):
    """(is_windows, long_size) of the binary, read from its executable format."""
    try:
        with open(path, "rb") as binary:
            magic = binary.read(5)
    except OSError:
        return False, 8
    if magic[:2] == b"MZ":
        return True, 4
    if magic[:4] == b"\x7fELF":
        return False, 8 if magic[4] == 2 else 4
    return False, 8


TARGET_IS_WINDOWS, TARGET_LONG_SIZE = target_platform(TRACECVT)
# Console lines and text-file lines end with the target platform's text line ending.
NL = "\r\n" if TARGET_IS_WINDOWS else "\n"


def console(*lines):
    """The console output of `lines`."""
    return "".join(line + NL for line in lines).encode("ascii")


def conversion_console(path, size, channels, frequency, warning=None):
    """The console output of a successful run (see layouts.conversion_lines)."""
    return console(*layouts.conversion_lines(path, size, channels, frequency, warning))


def windows_path(path):
    """`path` as a Windows program sees it: under wine, the drive Z: is the root."""
    return path if sys.platform == "win32" else "Z:" + path.replace("/", "\\")


def limits(address_space=None, file_size=None, ignore_file_size_signal=True):
    """A preexec_fn that lowers the child's resource limits."""
    def apply():
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        if file_size is not None:
            if ignore_file_size_signal:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            else:
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
    return apply


def linux_only(test):
    """Skips a test that needs Linux process limits, links or sparse files."""
    test = skips.by_design_if(RUNNER, "emulated-process",
                              "needs Linux-only features of the binary's own process; "
                              "not with TRACECVT_RUNNER")(test)
    return skips.by_design_if(not sys.platform.startswith("linux") or resource is None,
                              "not-linux",
                              "needs Linux resource limits, links and sparse files")(test)


def main(*variables):
    """Runs the suite's tests once the binaries named by `variables` ("TRACECVT",
    "SIGGEN") are there."""
    binaries = {"TRACECVT": TRACECVT, "SIGGEN": SIGGEN}
    for variable in variables:
        if not os.path.isfile(binaries[variable]):
            sys.exit("no binary at %s: build it, or set %s"
                     % (binaries[variable], " and ".join(variables)))
    unittest.main()


# ---- runs under an emulator ------------------------------------------------------------------

# Wine's notes on standard error: "0024:err:channel:function ...", without the thread's
# number before the thread exists ("err:virtual:virtual_alloc_first_teb ..."), and
# "wine: ...".
EMULATOR_NOTE = re.compile(rb"^(?:(?:[0-9a-f]+:){0,2}(?:err|fixme|warn|trace):|wine: )")
# Where a run whose console or status is wrong leaves what the emulator said about it.
EMULATOR_LOG = os.path.abspath(
    os.environ.get("TRACECVT_EMULATOR_LOG") or "tracecvt-emulator-notes.log")


def emulator_environment():
    """The environment for a run: under wine, with its errors shown (they go to stderr,
    where split_emulator_notes() takes them apart from the program's own lines)."""
    env = dict(os.environ)
    if RUNNER:
        env["WINEDEBUG"] = "err+all,fixme-all"
    return env


def split_emulator_notes(stderr):
    """(the emulator's lines, the rest) of a run's standard error."""
    notes, rest = [], []
    for line in stderr.splitlines(keepends=True):
        (notes if RUNNER and EMULATOR_NOTE.match(line) else rest).append(line)
    return b"".join(notes), b"".join(rest)


def describe_wrong_run(result, status, stdout):
    """The failure message of a run whose console or status is not the expected one: both,
    and what the emulator said, which is also appended to EMULATOR_LOG."""
    message = ("console output %r (expected %r), exit status %r (expected %d)"
               % (result.stdout.decode("ascii", "replace"), stdout.decode("ascii"),
                  result.returncode, status))
    if RUNNER:
        notes = getattr(result, "emulator_notes", b"").decode("utf-8", "replace")
        with open(EMULATOR_LOG, "a", encoding="utf-8") as log:
            log.write("%s\n%s\nemulator notes:\n%s\n" % (
                " ".join(map(str, result.args)), message, notes or "(none)\n"))
        message += "; emulator notes (also in %s):\n%s" % (EMULATOR_LOG, notes or "(none)")
    return message


# ---- test base -------------------------------------------------------------------------------

class TracecvtTestCase(unittest.TestCase):
    """Gives each test its own temporary directory and ways to run the binaries in it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tracecvt-cli-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as source:
            return source.read()

    def tree(self):
        """Every entry under the test directory, with file contents (sizes for big ones)."""
        entries = {}
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, self.dir)
                if os.path.islink(path):
                    entries[relative] = ("link", os.readlink(path))
                elif os.path.isdir(path):
                    entries[relative] = ("dir",)
                elif os.path.getsize(path) > MIB:
                    entries[relative] = ("file", os.path.getsize(path))
                else:
                    with open(path, "rb") as source:
                        entries[relative] = ("file", source.read())
        return entries

    def run_tracecvt(self, *args, cwd=None, preexec_fn=None, program=None):
        """Runs tracecvt (or a copy of it at `program`) in the test directory (or `cwd`);
        checks that stderr stays empty but for the emulator's own notes, kept in
        result.emulator_notes."""
        result = subprocess.run(
            RUNNER + [program or TRACECVT] + list(args), cwd=cwd or self.dir,
            env=emulator_environment(), stdin=subprocess.DEVNULL, capture_output=True,
            preexec_fn=preexec_fn, timeout=120)  # a hang fails the test, not the suite
        result.emulator_notes, result.stderr = split_emulator_notes(result.stderr)
        self.assertEqual(result.stderr, b"", "tracecvt wrote to standard error")
        return result

    def assertRun(self, result, status, stdout):
        if (result.stdout, result.returncode) != (stdout, status):
            self.fail(describe_wrong_run(result, status, stdout))

    def assertFailedRun(self, result, status, first_lines, last_line_start):
        """A failure: exact leading lines, a last line with a fixed start, nothing processed."""
        text = result.stdout.decode("ascii", "replace")
        self.assertTrue(text.endswith(NL), "console output ends mid-line: %r; exit status %r%s"
                        % (text, result.returncode, self.notes_of(result)))
        lines = text[:-len(NL)].split(NL)
        self.assertEqual(lines[:len(first_lines)], list(first_lines), "console output")
        self.assertGreater(len(lines), len(first_lines), "no failure message: %r" % text)
        self.assertTrue(lines[-1].startswith(last_line_start),
                        "last line %r should start with %r" % (lines[-1], last_line_start))
        self.assertNotIn(" bytes processed", text)
        self.assertEqual(result.returncode, status, "exit status")
        return lines[-1]

    @staticmethod
    def notes_of(result):
        notes = getattr(result, "emulator_notes", b"")
        return "; emulator notes:\n" + notes.decode("utf-8", "replace") if notes else ""

    def assertNoTemporaryFiles(self):
        leftovers = [name for name in self.tree() if ".tracecvt-" in name]
        self.assertEqual(leftovers, [], "temporary output files left behind")
