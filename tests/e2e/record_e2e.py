#!/usr/bin/env python3
"""The record of finished games, from the built game's command line.

    record_e2e.py GAME lines|troubles|listing|daily

lines     a game played to its ending adds exactly one line, its fields the
          game's own (checked against its transcript); --no-save and a killed
          game add nothing; the line's seed plays the same game again
troubles  damaged lines, a newer format's and junk are skipped with one note
          while a game records; a full disk loses the line with one line said
          and the game ends normally
listing   --record fits 80 columns; --csv and --json parse and hold the games
daily     --daily plays the local date's seed (YYYYMMDD), the same on clocks
          of one date, another either side; a second try that day is a retry
"""

import concurrent.futures
import csv
import datetime
import io
import json
import os
import re
import signal
import subprocess
import sys
import unicodedata

sys.dont_write_bytecode = True

from command_line_e2e import PipedGame, game_env, play_through, stop_started  # noqa: E402
from terminal_e2e import check, run_case  # noqa: E402

SEED = "20240607"
ENDINGS = {"admitted": "你通过本科第一批次填报进入了青穹", "qiangji": "你通过强基计划，走进了青穹的校园",
           "missed": "但你百日的努力已经镌刻在人生历程中"}


def state(workdir, name):
    return os.path.join(workdir, name)


def record_lines(home):
    path = os.path.join(home, "qingqiong", "record.txt")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def fields(line):
    words = line.split(" ")
    check(words[:2] == ["qingqiong-record", "1"], "not a record line: %r" % line)
    return dict(w.split("=", 1) for w in words[2:])


def played(game, workdir, name, args, home, **env):
    g = PipedGame(game, workdir, name, args, game_env(XDG_STATE_HOME=home, **env))
    try:
        play_through(g)
    except BaseException:
        stop_started()
        raise
    status = g.proc.wait(timeout=60)
    return g, status


def facts(transcript):
    """What the transcript says of the ending: total, rank, ending word."""
    text = transcript.decode("utf-8")
    total = re.findall(r"你的总分：(\d+)", text)
    rank = re.findall(r"本省排名：(\d+)", text)
    ending = [word for word, said in ENDINGS.items() if said in text]
    check(total and rank and len(ending) == 1, "no ending in the transcript: %r" % text[-400:])
    return {"total": total[-1], "rank": rank[-1], "ending": ending[0]}


def lines(game, workdir):
    home = state(workdir, "home")
    jobs = {"seeded": ([ "--seed", SEED], home), "unkept": (["--seed", SEED, "--no-save"], state(workdir, "unkept"))}
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        done = {k: pool.submit(played, game, workdir, k, args, h) for k, (args, h) in jobs.items()}
        results = {k: f.result() for k, f in done.items()}
    g, status = results["seeded"]
    check(status == 0 and g.stderr() == "", "the game ended %r, stderr %r" % (status, g.stderr()))
    got = record_lines(home)
    check(len(got) == 1, "one game, %d lines: %r" % (len(got), got))
    line = fields(got[0])
    want = facts(g.transcript())
    want.update({"seed": SEED, "allocation": "10,10,0,0", "answers": "yyn", "daily": "-"})
    for key, value in want.items():
        check(line.get(key) == value, "the line's %s is %r, the game's %r" % (key, line.get(key), value))
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}", line["when"]) is not None,
          "when=%r" % line["when"])
    check(len(line["marks"].split(",")) == 4, "marks=%r" % line["marks"])
    check(record_lines(state(workdir, "unkept")) == [], "--no-save recorded a game")

    # Killed in the middle: nothing.
    killed = state(workdir, "killed")
    k = PipedGame(game, workdir, "killed", ["--seed", SEED], game_env(XDG_STATE_HOME=killed))
    k.play_days(["k", "k"])  # to day 3
    k.proc.send_signal(signal.SIGKILL)
    k.proc.wait(timeout=30)
    check(record_lines(killed) == [], "a killed game recorded %r" % record_lines(killed))

    # The line's seed is the game: unseeded, then replayed by it.
    fresh = state(workdir, "fresh")
    g1, status = played(game, workdir, "unseeded", ["--new"], fresh)
    check(status == 0, "the unseeded game ended %r" % status)
    first = fields(record_lines(fresh)[0])
    g2, status = played(game, workdir, "replayed", ["--seed", first["seed"]], fresh)
    check(g2.transcript() == g1.transcript(), "--seed %s did not play the recorded game again" % first["seed"])
    second = fields(record_lines(fresh)[1])
    check({k: second[k] for k in ("total", "rank", "ending", "marks")} ==
          {k: first[k] for k in ("total", "rank", "ending", "marks")}, "%r against %r" % (second, first))
    print("one line of the game's own facts; none for --no-save or a killed game; its seed replays it")


def troubles(game, workdir):
    home = state(workdir, "home")
    os.makedirs(os.path.join(home, "qingqiong"))
    good = ("qingqiong-record 1 when=2027-01-01T10:00:00+0800 version=1.0.0 seed=1 allocation=5,5,5,5 "
            "answers=yyn marks=100,100,100,200 total=500 rank=9000 ending=missed daily=-")
    junk = [good.replace("record 1", "record 7"), "qingqiong-record 1 when=x", "\x01\x02 garbage ÿ"]
    with open(os.path.join(home, "qingqiong", "record.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join([good] + junk) + "\n")
    full = state(workdir, "full")
    os.makedirs(os.path.join(full, "qingqiong"))
    os.symlink("/dev/full", os.path.join(full, "qingqiong", "record.txt"))
    jobs = {"damaged": home, "full": full}
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        done = {k: pool.submit(played, game, workdir, k, ["--seed", SEED], h) for k, h in jobs.items()}
        results = {k: f.result() for k, f in done.items()}
    g, status = results["damaged"]
    notes = g.stderr().splitlines()
    check(status == 0 and len(notes) == 1 and "3 行读不懂" in notes[0], "exit %r, stderr %r" % (status, notes))
    after = record_lines(home)
    check(after[:4] == [good] + junk and len(after) == 5, "the record became %r" % after)
    check(fields(after[4])["seed"] == SEED, "the new line: %r" % after[4])
    g, status = results["full"]
    said = g.stderr().splitlines()
    check(status == 0 and len(said) == 1 and "没能记入战绩" in said[0], "a full disk: exit %r, stderr %r"
          % (status, said))
    print("three bad lines skipped with one note while a game recorded; a full disk said so in one line")


def width(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def listing(game, workdir):
    home = state(workdir, "home")
    os.makedirs(os.path.join(home, "qingqiong"))
    lines = []
    for n, (ending, daily) in enumerate([("missed", "-"), ("qiangji", "20270104"), ("admitted", "20270104-retry")]):
        lines.append("qingqiong-record 1 when=2027-01-0%dT23:59:59+0800 version=1.0.0 seed=%d allocation=0,0,10,10 "
                     "answers=yny marks=150,150,150,300 total=%d rank=999999 ending=%s daily=%s"
                     % (n + 1, 4294967295 - n, 700 + n, ending, daily))
    with open(os.path.join(home, "qingqiong", "record.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    env = game_env(XDG_STATE_HOME=home)
    table = subprocess.run([game, "--record"], capture_output=True, text=True, env=env, timeout=60)
    check(table.returncode == 0, "--record: %r" % table.stderr)
    for line in table.stdout.splitlines():
        check(width(line) <= 80, "%d columns: %r" % (width(line), line))
    check("qingqiong --seed 4294967293 重玩这一局" in table.stdout, "no replay of the best game:\n" + table.stdout)
    rows = list(csv.DictReader(io.StringIO(subprocess.run([game, "--record", "--csv"], capture_output=True,
                                                          text=True, env=env, timeout=60).stdout)))
    check([r["seed"] for r in rows] == ["4294967293", "4294967294", "4294967295"], "CSV rows: %r" % rows)
    check(rows[0]["ending"] == "admitted" and rows[0]["mark_integrated"] == "300", "CSV: %r" % rows[0])
    parsed = json.loads(subprocess.run([game, "--record", "--json"], capture_output=True, text=True, env=env,
                                       timeout=60).stdout)
    check(parsed["format"] == 1 and [g["total"] for g in parsed["games"]] == [702, 701, 700], "JSON: %r" % parsed)
    check(parsed["games"][1]["daily"] == "20270104" and parsed["games"][0]["allocation"] == [0, 0, 10, 10],
          "JSON: %r" % parsed["games"][:2])
    # --odds: the last game's choices over the simulator's 10,000 games, its figures.
    odds = subprocess.run([game, "--record", "--odds"], capture_output=True, text=True, env=env, timeout=120)
    check(odds.returncode == 0, "--record --odds: %r" % odds.stderr)
    for line in odds.stdout.splitlines():
        check(width(line) <= 80, "%d columns: %r" % (width(line), line))
    sim = os.path.join(os.path.dirname(game), "qingqiong-sim")
    if os.path.exists(sim):
        figures = json.loads(subprocess.run(
            [sim, "--alloc", "0,0,10,10", "--answers", "qiangji=yes,together=no,harder=yes", "--games", "10000",
             "--seed", "1", "--json", "--no-progress"], capture_output=True, text=True, timeout=300).stdout)
        row = figures["allocations"][0]
        shown_odds = " ".join(odds.stdout.split("最近一局：", 1)[1].split())
        for name, key in (("考入青穹", "marks"), ("强基计划", "qiangji"), ("未被录取", "not_admitted")):
            want = "%s %.1f%%（%.1f–%.1f%%）" % (name, 100 * row[key]["share"], 100 * row[key]["low"],
                                             100 * row[key]["high"])
            check(want in shown_odds, "--odds says %r, qingqiong-sim %r" % (shown_odds, want))
    bad = subprocess.run([game, "--record", "--seed", "1"], capture_output=True, text=True, env=env, timeout=60)
    check(bad.returncode == 2 and "--record" in bad.stderr, "--record --seed: %r %r" % (bad.returncode, bad.stderr))
    print("--record: %d lines within 80 columns; CSV and JSON parse" % len(table.stdout.splitlines()))


def daily(game, workdir):
    now = datetime.datetime.now(datetime.timezone.utc)
    # Zones 26 hours apart are on two dates; two zones an hour apart on one
    # (unless midnight falls between them, which the test then says).
    zones = {"UTC+14": ("Etc/GMT-14", 14), "UTC-12": ("Etc/GMT+12", -12), "UTC": ("UTC", 0),
             "UTC+1": ("Etc/GMT-1", 1)}
    dates = {k: (now + datetime.timedelta(hours=h)).strftime("%Y%m%d") for k, (_, h) in zones.items()}
    homes = {k: state(workdir, k.replace("+", "p").replace("-", "m")) for k in zones}
    with concurrent.futures.ThreadPoolExecutor(len(zones)) as pool:
        done = {k: pool.submit(played, game, workdir, homes[k].rsplit("/", 1)[1], ["--daily"], homes[k], TZ=tz)
                for k, (tz, _) in zones.items()}
        results = {k: f.result() for k, f in done.items()}
    transcripts = {}
    for k in zones:
        g, status = results[k]
        check(status == 0, "%s: --daily ended %r, %r" % (k, status, g.stderr()))
        line = fields(record_lines(homes[k])[0])
        check(line["seed"] == dates[k] and line["daily"] == dates[k], "%s: %r for the date %s" % (k, line, dates[k]))
        transcripts[k] = g.transcript()
    check(dates["UTC+14"] != dates["UTC-12"] and transcripts["UTC+14"] != transcripts["UTC-12"],
          "two dates played one game")
    if dates["UTC"] == dates["UTC+1"]:
        check(transcripts["UTC"] == transcripts["UTC+1"], "one date played two games")
    g, status = played(game, workdir, "again", ["--daily"], homes["UTC"], TZ="UTC")
    again = fields(record_lines(homes["UTC"])[1])
    check(status == 0 and again["daily"] == dates["UTC"] + "-retry", "the second try: %r" % again)
    print("--daily: %s" % ", ".join("%s %s" % (k, d) for k, d in dates.items()))


CASES = {"lines": lines, "troubles": troubles, "listing": listing, "daily": daily}

if __name__ == "__main__":
    sys.exit(run_case(__doc__, CASES, "qq-record-", needs_tmux=False, cleanup=stop_started))
