#!/usr/bin/env python3
"""What the game costs while it waits for the player, and how fast its first
screen comes (Linux: reads /proc). Not a test: the figures depend on the
machine, so they are printed, not judged.

    scripts/measure_terminal.py GAME [--seconds S] [--runs N]

Idle cost: the game runs on a pseudo-terminal of 80x30 and is left alone
for S seconds (default 5) at two waits: the allocation screen waiting for
a click (the caret on 语文's value shows it waits) and the day-10 report
waiting for a key (the report is written once the wait begins). For each,
the CPU time it used (utime + stime from /proc/PID/stat in clock ticks,
and the nanoseconds of /proc/PID/schedstat) and how often it woke up
(voluntary context switches). A game that waits in poll() without a time
limit uses no CPU and does not wake.

Start-up: from fork to the title arriving on the terminal, the median of
N starts (default 20), beside the same for /bin/echo printing the title:
the cost of fork, exec and the pty themselves.

Example: scripts/measure_terminal.py build/dev/qingqiong --seconds 10
"""

import argparse
import fcntl
import os
import pty
import re
import select
import signal
import statistics
import struct
import termios
import time

TITLE = "青穹之约！".encode()
CARET_ON_CHINESE = b"\x1b[3;41H"  # row 2, column 40: where the caret waits
ALLOCATION_KEYS = "+" * 10 + "\x1b[B" + "+" * 10 + "\r"  # 10 + 10 + 0 + 0, start
DAY = re.compile(rb"Day +(\d+):")


def spawn(argv):
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        os.environ["LC_ALL"] = "C.UTF-8"
        os.environ.setdefault("TERM", "xterm-256color")
        os.execv(argv[0], argv)
    return pid, master


class Output:
    """What the game has written to its terminal, read as it comes."""

    def __init__(self, master):
        self.master = master
        self.data = b""

    def read_for(self, seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                return
            try:
                self.data += os.read(self.master, 65536)
            except OSError:
                return

    def until(self, found, what, limit=30.0):
        """Reads until found(data) holds."""
        end = time.time() + limit
        while not found(self.data):
            if time.time() > end:
                raise SystemExit("no %s from the game within %.0f s" % (what, limit))
            self.read_for(min(0.05, end - time.time()))


def last_day(data):
    days = DAY.findall(data)
    return int(days[-1]) if days else 0


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def run_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def wakeups(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def idle(pid, out, seconds):
    ticks, ns, woke = cpu_ticks(pid), run_ns(pid), wakeups(pid)
    out.read_for(seconds)  # the game writes nothing meanwhile; anything it does is read
    return "%.1f ms CPU (utime+stime), %.3f ms on the CPU (schedstat), %d wakeups" % (
        (cpu_ticks(pid) - ticks) * 1000.0 / os.sysconf("SC_CLK_TCK"), (run_ns(pid) - ns) / 1e6,
        wakeups(pid) - woke)


def start_up(argv, runs):
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        pid, master = spawn(argv)
        Output(master).until(lambda data: TITLE in data, "title")
        times.append((time.perf_counter() - started) * 1000)
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(master)
    return "median %.1f ms, min %.1f ms, max %.1f ms over %d runs" % (
        statistics.median(times), min(times), max(times), runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("game", help="the built qingqiong")
    parser.add_argument("--seconds", type=float, default=5.0, help="time left alone at each wait")
    parser.add_argument("--runs", type=int, default=20, help="starts to time")
    args = parser.parse_args()
    game = os.path.abspath(args.game)

    print("/bin/echo, fork to title: %s" % start_up(["/bin/echo", TITLE.decode()], args.runs))
    print("game, fork to title: %s" % start_up([game], args.runs))

    pid, master = spawn([game, "--seed", "1"])
    out = Output(master)
    try:
        out.until(lambda data: CARET_ON_CHINESE in data, "caret on the allocation screen")
        print("idle %.0f s at the allocation screen (waiting for a click): %s"
              % (args.seconds, idle(pid, out, args.seconds)))
        os.write(master, ALLOCATION_KEYS.encode())
        # One key a day, each once the day before it has come: keys typed
        # together would end one day's wait together.
        for day in range(1, 10):
            out.until(lambda data: last_day(data) >= day, "day %d" % day)
            os.write(master, b"k")
        out.until(lambda data: "第 10天结束".encode() in data, "day-10 report")
        print("idle %.0f s at the day-10 report (waiting for a key): %s"
              % (args.seconds, idle(pid, out, args.seconds)))
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(master)


if __name__ == "__main__":
    main()
