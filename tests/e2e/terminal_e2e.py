#!/usr/bin/env python3
"""The built game in a real terminal: a tmux pane of exactly 80x30.

    terminal_e2e.py GAME full_game|sigterm|closed_input

Clicks are typed as SGR mouse reports and keys as bytes, both through
tmux send-keys -H. Input is sent only when the game is blocked waiting for
it (read from /proc/PID/syscall), because a press and release that both
arrive while the game is busy are, by design, not a click.
"""

import os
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


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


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

    def fmt(self, spec):
        return self.tmux("display-message", "-p", "-t", "qq", spec).strip()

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

    def grid(self, escapes=False):
        """The pane as 30 rows of 80 cells; a wide glyph fills its first
        cell and leaves '' in the second."""
        args = ["capture-pane", "-p", "-t", "qq"] + (["-e"] if escapes else [])
        lines = self.tmux(*args).split("\n")[:ROWS]
        if escapes:
            return lines
        rows = []
        for line in lines:
            cells = []
            for ch in line:
                cells.append(ch)
                if unicodedata.east_asian_width(ch) in ("W", "F"):
                    cells.append("")
            rows.append((cells + [" "] * COLS)[:COLS])
        return rows + [[" "] * COLS] * (ROWS - len(rows))

    def text_at(self, x, y, n, grid=None):
        grid = grid or self.grid()
        return "".join(grid[y][x:x + n])

    def send(self, data):
        self.tmux("send-keys", "-t", "qq", "-H", *["%02x" % b for b in data.encode("utf-8")])

    def kill_server(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True, env=self.env)


def sgr(button, x, y, final):
    return "\x1b[<%d;%d;%d%s" % (button, x + 1, y + 1, final)


def switches(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def cpu_ns(pid):
    """CPU time used so far: from /proc/PID/schedstat, in nanoseconds, or
    else utime + stime from /proc/PID/stat, in clock ticks."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1e9 / os.sysconf("SC_CLK_TCK")


def blocked_on_input(pid):
    """True while the game sleeps in poll() with no time limit: waiting for
    a key or a click (pauses poll with a timeout)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    if len(fields) < 4:
        return False
    nr, timeout = fields[0], int(fields[3], 16)
    if nr == "7":  # poll(fds, n, -1)
        return timeout & 0xFFFFFFFF == 0xFFFFFFFF
    if nr == "271":  # ppoll(fds, n, NULL, ...)
        return timeout == 0
    return False


class Game:
    def __init__(self, pane, pid=None):
        self.pane = pane
        self.pid = pid or pane.pid()
        self.last_switches = -1

    def settle(self, limit=30.0):
        """Waits until the game has blocked again waiting for input, or ended."""
        end = time.time() + limit
        while time.time() < end:
            if self.pane.dead():
                return False
            state = blocked_on_input(self.pid)
            if state is None:  # no /proc: give it time instead
                time.sleep(0.5)
                return True
            now = switches(self.pid)
            if state and now > self.last_switches:
                self.last_switches = now
                return True
            time.sleep(0.005)
        raise Failure("the game neither waited for input nor ended within %.0f s" % limit)

    def act(self, data):
        self.last_switches = switches(self.pid)
        self.pane.send(data)
        return self.settle()

    def click(self, x, y):
        return self.act(sgr(0, x, y, "M") + sgr(0, x, y, "m"))

    def hold_until(self, x, y, cell_x, cell_y, want):
        """Holds the left button on (x, y) until cells show `want`."""
        self.pane.send(sgr(0, x, y, "M"))
        end = time.time() + 10
        while self.pane.text_at(cell_x, cell_y, len(want)) != want:
            check(time.time() < end, "holding the button on %d,%d never showed %r" % (x, y, want))
            time.sleep(0.02)
        time.sleep(0.3)  # still held: further repeats must stop at the limit
        self.act(sgr(0, x, y, "m"))


SUBJECT_ROWS = [(2, "语文点数："), (3, "数学点数："), (4, "英语点数："), (5, "综合点数：")]
# Expected foreground of each subject row: yellow, orange, indigo, purple
# (bright yellow, bright red, bright cyan, dark magenta).
SUBJECT_SGR = {2: "93", 3: "91", 4: "96", 5: "35"}


def value_cells(pane, row):
    return pane.text_at(39, row, 2)


def check_allocation_screen(pane):
    g = pane.grid()
    check(pane.text_at(23, 0, 10, g) == "青穹之约！", "title row: %r" % "".join(g[0]).rstrip())
    check("请为你的初始学科专精度分配点数" in "".join(g[1]), "instruction row: %r" % "".join(g[1]))
    for row, label in SUBJECT_ROWS:
        line = "".join(g[row]).rstrip()
        check(pane.text_at(23, row, 10, g) == label, "row %d label: %r" % (row, line))
        check(g[row][36] == "-", "row %d: '-' not in column 36: %r" % (row, line))
        check(value_cells(pane, row) == " 0", "row %d: value not ' 0' in columns 39-40: %r" % (row, line))
        check(g[row][43] == "+", "row %d: '+' not in column 43: %r" % (row, line))
        check(all(c == " " for c in g[row][44:]), "row %d: text after '+': %r" % (row, line))
    check(pane.text_at(30, 6, 6, g) == "开始！", "start row: %r" % "".join(g[6]))
    check("".join(g[7]).strip() == "", "row 7 not blank at first: %r" % "".join(g[7]))
    coloured = pane.grid(escapes=True)
    for row, code in SUBJECT_SGR.items():
        check("\x1b[%sm" % code in coloured[row] or ";%sm" % code in coloured[row],
              "row %d not in colour %s: %r" % (row, code, coloured[row]))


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


def allocate(game, pane, extra_checks):
    """Spreads 10 + 10 + 0 + 0 points (held "+" buttons) and starts."""
    if extra_checks:
        for _ in range(3):
            game.click(43, 2)
        check(value_cells(pane, 2) == " 3", "three clicks on + gave %r" % value_cells(pane, 2))
        game.click(36, 2)
        game.click(35, 3)  # left edge of the minus zone, at 0: nothing
        game.click(38, 2)  # between the zones: nothing
        check(value_cells(pane, 2) == " 2", "minus gave %r" % value_cells(pane, 2))
        check(value_cells(pane, 3) == " 0", "minus at 0 gave %r" % value_cells(pane, 3))
        game.click(34, 6)  # start with 2 points spent
        row7 = "".join(pane.grid()[7])
        check("错误：你还没有用完所有的点数" in row7, "no 'unspent' error on row 7: %r" % row7)
        check(pane.text_at(14, 7, 4) == "错误", "error line not at column 14: %r" % row7)
    game.hold_until(43, 2, 39, 2, "10")
    game.hold_until(44, 3, 39, 3, "10")
    if extra_checks:
        game.click(42, 5)
        game.click(28, 6)  # total 21
        row7 = "".join(pane.grid()[7])
        check("错误：你使用了超过限制的点数" in row7, "no 'over the limit' error on row 7: %r" % row7)
        game.click(37, 5)
        check(value_cells(pane, 5) == " 0", "minus gave %r" % value_cells(pane, 5))
    check([value_cells(pane, r) for r in (2, 3, 4, 5)] == ["10", "10", " 0", " 0"],
          "allocation is %r" % [value_cells(pane, r) for r in (2, 3, 4, 5)])
    game.click(31, 6)


KEYS = ["k", " ", "\r", "\x1b[A", "\x03", "\x1bOP", "\x1b[15~", "中"]


def full_game(pane):
    game = Game(pane)
    check(game.settle(), "the game ended before its first screen")
    check_allocation_screen(pane)
    allocate(game, pane, extra_checks=True)
    check("".join(pane.grid()[7]).strip() == "" or "Day" in "".join(pane.grid()[7]),
          "row 7 still shows an error after the start")

    keys = clicks = 0
    answer_yes = True
    stray_click_tried = False
    for _ in range(400):
        if pane.dead():
            break
        g = pane.grid()
        cx, cy = int(pane.fmt("#{cursor_x}")), int(pane.fmt("#{cursor_y}"))
        prompt = "".join(g[29])
        if cy == 29 and cx > 0 and prompt.startswith("     ( Yes )    ( No )"):
            if not stray_click_tried:
                stray_click_tried = True
                game.click(13, 29)  # between the answers: ignored, still asking
                check(not pane.dead() and "".join(pane.grid()[29]) == prompt,
                      "a click between Yes and No was taken as an answer")
            x = 7 if answer_yes else 18
            answer_yes = not answer_yes
            clicks += 1
            if not game.click(x, 29):
                break
            check(any("".join(r).startswith("     ( Yes )    ( No )") for r in pane.grid()[:29]),
                  "the answered prompt did not stay above the outcome")
        else:
            k = KEYS[keys % len(KEYS)]
            keys += 1
            if not game.act(k):
                break
    else:
        raise Failure("the game did not end after 400 inputs")
    wait_dead(pane, 30)
    check(keys == 100, "the hundred days took %d key presses" % keys)
    check(clicks > 0, "no Yes/No prompt came up")
    status = pane.exit_status()
    check(status == 0, "exit status %r" % status)
    check_restored(pane)
    screen = "\n".join("".join(r) for r in pane.grid())
    check(any(e in screen for e in ENDINGS), "no ending line on the screen after the game:\n" + screen)
    print("full game: %d keys, %d Yes/No clicks, exit 0" % (keys, clicks))


def sigterm(pane):
    game = Game(pane)
    check(game.settle(), "the game ended before its first screen")
    allocate(game, pane, extra_checks=False)
    for k in KEYS[:5]:
        game.act(k)
    # Waiting for a key costs nothing: the game sleeps in poll().
    before = cpu_ns(game.pid)
    time.sleep(5)
    idle_ms = (cpu_ns(game.pid) - before) / 1e6
    check(idle_ms < 10, "waiting 5 s for a key used %.1f ms of CPU" % idle_ms)
    check(pane.fmt("#{alternate_on}") == "1", "the game is not on the alternate screen")
    check(pane.fmt("#{mouse_sgr_flag}") == "1", "SGR mouse reporting is not on")
    os.kill(game.pid, signal.SIGTERM)
    wait_dead(pane, 10)
    status = pane.exit_status()
    check(status == 128 + int(signal.SIGTERM), "the game did not die of SIGTERM (status %r)" % status)
    check_restored(pane)
    print("sigterm: restored; 5 s waiting for a key used %.3f ms of CPU" % idle_ms)


def closed_input(pane, fifo, errfile):
    # The shell in the pane opens the FIFO for reading; this end completes it.
    writer = os.open(fifo, os.O_WRONLY)
    game = Game(pane)
    check(game.settle(), "the game ended before its first screen")
    check(pane.fmt("#{alternate_on}") == "1", "the game is not on the alternate screen")
    # Mouse reports come through the pipe just as from a terminal.
    for _ in range(2):
        game.last_switches = switches(game.pid)
        os.write(writer, (sgr(0, 43, 4, "M") + sgr(0, 43, 4, "m")).encode())
        game.settle()
    check(value_cells(pane, 4) == " 2", "two piped clicks on + gave %r" % value_cells(pane, 4))
    os.close(writer)
    wait_dead(pane, 10)
    status = pane.exit_status()
    check(status == 1, "exit status %r after the input closed" % status)
    check_restored(pane)
    with open(errfile, encoding="utf-8", errors="replace") as f:
        err = f.read()
    check(err.count("\n") == 1 and "输入已关闭" in err, "stderr was %r" % err)
    print("closed input: exit 1, stderr %r" % err.strip())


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
    with tempfile.TemporaryDirectory(prefix=prefix) as workdir:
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
    with tempfile.TemporaryDirectory(prefix="qq-e2e-") as workdir:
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
            print("pane now:\n" + "\n".join("".join(r) for r in pane.grid()), file=sys.stderr)
            return 1
        finally:
            pane.kill_server()
        print("%s took %.1f s" % (case, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
