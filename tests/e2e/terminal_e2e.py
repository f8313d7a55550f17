#!/usr/bin/env python3
"""The built game in a real terminal: a tmux pane of exactly 80x30.

    terminal_e2e.py GAME full_game|sigterm|closed_input

Clicks are typed as SGR mouse reports and keys as bytes, both through
tmux send-keys -H. Every step waits, with a deadline, for what the pane
shows:

- On the allocation screen the caret (the cursor on the selected value)
  shows only while the game waits for a click, so a click is sent whole
  then. A click that changes nothing is followed by Tab, which moves the
  caret once everything before it has been read.
- At a question the button is pressed, held until the answer shows and
  released: a press and release that both arrive while the game is busy
  are, by design, not a click.
- A day's key is typed once the day the key before it ended has come:
  keys wait for the game, but all keys already there end one wait together.
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

ROWS, COLS = 30, 80
ENDINGS = ("恭喜你，你的成绩已经到达了青穹在本省的录取分数线",
           "你通过强基计划，走进了青穹的校园",
           "相约澄心湖，永远也不晚")
PROMPT = "     ( Yes )    ( No )"
# The question (as on screen) and what a Yes and a No lead to.
QUESTIONS = [("强基计划吗", "你毅然选择了强基计划", "你慎重考虑"),
             ("是否要试试这种新方法", "你决定和同学们一起讨论问题", "婉言谢绝"),
             ("再努力一些学习呢", "你开始更加狂热地学习", "适可而止")]
UP, DOWN, RIGHT, LEFT, BACK_TAB, TAB = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[Z", "\t"
DAY_KEYS = ["k", " ", "\r", UP, "\x03", "\x1bOP", "\x1b[15~", "中"]
SUBJECT_ROWS = (2, 3, 4, 5)
# Most waits end in well under a second; the final exam pauses for 22 s.
WAIT = 20.0
FINAL_WAIT = 60.0


class Failure(Exception):
    def __init__(self, message, shows_pane=False):
        super().__init__(message)
        self.shows_pane = shows_pane  # the message has the pane in it already


def check(condition, message):
    if not condition:
        raise Failure(message)


def cells_of(line):
    """A pane row as 80 cells; a wide glyph fills its first cell and leaves
    '' in the second."""
    cells = []
    for ch in line:
        cells.append(ch)
        if unicodedata.east_asian_width(ch) in ("W", "F"):
            cells.append("")
    return (cells + [" "] * COLS)[:COLS]


class Screen:
    """One look at the pane: its cells, the cursor and whether the game has
    ended."""

    def __init__(self, lines, cursor, dead):
        self.rows = [cells_of(line) for line in lines[:ROWS]]
        self.rows += [[" "] * COLS] * (ROWS - len(self.rows))
        self.cursor = cursor
        self.dead = dead

    def row(self, y):
        return "".join(self.rows[y])

    def text_at(self, x, y, n):
        return "".join(self.rows[y][x:x + n])

    @property
    def text(self):
        return "\n".join(self.row(y) for y in range(ROWS))

    def days(self):
        return [int(d) for d in re.findall(r"Day +(\d+):", self.text)]

    def last_day(self):
        days = self.days()
        return days[-1] if days else 0

    def asking(self):
        """A Yes/No question waits for its answer."""
        return self.cursor == (22, 29) and self.row(29).startswith(PROMPT)

    def levels(self):
        values = [self.text_at(39, y, 2) for y in SUBJECT_ROWS]
        return [int(v) if v.strip().isdigit() else v for v in values]

    def caret(self):
        """The subject row the caret is on while the allocation screen waits
        for a click, else None."""
        x, y = self.cursor
        if x == 40 and y in SUBJECT_ROWS and self.text_at(30, 6, 6) == "开始！":
            return y
        return None

    def describe(self):
        return "the pane (cursor at %r%s):\n%s" % (self.cursor, ", game ended" if self.dead else "",
                                                 self.text.rstrip())


class Pane:
    """A tmux pane running `command` under a shell that records its exit
    status (tmux's own pane status is not reliable across versions)."""

    def __init__(self, workdir, command):
        self.workdir = workdir
        self.status_file = os.path.join(workdir, "status")
        conf = os.path.join(workdir, "tmux.conf")
        with open(conf, "w") as f:
            # No status line, so the pane is the whole 80x30 window; keep the
            # pane after the game ends to read its exit status and modes.
            f.write("set -g status off\nset -g remain-on-exit on\n")
        self.base = ["tmux", "-u", "-S", os.path.join(workdir, "sock"), "-f", conf]
        # A private server even when the tests themselves run inside tmux.
        self.env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        self.tmux("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-s", "qq",
                  "%s; echo $? > '%s'" % (command, self.status_file))

    def tmux(self, *args):
        return subprocess.run(self.base + list(args), check=True, capture_output=True, env=self.env,
                              text=True, encoding="utf-8", errors="replace").stdout

    def fmt(self, form):
        return self.tmux("display-message", "-p", "-t", "qq", form).strip()

    def pid(self, limit=10.0):
        """The game's pid: the child of the pane's shell."""
        shell = self.fmt("#{pane_pid}")
        end = time.time() + limit
        while time.time() < end:
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        ppid = f.read().rsplit(")", 1)[1].split()[1]
                except OSError:
                    continue
                if ppid == shell:
                    return int(entry)
            time.sleep(0.01)
        raise Failure("the game did not start")

    def exit_status(self):
        """The game's exit status as the shell saw it (128 + n for signal n)."""
        with open(self.status_file) as f:
            return int(f.read())

    def dead(self):
        return self.fmt("#{pane_dead}") == "1"

    def look(self):
        """The cells, cursor and state of the pane, read at one go."""
        out = self.tmux("display-message", "-p", "-t", "qq", "#{cursor_x} #{cursor_y} #{pane_dead}", ";",
                        "capture-pane", "-p", "-t", "qq")
        head, _, body = out.partition("\n")
        x, y, dead = head.split()
        return Screen(body.split("\n"), (int(x), int(y)), dead == "1")

    def coloured_lines(self):
        """The pane's 30 lines with their colour escapes."""
        return self.tmux("capture-pane", "-p", "-e", "-t", "qq").split("\n")[:ROWS]

    def text_at(self, x, y, n):
        return self.look().text_at(x, y, n)

    def send(self, data):
        self.tmux("send-keys", "-t", "qq", "-H", *["%02x" % b for b in data.encode("utf-8")])

    def kill_server(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True, env=self.env)


def sgr(button, x, y, final):
    return "\x1b[<%d;%d;%d%s" % (button, x + 1, y + 1, final)


class Game:
    """The game in a pane, driven by what the pane shows."""

    def __init__(self, pane, pid=None):
        self.pane = pane
        self._pid = pid
        self.selected = 2  # the subject row the allocation screen's keys act on

    @property
    def pid(self):
        if self._pid is None:
            self._pid = self.pane.pid()
        return self._pid

    def look(self):
        return self.pane.look()

    def wait(self, condition, what, limit=WAIT):
        """The first look at the pane for which condition(screen) holds;
        fails naming `what` and showing the pane once `limit` s have passed."""
        end = time.time() + limit
        while True:
            screen = self.look()
            if condition(screen):
                return screen
            if time.time() > end:
                raise Failure("%s did not come within %.0f s; %s" % (what, limit, screen.describe()),
                              shows_pane=True)
            time.sleep(0.01)

    def key(self, k):
        self.pane.send(k)

    def press(self, x, y):
        self.pane.send(sgr(0, x, y, "M"))

    def release(self, x, y):
        self.pane.send(sgr(0, x, y, "m"))

    def click(self, x, y):
        """A whole click, for a game known to wait for one."""
        self.pane.send(sgr(0, x, y, "M") + sgr(0, x, y, "m"))


# ---- The allocation screen ---------------------------------------------------------------


def at_allocation(game, levels=None, row=None, also=None, what="the allocation screen waiting for a click"):
    """Waits until the allocation screen waits for a click (the caret shows)
    with these levels, the caret on `row` and also(screen) true."""

    def ready(s):
        return (s.caret() is not None and (levels is None or s.levels() == levels)
                and (row is None or s.caret() == row) and (also is None or also(s)))
    details = []
    if levels is not None:
        details.append("levels %r" % levels)
    if row is not None:
        details.append("the caret on row %d" % row)
    return game.wait(ready, what + (" with " + " and ".join(details) if details else ""))


def allocation_key(game, k, levels=None, row=None, also=None, what=None):
    """Types k on the allocation screen and waits for what it leads to."""
    game.key(k)
    if row is not None:
        game.selected = row
    return at_allocation(game, levels, game.selected, also, what or "the allocation screen after %r" % k)


def read_up_to_here(game):
    """Tab, then the caret on the next subject: the game has read all that
    came before and waits for a click."""
    row = SUBJECT_ROWS[(SUBJECT_ROWS.index(game.selected) + 1) % len(SUBJECT_ROWS)]
    return allocation_key(game, TAB, row=row, what="the caret moved by Tab")


def hold(game, x, y):
    """Holds the left button on (x, y), a '+', until its row shows 10, keeps
    it held while repeats come due, and lets go."""
    game.press(x, y)
    game.wait(lambda s: s.text_at(39, y, 2) == "10", "10 on row %d while + is held" % y)
    time.sleep(0.3)  # still held: the repeats due meanwhile must stop at the limit
    game.release(x, y)
    levels = read_up_to_here(game).levels()
    check(levels[y - 2] == 10, "holding + on row %d went past 10: %r" % (y, levels))


def error_on_row_7(message):
    return lambda s: message in s.row(7)


SUBJECT_SGR = {2: "93", 3: "91", 4: "96", 5: "35"}  # yellow, orange, indigo, purple


def check_allocation_screen(pane, s):
    check(s.text_at(23, 0, 10) == "青穹之约！", "title row: %r" % s.row(0).rstrip())
    check("请为你的初始学科专精度分配点数" in s.row(1), "instruction row: %r" % s.row(1))
    for row, label in zip(SUBJECT_ROWS, ("语文点数：", "数学点数：", "英语点数：", "综合点数：")):
        line = s.row(row).rstrip()
        check(s.text_at(23, row, 10) == label, "row %d label: %r" % (row, line))
        check(s.rows[row][36] == "-", "row %d: '-' not in column 36: %r" % (row, line))
        check(s.text_at(39, row, 2) == " 0", "row %d: value not ' 0' in columns 39-40: %r" % (row, line))
        check(s.rows[row][43] == "+", "row %d: '+' not in column 43: %r" % (row, line))
        check(all(c == " " for c in s.rows[row][44:]), "row %d: text after '+': %r" % (row, line))
    check(s.text_at(30, 6, 6) == "开始！", "start row: %r" % s.row(6))
    check(s.row(7).strip() == "", "row 7 not blank at first: %r" % s.row(7))
    coloured = pane.coloured_lines()
    for row, code in SUBJECT_SGR.items():
        check("\x1b[%sm" % code in coloured[row] or ";%sm" % code in coloured[row],
              "row %d not in colour %s: %r" % (row, code, coloured[row]))


def allocate(game, extra_checks):
    """Spreads 10 + 10 + 0 + 0 points with the mouse (held "+" buttons) and
    starts; returns the first day's screen."""
    s = at_allocation(game)
    if extra_checks:
        check(s.levels() == [0, 0, 0, 0] and s.caret() == 2, "not a fresh allocation screen: %r" % s.levels())
        for n in (1, 2, 3):
            game.click(43, 2)
            at_allocation(game, [n, 0, 0, 0], what="the allocation screen after click %d on +" % n)
        game.click(36, 2)
        at_allocation(game, [2, 0, 0, 0], what="the allocation screen after a click on -")
        game.click(35, 3)  # left edge of the minus zone, at 0: nothing
        s = read_up_to_here(game)
        check(s.levels() == [2, 0, 0, 0], "minus at 0 gave %r" % s.levels())
        game.click(38, 2)  # between the zones: nothing
        s = read_up_to_here(game)
        check(s.levels() == [2, 0, 0, 0], "a click between - and + gave %r" % s.levels())
        game.click(34, 6)  # start with 2 points spent
        s = at_allocation(game, [2, 0, 0, 0], also=error_on_row_7("错误：你还没有用完所有的点数"),
                          what="the 'unspent' error on row 7")
        check(s.text_at(14, 7, 4) == "错误", "error line not at column 14: %r" % s.row(7))
    hold(game, 43, 2)
    hold(game, 44, 3)
    if extra_checks:
        game.click(42, 5)
        at_allocation(game, [10, 10, 0, 1], what="the allocation screen after + on 综合")
        game.click(28, 6)  # total 21
        at_allocation(game, [10, 10, 0, 1], also=error_on_row_7("错误：你使用了超过限制的点数"),
                      what="the 'over the limit' error on row 7")
        game.click(37, 5)
        at_allocation(game, [10, 10, 0, 0], what="the allocation screen after - on 综合")
    s = at_allocation(game)
    check(s.levels() == [10, 10, 0, 0], "allocation is %r" % s.levels())
    game.click(31, 6)
    return next_stop(game, 1)


# ---- The days ------------------------------------------------------------------------------


def next_stop(game, day, what=None):
    """Waits until day `day` has come (the key before it was taken), a
    question asks or the game has ended."""
    return game.wait(lambda s: s.dead or s.asking() or s.last_day() >= day,
                     what or "day %d, a question or the end" % day, FINAL_WAIT if day > 100 else WAIT)


def play_days(game, n):
    """From a day's text, n day keys; returns the screen of the day the
    last one brought."""
    day = game.look().last_day()
    for i in range(n):
        s = next_stop(game, day)
        check(not s.dead and not s.asking(), "no day's wait at day %d:\n%s" % (day, s.text))
        game.key(DAY_KEYS[i % len(DAY_KEYS)])
        day = s.last_day() + 1
    s = next_stop(game, day)
    check(not s.dead and s.last_day() == day, "not at day %d:\n%s" % (day, s.text))
    return s


def question_on(s):
    asked = [q for q in QUESTIONS if q[0] in s.text.split(PROMPT)[-2][-300:]]
    check(len(asked) == 1, "an unknown question:\n" + s.text)
    return asked[0]


def answer(game, s, yes, send, stray=None):
    """Answers the question on screen s with send() after stray(), which
    must not answer it; checks the outcome. send() may return what to do
    once the outcome shows. Returns the question."""
    question, if_yes, if_no = question_on(s)
    if stray is not None:
        stray()

    def outcome(s):
        return s.text.split(PROMPT)[-1]
    release = send()
    after = game.wait(lambda s: s.dead or if_yes in outcome(s) or if_no in outcome(s),
                      "outcome of %s to %r" % ("Yes" if yes else "No", question))
    if release is not None:
        release()
    want, other = (if_yes, if_no) if yes else (if_no, if_yes)
    check(want in outcome(after) and other not in outcome(after),
          "%s to %r%s gave:\n%s" % ("Yes" if yes else "No", question,
                                    " after a stray input" if stray else "", outcome(after)))
    check(any(after.row(y).startswith(PROMPT) for y in range(ROWS - 1)),
          "the answered prompt did not stay above the outcome:\n" + after.text)
    return question


def answer_by_click(game, s, yes, stray):
    x = 7 if yes else 18

    def send():
        # Held until the answer shows: the game may still be in the pause
        # after the stray click.
        game.press(x, 29)
        return lambda: game.release(x, 29)
    # While it asks, the game waits for a click: between the answers, ignored.
    return answer(game, s, yes, send, (lambda: game.click(13, 29)) if stray else None)


# ---- Cases --------------------------------------------------------------------------------


def check_restored(pane):
    check(pane.fmt("#{alternate_on}") == "0", "the pane was left in the alternate screen")
    check(pane.fmt("#{mouse_any_flag}") == "0", "mouse reporting was left on")
    check(pane.fmt("#{mouse_button_flag}") == "0", "button-motion reporting was left on")
    check(pane.fmt("#{mouse_sgr_flag}") == "0", "SGR mouse mode was left on")
    check(pane.fmt("#{wrap_flag}") == "1", "autowrap was left off")


def wait_dead(pane, limit):
    end = time.time() + limit
    while not (pane.dead() and os.path.exists(pane.status_file)):
        check(time.time() < end, "the game did not end within %.0f s" % limit)
        time.sleep(0.05)


def value_cells(pane, row):
    return pane.text_at(39, row, 2)


def full_game(pane):
    game = Game(pane)
    check_allocation_screen(pane, at_allocation(game, what="the first allocation screen"))
    s = allocate(game, extra_checks=True)
    check(s.row(7).strip() == "" or "Day" in s.row(7), "row 7 still shows an error after the start")

    keys = 0
    asked = []
    day = 1
    for _ in range(400):
        s = next_stop(game, day)
        if s.dead:
            break
        if s.asking():
            # A stray click at each of the first two, answered Yes and then
            # No: a click between the answers taken as either shows.
            asked.append(answer_by_click(game, s, yes=len(asked) % 2 == 0, stray=len(asked) < 2))
            continue
        game.key(DAY_KEYS[keys % len(DAY_KEYS)])
        keys += 1
        day = s.last_day() + 1
    else:
        raise Failure("the game did not end after 400 inputs")
    wait_dead(pane, 30)
    check(keys == 100, "the hundred days took %d key presses" % keys)
    check(len(asked) >= 2, "only %d Yes/No questions: %r" % (len(asked), asked))
    status = pane.exit_status()
    check(status == 0, "exit status %r" % status)
    check_restored(pane)
    screen = pane.look().text
    check(any(e in screen for e in ENDINGS), "no ending line on the screen after the game:\n" + screen)
    print("full game: %d keys, questions %r answered by clicks, exit 0" % (keys, asked))


def sigterm(pane):
    game = Game(pane)
    allocate(game, extra_checks=False)
    play_days(game, 5)
    check(pane.fmt("#{alternate_on}") == "1", "the game is not on the alternate screen")
    check(pane.fmt("#{mouse_sgr_flag}") == "1", "SGR mouse reporting is not on")
    os.kill(game.pid, signal.SIGTERM)
    wait_dead(pane, 10)
    status = pane.exit_status()
    check(status == 128 + int(signal.SIGTERM), "the game did not die of SIGTERM (status %r)" % status)
    check_restored(pane)
    print("sigterm: restored")


def closed_input(pane, fifo, errfile):
    # The shell in the pane opens the FIFO for reading; this end completes it.
    writer = os.open(fifo, os.O_WRONLY)
    game = Game(pane)
    at_allocation(game, [0, 0, 0, 0])
    check(pane.fmt("#{alternate_on}") == "1", "the game is not on the alternate screen")
    # Mouse reports come through the pipe just as from a terminal.
    for n in (1, 2):
        os.write(writer, (sgr(0, 43, 4, "M") + sgr(0, 43, 4, "m")).encode())
        at_allocation(game, [0, 0, n, 0], what="the allocation screen after piped click %d" % n)
    os.close(writer)
    wait_dead(pane, 10)
    status = pane.exit_status()
    check(status == 1, "exit status %r after the input closed" % status)
    check_restored(pane)
    with open(errfile, encoding="utf-8", errors="replace") as f:
        err = f.read()
    check(err.count("\n") == 1 and "输入已关闭" in err, "stderr was %r" % err)
    print("closed input: exit 1, stderr %r" % err.strip())


@contextlib.contextmanager
def scratch_folder(prefix):
    """A temporary folder for one case, removed at its end once the pane's
    shell, which the killed tmux server leaves writing its last files for a
    moment, has let go of it."""
    path = tempfile.mkdtemp(prefix=prefix)
    try:
        yield path
    finally:
        deadline = time.time() + 10
        while True:
            try:
                shutil.rmtree(path)
                break
            except FileNotFoundError:
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)

def fresh_state():
    """The case's own state folder (CTest gives each one its own) starts
    empty: a game an earlier run left would be taken up by a plain start."""
    if not os.environ.get("XDG_STATE_HOME"):
        return
    kept = os.path.join(os.environ["XDG_STATE_HOME"], "qingqiong")
    if os.path.isdir(kept) and not os.path.islink(kept):
        shutil.rmtree(kept, ignore_errors=True)
    elif os.path.lexists(kept):
        os.remove(kept)


def run_case(doc, cases, prefix, needs_tmux=True, cleanup=lambda: None):
    """Runs the case the command line names, cases[name](game, workdir),
    in a fresh temporary directory; returns the exit status."""
    if len(sys.argv) != 3 or sys.argv[2] not in cases:
        print(doc, file=sys.stderr)
        return 2
    game, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    if needs_tmux and subprocess.run(["sh", "-c", "command -v tmux"], capture_output=True).returncode != 0:
        print("tmux is not installed", file=sys.stderr)
        return 1
    started = time.time()
    fresh_state()
    with scratch_folder(prefix) as workdir:
        try:
            cases[case](game, workdir)
        except Failure as e:
            print("FAIL (%s): %s" % (case, e), file=sys.stderr)
            return 1
        finally:
            cleanup()
    print("%s took %.1f s" % (case, time.time() - started))
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("full_game", "sigterm", "closed_input"):
        print(__doc__, file=sys.stderr)
        return 2
    game, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    if subprocess.run(["sh", "-c", "command -v tmux"], capture_output=True).returncode != 0:
        print("tmux is not installed", file=sys.stderr)
        return 1
    fresh_state()
    with scratch_folder("qq-e2e-") as workdir:
        env = "env -u NO_COLOR LC_ALL=C.UTF-8 TERM=tmux-256color"
        if case == "closed_input":
            fifo = os.path.join(workdir, "input")
            errfile = os.path.join(workdir, "stderr")
            os.mkfifo(fifo)
            pane = Pane(workdir, "%s '%s' < '%s' 2> '%s'" % (env, game, fifo, errfile))
        else:
            pane = Pane(workdir, "%s '%s'" % (env, game))
        started = time.time()
        try:
            if case == "full_game":
                full_game(pane)
            elif case == "sigterm":
                sigterm(pane)
            else:
                closed_input(pane, fifo, errfile)
        except Failure as e:
            print("FAIL (%s): %s" % (case, e), file=sys.stderr)
            if not e.shows_pane:
                print("pane now:\n" + pane.look().text, file=sys.stderr)
            return 1
        finally:
            pane.kill_server()
        print("%s took %.1f s" % (case, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
