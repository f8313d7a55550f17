#!/usr/bin/env python3
"""The balance simulator from the command line, against the built game.

    QQ_SIM=path/to/qingqiong-sim sim_e2e.py GAME replay|command_line

replay: a game played in the real binary with --seed and --log has, from
day 1 on, the transcript `qingqiong-sim --replay` prints for that seed,
allocation and answers. command_line: help, bad arguments, the output
formats, results that do not depend on --jobs, the progress bar.
"""

import csv
import io
import json
import os
import subprocess
import sys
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
    status, out, err = sim("--games", "200000", "--jobs", "2")
    check(status == 0 and err == "", "a long run wrote to a stderr that is not a terminal: %r" % err[:200])
    master, slave = os.openpty()
    p = subprocess.Popen([SIM, "--games", "400000", "--jobs", "1"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=slave)
    out, _ = p.communicate(timeout=120)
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
    check(p.returncode == 0, "the run on a terminal failed")
    check(b"games/s" in seen and seen.endswith(b"\r\x1b[K"),
          "no progress bar, or not wiped, on a terminal's stderr: %r" % seen[-200:])
    print("command_line: %d bad command lines, formats, --jobs, --all, progress" % len(BAD))


CASES = {"replay": replay, "command_line": command_line}

if __name__ == "__main__":
    if not os.path.isfile(SIM):
        print("QQ_SIM must name the built qingqiong-sim", file=sys.stderr)
        sys.exit(2)
    sys.exit(run_case(__doc__, CASES, "qq-sim-", needs_tmux=False, cleanup=stop_started))
