#!/usr/bin/env python3
"""Times doc/batch.md's cluster recipes on this machine, staged as the tests stage them.

  python3 bench/cluster.py ssh|slurm COUNT

ssh: COUNT small recordings (3 channels, 500 frames) converted by the ssh recipe over the
two "machines" of tests/cluster_ssh_test.py, against xargs -P $(nproc) here: the difference
is what the transfers cost a recording. slurm: the same recordings through the Submit block
as 10 array tasks and as 100: the difference is what the scheduling costs a task. One run
each. Needs what the tests need, as root; says so and exits 0 when it cannot stage them.
The binary is $TRACECVT (default build/tracecvt).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
import cluster_slurm_test  # noqa: E402
import cluster_ssh_test  # noqa: E402
from support import layouts  # noqa: E402
from support.program import TRACECVT  # noqa: E402


def recording(i):
    return layouts.make_recording(3, 500, 500, seed=i)


def timed(run):
    start = time.monotonic()
    result = run()
    return time.monotonic() - start, result


def bench_ssh(count):
    case = cluster_ssh_test.ParallelOverSsh(
        "test_batch_converts_and_lists_every_failure_until_mended")
    try:
        case.setUp()
        case.as_user(case.submitter, "mkdir", case.archive)
        for i in range(count):
            case.write_as(case.submitter, os.path.join(case.archive, "r%d.sig" % i), recording(i))
        os.chmod(case.archive, 0o700)
        seconds, (status, output) = timed(lambda: case.run_recipe(timeout=None))
        outputs = [name for name in os.listdir(case.archive) if name.endswith(".wav")]
        if status != 0 or len(outputs) != count:
            raise SystemExit("ssh recipe: status %d, %d outputs\n%s"
                             % (status, len(outputs), output))
        local = tempfile.mkdtemp(prefix="tracecvt-bench-xargs-")
        try:
            for i in range(count):
                with open(os.path.join(local, "r%d.sig" % i), "wb") as output:
                    output.write(recording(i))
            jobs = os.cpu_count() or 1
            command = "find . -name '*.sig' -print0 | xargs -0 -n 1 -P %d %s >/dev/null" % (
                jobs, TRACECVT)
            local_seconds, _ = timed(lambda: subprocess.run(command, shell=True, cwd=local,
                                                            check=True))
        finally:
            shutil.rmtree(local)
    finally:
        case.doCleanups()
    print("ssh, 2 machines: %d recordings in %.1f s; xargs -P %d here: %.1f s;"
          " the transfers add %.0f ms of wall time a recording"
          % (count, seconds, jobs, local_seconds, 1000 * (seconds - local_seconds) / count))


def bench_slurm(count):
    cases = cluster_slurm_test.SlurmJobArrays
    cases.setUpClass()
    try:
        case = cases("test_read_only_archive_through_links")
        case.setUp()
        paths = []
        for i in range(count):
            path = os.path.join(case.work, "archive", "r%d.sig" % i)
            case.write(path, recording(i))
            paths.append(path)
        case.write(os.path.join(case.work, "recordings.list"),
                   "".join(path + "\n" for path in paths).encode())
        times = {}
        for tasks in (10, 100):
            for path in paths:
                if os.path.exists(path[:-4] + ".wav"):
                    os.remove(path[:-4] + ".wav")
            block = cluster_slurm_test.documented_block("Submit")
            times[tasks], (status, output) = timed(lambda: case.run_block(block, tasks=tasks))
            converted = sum(os.path.exists(path[:-4] + ".wav") for path in paths)
            if status != 0 or converted != count:
                raise SystemExit("Slurm: status %d, %d outputs\n%s" % (status, converted, output))
        case.tearDown()
    finally:
        cases.tearDownClass()
    print("Slurm array, %d recordings: 10 tasks %.1f s, 100 tasks %.1f s;"
          " each task adds %.0f ms of wall time"
          % (count, times[10], times[100], 1000 * (times[100] - times[10]) / 90))


def main():
    engine, count = sys.argv[1], int(sys.argv[2])
    try:
        {"ssh": bench_ssh, "slurm": bench_slurm}[engine](count)
    except unittest.SkipTest as reason:
        print("%s: not measured: %s" % (engine, reason))


if __name__ == "__main__":
    main()
