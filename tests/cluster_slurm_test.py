#!/usr/bin/env python3
"""Slurm job arrays: examples/slurm-convert.sh submitted as doc/batch.md says, for real.

The test starts munged, slurmctld and slurmd on this machine, with a key, a configuration
(one node with this machine's cores) and all state in its temporary directory, and a
throwaway account that submits the jobs and owns the recordings. Everything is stopped and
removed at the end. The doc's Slurm blocks run as written, with MAX_TASKS=4 in their
environment (instead of the script's 1,000) and the read-only archive's path.

Needs root (to start the daemons and make the account), munged, slurmctld, slurmd and sbatch:
without them it skips outside CI and fails under CI=true (tests/skips.py).

Environment: TRACECVT, the binary the jobs run (default build/tracecvt).
"""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from support import skips, staging

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRACECVT = os.path.abspath(
    os.environ.get("TRACECVT") or os.path.join(REPO, "build", "tracecvt"))
SCRIPT = os.path.join(REPO, "examples", "slurm-convert.sh")
RUNUSER = shutil.which("runuser") or "/usr/sbin/runuser"
TOOLS = ("munged", "slurmctld", "slurmd", "sbatch", "scontrol", "sinfo", "useradd")
TASKS = 4


def documented_block(marker):
    """The fenced sh block of doc/batch.md whose first line is the comment `marker`."""
    with open(os.path.join(REPO, "doc", "batch.md"), encoding="utf-8") as page:
        blocks = re.findall(r"```sh\n(.*?)```", page.read(), re.S)
    found = [block for block in blocks if block.startswith("# " + marker)]
    if len(found) != 1:
        raise AssertionError("doc/batch.md: %d blocks start with '# %s'" % (len(found), marker))
    return found[0]


def listed_paths(data):
    """The paths of a list as the script writes it: NUL-ended, or one a line."""
    if b"\0" in data:
        return [path.decode() for path in data.split(b"\0")[:-1]]
    return data.decode().splitlines()


ENDED = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY"}


def job_states(job, environment, tasks, submitted):
    """{array task id: (state, exit code)} as slurmctld holds them, without accounting, once
    all TASKS tasks have ended. On a busy machine sbatch --wait may return while the array
    is still pending (one record, "ArrayTaskId=0-3"); SUBMITTED, what sbatch printed, goes
    with the error when the tasks do not end."""
    deadline = time.monotonic() + 300
    while True:
        shown = subprocess.run(["scontrol", "-o", "show", "job", job], env=environment,
                               check=True, capture_output=True, text=True).stdout
        states = {}
        for line in shown.splitlines():
            fields = dict(re.findall(r"(\w+)=(\S*)", line))
            states[fields["ArrayTaskId"]] = (fields["JobState"], fields["ExitCode"])
        expected = sorted(str(task) for task in range(tasks))
        if (sorted(states) == expected
                and all(state in ENDED for state, _ in states.values())):
            return {int(task): state for task, state in states.items()}
        if any(re.fullmatch(r"\d+", task) and task not in expected for task in states):
            raise AssertionError("job %s has other tasks than 0 to %d:\n%s\nsbatch said:\n%s"
                                 % (job, tasks - 1, shown, submitted))
        if time.monotonic() > deadline:
            raise AssertionError("job %s has not ended within 300 s:\n%s\nsbatch said:\n%s"
                                 % (job, shown, submitted))
        time.sleep(0.5)


class SlurmJobArrays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.staging = staging.Staging()
        try:
            cls.stage()
        except BaseException:
            cls.staging.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.staging.close()

    @classmethod
    def stage(cls):
        missing = staging.missing_tools(*TOOLS)
        if missing:
            skips.missing("cluster slurm", "not installed: " + ", ".join(missing))
        if os.geteuid() != 0:
            skips.missing("cluster slurm", "needs root, to start Slurm and make an account")
        cls.top = tempfile.mkdtemp(prefix="tracecvt-slurm-")
        cls.staging.later(lambda: shutil.rmtree(cls.top, ignore_errors=True))
        os.chmod(cls.top, 0o755)
        cls.user = cls.staging.account("tcvts%d" % os.getpid(), os.path.join(cls.top, "user"))
        os.makedirs(os.path.join(cls.top, "bin"))
        shutil.copy(TRACECVT, os.path.join(cls.top, "bin", "tracecvt"))
        cls.start_munge()
        cls.start_slurm()

    @classmethod
    def daemon_failed(cls, name, *logs):
        """Skips (fails under CI) with the end of the daemon's logs: they go with the test."""
        tails = []
        for log in logs:
            if os.path.exists(log):
                with open(log, errors="replace") as text:
                    tails.append(text.read()[-2000:])
        skips.missing("cluster slurm", "%s did not start: %s" % (name, "\n".join(tails)))

    @classmethod
    def start_munge(cls):
        directory = os.path.join(cls.top, "munge")
        os.makedirs(directory, mode=0o700)
        key = os.path.join(directory, "munge.key")
        with open(key, "wb") as output:
            output.write(os.urandom(1024))
        os.chmod(key, 0o400)
        cls.munge_socket = os.path.join(directory, "socket")
        log = os.path.join(directory, "log")
        daemon = cls.staging.daemon(
            ["munged", "--foreground", "--force", "--key-file", key, "--socket",
             cls.munge_socket, "--pid-file", os.path.join(directory, "pid"), "--log-file", log,
             "--seed-file", os.path.join(directory, "seed")], log)
        # Clients (slurmstepd as the submitting account too) reach the socket.
        os.chmod(directory, 0o755)
        staging.wait_for(lambda: daemon.poll() is not None or os.path.exists(cls.munge_socket),
                         20, "munged's socket")
        if daemon.poll() is not None:
            cls.daemon_failed("munged", log)

    @classmethod
    def start_slurm(cls):
        directory = os.path.join(cls.top, "slurm")
        for sub in ("state", "spool"):
            os.makedirs(os.path.join(directory, sub))
        host = socket.gethostname().split(".")[0]
        config = os.path.join(directory, "slurm.conf")
        with open(config, "w") as output:
            output.write("\n".join([
                "ClusterName=tracecvt", "SlurmctldHost=%s(127.0.0.1)" % host,
                "SlurmctldPort=%d" % staging.free_port(), "SlurmdPort=%d" % staging.free_port(),
                "SlurmUser=root", "SlurmdUser=root", "AuthType=auth/munge",
                "CredType=cred/munge", "AuthInfo=socket=" + cls.munge_socket,
                "StateSaveLocation=%s/state" % directory,
                "SlurmdSpoolDir=%s/spool" % directory,
                "SlurmctldPidFile=%s/slurmctld.pid" % directory,
                "SlurmdPidFile=%s/slurmd.pid" % directory,
                "SlurmctldLogFile=%s/slurmctld.log" % directory,
                "SlurmdLogFile=%s/slurmd.log" % directory,
                # No cgroups, accounting or database: what a container or a bare VM offers.
                "ProctrackType=proctrack/linuxproc", "TaskPlugin=task/none",
                "JobAcctGatherType=jobacct_gather/none",
                "AccountingStorageType=accounting_storage/none", "JobCompType=jobcomp/none",
                "SelectType=select/cons_tres", "SelectTypeParameters=CR_Core",
                "MpiDefault=none", "ReturnToService=2", "SchedulerType=sched/builtin",
                # Finished jobs stay in slurmctld's memory long enough for scontrol.
                "MinJobAge=3600", "KillWait=5", "InactiveLimit=0",
                "NodeName=%s NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN"
                % (host, os.cpu_count() or 1),
                "PartitionName=batch Nodes=%s Default=YES MaxTime=INFINITE State=UP" % host,
                ""]))
        os.chmod(directory, 0o755)
        cls.environment = {"SLURM_CONF": config, "HOME": cls.user.pw_dir,
                           "USER": cls.user.pw_name, "LANG": "C.UTF-8",
                           "PATH": "%s/bin:/usr/local/bin:/usr/bin:/bin" % cls.top}
        daemons = {}
        for name in ("slurmctld", "slurmd"):
            daemons[name] = cls.staging.daemon(
                [name, "-D", "-f", config], os.path.join(directory, name + ".out"),
                env=dict(cls.environment, HOME="/root", USER="root", PATH=os.environ["PATH"]))

        def stopped():
            return [name for name, daemon in daemons.items() if daemon.poll() is not None]

        try:
            staging.wait_for(lambda: stopped() or cls.node_idle(), 60, "an idle Slurm node")
        except AssertionError as error:
            skips.missing("cluster slurm", "%s (logs in %s)" % (error, directory))
        for name in stopped():
            cls.daemon_failed(name, os.path.join(directory, name + ".out"),
                              os.path.join(directory, name + ".log"))

    @classmethod
    def node_idle(cls):
        shown = subprocess.run(["sinfo", "-h", "-o", "%t"], env=cls.environment,
                               capture_output=True, text=True)
        return shown.returncode == 0 and shown.stdout.strip() == "idle"

    # ---- helpers ------------------------------------------------------------------------

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.user.pw_dir)
        os.chown(self.work, self.user.pw_uid, self.user.pw_gid)
        shutil.copy(SCRIPT, self.work)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def write(self, path, data, owner=True):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as output:
            output.write(data)
        while owner and path != self.work:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
            path = os.path.dirname(path)

    def run_block(self, block, replacements=(), tasks=TASKS):
        for old, new in replacements:
            self.assertIn(old, block)
            block = block.replace(old, new)
        result = subprocess.run([RUNUSER, "-u", self.user.pw_name, "--", "bash", "-euo",
                                 "pipefail", "-c", block], cwd=self.work,
                                env=dict(self.environment, MAX_TASKS=str(tasks)),
                                capture_output=True, text=True, timeout=600)
        return result.returncode, result.stdout + result.stderr

    def submitted_job(self, output):
        return re.findall(r"Submitted batch job (\d+)", output)[-1]

    def failure_lists(self, directory="failed"):
        """{list name: [path, ...]} of a round's failure directory."""
        lists = {}
        path = os.path.join(self.work, directory)
        for name in sorted(os.listdir(path)):
            with open(os.path.join(path, name), "rb") as listing:
                lists[name] = listed_paths(listing.read())
        return lists

    def failed_paths(self, directory="failed"):
        return sorted(path for listed in self.failure_lists(directory).values()
                      for path in listed)

    def make_archive(self, recordings):
        """Writes {path under work/archive: bytes}; returns {absolute path: bytes}."""
        written = {}
        for name, data in recordings.items():
            path = os.path.join(self.work, "archive", name)
            self.write(path, data)
            written[path] = data
        return written

    def lock(self, path):
        """Makes PATH's directory one the account can read but not write in (root's)."""
        os.chown(os.path.dirname(path), 0, 0)

    def unlock(self, path):
        os.chown(os.path.dirname(path), self.user.pw_uid, self.user.pw_gid)

    def assertOutputs(self, recordings, converted, extension=".wav",
                      expected=staging.expected_wav):
        for path, data in recordings.items():
            output = path[:-len(".sig")] + extension
            if path in converted:
                with open(output, "rb") as written:
                    self.assertEqual(written.read(), expected(data), output)
            else:
                self.assertFalse(os.path.exists(output), output)
        for directory, _, files in os.walk(self.work):
            self.assertEqual([file for file in files if file.endswith(".tmp")], [], directory)

    def assertRound(self, block, count, failures):
        """Runs BLOCK, a submission of COUNT recordings, and checks that its array tasks
        ended as the new failure lists say, which hold exactly FAILURES."""
        status, output = self.run_block(block)
        (self.assertNotEqual if failures else self.assertEqual)(status, 0, output)
        job = self.submitted_job(output)
        chunk = -(-count // TASKS)
        states = job_states(job, self.environment, -(-count // chunk), output)
        lists = self.failure_lists() if failures else {}
        self.assertEqual({name.split("_")[0] for name in lists}, {job} if failures else set())
        failed_tasks = {int(name[:-len(".list")].split("_")[1]) for name in lists}
        self.assertEqual({task: state for task, (state, _) in states.items()},
                         {task: "FAILED" if task in failed_tasks else "COMPLETED"
                          for task in states}, output)
        if failures:
            self.assertEqual(self.failed_paths(), sorted(failures), output)
        else:
            self.assertFalse(os.path.exists(os.path.join(self.work, "failed")), output)
        return job

    # ---- tests --------------------------------------------------------------------------

    def test_rounds_of_resubmission_take_the_failures_of_the_round_before(self):
        # Awkward names, three bad recordings, and two in directories the account cannot
        # write until they are mended, one before each resubmission.
        names = {name: staging.make_recording(1 + i % 4, 100 + 10 * i, 20 + i, i)
                 for i, name in enumerate(staging.AWKWARD_NAMES)}
        names.update({"bad/%s.sig" % fault: data
                      for fault, data in staging.BAD_RECORDINGS.items()})
        names["locked 1/it's $1.sig"] = staging.make_recording(2, 250, 30, 1)
        names["deep/locked 2/`2`.sig"] = staging.make_recording(3, 250, 30, 2)
        recordings = self.make_archive(names)
        locked = [os.path.join(self.work, "archive", name)
                  for name in ("locked 1/it's $1.sig", "deep/locked 2/`2`.sig")]
        bad = {path for path in recordings if "/archive/bad/" in path}
        for path in locked:
            self.lock(path)
        status, output = self.run_block(documented_block("List"))
        self.assertEqual(status, 0, output)

        # 15 recordings in 4 tasks of 4; every failure in the lists, none converted.
        job = self.assertRound(documented_block("Submit"), len(recordings), bad | set(locked))
        self.assertOutputs(recordings, set(recordings) - bad - set(locked))
        # The tasks' output files say which recordings failed, with tracecvt's status.
        logs = ""
        for name in os.listdir(self.work):
            if name.startswith("tracecvt-%s_" % job):
                with open(os.path.join(self.work, name), encoding="utf-8") as log:
                    logs += log.read()
        for path in bad | set(locked):
            self.assertIn("failed (status %d): %s\n" % (2 if path in bad else 3, path), logs)

        # Each round converts exactly the failures of the round before: a converted output
        # is never written again.
        times = {path: os.stat(path[:-len(".sig")] + ".wav").st_mtime_ns
                 for path in set(recordings) - bad - set(locked)}
        failures = bad | set(locked)
        for round_, mended in enumerate(locked, 1):
            self.unlock(mended)
            before = set(failures)
            failures.discard(mended)
            self.assertRound(documented_block("Resubmit"), len(before), failures)
            with open(os.path.join(self.work, "failed.%d.list" % round_), "rb") as joined:
                self.assertEqual(sorted(listed_paths(joined.read())), sorted(before))
            self.assertOutputs(recordings, set(recordings) - failures)
            for path, mtime in times.items():
                self.assertEqual(os.stat(path[:-len(".sig")] + ".wav").st_mtime_ns, mtime,
                                 path)
            times[mended] = os.stat(mended[:-len(".sig")] + ".wav").st_mtime_ns

    def test_lists_as_users_make_them(self):
        recordings = self.make_archive({"r%d.sig" % i: staging.make_recording(2, 100, 10 + i, i)
                                        for i in range(5)})
        paths = list(recordings)
        split = self.make_archive({"split\nname.sig": staging.make_recording(1, 50, 5)})
        cases = [
            # (what, list bytes, converted, refused paths)
            ("blank lines, CR LF, no newline at the end",
             ("\n%s\r\n\n\n%s\r\n%s\n\r\n%s\n%s" % tuple(paths)).encode(), paths, None),
            ("NUL-ended, blank entries", ("\0".join([""] + paths + [""])).encode(), paths, None),
            ("a name with a newline, one path a line",
             (paths[0] + "\n" + list(split)[0] + "\n").encode(), [],
             list(split)[0].split("\n")),
            ("empty", b"", [], None),
            ("blank lines only", b"\n\r\n\n", [], None),
        ]
        for what, data, converted, refused in cases:
            with self.subTest(what):
                for path in recordings:
                    if os.path.exists(path[:-len(".sig")] + ".wav"):
                        os.remove(path[:-len(".sig")] + ".wav")
                self.write(os.path.join(self.work, "recordings.list"), data)
                status, output = self.run_block(documented_block("Submit"), tasks=3)
                if converted:
                    self.assertEqual(status, 0, output)
                    states = job_states(self.submitted_job(output), self.environment, 3,
                                        output)
                    self.assertEqual({state for state, _ in states.values()}, {"COMPLETED"})
                else:
                    self.assertNotIn("Submitted batch job", output)
                    self.assertEqual(status, 2 if refused else 0, output)
                    if refused:
                        for piece in refused:
                            self.assertIn("\n  %s\n" % piece, output)
                    else:
                        self.assertIn("recordings.list lists no recording: nothing to submit",
                                      output)
                self.assertOutputs(recordings, set(converted))
                self.assertFalse(os.path.exists(os.path.join(self.work, "failed")), output)
        status, output = self.run_block(documented_block("Resubmit"))
        self.assertEqual(status, 0, output)
        self.assertIn("nothing to resubmit", output)
        self.assertNotIn("Submitted batch job", output)

    def test_read_only_archive_through_links(self):
        # The archive belongs to root: the account can read it, not write in it.
        archive = os.path.join(self.work, "read-only")
        recordings = {}
        for i, name in enumerate(("a.sig", "sub dir/b c.sig", "sub dir/deeper/d'e.sig",
                                  "new\nline.sig")):
            data = staging.make_recording(3, 200, 15 + i, i)
            self.write(os.path.join(archive, name), data, owner=False)
            recordings[name] = data
        before = sorted(os.path.relpath(os.path.join(d, f), archive)
                        for d, _, files in os.walk(archive) for f in files)
        status, output = self.run_block(
            documented_block("Read-only") + documented_block("Submit"),
            [("/archive/recordings", archive),
             ("--submit recordings.list", "--submit -t recordings.list")])
        self.assertEqual(status, 0, output)
        after = sorted(os.path.relpath(os.path.join(d, f), archive)
                       for d, _, files in os.walk(archive) for f in files)
        self.assertEqual(after, before)
        # No task failed: no failure list, not even an empty directory for one.
        self.assertFalse(os.path.exists(os.path.join(self.work, "failed")), output)
        links = os.path.join(self.work, "links")
        for name, data in recordings.items():
            self.assertTrue(os.path.islink(os.path.join(links, name)), name)
        self.assertOutputs({os.path.join(links, name): data
                            for name, data in recordings.items()},
                           {os.path.join(links, name) for name in recordings}, ".txt",
                           staging.expected_text)


if __name__ == "__main__":
    unittest.main()
