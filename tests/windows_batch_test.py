#!/usr/bin/env python3
"""The Command Prompt recipes of doc/windows.md, run as they stand there by cmd.exe.

Each recipe is read from the page (the fenced block after its "<!-- tested: NAME -->"
marker), with its folder C:\\recordings replaced by a folder tree of recordings made here:
names with spaces and parentheses, a .sigold file that must be left alone, and recordings
that cannot be converted. The lines typed at the prompt go to an interactive cmd on its
standard input; the batch file is saved and run with cmd /c. Every output is checked byte
for byte against bytes built from the file layouts, and the failed recordings against the
list the batch file prints.

Runs only for a Windows build: under wine (TRACECVT_RUNNER) on Linux, or on Windows itself.
Environment: see support/program.py (TRACECVT, TRACECVT_RUNNER).
"""

import os
import re
import subprocess
import sys
import unittest

from support.layouts import expected_text, expected_wav, make_header, make_recording
from support.program import (NL, REPO, RUNNER, TARGET_IS_WINDOWS, TRACECVT, TracecvtTestCase,
                             emulator_environment, split_emulator_notes, windows_path)

PAGE = os.path.join(REPO, "doc", "windows.md")
PAGE_FOLDER = "C:\\recordings"


def recipes():
    """{name: command text} of every block of the page marked as tested."""
    with open(PAGE, encoding="utf-8") as page:
        text = page.read()
    found = dict(re.findall(r"<!-- tested: (\S+) -->\n```bat\n(.*?)```", text, re.DOTALL))
    for name, command in found.items():
        assert PAGE_FOLDER in command, "%s does not convert %s" % (name, PAGE_FOLDER)
    return found


# The recordings under the converted folder, with the exit status of their WAV and their
# text conversion (0: converted).
RECORDINGS = {
    "a.sig": make_recording(1, 8000, frames=5),
    "sub dir/my rec.sig": make_recording(3, 250, frames=4),
    # A partial last frame: left out of the text, with a warning; still a success.
    "sub dir/deeper/rec (2).sig": make_recording(12, 500, frames=2, extra=b"\x01"),
    "short.sig": make_recording(2, 500, frames=3)[:100],
    "sub dir/deeper/no channels.sig": make_header(0, 500) + bytes(8),
    "sub dir/still.sig": make_recording(2, 0, frames=3),
    "blocked.sig": make_recording(2, 500, frames=3),
}
STATUSES = {  # path: (WAV status, text status)
    "a.sig": (0, 0),
    "sub dir/my rec.sig": (0, 0),
    "sub dir/deeper/rec (2).sig": (0, 0),
    "short.sig": (2, 2),
    "sub dir/deeper/no channels.sig": (2, 2),
    "sub dir/still.sig": (2, 0),      # frequency 0: refused for WAV alone
    "blocked.sig": (3, 0),            # blocked.wav is a folder
}
# Matched by *.sig through its 8.3 name; the recipes leave it alone.
LOOKALIKE = "old.sigold"


def expected_output(path, mode):
    """The name and bytes of recording `path`'s output in `mode`, built from the layouts."""
    recording = RECORDINGS[path]
    base = path[:-len(".sig")]
    if mode == "wav":
        return base + ".wav", expected_wav(recording)
    return base + ".txt", expected_text(recording, NL)


class CommandPromptRecipeTest(TracecvtTestCase):

    def make_tree(self):
        """The folder of recordings; returns its Windows path."""
        for path, recording in RECORDINGS.items():
            self.write("recordings/" + path, recording)
        self.write("recordings/" + LOOKALIKE, make_recording(1, 500, frames=2))
        os.mkdir(self.path("recordings/blocked.wav"))
        return windows_path(self.path("recordings"))

    def run_cmd(self, args, stdin=None):
        """cmd.exe with tracecvt on its PATH, run in the test directory."""
        env = emulator_environment()
        program_folder = windows_path(os.path.dirname(TRACECVT))
        if RUNNER:
            env["WINEPATH"] = program_folder
        else:
            env["PATH"] = program_folder + os.pathsep + env.get("PATH", "")
        result = subprocess.run(
            RUNNER + ["cmd"] + args, cwd=self.dir, env=env, capture_output=True,
            input=stdin.encode("ascii") if stdin is not None else None,
            stdin=subprocess.DEVNULL if stdin is None else None, timeout=300)
        notes, stderr = split_emulator_notes(result.stderr)
        self.assertEqual(stderr, b"", "cmd wrote to standard error; emulator notes:\n%s"
                         % notes.decode("utf-8", "replace"))
        return result

    def assertOutputs(self, before, mode):
        """Exactly the outputs of the recordings that convert, with their expected bytes."""
        expected = dict(before)
        for path, statuses in STATUSES.items():
            if statuses[mode == "text"] == 0:
                name, data = expected_output(path, mode)
                expected["recordings/" + name] = ("file", data)
        after = self.tree()
        self.assertEqual(sorted(after), sorted(expected), "files in the folder")
        for name, entry in expected.items():
            self.assertEqual(after[name], entry, name)

    def test_typed_at_the_prompt(self):
        for name, mode in (("prompt-wav", "wav"), ("prompt-text", "text")):
            with self.subTest(name):
                self.setUp()
                folder = self.make_tree()
                before = self.tree()
                line = recipes()[name].strip().replace(PAGE_FOLDER, folder)
                result = self.run_cmd([], stdin=line + "\r\n")
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertOutputs(before, mode)
                # Each recording's run printed its lines; the lookalike had none.
                console = result.stdout.decode("ascii", "replace").splitlines()
                started = sorted(line.split("processing file ", 1)[1] for line in console
                                 if "processing file " in line)
                self.assertEqual(started, sorted(folder + "\\" + path.replace("/", "\\")
                                                 for path in STATUSES))

    def test_batch_file_lists_the_failures(self):
        # The page's batch file, and its text variant made as the page says: "tracecvt %1"
        # changed to "tracecvt -t %1".
        batch = recipes()["batch-failures"]
        self.assertEqual(batch.count("tracecvt %1"), 1)
        for mode, text in (("wav", batch), ("text", batch.replace("tracecvt %1",
                                                                  "tracecvt -t %1"))):
            with self.subTest(mode):
                self.setUp()
                folder = self.make_tree()
                with open(self.path("convert-all.bat"), "w", encoding="ascii",
                          newline="\r\n") as script:
                    script.write(text.replace(PAGE_FOLDER, folder))
                before = self.tree()
                result = self.run_cmd(["/c", "convert-all.bat"])
                self.assertOutputs(before, mode)
                failed = {path: statuses[mode == "text"]
                          for path, statuses in STATUSES.items() if statuses[mode == "text"]}
                lines = result.stdout.decode("ascii", "replace").split("\r\n")
                self.assertEqual(lines[-2:], ["%d failed" % len(failed), ""], result.stdout)
                self.assertEqual(sorted(lines[:-2]), sorted(
                    "failed (exit status %d): %s\\%s" % (status, folder, path.replace("/", "\\"))
                    for path, status in failed.items()))
                self.assertEqual(result.returncode, 1, "the batch file's exit status")


if __name__ == "__main__":
    if not TARGET_IS_WINDOWS or (not RUNNER and sys.platform != "win32"):
        sys.exit("%s is not a Windows program run on Windows or under TRACECVT_RUNNER"
                 % TRACECVT)
    unittest.main()
