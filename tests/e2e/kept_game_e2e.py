#!/usr/bin/env python3
"""The kept game as players and hostile machines meet it, on pseudo-terminals
of 80x30, each case in state folders of its own.

    kept_game_e2e.py GAME menu_start|two_windows|failed_saves

menu_start: a plain start (as the menu entry makes it) takes up the kept
game and says so; --new starts afresh and puts the kept game aside, bytes
as they were, before its first save.

two_windows: two games at once in one state folder, in each order of quit,
end and continue: no window's progress is replaced or removed by the
other's, and each says the truth about what it keeps.

failed_saves: a state folder that is a file, a full file system and a
read-only one (the last two in a mount namespace of the test's own, where
the system allows one): the line saying the game is not kept shows at the
first failed save and again at the end, and says what --continue brings
back; --continue then brings back exactly that.
"""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree

from command_line_e2e import STARTED, PtyGame, last_day, stop_started
from terminal_e2e import PROMPT, Failure, check, run_case
from terminal_session_e2e import CONTINUE_HINT

JOURNAL = "journal.txt"
GAME_ENV = {"LC_ALL": "C.UTF-8", "TERM": "xterm-256color"}
QUIT = "\x1c"
KEPT_ELSEWHERE = "另一个窗口里的一局正在保存"
NOT_KEPT = "这一局没能保存"


def env_for(state):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TMUX", "COLUMNS", "LINES")}
    env.update(GAME_ENV)
    env["XDG_STATE_HOME"] = state
    return env


def journal(state):
    try:
        with open(os.path.join(state, "qingqiong", JOURNAL), "rb") as f:
            return f.read()
    except (FileNotFoundError, NotADirectoryError):
        return None


def days_kept(state):
    text = journal(state)
    if text is None:
        return None
    line = next(l for l in text.decode().splitlines() if l.startswith("days "))
    return int(line.split()[1])


class Window:
    """A game on a terminal of its own: `name`'s stderr in the work dir."""

    def __init__(self, game, workdir, name, args, state, command=None):
        self.name = name
        self.state = state
        self.err_path = os.path.join(workdir, name + ".err")
        self.g = PtyGame(command[0] if command else game, (command[1:] if command else []) + args,
                         env_for(state), self.err_path)

    def shown(self, text, limit=20):
        """Waits until the terminal has shown `text`."""
        return self.g.wait(lambda out: text.encode() in out, "%s: %r on the screen" % (self.name, text), limit)

    def day(self):
        return last_day(self.g.output())

    def at_wait(self, keeps):
        """Once the day shown has come to its wait: for a game that keeps
        itself, when its journal says so; else after a while."""
        if not keeps:
            time.sleep(0.6)
            return
        want = self.day() - 1
        deadline = time.time() + 20
        while days_kept(self.state) != want:
            check(time.time() < deadline, "%s: the journal does not keep day %d: %r"
                  % (self.name, want + 1, journal(self.state)))
            time.sleep(0.02)

    def pass_days(self, n, keeps=True):
        """n day keys from a day's wait, each once the day before it is there."""
        for _ in range(n):
            day = self.day()
            self.g.type("k")
            out = self.g.stop(day + 1, self.name)
            check(not out.endswith(PROMPT.encode()), "%s: a question on day %d" % (self.name, last_day(out)))
            self.at_wait(keeps)

    def start_days(self, days, keeps=True):
        """Allocates and comes to day `days` (its wait)."""
        self.g.allocate(self.name)
        self.g.stop(1, self.name)
        self.at_wait(keeps)
        self.pass_days(days - 1, keeps)

    def quit(self):
        self.g.type(QUIT)
        status, _, err, _ = self.g.finish()
        check(status == 131, "%s: exit %r after the quit key, stderr %r" % (self.name, status, err))
        return err

    def to_the_end(self):
        """Keys (and y at every question) until the game ends; its stderr."""
        prompt = PROMPT.encode()
        for _ in range(400):
            if self.g.ended():
                break
            out = self.g.output()
            if out.endswith(prompt):
                self.g.type("y")
                self.g.wait(lambda o: self.g.ended() or not o.endswith(prompt), "%s: the answer" % self.name)
                continue
            day = last_day(out)
            self.g.type("k")
            self.g.wait(lambda o: self.g.ended() or o.endswith(prompt) or last_day(o) > day,
                        "%s: day %d" % (self.name, day + 1), 60)
        status, _, err, _ = self.g.finish(60)
        check(status == 0, "%s: exit %r at the end, stderr %r" % (self.name, status, err))
        return err


def continued_day(game, workdir, state, what):
    """The day --continue brings back (its screen's last day), then quits it."""
    w = Window(game, workdir, "continue-" + what, ["--continue"], state)
    w.shown("Day")
    time.sleep(0.5)
    day = w.day()
    w.quit()
    return day


# ---- A plain start and --new ------------------------------------------------------------


def menu_start(game, workdir):
    state = os.path.join(workdir, "state")
    first = Window(game, workdir, "first", ["--seed", "5"], state)
    first.start_days(12)
    err = first.quit()
    check(err.splitlines()[-1:] == [CONTINUE_HINT], "the first game's last line %r" % err)
    kept = journal(state)
    check(days_kept(state) == 11, "the first game kept %r" % kept)

    plain = Window(game, workdir, "plain", [], state)
    plain.shown("接着上次的一局（第 12 天）；qingqiong --new 开始新的一局")
    check("开始！" not in plain.g.output().decode("utf-8", "replace").split("接着上次的一局")[-1],
          "the plain start showed an allocation screen")
    plain.pass_days(2)
    plain.quit()
    check(days_kept(state) == 13, "the plain start did not keep its days: %r" % journal(state))
    kept = journal(state)

    fresh = Window(game, workdir, "fresh", ["--new"], state)
    fresh.shown("开始！")
    check(journal(state) == kept, "--new changed the kept game before it was played")
    fresh.start_days(2)
    fresh.shown("上一局已另存为")
    aside = os.path.join(state, "qingqiong", "journal.txt.earlier-1")
    with open(aside, "rb") as f:
        check(f.read() == kept, "the game set aside is not the kept one, byte for byte")
    check(days_kept(state) == 1, "--new does not keep its own game: %r" % journal(state))
    fresh.quit()
    print("menu_start: a plain start took up day 12 and said so; --new set the kept game aside as %s, "
          "bytes intact, and kept its own" % os.path.basename(aside))


# ---- Two games at once --------------------------------------------------------------------


def two_windows(game, workdir):
    out = []
    # (a) A keeps its game; B, started meanwhile, keeps nothing and says so
    # at its start and its end; A quits last and its day 10 is kept.
    state = os.path.join(workdir, "a")
    a = Window(game, workdir, "a1", ["--seed", "11"], state)
    a.start_days(10)
    b = Window(game, workdir, "a2", [], state)
    b.shown(KEPT_ELSEWHERE)
    b.shown("开始！")  # a new game of its own, not A's
    b.start_days(4, keeps=False)
    err_b = b.quit()
    check(KEPT_ELSEWHERE in err_b and CONTINUE_HINT not in err_b, "(a) B's last words %r" % err_b)
    check(days_kept(state) == 9, "(a) B changed A's game: %r" % journal(state))
    err_a = a.quit()
    check(err_a.splitlines()[-1:] == [CONTINUE_HINT], "(a) A's last words %r" % err_a)
    check(continued_day(game, workdir, state, "a") == 10, "(a) --continue does not bring back A's day 10")
    out.append("(a) B unkept and said so; --continue brings back A's day 10")

    # (b) Both continue one game: the first keeps it, the second plays it
    # unkept; the first's day 19 is what stays.
    state = os.path.join(workdir, "b")
    w = Window(game, workdir, "b0", ["--seed", "12"], state)
    w.start_days(5)
    w.quit()
    c1 = Window(game, workdir, "b1", ["--continue"], state)
    c1.shown("Day")
    c1.at_wait(True)
    c2 = Window(game, workdir, "b2", ["--continue"], state)
    c2.shown(KEPT_ELSEWHERE)
    c2.at_wait(False)
    c1.pass_days(14)
    c2.pass_days(1, keeps=False)
    c2.quit()
    c1.quit()
    check(continued_day(game, workdir, state, "b") == 19, "(b) --continue does not bring back day 19")
    out.append("(b) two --continue of one game: the second unkept; --continue brings back the first's day 19")

    # (c) One ends while the other waits at day 20, in both orders: the
    # ending removes only its own journal, and each says what it kept.
    for order in ("ending first", "ending second"):
        state = os.path.join(workdir, "c-" + order.split()[1])
        first = Window(game, workdir, "c1-" + order.split()[1], ["--seed", "13"], state)
        first.start_days(2)
        second = Window(game, workdir, "c2-" + order.split()[1], ["--seed", "14"], state)
        second.shown(KEPT_ELSEWHERE)
        ending, waiting = (first, second) if order == "ending first" else (second, first)
        if waiting is first:
            first.pass_days(18)
            second.start_days(1, keeps=False)
        else:
            second.start_days(20, keeps=False)
        err = ending.to_the_end()
        if ending is second:
            check(KEPT_ELSEWHERE in err, "(c) the unkept game's ending did not say so: %r" % err)
            check(days_kept(state) == 19, "(c) the unkept game's ending removed the kept game: %r" % journal(state))
        else:
            check(journal(state) is None, "(c) the kept game's ending left its journal")
        err = waiting.quit()
        if waiting is first:
            check(err.splitlines()[-1:] == [CONTINUE_HINT], "(c) the kept game's last words %r" % err)
            check(continued_day(game, workdir, state, "c") == 20, "(c) --continue does not bring back day 20")
        else:
            check(KEPT_ELSEWHERE in err and CONTINUE_HINT not in err, "(c) the unkept game's last words %r" % err)
        out.append("(c) %s: only the kept game's ending removed its journal; each said what it kept" % order)
    print("two_windows:\n  " + "\n  ".join(out))


# ---- Saves that fail ----------------------------------------------------------------------


def namespaces_work():
    return shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "-rm", "sh", "-c", "mount -t tmpfs tmpfs /mnt"], capture_output=True).returncode == 0


def failed_saves(game, workdir):
    out = []
    cases = [("a file where the folder goes", None)]
    if namespaces_work():
        # The journal of day 6 is kept; then the file system fills up, or
        # becomes read-only.
        cases += [("a full file system", "mount -t tmpfs -o size=64k tmpfs \"$S/qingqiong\" && "
                                         "cp \"$K\" \"$S/qingqiong/journal.txt\" && "
                                         "(cat /dev/zero > \"$S/qingqiong/filler\" 2>/dev/null; true)"),
                  ("a read-only file system", "mount --bind \"$S/qingqiong\" \"$S/qingqiong\" && "
                                              "mount -o remount,bind,ro \"$S/qingqiong\"")]
    else:
        out.append("no mount namespace here: a full and a read-only file system not tried")
    for name, setup in cases:
        state = os.path.join(workdir, name.replace(" ", "-"))
        os.makedirs(state)
        if setup is None:
            with open(os.path.join(state, "qingqiong"), "w") as f:
                f.write("not a folder\n")
            command, day = None, 1
        else:
            keep = Window(game, workdir, name + "-before", ["--seed", "21"], state)
            keep.start_days(6)
            keep.quit()
            kept = os.path.join(workdir, name.replace(" ", "-") + ".kept")
            shutil.copy(os.path.join(state, "qingqiong", JOURNAL), kept)
            # The game and then --continue, in one namespace that holds the mount.
            script = ("S=\"$1\"; K=\"$2\"; G=\"$3\"; %s || exit 97; \"$G\"; echo '=== continue'; "
                      "exec \"$G\" --continue" % setup)
            command = ["unshare", "-rm", "sh", "-c", script, "sh", state, kept, game]
            day = 6
        w = Window(game, workdir, name, [], state, command)
        # The first failed save (at the first wait of a new game; a continued
        # one saves once a day has passed) is shown at once, beside the game.
        if setup is None:
            w.g.allocate(name)
        else:
            w.shown("Day   %d:" % day)
            time.sleep(0.6)
            w.g.type("k")
            day += 1
        shown = w.shown(NOT_KEPT).decode("utf-8", "replace")
        line = shown[shown.index(NOT_KEPT):].split("\r")[0].split("\x1b")[0]
        w.pass_days(2, keeps=False)
        w.g.type(QUIT)
        if setup is None:
            status, _, err, _ = w.g.finish()
            check(status == 131, "%s: exit %r" % (name, status))
            check("%s，没有可以继续的一局" % NOT_KEPT in err, "%s: the end says %r" % (name, err))
            out.append("%s: %r at the first wait, and again at the end" % (name, line))
            continue
        day -= 1
        # Said again at the end, with what --continue brings back: day 6.
        w.shown("=== continue")
        with open(w.err_path, encoding="utf-8", errors="replace") as f:
            err = f.read()
        check("%s，qingqiong --continue 回到第 %d 天" % (NOT_KEPT, day) in err, "%s: the end says %r" % (name, err))
        check("回到第 %d 天" % day in line, "%s: the line at once does not say what stays: %r" % (name, line))
        w.shown("Day   %d:" % day)
        time.sleep(0.5)
        check(w.day() >= day and "Day   %d:" % (day + 1) not in w.g.output().decode("utf-8", "replace").split(
            "=== continue")[-1], "%s: --continue did not bring back day %d" % (name, day))
        w.g.type(QUIT)
        w.g.finish()
        out.append("%s: %r at the first failed save, again at the end; --continue brought back day %d"
                   % (name, line, day))
    print("failed_saves:\n  " + "\n  ".join(out))


CASES = {"menu_start": menu_start, "two_windows": two_windows, "failed_saves": failed_saves}

if __name__ == "__main__":
    sys.exit(run_case(__doc__, CASES, "qq-kept-", needs_tmux=False, cleanup=stop_started))
