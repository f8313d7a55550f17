#!/usr/bin/env python3
"""The built game in a tmux pane of 80x30, from the terminal's side: its
quit and suspend keys, resizing, how long a click lasts, end of input with
the button held, and a whole game played with the keyboard alone.

    terminal_session_e2e.py GAME CASE

CASE is one of quit_key, suspend_key, suspend_signal, resize, resize_quit,
click_timing, held_then_closed, keyboard_game.

The game runs under foreground_job.py, which gives it a process group of
its own as a job-control shell would and records `stty -g` before and
after it. Input is sent only while the game is blocked waiting for it.
"""

import os
import re
import shlex
import signal
import subprocess
import sys
import time
import unicodedata

sys.dont_write_bytecode = True  # no cache files in the source tree

from terminal_e2e import (run_case, COLS, ENDINGS, ROWS, Failure, Game, Pane, allocate, blocked_on_input, check,
                          check_restored, sgr, switches, value_cells, wait_dead)

HERE = os.path.dirname(os.path.abspath(__file__))
GAME_ENV = "env -u NO_COLOR LC_ALL=C.UTF-8 TERM=tmux-256color"
SEED = "424242"
PROMPT = "     ( Yes )    ( No )"
QUIT_KEY, SUSPEND_KEY = "\x1c", "\x1a"
UP, DOWN, RIGHT, LEFT, BACK_TAB = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[Z"
DAY_KEYS = ["k", " ", "\r", UP, "\x03", "\x1bOP", "\x1b[15~", "中"]


def wait_for(condition, limit, message):
    end = time.time() + limit
    while not condition():
        if time.time() > end:
            raise Failure(message() if callable(message) else message)
        time.sleep(0.01)


def process_state(pid):
    """The state letter in /proc/PID/stat, or None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def gone(pid):
    return process_state(pid) in (None, "Z", "X")


class Job:
    """The game in a fresh pane, started through foreground_job.py with its
    stderr in a file. With a companion, a `sleep` shares the game's process
    group, to tell a stop of the whole group from a stop of the game alone.
    `early(job)` runs as soon as the game's pid is known, before it waits.
    Used in a with statement: shows the pane on a failure, then ends it all."""

    def __init__(self, workdir, game, args=(), companion=False, early=None):
        os.makedirs(workdir, exist_ok=True)
        self.workdir = workdir
        self.err_path = os.path.join(workdir, "stderr")
        self.pid = self.companion = None
        command = "%s %s %s" % (GAME_ENV, shlex.quote(game), " ".join(shlex.quote(a) for a in args))
        companion_file = os.path.join(workdir, "companion")
        if companion:
            command = "sh -c %s" % shlex.quote("sleep 300 & echo $! > %s; exec %s"
                                               % (shlex.quote(companion_file), command))
        self.pane = Pane(workdir, "%s %s %s %s 2> %s" % (
            shlex.quote(sys.executable), shlex.quote(os.path.join(HERE, "foreground_job.py")),
            shlex.quote(workdir), command, shlex.quote(self.err_path)))
        try:
            self.pid = self._read_pid(os.path.join(workdir, "pid"))
            if companion:
                self.companion = self._read_pid(companion_file)
            if early is not None:
                early(self)
            self.game = Game(self.pane, self.pid)
            check(self.game.settle(), "the game ended before its first screen")
        except BaseException as e:
            self.__exit__(type(e), e, None)
            raise

    @staticmethod
    def _read_pid(path):
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10, "%s never came" % path)
        with open(path) as f:
            return int(f.read())

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        if kind is Failure:
            print("pane at the failure:\n" + screen_text(self.pane), file=sys.stderr)
        self.cleanup()

    def stty(self, which):
        with open(os.path.join(self.workdir, which)) as f:
            return f.read().strip()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def cleanup(self):
        for pid, name in ((self.pid, "qingqiong"), (self.companion, "sleep")):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    mine = name.encode() in f.read()
                if mine:
                    os.kill(pid, signal.SIGKILL)
            except (OSError, TypeError):
                pass  # already gone, or never started
        self.pane.kill_server()


SGR = re.compile(r"\x1b\[([0-9;:]*)m")
DEFAULT_LOOK = (None, None, frozenset())


def apply_sgr(look, params):
    """The colours and attributes (fg, bg, attrs) after one SGR sequence."""
    fg, bg, attrs = look
    attrs = set(attrs)
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg, attrs = None, None, set()
        elif 1 <= c <= 9:
            attrs.add(c)
        elif 21 <= c <= 29:
            attrs -= {1, 2} if c == 22 else {c - 20}
        elif 30 <= c <= 37 or 90 <= c <= 97:
            fg = c
        elif 40 <= c <= 47 or 100 <= c <= 107:
            bg = c
        elif c == 39:
            fg = None
        elif c == 49:
            bg = None
        elif c in (38, 48) and i + 1 < len(codes):
            n = 3 if codes[i + 1] == 5 else 5
            colour = tuple(codes[i:i + n])
            fg, bg = (colour, bg) if c == 38 else (fg, colour)
            i += n - 1
        i += 1
    return fg, bg, frozenset(attrs)


def cells(line, look):
    """A `capture-pane -e` row as 80 (glyph, look) cells, and the look at its
    end (tmux carries it over to the next row). Cells never written and
    blanks written in the default colours are the same."""
    out = []
    pos = 0
    for m in SGR.finditer(line):
        for ch in line[pos:m.start()]:
            out.append((ch, look))
            if unicodedata.east_asian_width(ch) in ("W", "F"):
                out.append(("", look))
        look = apply_sgr(look, m.group(1))
        pos = m.end()
    for ch in line[pos:]:
        out.append((ch, look))
        if unicodedata.east_asian_width(ch) in ("W", "F"):
            out.append(("", look))
    return (out + [(" ", DEFAULT_LOOK)] * COLS)[:COLS], look


def screen_state(pane):
    """What the pane shows: every cell with its colours, and the cursor."""
    rows = []
    look = DEFAULT_LOOK
    # -N keeps blanks written in a colour at the end of a row.
    for line in pane.tmux("capture-pane", "-p", "-e", "-N", "-t", "qq").split("\n")[:ROWS]:
        row, look = cells(line, look)
        rows.append(row)
    rows += [[(" ", DEFAULT_LOOK)] * COLS] * (ROWS - len(rows))
    return rows, (int(pane.fmt("#{cursor_x}")), int(pane.fmt("#{cursor_y}")))


def describe_difference(want, got):
    (want_rows, want_cursor), (got_rows, got_cursor) = want, got
    for y, (a, b) in enumerate(zip(want_rows, got_rows)):
        for x, (p, q) in enumerate(zip(a, b)):
            if p != q:
                return "row %d column %d was %r, is %r; the row was %r, is %r" % (
                    y, x, p, q, "".join(c for c, _ in a).rstrip(), "".join(c for c, _ in b).rstrip())
    return "the cursor was at %r, is at %r" % (want_cursor, got_cursor)


def wait_repainted(job, before, what, limit=5.0):
    """Waits until the pane shows exactly `before` again and the game waits."""
    end = time.time() + limit
    while True:
        now = screen_state(job.pane)
        if now == before:
            break
        if time.time() > end:
            raise Failure("%s: the pane differs from before: %s" % (what, describe_difference(before, now)))
        time.sleep(0.02)
    check(job.game.settle(), "%s: the game ended" % what)


def screen_text(pane):
    return "\n".join("".join(r) for r in pane.grid())


def days_on_screen(pane):
    return [int(d) for d in re.findall(r"Day +(\d+):", screen_text(pane))]


def has_colour(pane):
    return any(look[0] is not None for row in screen_state(pane)[0] for _, look in row)


def play_days(job, keys):
    for i in range(keys):
        check(job.game.act(DAY_KEYS[i % len(DAY_KEYS)]), "the game ended on a day")


def to_day_ten(job):
    """Allocates with the mouse, then plays to the day-10 report (coloured)."""
    allocate(job.game, job.pane, extra_checks=False)
    play_days(job, 9)
    check(days_on_screen(job.pane)[-1:] == [10] and "第 10天结束" in screen_text(job.pane),
          "not at the day-10 report: days %r" % days_on_screen(job.pane))
    check(has_colour(job.pane), "no coloured text on the day-10 report")


def check_a_key_passes_a_day(job, what):
    day = days_on_screen(job.pane)[-1]
    check(job.game.act("k"), "%s: the game ended" % what)
    check(days_on_screen(job.pane)[-1:] == [day + 1],
          "%s: a key did not pass day %d: days %r" % (what, day, days_on_screen(job.pane)))


def check_ended(job, status, what, limit=10):
    wait_dead(job.pane, limit)
    got = job.pane.exit_status()
    check(got == status, "%s: exit status %r, not %d; stderr %r" % (what, got, status, job.stderr()))
    check_restored(job.pane)
    check(job.stty("before") == job.stty("after"),
          "%s: stty -g differs:\n  before %s\n  after  %s" % (what, job.stty("before"), job.stty("after")))
    err = job.stderr()
    check(err.count("\n") == 1 and err.endswith("\n"), "%s: stderr is not one line: %r" % (what, err))
    return err


# ---- quit key ----------------------------------------------------------------------------


def at_allocation(job):
    job.game.act("+")
    job.game.act(DOWN)


def at_day_wait(job):
    allocate(job.game, job.pane, extra_checks=False)
    play_days(job, 3)


def at_question(job):
    allocate(job.game, job.pane, extra_checks=False)
    for i in range(60):
        if "".join(job.pane.grid()[29]).startswith(PROMPT):
            return
        check(job.game.act(DAY_KEYS[i % len(DAY_KEYS)]), "the game ended before its first question")
    raise Failure("no question within 60 days")


def quit_key(game, workdir):
    places = [("the allocation screen", at_allocation), ("a day's key wait", at_day_wait),
              ("a Yes/No question", at_question)]
    for n, (where, reach) in enumerate(places):
        with Job(os.path.join(workdir, str(n)), game, ["--seed", SEED]) as job:
            reach(job)
            job.pane.send(QUIT_KEY)
            sent = time.time()
            wait_for(lambda: gone(job.pid), 5, "the quit key at %s did not end the game" % where)
            took = time.time() - sent
            check(took < 1.0, "the quit key at %s took %.2f s" % (where, took))
            err = check_ended(job, 131, "quit key at " + where)
            print("quit key at %s: exit 131 after %.0f ms, stderr %r" % (where, took * 1000, err.strip()))


# ---- suspend ---------------------------------------------------------------------------


def check_suspended(job, what, group_stopped):
    wait_for(lambda: process_state(job.pid) == "T", 5, "%s: the game did not stop" % what)
    wait_for(lambda: job.pane.fmt("#{alternate_on}") == "0", 2,
             "%s: the stopped game left the alternate screen on" % what)
    check_restored(job.pane)
    tty = job.pane.fmt("#{pane_tty}")
    modes = subprocess.run(["stty", "-F", tty, "-g"], capture_output=True, text=True, check=True).stdout.strip()
    check(modes == job.stty("before"), "%s: stty -g while stopped:\n  %s\nnot as before:\n  %s"
          % (what, modes, job.stty("before")))
    time.sleep(0.2)  # a stop of the group reaches the companion at once
    state = process_state(job.companion)
    if group_stopped:
        check(state == "T", "%s: the rest of the game's process group was not stopped (state %r)" % (what, state))
    else:
        check(state == "S", "%s: a stop of the game alone stopped its process group (state %r)" % (what, state))


def suspend_key(game, workdir):
    with Job(workdir, game, ["--seed", SEED], companion=True) as job:
        # On the allocation screen, with an error line and 英语 selected.
        for k in ["+", "+", DOWN, "+", "\r", DOWN]:
            job.game.act(k)
        before = screen_state(job.pane)
        check(before[1] == (40, 4), "the cursor is at %r, not on 英语's value" % (before[1],))
        job.pane.send(SUSPEND_KEY)
        check_suspended(job, "the suspend key on the allocation screen", group_stopped=True)
        os.killpg(job.pid, signal.SIGCONT)
        wait_repainted(job, before, "continued on the allocation screen")
        check(job.game.act("+") and value_cells(job.pane, 4) == " 1",
              "the allocation screen no longer takes keys after the stop")

        job.game.act("-")
        to_day_ten(job)
        before = screen_state(job.pane)
        job.pane.send(SUSPEND_KEY)
        check_suspended(job, "the suspend key at a day's wait", group_stopped=True)
        os.killpg(job.pid, signal.SIGCONT)
        wait_repainted(job, before, "continued at a day's wait")
        check_a_key_passes_a_day(job, "after the stop")
        print("suspend key: restored while stopped, repainted twice")


def suspend_signal(game, workdir):
    with Job(workdir, game, ["--seed", SEED], companion=True) as job:
        to_day_ten(job)
        before = screen_state(job.pane)
        os.kill(job.pid, signal.SIGTSTP)
        check_suspended(job, "kill -TSTP", group_stopped=False)
        os.kill(job.pid, signal.SIGCONT)
        wait_repainted(job, before, "continued after kill -TSTP")
        check_a_key_passes_a_day(job, "after kill -TSTP")
        print("suspend signal: restored while stopped, repainted")


# ---- resize ----------------------------------------------------------------------------


def resize(job, columns, rows):
    job.pane.tmux("resize-window", "-t", "qq", "-x", str(columns), "-y", str(rows))


def check_notice(job, columns, rows):
    def shown():
        lines = screen_text(job.pane).split("\n")
        text = "\n".join(lines)
        return ("窗口太小，请把它放大。" in text and "按 q 退出。" in text
                and any(re.search(r"\b80\D+30\b", l) for l in lines)
                and any(re.search(r"\b%d\D+%d\b" % (columns, rows), l) for l in lines)
                and len(text.strip().split("\n")) <= 6)
    wait_for(shown, 5, lambda: "no notice at %dx%d; the pane shows:\n%s" % (columns, rows, screen_text(job.pane)))


def shrink_and_grow(job, columns, rows, what):
    before = screen_state(job.pane)
    resize(job, columns, rows)
    check_notice(job, columns, rows)
    job.pane.send("k")  # not for the game: it cannot be seen
    time.sleep(0.3)
    check(not job.pane.dead(), "%s: a key at the notice ended the game" % what)
    resize(job, 80, 30)
    wait_repainted(job, before, "%s, grown back to 80x30" % what)
    time.sleep(0.3)
    check(screen_state(job.pane) == before, "%s: the game went on after the key typed at the notice" % what)


def resize_case(game, workdir):
    with Job(workdir, game, ["--seed", SEED]) as job:
        for k in ["+", DOWN, DOWN, "+"]:
            job.game.act(k)
        shrink_and_grow(job, 70, 20, "on the allocation screen")
        check(job.game.act("+") and value_cells(job.pane, 4) == " 2",
              "the allocation screen no longer takes keys after the resize")
        job.game.act("-")
        job.game.act("-")
        to_day_ten(job)
        for columns, rows in [(70, 20), (79, 30), (80, 29)]:
            shrink_and_grow(job, columns, rows, "at %dx%d" % (columns, rows))
        check_a_key_passes_a_day(job, "after the resizes")
        print("resize: notice at 70x20, 79x30, 80x29; repainted each time")


def resize_quit(game, workdir):
    with Job(workdir, game, ["--seed", SEED]) as job:
        allocate(job.game, job.pane, extra_checks=False)
        play_days(job, 2)
        resize(job, 70, 20)
        check_notice(job, 70, 20)
        job.pane.send("q")
        err = check_ended(job, 1, "q at the notice", limit=5)
        print("resize quit: exit 1, stderr %r" % err.strip())


# ---- clicks ----------------------------------------------------------------------------


def press_for(job, x, y, seconds):
    """Holds the left button on (x, y) for `seconds`; returns how long it was
    down as far as this side can tell."""
    game = job.game
    game.last_switches = switches(game.pid)
    job.pane.send(sgr(0, x, y, "M"))
    down = time.time()
    time.sleep(max(0.0, seconds - 0.005))  # about what sending the release costs
    job.pane.send(sgr(0, x, y, "m"))
    held = time.time() - down
    check(game.settle(), "the game ended")
    return held


def click_early(job):
    """While the title pauses, before anything waits for a click: a press
    and release on 语文's + that are both over by then are no click."""
    wait_for(lambda: job.pane.text_at(23, 0, 10) == "青穹之约！", 10, "no title")
    check(blocked_on_input(job.pid) is False and "".join(job.pane.grid()[2]).strip() == "",
          "the allocation screen was up before the title's pause could be caught")
    job.pane.send(sgr(0, 43, 2, "M") + sgr(0, 43, 2, "m"))
    check(blocked_on_input(job.pid) is False, "the game was already waiting when the early click was sent")


def click_timing(game, workdir):
    with Job(workdir, game, ["--seed", SEED], early=click_early) as job:
        check(value_cells(job.pane, 2) == " 0",
              "a click sent before the game waited counted: 语文 is %r" % value_cells(job.pane, 2))
        for row, ms in [(3, 50), (4, 150), (5, 300)]:
            held = press_for(job, 43, row, ms / 1000)
            check(held < 0.38, "the %d ms click lasted %.0f ms here: the machine is too slow" % (ms, held * 1000))
            check(value_cells(job.pane, row) == " 1",
                  "a %d ms click (%.0f ms) on + gave %r" % (ms, held * 1000, value_cells(job.pane, row)))
        held = press_for(job, 43, 2, 1.0)
        value = int(value_cells(job.pane, 2))
        check(6 <= value <= 8, "holding + for %.0f ms gave %d" % (held * 1000, value))
        print("click timing: 50/150/300 ms clicks add 1 each, a %.0f ms hold adds %d" % (held * 1000, value))


# ---- end of input with the button down ---------------------------------------------------


def held_then_closed(game, workdir):
    # Closed at the first count, or once the held button repeats.
    for n, counted in enumerate([1, 3]):
        case_dir = os.path.join(workdir, str(n))
        os.mkdir(case_dir)
        fifo = os.path.join(case_dir, "input")
        err_path = os.path.join(case_dir, "stderr")
        os.mkfifo(fifo)
        pane = Pane(case_dir, "%s %s < %s 2> %s" % (GAME_ENV, shlex.quote(game), shlex.quote(fifo),
                                                    shlex.quote(err_path)))
        try:
            writer = os.open(fifo, os.O_WRONLY)
            g = Game(pane)
            check(g.settle(), "the game ended before its first screen")
            os.write(writer, sgr(0, 43, 2, "M").encode())  # and never a release
            wait_for(lambda: int(value_cells(pane, 2)) >= counted, 5,
                     lambda: "holding + never showed %d: %r" % (counted, value_cells(pane, 2)))
            os.close(writer)
            closed = time.time()
            wait_for(lambda: gone(g.pid), 5, "the game did not end within 5 s after its input closed "
                     "with the button down (closed at a count of %d)" % counted)
            took = time.time() - closed
            wait_dead(pane, 5)
            check(took < 1.0, "the game took %.2f s to end after its input closed" % took)
            check(pane.exit_status() == 1, "exit status %r" % pane.exit_status())
            check_restored(pane)
            with open(err_path, encoding="utf-8", errors="replace") as f:
                err = f.read()
            check(err.count("\n") == 1 and "输入已关闭" in err, "stderr was %r" % err)
            print("held then closed at %d: exit 1 after %.0f ms, stderr %r" % (counted, took * 1000, err.strip()))
        except Failure:
            print("pane at the failure:\n" + screen_text(pane), file=sys.stderr)
            raise
        finally:
            pane.kill_server()


# ---- keyboard only ------------------------------------------------------------------------


def check_caret(job, row, what):
    cursor = screen_state(job.pane)[1]
    check(cursor == (40, row), "%s: the cursor is at %r, not on row %d's value (40, %d)" % (what, cursor, row, row))


def values(job):
    return [value_cells(job.pane, r) for r in (2, 3, 4, 5)]


def allocate_by_keys(job):
    act = job.game.act
    check_caret(job, 2, "at first")
    act(UP)
    check_caret(job, 2, "up on the first subject")
    for k in ["+", "+", "+", "=", RIGHT, "-", LEFT]:
        act(k)
    check(values(job) == [" 3", " 0", " 0", " 0"], "+ + + = right - left gave %r" % values(job))
    act("\r")
    row7 = "".join(job.pane.grid()[7])
    check("错误：你还没有用完所有的点数" in row7, "Enter with points left: row 7 is %r" % row7)
    check_caret(job, 2, "after the error")
    for k, row in [("\t", 3), (BACK_TAB, 2), (BACK_TAB, 5), ("\t", 2), (DOWN, 3), (DOWN, 4), (DOWN, 5),
                   (DOWN, 5), (UP, 4), ("\t", 5), ("\t", 2)]:
        act(k)
        check_caret(job, row, "after %r" % k)
    for _ in range(8):
        act(RIGHT)  # the last one at 10 changes nothing
    act(DOWN)
    for _ in range(10):
        act("+")
    act(DOWN)
    act(DOWN)
    act("=")
    check(values(job) == ["10", "10", " 0", " 1"], "the keys gave %r" % values(job))
    act("\r")
    row7 = "".join(job.pane.grid()[7])
    check("错误：你使用了超过限制的点数" in row7, "Enter with 21 points: row 7 is %r" % row7)
    check_caret(job, 5, "after the second error")
    act(LEFT)
    check(values(job) == ["10", "10", " 0", " 0"], "left gave %r" % values(job))
    check(act("\r"), "the game ended at the start")
    check(days_on_screen(job.pane) == [1], "Enter with 20 points did not start the days: %r"
          % days_on_screen(job.pane))


# The question (as on screen) and what a Yes and a No lead to.
QUESTIONS = [("强基计划吗", "你毅然选择了强基计划", "你慎重考虑"),
             ("是否要试试这种新方法", "你决定和同学们一起讨论问题", "婉言谢绝"),
             ("再努力一些学习呢", "你开始更加狂热地学习", "适可而止")]


def answer_question(job, answer, first):
    text = screen_text(job.pane)
    asked = [q for q in QUESTIONS if q[0] in text.split(PROMPT)[-2][-300:]]
    check(len(asked) == 1, "an unknown question:\n" + text)
    _, if_yes, if_no = asked[0]
    day = days_on_screen(job.pane)[-1]
    if first:
        # Not an answer: the question stays, and the key waits for the next day.
        check(job.game.act("x"), "a stray key ended the game")
        cursor = screen_state(job.pane)[1]
        check("".join(job.pane.grid()[29]).startswith(PROMPT) and cursor == (22, 29),
              "x was taken as an answer (cursor %r):\n%s" % (cursor, screen_text(job.pane)))
    check(job.game.act(answer), "the game ended at the answer")
    outcome = screen_text(job.pane).split(PROMPT)[-1]
    want, other = (if_yes, if_no) if answer == "y" else (if_no, if_yes)
    check(want in outcome and other not in outcome, "%r to %r gave:\n%s" % (answer, asked[0][0], outcome))
    if first:
        check(days_on_screen(job.pane)[-1:] == [day + 1],
              "the key typed at the question did not pass day %d: days %r" % (day, days_on_screen(job.pane)))
    return asked[0][0]


def keyboard_game(game, workdir):
    with Job(workdir, game, ["--seed", SEED]) as job:
        allocate_by_keys(job)
        keys = 0
        asked = []
        answers = ["y", "y", "n", "y", "n"]
        for _ in range(300):
            if job.pane.dead():
                break
            cursor = screen_state(job.pane)[1]
            if cursor == (22, 29) and "".join(job.pane.grid()[29]).startswith(PROMPT):
                asked.append(answer_question(job, answers[len(asked) % len(answers)], first=not asked))
                continue
            k = DAY_KEYS[keys % len(DAY_KEYS)]
            keys += 1
            if not job.game.act(k):
                break
        else:
            raise Failure("the game did not end after 300 keys")
        wait_dead(job.pane, 30)
        status = job.pane.exit_status()
        check(status == 0, "exit status %r, stderr %r" % (status, job.stderr()))
        check_restored(job.pane)
        check(job.stty("before") == job.stty("after"), "stty -g differs after the game")
        # One day's wait was ended by the key typed at the first question.
        check(keys == 99, "the hundred days took %d keys" % keys)
        check(len(asked) >= 3, "only %d questions: %r" % (len(asked), asked))
        screen = screen_text(job.pane)
        check(any(e in screen for e in ENDINGS), "no ending on the screen after the game:\n" + screen)
        print("keyboard game: %d day keys, questions %r, exit 0" % (keys, asked))


CASES = {"quit_key": quit_key, "suspend_key": suspend_key, "suspend_signal": suspend_signal,
         "resize": resize_case, "resize_quit": resize_quit, "click_timing": click_timing,
         "held_then_closed": held_then_closed, "keyboard_game": keyboard_game}


if __name__ == "__main__":
    sys.exit(run_case(__doc__, CASES, "qq-e2e-"))
