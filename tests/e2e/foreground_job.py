#!/usr/bin/env python3
"""Runs a command in a terminal the way a job-control shell runs a job.

    foreground_job.py DIR COMMAND [ARG...]

The command gets a process group of its own and is made the terminal's
foreground group, so the suspend key stops it alone and a test can look at
the terminal while it is stopped: tmux continues a pane's own process as
soon as it stops, and a shell without job control would let the command
share the pane's process group. Unlike a shell, this one never takes the
terminal back while the command is stopped.

Writes DIR/pid (the command's pid, which is also its process group) and
DIR/before and DIR/after (`stty -g` before it started and after it ended).
Exits with the command's status as a shell reports it: 128 + n when it
died of signal n.
"""

import os
import signal
import subprocess
import sys


def stty_to(path):
    with open(path, "w") as f:
        subprocess.run(["stty", "-g"], stdin=0, stdout=f, check=True)


def give_terminal_to(pgid):
    # From a background group tcsetpgrp raises SIGTTOU unless it is ignored.
    old = signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    try:
        os.tcsetpgrp(0, pgid)
    finally:
        signal.signal(signal.SIGTTOU, old)


def main():
    workdir, command = sys.argv[1], sys.argv[2:]
    stty_to(os.path.join(workdir, "before"))
    pid = os.fork()
    if pid == 0:
        try:
            # Both sides set the group, so neither has to wait for the other.
            os.setpgid(0, 0)
            give_terminal_to(os.getpid())
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass  # the child was first, or already exec'd
    give_terminal_to(pid)
    with open(os.path.join(workdir, "pid.tmp"), "w") as f:
        f.write("%d\n" % pid)
    os.rename(os.path.join(workdir, "pid.tmp"), os.path.join(workdir, "pid"))
    # Without WUNTRACED a stop is not reported: this waits for the end only.
    _, status = os.waitpid(pid, 0)
    give_terminal_to(os.getpgrp())
    stty_to(os.path.join(workdir, "after"))
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
