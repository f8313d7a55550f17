#!/usr/bin/env python3
"""The Windows game under wine, its standard input a Unix pipe that ends,
/dev/null, an empty file or a file of keys: each time the game sees the end
of its input, says so and exits with 1 at once, using next to no processor
time (a reader that took an empty read for "nothing yet" would read again
at once, for ever).

    piped_input_test.py WINE GAME_EXE
"""

import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

LIMIT_S = 30  # wine starting on a loaded machine; a spinning game never ends
MOST_CPU_S = 1.0
MESSAGE = "输入已关闭"


def run(wine, game, stdin_kind, workdir):
    """Runs the game to its end; returns (status, wall s, cpu s, stderr)."""
    stdin = subprocess.PIPE
    if stdin_kind == "/dev/null":
        stdin = subprocess.DEVNULL
    elif stdin_kind.endswith("file"):
        path = os.path.join(workdir, stdin_kind.replace(" ", "_"))
        with open(path, "wb") as f:
            f.write(b"abc" if stdin_kind == "a file of keys" else b"")
        stdin = open(path, "rb")
    # A file, not a pipe: a wine service the game starts may inherit it
    # and keep a pipe open long after the game has gone.
    err_file = open(os.path.join(workdir, "stderr"), "w+b")
    start = time.monotonic()
    proc = subprocess.Popen([wine, game, "--seed", "1"], stdin=stdin,
                            stdout=subprocess.DEVNULL, stderr=err_file)
    if stdin is subprocess.PIPE:
        proc.stdin.write(b"abc")
        proc.stdin.close()
    elif stdin is not subprocess.DEVNULL:
        stdin.close()
    # wait4 gives the processor time of the game's own process, every
    # thread of it.
    deadline = start + LIMIT_S
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.monotonic() > deadline:
            proc.kill()
            pid, status, usage = os.wait4(proc.pid, 0)
            status = None
            break
        time.sleep(0.05)
    wall = time.monotonic() - start
    proc.returncode = 0  # reaped here, not by Popen
    err_file.seek(0)
    err = err_file.read()
    err_file.close()
    code = os.waitstatus_to_exitcode(status) if status is not None else None
    return code, wall, usage.ru_utime + usage.ru_stime, err


def main():
    wine, game = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        for kind in ["a Unix pipe", "/dev/null", "an empty file", "a file of keys"]:
            code, wall, cpu, err = run(wine, game, kind, workdir)
            print("%-15s exit %s after %.2f s, %.2f s of CPU" % (kind, code, wall, cpu))
            text = err.decode("utf-8", "replace") + err.decode("gbk", "replace")
            if code is None:
                failures.append("%s: still running after %d s (%.1f s of CPU)" % (kind, LIMIT_S, cpu))
                continue
            if code != 1 or MESSAGE not in text:
                failures.append("%s: exit %s, stderr %r" % (kind, code, err[-200:]))
            if cpu >= MOST_CPU_S:
                failures.append("%s: %.2f s of CPU" % (kind, cpu))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
