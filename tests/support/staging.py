"""What the cluster tests share: throwaway accounts, free ports, daemons stopped for sure,
and the recordings of a batch.

Every account and daemon made here is recorded in a Staging object, whose close() (called
from tearDown, and from atexit in case the test program dies first) stops the daemons and
removes the accounts with their home directories, in the reverse order of their making.
"""

import atexit
import grp
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import time

# The cluster suites take the layouts' recordings and outputs through this module.
from support.layouts import expected_text, expected_wav, make_recording  # noqa: F401


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def unused_id():
    """A user and group id that no account or group here has, drawn from a wide range. Test
    runs on one kernel in different chroots each have their own /etc/passwd: with useradd's
    first free id they would share ids, and one run's clean-up would kill the other's
    processes."""
    while True:
        number = random.randint(20000, 59999)
        try:
            pwd.getpwuid(number)
            continue
        except KeyError:
            pass
        try:
            grp.getgrgid(number)
        except KeyError:
            return number


def wait_for(condition, seconds, what, every=0.1):
    """Polls condition() every EVERY seconds until it is true; AssertionError naming what
    after seconds."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %d s" % (what, seconds))
        time.sleep(every)


def missing_tools(*names):
    return [name for name in names if shutil.which(name) is None]


class Staging:
    def __init__(self):
        self.undo = []
        atexit.register(self.close)

    def close(self):
        while self.undo:
            step = self.undo.pop()
            try:
                step()
            except Exception as error:  # every other step must still run
                print("cleanup: %s" % error)

    def account(self, name, home):
        """A new account with its own home directory and no password (key login only)."""
        try:
            pwd.getpwnam(name)
            raise AssertionError("account %s exists already: left by an earlier run?" % name)
        except KeyError:
            pass
        # "*" instead of useradd's locked "!": sshd refuses a locked account even with a key.
        number = str(unused_id())
        subprocess.run(["groupadd", "--gid", number, name], check=True, capture_output=True)
        self.undo.append(lambda: remove_group(name))
        subprocess.run(["useradd", "--create-home", "--home-dir", home, "--shell", "/bin/bash",
                        "--password", "*", "--uid", number, "--gid", number, name],
                       check=True, capture_output=True)
        self.undo.append(lambda: remove_account(name))
        return pwd.getpwnam(name)

    def daemon(self, command, log_path, **options):
        """Starts a daemon kept in the foreground, to be stopped at close()."""
        log = open(log_path, "ab")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, **options)
        log.close()
        self.undo.append(lambda: stop(process))
        return process

    def later(self, step):
        """Runs step at close(), before what was staged earlier is undone."""
        self.undo.append(step)


def remove_account(name):
    # A process left in the account (a job the test started there, an ssh session still
    # closing) would make userdel refuse: each is killed, and gone, first. On a busy machine
    # a killed process lingers a moment, and sshd may still start one.
    wait_for(lambda: not kill_processes_of(name), 30, "the processes of account " + name)
    subprocess.run(["userdel", "--remove", name], check=True, capture_output=True)


def remove_group(name):
    # userdel removes the account's own group already; this is for an account never made.
    try:
        grp.getgrnam(name)
    except KeyError:
        return
    subprocess.run(["groupdel", name], check=True, capture_output=True)


def kill_processes_of(name):
    """Sends SIGKILL to every process of account NAME; returns how many there were."""
    pids = subprocess.run(["pgrep", "-u", name], capture_output=True, text=True).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    return len(pids)


def stop(process):
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


# ---- the recordings of a batch ------------------------------------------------------------

# Names that a batch must keep whole, as paths relative to the archive: every character a
# shell, a list or a transfer may take for something else, and directories three deep.
AWKWARD_NAMES = ["plain.sig", "with space.sig", "it's \"quoted\".sig", "$dollar `tick`.sig",
                 "-leading dash.sig", "café 漢.sig", "back\\slash *[1].sig", "tab\there.sig",
                 "new\nline.sig", "one/two two/three/deep.sig"]

# Recordings that tracecvt refuses (status 2), by the fault each shows.
BAD_RECORDINGS = {
    "shorter than a header": b"\x02" * 100,
    "no channels": make_recording(0, 250, 0) + b"\x00" * 64,
    "no frequency": make_recording(2, 0, 10),
}
