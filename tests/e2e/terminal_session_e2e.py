#!/usr/bin/env python3
"""The built game in a tmux pane of 80x30, from the terminal's side: its
quit and suspend keys, resizing, how long a click lasts, end of input with
the button held, and a whole game played with the keyboard alone.

    terminal_session_e2e.py GAME CASE

CASE is one of quit_key, suspend_key, suspend_signal, resize, resize_quit,
click_timing, held_then_closed, stuck_press, keyboard_game.

The game runs under foreground_job.py, which gives it a process group of
its own as a job-control shell would and records `stty -g` before and
after it. Every step waits for what the pane shows, as terminal_e2e.py
describes.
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

from terminal_e2e import (run_case, BACK_TAB, COLS, DAY_KEYS, DOWN, ENDINGS, LEFT, PROMPT, RIGHT, ROWS, UP,
                          Failure, Game, Pane, allocate, allocation_key, answer, answer_by_click, at_allocation,
                          check, check_restored, error_on_row_7, next_stop, play_days, question_on,
                          read_up_to_here, sgr, value_cells, wait_dead)

HERE = os.path.dirname(os.path.abspath(__file__))
GAME_ENV = "env -u NO_COLOR LC_ALL=C.UTF-8 TERM=tmux-256color"
SEED = "424242"
QUIT_KEY, SUSPEND_KEY = "\x1c", "\x1a"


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


def stop_pending(pid):
    """A stop signal sent to the process and not yet taken."""
    stops = (signal.SIGSTOP, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU)
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("SigPnd:", "ShdPnd:")):
                mask = int(line.split()[1], 16)
                if any(mask & (1 << (int(s) - 1)) for s in stops):
                    return True
    return False


class Job:
    """The game in a fresh pane, started through foreground_job.py with its
    stderr in a file. With a companion, a `sleep` shares the game's process
    group, to tell a stop of the whole group from a stop of the game alone.
    `early(job)` runs as soon as the game's pid is known, before it waits.
    Once made, the allocation screen waits for a click. Used in a with
    statement: shows the pane on a failure, then ends it all."""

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
            at_allocation(self.game, what="the first allocation screen")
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
        if kind is Failure and not value.shows_pane:
            print("pane at the failure:\n" + self.pane.look().text, file=sys.stderr)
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
    """Waits until the pane shows exactly `before` again, the caret and the
    cursor too: the game waits where it waited before."""
    end = time.time() + limit
    while True:
        now = screen_state(job.pane)
        if now == before:
            return
        check(not job.pane.dead(), "%s: the game ended" % what)
        if time.time() > end:
            raise Failure("%s: the pane differs from before: %s" % (what, describe_difference(before, now)))
        time.sleep(0.02)


def has_colour(pane):
    return any(look[0] is not None for row in screen_state(pane)[0] for _, look in row)


def to_day_ten(job):
    """Allocates with the mouse, then plays to the day-10 report (coloured),
    which shows once the game waits for the day's key."""
    allocate(job.game, extra_checks=False)
    play_days(job.game, 9)
    job.game.wait(lambda s: "第 10天结束" in s.text, "the day-10 report")
    check(has_colour(job.pane), "no coloured text on the day-10 report")


def check_a_key_passes_a_day(job, what):
    day = job.game.look().last_day()
    job.game.key("k")
    s = next_stop(job.game, day + 1, "%s: day %d after a key" % (what, day + 1))
    check(not s.dead and s.days()[-1:] == [day + 1],
          "%s: a key did not pass day %d: days %r" % (what, day, s.days()))


CONTINUE_HINT = "用 qingqiong --continue 继续这一局"


def check_ended(job, status, what, limit=10, kept=True):
    """The game ended with `status`, the terminal restored and one line on
    stderr; after it, when the game was `kept` (it has started), the line
    that says how to continue it. Returns the first line."""
    wait_dead(job.pane, limit)
    got = job.pane.exit_status()
    check(got == status, "%s: exit status %r, not %d; stderr %r" % (what, got, status, job.stderr()))
    check_restored(job.pane)
    check(job.stty("before") == job.stty("after"),
          "%s: stty -g differs:\n  before %s\n  after  %s" % (what, job.stty("before"), job.stty("after")))
    err = job.stderr()
    lines = err.split("\n")
    want = 3 if kept else 2
    check(err.endswith("\n") and len(lines) == want and (not kept or lines[1] == CONTINUE_HINT),
          "%s: stderr is not one line%s: %r" % (what, " and the continue hint" if kept else "", err))
    return lines[0] + "\n"


# ---- quit key ----------------------------------------------------------------------------


def at_allocation_screen(job):
    allocation_key(job.game, "+", [1, 0, 0, 0])
    allocation_key(job.game, DOWN, row=3)


def at_question(job):
    allocate(job.game, extra_checks=False)
    day = 1
    for i in range(60):
        s = next_stop(job.game, day)
        check(not s.dead, "the game ended before its first question")
        if s.asking():
            return
        job.game.key(DAY_KEYS[i % len(DAY_KEYS)])
        day = s.last_day() + 1
    raise Failure("no question within 60 days")


def quit_key(game, workdir):
    # Places where the pane shows the game waits: the caret, the day-10
    # report (printed after the day's pause), the question.
    places = [("the allocation screen", at_allocation_screen), ("a day's key wait", to_day_ten),
              ("a Yes/No question", at_question)]
    for n, (where, reach) in enumerate(places):
        with Job(os.path.join(workdir, str(n)), game, ["--seed", SEED]) as job:
            reach(job)
            job.pane.send(QUIT_KEY)
            sent = time.time()
            wait_for(lambda: gone(job.pid), 5, "the quit key at %s did not end the game" % where)
            took = time.time() - sent
            check(took < 1.0, "the quit key at %s took %.2f s" % (where, took))
            err = check_ended(job, 131, "quit key at " + where, kept=n > 0)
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
    if group_stopped:
        wait_for(lambda: process_state(job.companion) == "T", 5,
                 lambda: "%s: the rest of the game's process group was not stopped (state %r)"
                 % (what, process_state(job.companion)))
    else:
        # A stop sent to the group before the game stopped would be pending
        # in the companion by now, if not taken.
        state = process_state(job.companion)
        check(state == "S" and not stop_pending(job.companion),
              "%s: a stop of the game alone stopped its process group (state %r)" % (what, state))


def suspend_key(game, workdir):
    with Job(workdir, game, ["--seed", SEED], companion=True) as job:
        # On the allocation screen, with an error line and 英语 selected.
        g = job.game
        allocation_key(g, "+", [1, 0, 0, 0])
        allocation_key(g, "+", [2, 0, 0, 0])
        allocation_key(g, DOWN, row=3)
        allocation_key(g, "+", [2, 1, 0, 0])
        allocation_key(g, "\r", [2, 1, 0, 0], also=error_on_row_7("错误：你还没有用完所有的点数"))
        allocation_key(g, DOWN, row=4)
        before = screen_state(job.pane)
        check(before[1] == (40, 4), "the cursor is at %r, not on 英语's value" % (before[1],))
        job.pane.send(SUSPEND_KEY)
        check_suspended(job, "the suspend key on the allocation screen", group_stopped=True)
        os.killpg(job.pid, signal.SIGCONT)
        wait_repainted(job, before, "continued on the allocation screen")
        allocation_key(g, "+", [2, 1, 1, 0], what="the allocation screen taking + after the stop")

        allocation_key(g, "-", [2, 1, 0, 0])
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
        lines = job.pane.look().text.split("\n")
        text = "\n".join(lines)
        return ("窗口太小，请把它放大。" in text and "按 q 退出。" in text
                and any(re.search(r"\b80\D+30\b", l) for l in lines)
                and any(re.search(r"\b%d\D+%d\b" % (columns, rows), l) for l in lines)
                and len(text.strip().split("\n")) <= 6)
    wait_for(shown, 5, lambda: "no notice at %dx%d; the pane shows:\n%s" % (columns, rows, job.pane.look().text))


def shrink_and_grow(job, columns, rows, before, what, typed=None):
    """Shrinks the pane to the notice, types `typed` there (not for the game,
    which cannot be seen), grows it back: the game shows `before` again.
    A key the game had kept would act right after that repaint, before the
    game reads anything more, so the next repaint or caret shows it."""
    resize(job, columns, rows)
    check_notice(job, columns, rows)
    if typed:
        job.pane.send(typed)
    resize(job, 80, 30)
    wait_repainted(job, before, "%s, grown back to 80x30" % what)


def resize_case(game, workdir):
    with Job(workdir, game, ["--seed", SEED]) as job:
        g = job.game
        allocation_key(g, "+", [1, 0, 0, 0])
        allocation_key(g, DOWN, row=3)
        allocation_key(g, DOWN, row=4)
        allocation_key(g, "+", [1, 0, 1, 0])
        shrink_and_grow(job, 70, 20, screen_state(job.pane), "on the allocation screen", typed="+")
        check(read_up_to_here(g).levels() == [1, 0, 1, 0], "the + typed at the notice counted")
        allocation_key(g, UP, row=4)
        allocation_key(g, "+", [1, 0, 2, 0], what="the allocation screen taking + after the resize")
        allocation_key(g, "-", [1, 0, 1, 0])
        allocation_key(g, "-", [1, 0, 0, 0])
        to_day_ten(job)
        before = screen_state(job.pane)
        for columns, rows in [(70, 20), (79, 30), (80, 29)]:
            shrink_and_grow(job, columns, rows, before, "at %dx%d" % (columns, rows), typed="k")
        shrink_and_grow(job, 70, 20, before, "after the keys typed at the notices")
        check_a_key_passes_a_day(job, "after the resizes")
        print("resize: notice at 70x20, 79x30, 80x29; repainted each time")


def resize_quit(game, workdir):
    with Job(workdir, game, ["--seed", SEED]) as job:
        allocate(job.game, extra_checks=False)
        play_days(job.game, 2)
        resize(job, 70, 20)
        check_notice(job, 70, 20)
        job.pane.send("q")
        err = check_ended(job, 1, "q at the notice", limit=5)
        print("resize quit: exit 1, stderr %r" % err.strip())


# ---- clicks ----------------------------------------------------------------------------


def press_for(job, x, y, seconds):
    """Holds the left button on (x, y) for `seconds` while the allocation
    screen waits; returns how long it was down as far as this side can
    tell, once the game has read the release."""
    game = job.game
    game.press(x, y)
    down = time.time()
    time.sleep(max(0.0, seconds - 0.005))  # about what sending the release costs
    game.release(x, y)
    held = time.time() - down
    read_up_to_here(game)
    return held


def click_early(job):
    """While the title pauses, before anything waits for a click: a press
    and release on 语文's + that are both over by then are no click."""
    wait_for(lambda: job.pane.text_at(23, 0, 10) == "青穹之约！", 10, "no title")
    job.pane.send(sgr(0, 43, 2, "M") + sgr(0, 43, 2, "m"))
    # The allocation screen is drawn before the game waits on it.
    check(job.pane.look().row(2).strip() == "",
          "the allocation screen was up before the early click could be sent")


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
            at_allocation(g, [0, 0, 0, 0])
            os.write(writer, sgr(0, 43, 2, "M").encode())  # and never a release
            g.wait(lambda s: s.levels()[0] in range(counted, 11), "%d on 语文 while + is held" % counted, 5)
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
        except Failure as e:
            if not e.shows_pane:
                print("pane at the failure:\n" + pane.look().text, file=sys.stderr)
            raise
        finally:
            pane.kill_server()


def stuck_press(game, workdir):
    """A press over ( Yes ) whose release never comes (lost to a focus
    change or a multiplexer), made on day 40: no later question is answered
    by it; each waits for its own answer."""
    with Job(workdir, game, ["--seed", SEED]) as job:
        g = job.game
        allocate(g, False)
        play_days(g, 39)
        g.press(7, 29)  # and never a release
        asked = []
        day = g.look().last_day()
        while len(asked) < 2:
            s = next_stop(g, day)
            check(not s.dead, "the game ended before its second question")
            if not s.asking():
                g.key("k")
                day = s.last_day() + 1
                continue
            question = question_on(s)[0]
            time.sleep(1.5)  # the held press's repeat would have come long since
            s = g.look()
            check(s.asking() and question_on(s)[0] == question and
                  not any(o in s.text.split(PROMPT)[-1] for o in question_on(s)[1:]),
                  "the stuck press answered %r:\n%s" % (question, s.text))
            answer_by_click(g, s, len(asked) % 2 == 1, False)
            asked.append("%s on day %d" % (question, s.last_day()))
            day = s.last_day()  # its day's wait comes next
        print("a press without its release on day 40: %s each waited 1.5 s for its own answer" % " and ".join(asked))


# ---- keyboard only ------------------------------------------------------------------------


def allocate_by_keys(job):
    g = job.game
    check(g.look().caret() == 2, "the caret is not on 语文's value at first")
    allocation_key(g, UP, row=2, what="the caret after up on the first subject")
    for k, level in [("+", 1), ("+", 2), ("+", 3), ("=", 4), (RIGHT, 5), ("-", 4), (LEFT, 3)]:
        allocation_key(g, k, [level, 0, 0, 0])
    allocation_key(g, "\r", [3, 0, 0, 0], row=2, also=error_on_row_7("错误：你还没有用完所有的点数"),
                   what="the 'unspent' error, the caret still on 语文")
    for k, row in [("\t", 3), (BACK_TAB, 2), (BACK_TAB, 5), ("\t", 2), (DOWN, 3), (DOWN, 4), (DOWN, 5),
                   (DOWN, 5), (UP, 4), ("\t", 5), ("\t", 2)]:
        allocation_key(g, k, row=row, what="the caret after %r" % k)
    for n in range(8):  # the last one at 10 changes nothing
        allocation_key(g, RIGHT, [min(4 + n, 10), 0, 0, 0])
    allocation_key(g, DOWN, row=3)
    for n in range(1, 11):
        allocation_key(g, "+", [10, n, 0, 0])
    allocation_key(g, DOWN, row=4)
    allocation_key(g, DOWN, row=5)
    allocation_key(g, "=", [10, 10, 0, 1])
    allocation_key(g, "\r", [10, 10, 0, 1], row=5, also=error_on_row_7("错误：你使用了超过限制的点数"),
                   what="the 'over the limit' error, the caret still on 综合")
    allocation_key(g, LEFT, [10, 10, 0, 0])
    g.key("\r")
    s = next_stop(g, 1, "day 1 after Enter with 20 points")
    check(s.days() == [1], "Enter with 20 points did not start the days: %r" % s.days())


def answer_by_key(game, s, key, stray):
    def send():
        game.key(key)
    # Not an answer: the question stays, and the key waits for the next day.
    return answer(game, s, key == "y", send, (lambda: game.key("x")) if stray else None)


def keyboard_game(game, workdir):
    with Job(workdir, game, ["--seed", SEED]) as job:
        g = job.game
        allocate_by_keys(job)
        keys = 0
        asked = []
        # A stray key at each of the first two, answered No and then Yes: a
        # key taken as either answer shows.
        answers = ["n", "y", "n", "y", "n"]
        day = 1
        for _ in range(300):
            s = next_stop(g, day)
            if s.dead:
                break
            if s.asking():
                stray = len(asked) < 2
                asked.append(answer_by_key(g, s, answers[len(asked) % len(answers)], stray))
                if stray:
                    # The key typed at the question ends this day's wait.
                    day = s.last_day() + 1
                    check(not next_stop(g, day, "day %d, passed by the key typed at the question" % day).dead,
                          "the game ended after a question")
                continue
            g.key(DAY_KEYS[keys % len(DAY_KEYS)])
            keys += 1
            day = s.last_day() + 1
        else:
            raise Failure("the game did not end after 300 keys")
        wait_dead(job.pane, 30)
        status = job.pane.exit_status()
        check(status == 0, "exit status %r, stderr %r" % (status, job.stderr()))
        check_restored(job.pane)
        check(job.stty("before") == job.stty("after"), "stty -g differs after the game")
        # Two days' waits were ended by the keys typed at the first questions.
        check(keys == 98, "the hundred days took %d keys" % keys)
        check(len(asked) >= 3, "only %d questions: %r" % (len(asked), asked))
        screen = job.pane.look().text
        check(any(e in screen for e in ENDINGS), "no ending on the screen after the game:\n" + screen)
        print("keyboard game: %d day keys, questions %r, exit 0" % (keys, asked))


CASES = {"quit_key": quit_key, "suspend_key": suspend_key, "suspend_signal": suspend_signal,
         "resize": resize_case, "resize_quit": resize_quit, "click_timing": click_timing,
         "held_then_closed": held_then_closed, "stuck_press": stuck_press, "keyboard_game": keyboard_game}


if __name__ == "__main__":
    sys.exit(run_case(__doc__, CASES, "qq-e2e-"))
