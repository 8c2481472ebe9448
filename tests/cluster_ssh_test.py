#!/usr/bin/env python3
"""GNU parallel over ssh: doc/batch.md's recipe run as written, on two "machines".

The test starts its own sshd on 127.0.0.1 (its own host key, port and configuration in its
temporary directory, key login only) and makes three throwaway accounts: two stand for the
machines, each with tracecvt on the PATH of its ssh sessions, and one for the user who owns
the archive of recordings (out of the machines' reach: an output can only come back through
parallel's transfer) and runs the recipe. Everything is removed again at the end.

Needs root (to make accounts and run sshd), sshd, ssh, ssh-keygen, parallel and rsync:
without them it skips outside CI and fails under CI=true (tests/skips.py).

Environment: TRACECVT, the binary to install on the machines (default build/tracecvt).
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
    os.environ.get("TRACECVT") or os.path.join(REPO, "build", "tracecvt"))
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


def documented_recipe():
    """The block that sends recordings over ssh."""
    return documented_block("--trc")


def good_names():
    """Recordings that convert, under names that need quoting, some in subdirectories."""
    names = ["plain %d.sig" % i for i in range(3)]
    names += ["it's quoted.sig", 'say "hi".sig', "$dollar and `tick`.sig", "sub dir/a b.sig",
              "sub dir/deeper/c'd.sig", "dots.in.name.sig", "-leading dash.sig"]
    names += ["more/r%02d.sig" % i for i in range(3)]
    return names


def joblog_entries(path):
    """{recording path: [(machine, status), ...]} from a parallel job log, in run order. The
    status is Exitval, or 128 + Signal for a run killed by a signal (its Exitval is 0)."""
    entries = {}
    with open(path, encoding="utf-8") as log:
        header = log.readline().rstrip("\n").split("\t")
        for line in log:
            fields = dict(zip(header, line.rstrip("\n").split("\t", len(header) - 1)))
            recording = shlex.split(fields["Command"])[-1]
            entries.setdefault(os.path.normpath(recording), []).append(
                (fields["Host"], 128 + int(fields["Signal"]) if int(fields["Signal"])
                 else int(fields["Exitval"])))
    return entries


class ParallelOverSsh(unittest.TestCase):
    def setUp(self):
        missing = staging.missing_tools("ssh", "ssh-keygen", "parallel", "rsync", "useradd",
                                        "runuser")
        if not os.path.exists(SSHD):
            missing.append(SSHD)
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
        self.joblog = os.path.join(self.submitter.pw_dir, "convert.log")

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
                "AllowUsers " + users, "PermitUserEnvironment yes",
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
        home = account.pw_dir
        os.chmod(home, 0o700)
        self.write_as(account, os.path.join(home, "bin", "tracecvt"),
                            self.tracecvt, 0o755)
        os.chown(os.path.join(home, "bin"), account.pw_uid, account.pw_gid)
        self.write_as(account, os.path.join(home, ".ssh", "authorized_keys"), self.user_key,
                      0o600)
        os.chmod(os.path.join(home, ".ssh"), 0o700)
        os.chown(os.path.join(home, ".ssh"), account.pw_uid, account.pw_gid)
        # Where tracecvt is installed under the account instead of /usr/bin.
        self.write_as(account, os.path.join(home, ".ssh", "environment"),
                      "PATH=%s/bin:/usr/local/bin:/usr/bin:/bin\n" % home, 0o600)

    def make_archive(self):
        """The recordings, good and bad; returns {relative path: bytes}."""
        recordings = {}
        for i, name in enumerate(good_names()):
            recordings[name] = staging.make_recording(1 + i % 5, 100 + 50 * i, 40 + 13 * i, i)
        for fault, data in staging.BAD_RECORDINGS.items():
            recordings["bad/%s.sig" % fault] = data
        for name, data in recordings.items():
            path = os.path.join(self.archive, name)
            self.as_user(self.submitter, "mkdir", "-p", os.path.dirname(path))
            self.write_as(self.submitter, path, data)
        os.chmod(self.archive, 0o700)
        return recordings

    # ---- runs and checks ----------------------------------------------------------------

    def run_recipe(self, resume="--resume", interrupt_after=None, timeout=300):
        recipe = documented_recipe().replace("ARCHIVE", shlex.quote(self.archive))
        if resume != "--resume":
            recipe = recipe.replace("--resume", resume)
        command = [RUNUSER, "-u", self.submitter.pw_name, "--", "bash", "-euo",
                   "pipefail", "-c", recipe]
        environment = {"HOME": self.submitter.pw_dir, "USER": self.submitter.pw_name,
                       "LANG": "C.UTF-8", "PATH": "/usr/local/bin:/usr/bin:/bin"}
        process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True,
                                   start_new_session=True)
        self.staging.later(lambda: staging.stop(process))
        if interrupt_after is not None:
            staging.wait_for(lambda: self.logged_runs() >= interrupt_after, 120,
                             "%d runs in the job log" % interrupt_after)
            # What the page says stops a batch cleanly: no new runs, the running ones end.
            parallel = subprocess.run(["pgrep", "-o", "-u", self.submitter.pw_name, "-x",
                                       "parallel"], capture_output=True, text=True).stdout
            os.kill(int(parallel), signal.SIGHUP)
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output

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

    def assertOutputs(self, recordings, expect_converted):
        """Exactly the converted recordings have their exact WAV beside them, and nothing else
        is in the archive: no output for a failed one, no temporary file."""
        expected = {}
        for name, data in recordings.items():
            expected[name] = data
            if name in expect_converted:
                expected[name[:-len(".sig")] + ".wav"] = staging.expected_wav(data)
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

    # ---- tests --------------------------------------------------------------------------

    def test_batch_converts_on_both_machines_and_logs_failures(self):
        recordings = self.make_archive()
        good = set(good_names())
        status, output = self.run_recipe()
        # parallel's status is the number of failed runs.
        self.assertEqual(status, len(staging.BAD_RECORDINGS), self.said(output))
        self.assertOutputs(recordings, good)
        self.assertMachinesClean()
        self.assertBothMachinesWorked()
        entries = joblog_entries(self.joblog)
        self.assertEqual(sorted(entries), sorted(recordings))
        for name, runs in entries.items():
            self.assertEqual([status for _, status in runs], [0] if name in good else [2], name)
        # The page's ways to list the failed runs and the recordings left without an output.
        failed = self.as_user(self.submitter, "bash", "-c", documented_block("awk -F"))
        self.assertEqual(sorted(os.path.normpath(shlex.split(line.split("\t")[-1])[-1])
                                for line in failed.stdout.splitlines()),
                         sorted(set(recordings) - good))
        left = self.as_user(self.submitter, "bash", "-c",
                            "cd %s && %s" % (shlex.quote(self.archive),
                                             documented_block("find . -name '*.sig' -exec")))
        self.assertEqual(sorted(os.path.normpath(line) for line in left.stdout.splitlines()),
                         sorted(set(recordings) - good))

    def test_interrupted_batch_resumes_and_mended_failures_are_retried(self):
        recordings = self.make_archive()
        bad = {name for name in recordings if name.startswith("bad/")}
        good = set(good_names())
        # A machine whose working space cannot be written: every run sent there fails, until
        # the space is made writable again.
        machine = self.machines["machine2"]
        locked = os.path.join(machine.pw_dir, ".parallel", "tmp")
        os.makedirs(locked, exist_ok=True)
        for directory in (locked, os.path.dirname(locked)):
            os.chown(directory, machine.pw_uid, machine.pw_gid)
            os.chmod(directory, 0o555)
        _, interrupted = self.run_recipe(interrupt_after=6)
        first = joblog_entries(self.joblog)
        self.assertLess(len(first), len(recordings), "the batch was not interrupted")
        converted_first = {name for name, runs in first.items() if runs[0][1] == 0}
        self.assertEqual(sorted(name for name in converted_first
                                if not os.path.exists(self.output(name))), [],
                         "logged as converted, yet without an output; parallel said:\n"
                         + self.said(interrupted))
        times = {name: os.stat(self.output(name)).st_mtime_ns for name in converted_first}

        status, output = self.run_recipe()
        entries = joblog_entries(self.joblog)
        # Each recording ran once: the resumed batch ran only what the first left.
        self.assertEqual(sorted(entries), sorted(recordings))
        for name, runs in entries.items():
            self.assertEqual(len(runs), 1, name)
            machine, status = runs[0]
            expected = 255 if machine == "machine2" else 2 if name in bad else 0
            self.assertEqual(status, expected, (name, machine))
        for name, mtime in times.items():
            self.assertEqual(os.stat(self.output(name)).st_mtime_ns, mtime, name)
        converted = {name for name, runs in entries.items() if runs[0][1] == 0}
        self.assertLess(converted, good, "no run was sent to the locked machine")
        self.assertOutputs(recordings, converted)
        self.assertMachinesClean()

        os.chmod(locked, 0o755)
        os.chmod(os.path.dirname(locked), 0o755)
        status, output = self.run_recipe("--resume-failed")
        self.assertEqual(status, len(bad), self.said(output))
        entries = joblog_entries(self.joblog)
        for name, runs in entries.items():
            if name in converted:
                self.assertEqual(len(runs), 1, name)
            else:
                self.assertEqual(len(runs), 2, name)
                self.assertEqual(runs[-1][1], 2 if name in bad else 0, name)
        self.assertOutputs(recordings, good)
        self.assertMachinesClean()

    def output(self, name):
        return os.path.join(self.archive, name[:-len(".sig")] + ".wav")


if __name__ == "__main__":
    unittest.main()
