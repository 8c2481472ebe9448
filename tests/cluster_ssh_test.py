#!/usr/bin/env python3
"""GNU parallel over ssh: doc/batch.md's recipe run as written, on two "machines".

The test starts its own sshd on 127.0.0.1 (its own host key, port and configuration in its
temporary directory, key login only) and makes three throwaway accounts: two stand for the
machines, each with the fully static program in ~/bin and nothing else done to the start-up
files useradd copies from /etc/skel (Debian's defaults), and one for the user who owns the
archive of recordings (out of the machines' reach: an output can only come back through
parallel's transfer) and runs the recipe. Everything is removed again at the end.

Needs root (to make accounts and run sshd), sshd, ssh, ssh-keygen, parallel and rsync:
without them it skips outside CI and fails under CI=true (tests/skips.py).

Environment: TRACECVT_STATIC, the fully static program to put in the machines' ~/bin
(default build/tests/tracecvt_fully_static, which CMake builds for this test).
"""

import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from support import skips, staging

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRACECVT = os.path.abspath(
    os.environ.get("TRACECVT_STATIC")
    or os.path.join(REPO, "build", "tests", "tracecvt_fully_static"))
SSHD = "/usr/sbin/sshd"
RUNUSER = shutil.which("runuser") or "/usr/sbin/runuser"
MACHINES = ("machine1", "machine2")


def documented_block(containing):
    """The one fenced sh block of doc/batch.md that contains `containing`."""
    with open(os.path.join(REPO, "doc", "batch.md"), encoding="utf-8") as page:
        blocks = re.findall(r"```sh\n(.*?)```", page.read(), re.S)
    found = [block for block in blocks if containing in block]
    if len(found) != 1:
        raise AssertionError("doc/batch.md: %d blocks with %r" % (len(found), containing))
    return found[0]


def documented_recipe(output="wav"):
    """The block that sends recordings over ssh for OUTPUT (wav or txt)."""
    return documented_block("--trc {.}." + output)


def good_names():
    """Recordings that convert, under names that need quoting, some in subdirectories."""
    return staging.AWKWARD_NAMES + ["more/r%02d.sig" % i for i in range(3)]


# A recording whose output cannot come back: its directory here is root's.
UNWRITABLE = "not writable/it's here.sig"


def joblog_entries(path):
    """{recording path: [(machine, status), ...]} from a parallel job log, in run order. The
    status is Exitval, or 128 + Signal for a run killed by a signal (its Exitval is 0)."""
    entries = {}
    with open(path, encoding="utf-8") as log:
        header = log.readline().rstrip("\n").split("\t")
        for line in log:
            fields = dict(zip(header, line.rstrip("\n").split("\t", len(header) - 1)))
            # parallel keeps a command on one line, writing its newlines as NULs.
            recording = shlex.split(fields["Command"].replace("\0", "\n"))[-1]
            entries.setdefault(os.path.normpath(recording), []).append(
                (fields["Host"], 128 + int(fields["Signal"]) if int(fields["Signal"])
                 else int(fields["Exitval"])))
    return entries


class ParallelOverSsh(unittest.TestCase):
    def setUp(self):
        missing = staging.missing_tools("ssh", "ssh-keygen", "parallel", "rsync", "useradd",
                                        "runuser")
        for path in (SSHD, TRACECVT):
            if not os.path.exists(path):
                missing.append(path)
        if missing:
            skips.missing("cluster ssh", "not installed: " + ", ".join(missing))
        if os.geteuid() != 0:
            skips.missing("cluster ssh", "needs root, to make accounts and start sshd")
        self.staging = staging.Staging()
        self.addCleanup(self.staging.close)
        self.top = tempfile.mkdtemp(prefix="tracecvt-ssh-")
        self.staging.later(lambda: shutil.rmtree(self.top, ignore_errors=True))
        os.chmod(self.top, 0o755)  # the accounts' homes are below it
        suffix = str(os.getpid())
        self.submitter = self.staging.account("tcvtu" + suffix, self.path("home", "user"))
        self.machines = {
            alias: self.staging.account("tcvt%d%s" % (i + 1, suffix),
                                        self.path("home", alias))
            for i, alias in enumerate(MACHINES)}
        with open(TRACECVT, "rb") as binary:
            self.tracecvt = binary.read()
        self.port = staging.free_port()
        self.start_sshd()
        self.make_user_keys()
        for account in self.machines.values():
            self.install_tracecvt(account)
        # The page's step before the first batch, as written.
        prepared = self.as_user(self.submitter, "bash", "-euo", "pipefail", "-c",
                                documented_block("--nonall"), check=False)
        self.assertEqual(prepared.returncode, 0, prepared.stdout + prepared.stderr)
        self.archive = os.path.join(self.submitter.pw_dir, "archive")
        self.joblog = os.path.join(self.submitter.pw_dir, "convert-wav.log")

    def path(self, *parts):
        return os.path.join(self.top, *parts)

    def as_user(self, account, *command, check=True):
        environment = {"HOME": account.pw_dir, "USER": account.pw_name, "LANG": "C.UTF-8",
                       "PATH": "/usr/local/bin:/usr/bin:/bin", "SHELL": "/bin/bash"}
        return subprocess.run([RUNUSER, "-u", account.pw_name, "--", *command],
                              env=environment, check=check, capture_output=True, text=True)

    def write_as(self, account, path, data, mode=0o644):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as output:
            output.write(data)
        os.chmod(path, mode)
        os.chown(path, account.pw_uid, account.pw_gid)

    # ---- staging ------------------------------------------------------------------------

    def start_sshd(self):
        directory = self.path("sshd")
        os.makedirs(directory)
        key = os.path.join(directory, "host_key")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        with open(key + ".pub") as public:
            self.host_key = public.read().split()[:2]
        config = os.path.join(directory, "sshd_config")
        users = " ".join(account.pw_name for account in self.machines.values())
        with open(config, "w") as output:
            output.write("\n".join([
                "Port %d" % self.port, "ListenAddress 127.0.0.1", "HostKey " + key,
                "PidFile none", "AuthorizedKeysFile .ssh/authorized_keys",
                "PubkeyAuthentication yes", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "PermitRootLogin no", "UsePAM no",
                "AllowUsers " + users,
                # parallel opens several connections at once to each machine.
                "MaxStartups 100:30:200", "MaxSessions 100", "LogLevel VERBOSE", ""]))
        # sshd wants its privilege-separation directory, which only a booted system makes.
        if not os.path.isdir("/run/sshd"):
            os.makedirs("/run/sshd", mode=0o755)
            self.staging.later(lambda: os.rmdir("/run/sshd"))
        check = subprocess.run([SSHD, "-t", "-f", config], capture_output=True, text=True)
        if check.returncode != 0:
            skips.missing("cluster ssh", "sshd refuses its configuration: " + check.stderr)
        self.sshd = self.staging.daemon([SSHD, "-D", "-e", "-f", config],
                                        os.path.join(directory, "log"))
        staging.wait_for(self.sshd_listens, 10, "sshd on port %d" % self.port)

    def sshd_listens(self):
        if self.sshd.poll() is not None:
            with open(self.path("sshd", "log")) as log:
                skips.missing("cluster ssh", "sshd did not start: " + log.read())
        try:
            socket.create_connection(("127.0.0.1", self.port), 1).close()
            return True
        except OSError:
            return False

    def make_user_keys(self):
        user = self.submitter
        ssh_directory = os.path.join(user.pw_dir, ".ssh")
        self.as_user(user, "mkdir", "-m", "700", "-p", ssh_directory)
        self.as_user(user, "ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                     os.path.join(ssh_directory, "id_ed25519"))
        with open(os.path.join(ssh_directory, "id_ed25519.pub")) as public:
            self.user_key = public.read()
        hosts = ["Host " + " ".join(MACHINES), "  HostName 127.0.0.1", "  Port %d" % self.port,
                 "  IdentityFile ~/.ssh/id_ed25519", "  IdentitiesOnly yes",
                 "  StrictHostKeyChecking yes", "  BatchMode yes"]
        for alias, account in self.machines.items():
            hosts += ["Host " + alias, "  User " + account.pw_name]
        self.write_as(user, os.path.join(ssh_directory, "config"), "\n".join(hosts) + "\n",
                      0o600)
        self.write_as(user, os.path.join(ssh_directory, "known_hosts"),
                      "[127.0.0.1]:%d %s\n" % (self.port, " ".join(self.host_key)), 0o600)
        self.write_as(user, os.path.join(user.pw_dir, "hosts"), "\n".join(MACHINES) + "\n")

    def install_tracecvt(self, account):
        """The program in ~/bin, as the README says to install it without root; the account's
        start-up files stay those of /etc/skel."""
        home = account.pw_dir
        os.chmod(home, 0o700)
        for name in (".bashrc", ".profile"):
            with open(os.path.join("/etc/skel", name), "rb") as default, \
                    open(os.path.join(home, name), "rb") as own:
                self.assertEqual(own.read(), default.read(), name)
        self.write_as(account, os.path.join(home, "bin", "tracecvt"), self.tracecvt, 0o755)
        os.chown(os.path.join(home, "bin"), account.pw_uid, account.pw_gid)
        self.write_as(account, os.path.join(home, ".ssh", "authorized_keys"), self.user_key,
                      0o600)
        os.chmod(os.path.join(home, ".ssh"), 0o700)
        os.chown(os.path.join(home, ".ssh"), account.pw_uid, account.pw_gid)

    def make_archive(self, more=0):
        """The recordings, good and bad, one whose directory here the user cannot write
        (root's), and MORE plain ones besides; returns {relative path: bytes}."""
        recordings = {}
        plenty = ["plenty/p%02d.sig" % i for i in range(more)]
        for i, name in enumerate(good_names() + plenty + [UNWRITABLE]):
            recordings[name] = staging.make_recording(1 + i % 5, 100 + 50 * i, 40 + 13 * i, i)
        for fault, data in staging.BAD_RECORDINGS.items():
            recordings["bad/%s.sig" % fault] = data
        for name, data in recordings.items():
            path = os.path.join(self.archive, name)
            self.as_user(self.submitter, "mkdir", "-p", os.path.dirname(path))
            self.write_as(self.submitter, path, data)
        os.chown(os.path.dirname(os.path.join(self.archive, UNWRITABLE)), 0, 0)
        os.chmod(self.archive, 0o700)
        return recordings

    def mend_unwritable(self):
        directory = os.path.dirname(os.path.join(self.archive, UNWRITABLE))
        os.chown(directory, self.submitter.pw_uid, self.submitter.pw_gid)

    # ---- runs and checks ----------------------------------------------------------------

    def run_recipe(self, output="wav", interrupt_after=None, timeout=300):
        """Runs the page's recipe for OUTPUT (wav or txt); returns parallel's status and
        what it printed."""
        recipe = documented_recipe(output).replace("ARCHIVE", shlex.quote(self.archive))
        command = [RUNUSER, "-u", self.submitter.pw_name, "--", "bash", "-euo",
                   "pipefail", "-c", recipe]
        environment = {"HOME": self.submitter.pw_dir, "USER": self.submitter.pw_name,
                       "LANG": "C.UTF-8", "PATH": "/usr/local/bin:/usr/bin:/bin"}
        process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True,
                                   start_new_session=True)
        self.staging.later(lambda: staging.stop(process))
        if interrupt_after is not None:
            # Runs sent to a machine that refuses them end at once, many a second: the
            # interruption comes as soon as the log shows enough, or the batch may be over.
            staging.wait_for(lambda: self.logged_runs() >= interrupt_after, 120,
                             "%d runs in the job log" % interrupt_after, every=0.005)
            # What the page says stops a batch cleanly: no new runs, the running ones end.
            parallel = subprocess.run(["pgrep", "-o", "-u", self.submitter.pw_name, "-x",
                                       "parallel"], capture_output=True, text=True).stdout
            self.assertTrue(parallel.strip(), "the batch ended before it could be interrupted")
            os.kill(int(parallel), signal.SIGHUP)
        said, _ = process.communicate(timeout=timeout)
        return process.returncode, said

    def listed_failures(self, output="wav"):
        """The recordings the page's failure list names, after a batch."""
        block = documented_block("|| echo \"$f\"")
        listed = self.as_user(self.submitter, "bash", "-c", "cd %s && %s" % (
            shlex.quote(self.archive), block.replace(".wav", "." + output)))
        return sorted(os.path.normpath(line) for line in listed.stdout.splitlines())

    def said(self, output):
        """Parallel's OUTPUT and the end of sshd's log, to go with a failure."""
        with open(self.path("sshd", "log"), errors="replace") as log:
            lines = log.read().splitlines()
        return output + "\nsshd's log ends with:\n" + "\n".join(lines[-40:])

    def logged_runs(self):
        try:
            with open(self.joblog) as log:
                return max(sum(1 for _ in log) - 1, 0)
        except FileNotFoundError:
            return 0

    def assertOutputs(self, recordings, wav, txt=()):
        """Exactly the recordings in WAV (and TXT) have their exact WAV (and text) beside
        them, and nothing else is in the archive: no output for a failed one, no temporary
        file."""
        expected = dict(recordings)
        for names, extension, oracle in ((wav, ".wav", staging.expected_wav),
                                         (txt, ".txt", staging.expected_text)):
            for name in names:
                expected[name[:-len(".sig")] + extension] = oracle(recordings[name])
        found = {}
        for directory, _, files in os.walk(self.archive):
            for file in files:
                path = os.path.join(directory, file)
                with open(path, "rb") as content:
                    found[os.path.relpath(path, self.archive)] = content.read()
        self.assertEqual(sorted(found), sorted(expected))
        for name in expected:
            self.assertEqual(found[name], expected[name], name)

    def assertMachinesClean(self):
        """Nothing of the batch is left on the machines: only what the test put there."""
        for account in self.machines.values():
            left = []
            for directory, _, files in os.walk(account.pw_dir):
                for file in files:
                    relative = os.path.relpath(os.path.join(directory, file), account.pw_dir)
                    if not (relative.startswith(".ssh/") or relative == "bin/tracecvt"
                            or relative.startswith(".bash") or relative == ".profile"
                            or relative == ".parallel/tmp/.keep"
                            or relative.startswith(".parallel/")
                            and not relative.startswith(".parallel/tmp/")):
                        left.append(relative)
            self.assertEqual(left, [], account.pw_name)

    def assertBothMachinesWorked(self):
        machines = {machine for runs in joblog_entries(self.joblog).values()
                    for machine, _ in runs}
        self.assertEqual(machines, set(MACHINES))

    def statuses(self, joblog=None):
        """{recording: [status, ...]} of the job log of the last batch."""
        return {name: [status for _, status in runs]
                for name, runs in joblog_entries(joblog or self.joblog).items()}

    def output_times(self, names, extension=".wav"):
        return {name: os.stat(self.output(name, extension)).st_mtime_ns for name in names}

    def output(self, name, extension=".wav"):
        return os.path.join(self.archive, name[:-len(".sig")] + extension)

    # ---- tests --------------------------------------------------------------------------

    def test_batch_converts_and_lists_every_failure_until_mended(self):
        recordings = self.make_archive()
        bad = {name for name in recordings if name.startswith("bad/")}
        good = set(recordings) - bad
        status, output = self.run_recipe()
        # parallel's status is the number of failed runs: the output that could not come
        # back is not one of them, but is listed as failed below.
        self.assertEqual(status, len(bad), self.said(output))
        self.assertOutputs(recordings, good - {UNWRITABLE})
        self.assertMachinesClean()
        self.assertBothMachinesWorked()
        self.assertEqual(self.statuses(), {name: [2 if name in bad else 0]
                                           for name in recordings})
        # The page's list of the runs that failed: tracecvt's refusals only.
        failed = self.as_user(self.submitter, "bash", "-c", documented_block("awk -F"))
        self.assertEqual(sorted(os.path.normpath(shlex.split(line.split("\t")[-1])[-1])
                                for line in failed.stdout.splitlines()), sorted(bad))
        # The page's list of the failed recordings: the output that did not come back too.
        self.assertEqual(self.listed_failures(), sorted(bad | {UNWRITABLE}))
        times = self.output_times(good - {UNWRITABLE})

        # Once mended, the same command converts exactly the recordings without an output.
        self.mend_unwritable()
        status, output = self.run_recipe()
        self.assertEqual(status, len(bad), self.said(output))
        self.assertEqual(self.statuses(), {name: [2 if name in bad else 0]
                                           for name in bad | {UNWRITABLE}})
        self.assertOutputs(recordings, good)
        self.assertEqual(self.output_times(times), times)
        self.assertEqual(self.listed_failures(), sorted(bad))
        self.assertMachinesClean()

        # Text, with its own job log: the WAV batch's log stays as it was. A frequency of
        # 0 hz is refused for WAV only.
        bad_text = bad - {"bad/no frequency.sig"}
        wav_log = self.statuses()
        status, output = self.run_recipe("txt")
        self.assertEqual(status, len(bad_text), self.said(output))
        text_log = os.path.join(self.submitter.pw_dir, "convert-txt.log")
        self.assertEqual(self.statuses(text_log), {name: [2 if name in bad_text else 0]
                                                   for name in recordings})
        self.assertEqual(self.statuses(), wav_log)
        self.assertOutputs(recordings, good, set(recordings) - bad_text)
        self.assertEqual(self.listed_failures("txt"), sorted(bad_text))
        self.assertMachinesClean()

    def test_interrupted_batch_goes_on_and_a_mended_machine_takes_the_rest(self):
        # Enough recordings that six runs logged leave most of the batch to interrupt.
        recordings = self.make_archive(more=24)
        self.mend_unwritable()
        bad = {name for name in recordings if name.startswith("bad/")}
        good = set(recordings) - bad
        # A machine whose working space cannot be written: every run sent there fails, until
        # the space is made writable again.
        machine = self.machines["machine2"]
        locked = os.path.join(machine.pw_dir, ".parallel", "tmp")
        os.makedirs(locked, exist_ok=True)
        for directory in (locked, os.path.dirname(locked)):
            os.chown(directory, machine.pw_uid, machine.pw_gid)
            os.chmod(directory, 0o555)
        _, interrupted = self.run_recipe(interrupt_after=6)
        first = self.statuses()
        self.assertLess(len(first), len(recordings), "the batch was not interrupted")
        converted = {name for name, runs in first.items() if runs == [0]}
        self.assertEqual(sorted(name for name in converted
                                if not os.path.exists(self.output(name))), [],
                         "logged as converted, yet without an output; parallel said:\n"
                         + self.said(interrupted))
        times = self.output_times(converted)

        # The same command again runs exactly what has no output yet.
        status, output = self.run_recipe()
        entries = joblog_entries(self.joblog)
        self.assertEqual(sorted(entries), sorted(set(recordings) - converted))
        for name, runs in entries.items():
            self.assertEqual(len(runs), 1, name)
            machine, status = runs[0]
            expected = 255 if machine == "machine2" else 2 if name in bad else 0
            self.assertEqual(status, expected, (name, machine))
        self.assertEqual(self.output_times(converted), times)
        converted |= {name for name, runs in entries.items() if runs[0][1] == 0}
        self.assertLess(converted, good, "no run was sent to the locked machine")
        self.assertOutputs(recordings, converted)
        self.assertMachinesClean()

        os.chmod(locked, 0o755)
        os.chmod(os.path.dirname(locked), 0o755)
        status, output = self.run_recipe()
        self.assertEqual(status, len(bad), self.said(output))
        self.assertEqual(self.statuses(), {name: [2 if name in bad else 0]
                                           for name in set(recordings) - converted})
        self.assertOutputs(recordings, good)
        self.assertMachinesClean()


if __name__ == "__main__":
    unittest.main()
