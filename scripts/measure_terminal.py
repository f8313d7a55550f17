#!/usr/bin/env python3
"""Start-up time and idle cost of the game in a pseudo-terminal (Linux).

    scripts/measure_terminal.py build/qingqiong [runs]

Start-up: time from fork to the first screen (the banner) arriving on the
terminal, median of `runs` starts. Idle cost: CPU time (utime + stime from
/proc/PID/stat, and the finer /proc/PID/schedstat) used while the game waits 5 s for a click, then 5 s for a
key on day 1.
"""

import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import termios
import time

TICKS = os.sysconf("SC_CLK_TCK")


def spawn(argv):
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        os.environ["LC_ALL"] = "C.UTF-8"
        os.execv(argv[0], argv)
    return pid, master


def read_until(master, needle, limit=10.0):
    data = b""
    end = time.time() + limit
    while needle not in data:
        left = end - time.time()
        if left <= 0:
            raise SystemExit("no %r from the game" % needle)
        if select.select([master], [], [], left)[0]:
            data += os.read(master, 65536)
    return data


def drain(master):
    while select.select([master], [], [], 0)[0]:
        try:
            os.read(master, 65536)
        except OSError:
            return


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICKS  # utime, stime


def blocked(pid):
    with open("/proc/%d/syscall" % pid) as f:
        fields = f.read().split()
    return len(fields) > 3 and fields[0] == "7" and int(fields[3], 16) & 0xFFFFFFFF == 0xFFFFFFFF


def switches(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def settle(pid, master, since):
    end = time.time() + 20
    while not (blocked(pid) and switches(pid) > since):
        if time.time() > end:
            raise SystemExit("the game did not come back to waiting for input")
        drain(master)
        time.sleep(0.005)
    drain(master)


def send(pid, master, data):
    since = switches(pid)
    os.write(master, data.encode())
    settle(pid, master, since)


def click(x, y):
    return "\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (x + 1, y + 1, x + 1, y + 1)


def run_ns(pid):
    # Nanoseconds on the CPU, finer than the clock ticks of /proc/PID/stat.
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def idle(pid, master, seconds=5.0):
    before, before_ns = cpu_ms(pid), run_ns(pid)
    time.sleep(seconds)
    drain(master)
    return "%.1f ms CPU (utime+stime), %.3f ms on the CPU (schedstat)" % (
        cpu_ms(pid) - before, (run_ns(pid) - before_ns) / 1e6)


def main():
    game = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20

    # The same measurement of /bin/echo printing the banner is the cost of
    # the harness itself (fork, exec, pty), to subtract.
    for name, argv in (("/bin/echo", ["/bin/echo", "青穹之约！"]), ("game", [game])):
        startups = []
        for _ in range(runs):
            started = time.perf_counter()
            pid, master = spawn(argv)
            read_until(master, "青穹之约！".encode())
            startups.append((time.perf_counter() - started) * 1000)
            os.kill(pid, 15)
            os.waitpid(pid, 0)
            os.close(master)
        print("%s: fork to first screen: median %.1f ms, min %.1f ms, max %.1f ms over %d runs"
              % (name, statistics.median(startups), min(startups), max(startups), runs))

    pid, master = spawn([game])
    settle(pid, master, -1)
    print("idle at the allocation screen (waiting for a click), 5 s: %s" % idle(pid, master))
    for row in (2, 3):
        for _ in range(10):
            send(pid, master, click(43, row))
    send(pid, master, click(31, 6))
    print("idle on day 1 (waiting for a key), 5 s: %s" % idle(pid, master))
    os.kill(pid, 15)
    os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
