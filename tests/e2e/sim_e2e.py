#!/usr/bin/env python3
"""The balance simulator from the command line, against the built game.

    QQ_SIM=path/to/qingqiong-sim sim_e2e.py GAME replay|command_line

replay: a game played in the real binary with --seed and --log has, from
day 1 on, the transcript `qingqiong-sim --replay` prints for that seed,
allocation and answers. command_line: help, bad arguments, the output
formats, results that do not depend on --jobs, the progress bar.
write_errors: a full disk or a closed pipe is reported, never success.
workers: no worker outlives the run (SIGINT, SIGTERM, kill -9 of the
parent), and a run of 89 billion games stays in a few megabytes.
charts: both SVG charts parse, keep their labels in the picture and off the
data, and render to PNG (in QQ_CHART_DIR). terminal: the progress bar on an
80-column terminal, the --all table under its headers, the workers used.
race: --all --race against a flat --all.
"""

import csv
import fcntl
import io
import json
import os
import re
import signal
import struct
import subprocess
import sys
import termios
import time
import unicodedata
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no cache files in the source tree

from command_line_e2e import PipedGame, first_difference, one_line, play_through, stop_started
from terminal_e2e import Failure, check, run_case

SIM = os.environ.get("QQ_SIM", "")


def sim(*args, timeout=120):
    p = subprocess.run([SIM] + list(args), stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


def replay(game, workdir):
    # play_through: 语文 10, 数学 10, then y, y, n at the three questions.
    seed = "20240607"
    log_path = os.path.join(workdir, "game%s.log" % seed)
    played = PipedGame(game, workdir, "game" + seed, ["--seed", seed, "--log", log_path])
    days, questions = play_through(played)
    check(played.proc.wait(timeout=30) == 0, "seed %s: the game failed: %r" % (seed, played.stderr()))
    with open(log_path, "rb") as f:
        log = f.read()
    status, out, err = sim("--replay", seed, "--alloc", "10,10,0,0",
                           "--answers", "qiangji=yes,together=yes,harder=no")
    check(status == 0 and err == "", "--replay %s: status %d, stderr %r" % (seed, status, err))
    start = log.find(b"Day   1:")
    check(start > 0, "seed %s: no day 1 in the log" % seed)
    want = log[start:].decode("utf-8")
    at = first_difference(want, out)
    check(out == want, "--replay %s differs from the game's log at character %d:\n  game %r\n  sim  %r"
          % (seed, at, want[at - 40:at + 60], out[at - 40:at + 60]))
    print("replay %s: %d bytes, %d days, %d questions, identical" % (seed, len(want), days, questions))


BAD = [
    (["--alloc", "5,5,5,6"], "sum to 21"),
    (["--alloc", "12,8,0,0"], "'12'"),
    (["--answers", "sometimes"], "--answers"),
    (["--games", "0"], "--games"),
    (["--games", "many"], "--games"),
    (["--seed", "x"], "--seed"),
    (["--jobs", "-2"], "--jobs"),
    (["--nonsense"], "--nonsense"),
]


def games_lasting(seconds, jobs):
    """As many games as this build plays in about `seconds` on `jobs`
    workers: the bar shows only after a second, and a release build plays
    ten times faster than a sanitizer's."""
    status, out, err = sim("--games", "20000", "--jobs", "1", "--no-progress")
    found = re.search(r"\((\d+) games/s", out)
    check(status == 0 and found, "no speed in %r" % out[-200:])
    return str(max(20000, int(float(found.group(1)) * jobs * seconds)))


def pty_run(args, cols):
    """Runs the simulator with stderr on a pseudo-terminal `cols` wide; its
    stdout and what the terminal got."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, cols, 0, 0))
    p = subprocess.Popen([SIM] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    out, _ = p.communicate(timeout=240)
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    check(p.returncode == 0, "%s failed on a terminal" % args)
    return out.decode("utf-8"), seen.decode("utf-8", "replace")


def command_line(game, workdir):
    status, out, err = sim("--help")
    check(status == 0 and err == "", "--help: status %d, stderr %r" % (status, err))
    for option in ("--alloc", "--all", "--answers", "--games", "--seed", "--jobs", "--top", "--csv",
                   "--json", "--svg", "--replay", "--no-progress", "--version"):
        check(option in out, "--help does not list %s:\n%s" % (option, out))
    for args, says in BAD:
        status, out, err = sim(*args)
        check(status == 2 and out == "", "%s: status %d, stdout %r" % (args, status, out))
        check(one_line(err) and says in err,
              "%s: stderr should be one line naming %r: %r" % (args, says, err))

    # The same figures whatever the number of workers; CSV and JSON agree.
    common = ["--alloc", "3,7,4,6", "--games", "3000", "--seed", "77", "--answers", "qiangji=yes"]
    runs = [sim(*(common + ["--csv", "--jobs", jobs])) for jobs in ("1", "2", "5")]
    for status, out, err in runs:
        check(status == 0 and err == "", "--csv: status %d, stderr %r" % (status, err))
    check(runs[0][1] == runs[1][1] == runs[2][1], "--jobs 1, 2 and 5 gave different CSV")
    rows = list(csv.DictReader(io.StringIO(runs[0][1])))
    check(len(rows) == 1 and rows[0]["games"] == "3000" and rows[0]["chinese"] == "3",
          "--csv rows: %r" % rows)
    status, out, err = sim(*(common + ["--json", "--jobs", "2"]))
    data = json.loads(out)
    check(status == 0 and len(data["allocations"]) == 1, "--json: %r" % out[:200])
    admitted = data["allocations"][0]["admitted"]
    check(abs(admitted["share"] - float(rows[0]["admitted"])) < 1e-9 and
          admitted["low"] <= admitted["share"] <= admitted["high"], "--json and --csv disagree: %r" % admitted)

    # The table with its histogram, and the chart.
    svg = os.path.join(workdir, "chart.svg")
    status, out, err = sim(*(common + ["--svg", svg]))
    check(status == 0 and err == "", "--svg: status %d, stderr %r" % (status, err))
    for part in ("青穹, on the marks", "95% interval", "province rank", "final totals", "│"):
        check(part in out, "the table lacks %r:\n%s" % (part, out))
    root = ET.parse(svg).getroot()
    check(root.tag.endswith("svg") and len(list(root.iter("{http://www.w3.org/2000/svg}rect"))) > 20,
          "the chart has no bars")
    status, out, err = sim("--svg", os.path.join(workdir, "no", "such", "dir.svg"), "--games", "10")
    check(status == 1 and one_line(err) and "dir.svg" in err, "unwritable --svg: %d %r" % (status, err))

    # Every allocation, ranked.
    status, out, err = sim("--all", "--games", "20", "--csv", "--answers", "no")
    rows = list(csv.DictReader(io.StringIO(out)))
    check(status == 0 and len(rows) == 891, "--all: status %d, %d rows" % (status, len(rows)))
    shares = [float(r["admitted"]) for r in rows]
    check(shares == sorted(shares, reverse=True), "--all is not ranked by the chance of admission")
    check(all(float(r["qiangji"]) == 0 for r in rows), "answering no to 强基计划 still admitted through it")

    # A progress bar only where someone sees it: not when stderr is a file.
    status, out, err = sim("--games", games_lasting(2, 2), "--jobs", "2")
    check(status == 0 and err == "", "a long run wrote to a stderr that is not a terminal: %r" % err[:200])
    out, seen = pty_run(["--games", games_lasting(3, 1), "--jobs", "1"], 80)
    check("games/s" in seen and seen.endswith("\r\x1b[K"),
          "no progress bar, or not wiped, on a terminal's stderr: %r" % seen[-200:])
    print("command_line: %d bad command lines, formats, --jobs, --all, progress" % len(BAD))


def columns(text):
    """Terminal columns of a line: CJK two, the rest one."""
    return sum(2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in text)


def write_errors(game, workdir):
    # A full disk: every output, small or large, fails with one line.
    for args in (["--replay", "7"], ["--all", "--games", "10", "--csv", "--jobs", "2"],
                 ["--games", "50", "--json"], ["--games", "50"], ["--help"], ["--version"]):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([SIM] + args, stdin=subprocess.DEVNULL, stdout=full,
                               stderr=subprocess.PIPE, timeout=120)
        err = p.stderr.decode("utf-8", "replace")
        check(p.returncode == 1 and one_line(err) and "No space left" in err,
              "%s > /dev/full: status %d, stderr %r" % (args, p.returncode, err))
    # A closed pipe: quietly ended by SIGPIPE, or with SIGPIPE ignored, EPIPE
    # reported (the reader takes one line and goes).
    for ignored in (False, True):
        def child_setup(ignored=ignored):
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignored else signal.SIG_DFL)
        p = subprocess.Popen([SIM, "--all", "--games", "10", "--json", "--jobs", "2"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=child_setup)
        p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read().decode("utf-8", "replace")
        status = p.wait(timeout=120)
        if ignored:
            check(status == 1 and one_line(err) and "Broken pipe" in err,
                  "SIGPIPE ignored: status %d, stderr %r" % (status, err))
        else:
            check(status == -signal.SIGPIPE and err == "",
                  "a closed pipe: status %d, stderr %r (SIGPIPE expected, quietly)" % (status, err))
    # An unwritable chart is found before a long run starts, and a run that
    # fails leaves no chart behind.
    started = time.time()
    status, out, err = sim("--games", "100000000", "--svg", os.path.join(workdir, "none", "c.svg"))
    check(status == 1 and one_line(err) and "c.svg" in err and time.time() - started < 10,
          "unwritable --svg: status %d after %.1f s, %r" % (status, time.time() - started, err))
    print("write_errors: /dev/full, closed pipes, an unwritable chart")


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid:
                    found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))


def workers(game, workdir):
    # The longest run the command line allows: 891 allocations of 10^8 games.
    # It must start in bounded memory, and end with no worker left behind
    # whatever stops the parent.
    for how in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
        # SIGINT reaches a background job ignored; the test wants it as a
        # user's kill would send it.
        p = subprocess.Popen([SIM, "--all", "--games", "100000000", "--jobs", "2"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        deadline = time.time() + 30
        kids = []
        while len(kids) < 2 and time.time() < deadline:
            kids = children(p.pid)
            time.sleep(0.05)
        check(len(kids) == 2, "%s: %d workers started" % (how.name, len(kids)))
        time.sleep(2)
        if p.poll() is not None:
            raise Failure("the long run ended by itself: %r" % p.stderr.read()[:300])
        for pid in [p.pid] + kids:
            kib = peak_kib(pid)
            # The address sanitizer's own share included.
            check(kib < 200 * 1024, "pid %d of a run of 10^8 games per allocation uses %d KiB" % (pid, kib))
        os.kill(p.pid, how)
        sent = time.time()
        p.wait(timeout=10)
        while any(alive(k) for k in kids) and time.time() - sent < 5:
            time.sleep(0.02)
        left = [k for k in kids if alive(k)]
        gone = time.time() - sent
        check(not left, "%s to the parent left workers %r running" % (how.name, left))
        check(gone < 1.0, "%s: the workers took %.2f s to stop" % (how.name, gone))
        check(p.returncode == -how, "%s: the parent's status %d" % (how.name, p.returncode))
        err = p.stderr.read().decode("utf-8", "replace")
        check("bad_alloc" not in err, "%s: %r" % (how.name, err))
        print("workers: %s to the parent, workers gone in %.2f s" % (how.name, gone))


SVG = "{http://www.w3.org/2000/svg}"


def chart_parts(path):
    root = ET.parse(path).getroot()  # also the validity check
    check(root.tag == SVG + "svg", "%s is not an SVG" % path)
    width, height = float(root.get("width")), float(root.get("height"))
    texts = [(float(t.get("x")), float(t.get("y")), t.get("text-anchor"), "".join(t.itertext()),
              float(re.search(r"[\d.]+", t.get("font-size", "13")).group(0)), t.get("transform"))
             for t in root.iter(SVG + "text")]
    rects = [(float(r.get("x", 0)), float(r.get("y", 0)), r.get("width"), r.get("height"), r.get("fill"))
             for r in root.iter(SVG + "rect")]
    return width, height, texts, rects


def text_box(t):
    x, y, anchor, text, size, _ = t
    w = sum(size if unicodedata.east_asian_width(c) in ("W", "F") else 0.6 * size for c in text)
    left = x - w if anchor == "end" else x - w / 2 if anchor == "middle" else x
    return left, y - size, left + w, y


def render(svg, name):
    out_dir = os.environ.get("QQ_CHART_DIR") or os.path.dirname(svg)
    os.makedirs(out_dir, exist_ok=True)
    png = os.path.join(out_dir, name + ".png")
    p = subprocess.run(["rsvg-convert", "-o", png, svg], capture_output=True, timeout=60)
    check(p.returncode == 0 and os.path.getsize(png) > 1000,
          "rsvg-convert %s: %d %r" % (svg, p.returncode, p.stderr[:300]))
    return png


def charts(game, workdir):
    one = os.path.join(workdir, "one.svg")
    status, out, err = sim("--alloc", "4,3,3,10", "--games", "20000", "--answers", "yes", "--svg", one)
    check(status == 0, "one allocation's chart: %d %r" % (status, err))
    width, height, texts, rects = chart_parts(one)
    bars = [r for r in rects if r[4] in ("#2e9e4f", "#3b6fd4", "#9a9a9a") and float(r[2]) < 20
            and (r[2], r[3]) != ("12.00", "12.00")]  # the legend's squares are not bars
    plot_top = min(r[1] for r in bars)
    for t in texts:
        left, top, right, bottom = text_box(t)
        if t[5] is None:  # rotated texts run along the y axis
            check(left >= 0 and right <= width + 1 and top >= 0 and bottom <= height,
                  "%r lies outside the %dx%d picture" % (t[3], width, height))
        # No label sits on a bar.
        for r in bars:
            if left < r[0] + float(r[2]) and r[0] < right and top < r[1] + float(r[3]) and r[1] < bottom:
                raise Failure("the label %r sits on a bar at x %.1f" % (t[3], r[0]))
    words = [t[3] for t in texts]
    check("games with this total" in words and "final total (as printed)" in words,
          "the axes are not labelled: %r" % words)
    check(any("高考录取线" in w for w in words), "no admission line's label: %r" % words)
    legend = [t for t in texts if t[3] in ("青穹, on the marks", "not admitted")]
    check(len(legend) == 2 and all(t[1] < plot_top for t in legend), "the legend is not above the bars")
    ticks = sorted(int(w) for w in words if w.isdigit())
    check(all(v % 5 == 0 for v in ticks), "ticks that are not round: %r" % ticks)
    render(one, "one_allocation")

    many = os.path.join(workdir, "all.svg")
    status, out, err = sim("--all", "--games", "200", "--top", "891", "--svg", many, "--jobs", "2")
    check(status == 0, "--all chart: %d %r" % (status, err))
    width, height, texts, rects = chart_parts(many)
    rows = [t[3] for t in texts if re.fullmatch(r"语\d+ 数\d+ 英\d+ 综\d+", t[3])]
    check(0 < len(rows) <= 40, "--top 891 drew %d rows" % len(rows))
    check(rows[0] == "语%s 数%s 英%s 综%s" % tuple(out.splitlines()[4].split()[1:5]),
          "the first row %r is not the table's first: %r" % (rows[0], out.splitlines()[4]))
    for t in texts:
        left, top, right, bottom = text_box(t)
        check(left >= 0 and right <= width + 1, "%r runs out of the picture" % t[3])
    percents = [t[3] for t in texts if t[3].endswith("%") and t[3][:-1].isdigit()]
    check(len(percents) >= 3 and all(int(p[:-1]) % 5 == 0 for p in percents),
          "the x ticks are not round: %r" % percents)
    render(many, "all_allocations")
    print("charts: both parse, labels inside and off the bars, rendered")


def terminal(game, workdir):
    for cols in (80, 50):
        out, seen = pty_run(["--games", games_lasting(3, 2), "--jobs", "2"], cols)
        lines = [re.sub(r"\x1b\[K", "", l) for l in seen.split("\r") if l.strip("\x1b[K")]
        check(lines, "no progress bar on a %d-column terminal" % cols)
        for line in lines:
            check("\n" not in line and columns(line) < cols,
                  "a %d-column terminal got a %d-column progress line %r" % (cols, columns(line), line))
        check(any("left" in l for l in lines), "the bar shows no time left: %r" % lines[-1])
    # The --all table: every value's last column under its header's.
    status, out, err = sim("--all", "--games", "30", "--top", "5", "--jobs", "2")
    rows = out.splitlines()
    header = rows[3]
    ends = [columns(header[:m.end()]) for m in re.finditer(r"\S+", header)]
    for row in rows[4:9]:
        row_ends = [columns(row[:m.end()]) for m in re.finditer(r"\S+", row) if m.group() != "≈"]
        check(set(row_ends) <= set(ends), "%r\n%r: values not under their headers" % (header, row))
    # The workers that played, not the workers asked for.
    status, out, err = sim("--games", "1", "--jobs", "8")
    check(out.rstrip().endswith("1 job)"), "one game on 8 jobs: %r" % out.splitlines()[-1])
    print("terminal: progress bar within 80 and 50 columns, table aligned, workers used")


def race(game, workdir):
    status, out, err = sim("--all", "--race", "--answers", "yes", "--jobs", "2", "--games", "2000",
                           "--top", "3", timeout=900)
    check(status == 0, "--race: %d %r" % (status, err))
    saved = re.search(r"--race played (\d+) games: [\d.]+% of the (\d+) a flat --all", out)
    check(saved and int(saved.group(1)) < int(saved.group(2)) * 3 // 4,
          "the race's table does not say what it saved:\n%s" % out)
    # The first row is a flat run of the same allocation and games.
    first = out.splitlines()[4].split()
    alloc, share, games = ",".join(first[1:5]), first[5], first[-1]
    status, flat, err = sim("--alloc", alloc, "--answers", "yes", "--games", games, "--csv")
    row = list(csv.DictReader(io.StringIO(flat)))[0]
    check("%.2f%%" % (100 * float(row["admitted"])) == share,
          "--race gives %s %s after %s games, a flat run %s" % (alloc, share, games, row["admitted"]))
    print("race: %s games against %s flat" % saved.groups())


CASES = {"replay": replay, "command_line": command_line, "write_errors": write_errors,
         "workers": workers, "charts": charts, "terminal": terminal, "race": race}

if __name__ == "__main__":
    if not os.path.isfile(SIM):
        print("QQ_SIM must name the built qingqiong-sim", file=sys.stderr)
        sys.exit(2)
    sys.exit(run_case(__doc__, CASES, "qq-sim-", needs_tmux=False, cleanup=stop_started))
