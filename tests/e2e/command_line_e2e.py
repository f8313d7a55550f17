#!/usr/bin/env python3
"""The built game from the command line: options, transcripts and the
terminal it runs on (a pseudo-terminal of our own where it needs one).

    command_line_e2e.py GAME options|replay|terminal|endless

Keys wait for the game, so every key lands in the wait it is meant for
and the same keys give the same game, provided a day's key is written
only once the output shows the day before it has come (all keys already
there end one day's wait together). The allocation screen takes one key
per wait, so its keys go at once, once it is drawn.
"""

import concurrent.futures
import fcntl
import os
import re
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree

from terminal_e2e import COLS, DAY_KEYS, DOWN, FINAL_WAIT, PROMPT, ROWS, WAIT, Failure, check, run_case

# 语文 10, 数学 10, start: every key a click on the allocation screen.
ALLOCATION_KEYS = ["+"] * 10 + [DOWN] + ["+"] * 10 + ["\r"]
ANY_ESCAPE = re.compile(rb"\x1b")
DAY = re.compile(rb"Day +(\d+):")
SGR = re.compile(rb"\x1b\[[0-9;:]*m")
CURSOR_MOVE = re.compile(rb"\x1b\[[0-9;]*H")
PLAIN_ENV = {"LC_ALL": "C.UTF-8", "TERM": "xterm-256color"}
# Every game started, to be ended if a check fails while it still runs.
STARTED = []


_state_home = []


def game_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TMUX", "COLUMNS", "LINES")}
    # Unfinished games kept where the test's runner says, or in a folder of
    # this run's: never the user's own.
    if "XDG_STATE_HOME" not in env:
        if not _state_home:
            _state_home.append(tempfile.mkdtemp(prefix="qingqiong-state-"))
        env["XDG_STATE_HOME"] = _state_home[0]
    env.update(PLAIN_ENV)
    env.update(extra)
    return env


def one_line(text):
    return text.count("\n") == 1 and text.endswith("\n")


def first_difference(a, b):
    """Where two texts first differ (the shorter one's length if one starts the other)."""
    return next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))


def last_day(output):
    days = DAY.findall(output)
    return int(days[-1]) if days else 0


class Played:
    """A running game and what it has written, to wait on."""

    def output(self):
        raise NotImplementedError

    def type(self, keys):
        raise NotImplementedError

    def ended(self):
        return self.proc.poll() is not None

    def wait(self, condition, what, limit=WAIT):
        """The output once condition(output) holds; fails naming `what` and
        showing the end of the output once `limit` s have passed, or once
        the game has ended without it."""
        end = time.time() + limit
        while True:
            ended = self.ended()  # before the output: all of it is there then
            out = self.output()
            if condition(out):
                return out
            if ended or time.time() > end:
                raise Failure("%s did not come %s; the output ends:\n%s" % (
                    what, "before the game ended" if ended else "within %.0f s" % limit,
                    out[-600:].decode("utf-8", "replace")))
            time.sleep(0.01)

    def stop(self, day, what="the game"):
        """Waits until day `day` has come, a question asks or the game has ended."""
        return self.wait(lambda out: self.ended() or out.endswith(PROMPT.encode()) or last_day(out) >= day,
                         "%s's day %d, a question or its end" % (what, day), FINAL_WAIT if day > 100 else WAIT)

    def allocate(self, what="the game"):
        """Types the allocation keys once the allocation screen is drawn: by
        then the terminal is the game's, and nothing typed is echoed."""
        self.wait(lambda out: "开始！".encode() in out, "%s's allocation screen" % what)
        self.type("".join(ALLOCATION_KEYS))

    def play_days(self, keys, what="the game"):
        """Allocates, then types one of `keys` a day, each once the day
        before it has come; returns the output of the day the last one
        brought."""
        self.allocate(what)
        for day, k in enumerate(keys + [None], 1):
            out = self.stop(day, what)
            check(last_day(out) == day and not out.endswith(PROMPT.encode()),
                  "%s is not at day %d; the output ends:\n%s" % (what, day, out[-600:].decode("utf-8", "replace")))
            if k is not None:
                self.type(k)
        return out


class PipedGame(Played):
    """The game with keys from a pipe and its output in a file."""

    def __init__(self, game, workdir, name, args, env=None):
        self.out_path = os.path.join(workdir, name + ".out")
        self.err_path = os.path.join(workdir, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([game] + args, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                         env=env or game_env())
        STARTED.append(self.proc)

    def transcript(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    output = transcript

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def type(self, keys):
        self.proc.stdin.write(keys.encode("utf-8"))
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()
        return self.proc.wait(timeout=30)


class PtyGame(Played):
    """The game on a pseudo-terminal of 80x30: keys typed on the master side,
    everything it writes to the terminal collected."""

    def __init__(self, game, args, env, stderr_path):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.modes_before = termios.tcgetattr(slave)
        with open(stderr_path, "wb") as err:
            self.proc = subprocess.Popen([game] + args, stdin=slave, stdout=slave, stderr=err, env=env,
                                         start_new_session=True)
        STARTED.append(self.proc)
        self.stderr_path = stderr_path
        # Kept open to read the modes back after the game.
        self.slave = slave
        self.output_bytes = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.output_bytes.extend(data)

    def output(self):
        return bytes(self.output_bytes)

    def type(self, keys):
        os.write(self.master, keys.encode("utf-8"))

    def finish(self, limit=10):
        status = self.proc.wait(timeout=limit)
        modes_after = termios.tcgetattr(self.slave)
        # With the last slave closed the reader gets what is left, then EIO.
        os.close(self.slave)
        self.reader.join(timeout=5)
        check(not self.reader.is_alive(), "the terminal's output did not end after the game")
        os.close(self.master)
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            err = f.read()
        return status, bytes(self.output_bytes), err, modes_after


def check_modes_kept(before, after, what):
    check(before == after, "%s changed the terminal modes:\n  before %r\n  after  %r" % (what, before, after))


def play_through(g, seen=None):
    """Allocates with keys, then one key a day and y, y, n, y... at the
    questions, until the game ends. `seen(day, transcript)` is called at the
    wait of every tenth day, once its report is out."""
    g.allocate()
    answers = ["y", "y", "n"]
    days = questions = 0
    day = 1
    for _ in range(300):
        text = g.stop(day)
        if text.endswith(PROMPT.encode()):
            questions += 1
            g.type(answers.pop(0) if answers else "y")
            g.wait(lambda out: not out.endswith(PROMPT.encode()), "the outcome of question %d" % questions)
            continue
        if last_day(text) < day:
            break  # the game has ended
        days += 1
        if seen is not None and day % 10 == 0:
            # The report comes after the day's pause, and then its wait.
            text = g.wait(lambda out: ("第%3d天结束" % day).encode() in out, "the day-%d report" % day)
            seen(day, text)
        g.type(DAY_KEYS[days % len(DAY_KEYS)])
        day = last_day(text) + 1
    else:
        raise Failure("the game did not end after 300 keys")
    return days, questions


# ---- options ---------------------------------------------------------------------


def run_plain(game, args, stdin=subprocess.DEVNULL, env=None):
    p = subprocess.run([game] + args, stdin=stdin, capture_output=True, env=env or game_env(), timeout=30)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def run_on_pty(game, args, workdir, env=None):
    """Runs the game to its end on a terminal, checking it left the modes
    as they were. Returns its status, what it wrote there and its stderr."""
    g = PtyGame(game, args, env or game_env(), os.path.join(workdir, "pty.err"))
    status, out, err, modes = g.finish()
    check_modes_kept(g.modes_before, modes, " ".join(args))
    return status, out, err, modes


BAD_COMMAND_LINES = [
    # (arguments, text the one stderr line must quote)
    (["--bogus"], "--bogus"),
    (["-x"], "-x"),
    (["--seed"], "--seed"),
    (["--seed", "abc"], "abc"),
    (["--seed", "-1"], "-1"),
    (["--seed", "4294967296"], "4294967296"),
    (["--seed", " 7"], " 7"),
    (["--seed=0x10"], "0x10"),
    (["--log"], "--log"),
    (["--log="], "--log"),
    (["--version=2"], "--version"),
    (["stray"], "stray"),
    (["--seed", "1", "--seed", "1x"], "1x"),
    (["--seed", "\x1b[2J"], "[2J"),  # echoed without the escape byte
]


def options(game, workdir):
    # Help and version: stdout only, exit 0, the terminal left alone.
    help_text = None
    for args in (["--help"], ["-h"]):
        status, out, err = run_plain(game, args)
        check(status == 0, "%s: exit status %d" % (args, status))
        check(err == "", "%s wrote to stderr: %r" % (args, err))
        text = out.decode("utf-8")
        check("用法" in text and "Usage" in text and "--seed" in text and "--log" in text,
              "%s: not the usage text in Chinese and English:\n%s" % (args, text))
        check(not ANY_ESCAPE.search(out), "%s wrote an escape sequence" % args)
        check(help_text is None or text == help_text, "-h and --help print different texts")
        help_text = text
    for args in (["--version"], ["-V"]):
        status, out, err = run_plain(game, args)
        text = out.decode("utf-8")
        check(status == 0 and err == "", "%s: exit %d, stderr %r" % (args, status, err))
        check(re.fullmatch(r"qingqiong \(青穹之约\) \d+\.\d+\.\d+\n", text), "%s printed %r" % (args, text))

    # On a terminal: the same text and nothing else, modes untouched.
    for args, want in ((["--help"], help_text), (["-V"], None)):
        status, out, err, modes = run_on_pty(game, args, workdir)
        check(status == 0, "%s on a terminal: exit %d" % (args, status))
        check(not ANY_ESCAPE.search(out), "%s on a terminal wrote an escape sequence: %r" % (args, out[:200]))
        if want is not None:
            check(out.decode("utf-8").replace("\r\n", "\n") == want,
                  "%s on a terminal printed something else than on a pipe" % args)

    # Nor does a usage error, even on a terminal.
    status, out, err, _ = run_on_pty(game, ["--bogus"], workdir)
    check(status == 2 and out == b"" and one_line(err), "--bogus on a terminal: exit %d, wrote %r, stderr %r"
          % (status, out[:200], err))

    for args, quoted in BAD_COMMAND_LINES:
        status, out, err = run_plain(game, args)
        shown = " ".join(args)
        check(status == 2, "%r: exit status %d" % (shown, status))
        check(out == b"", "%r wrote to stdout: %r" % (shown, out))
        check(one_line(err), "%r: stderr is not exactly one line: %r" % (shown, err))
        check(quoted in err, "%r: the message does not name %r: %r" % (shown, quoted, err))
        check("\x1b" not in err, "%r: the message carries an escape byte: %r" % (shown, err))

    # A log that cannot be opened stops the game before anything is drawn.
    directory = os.path.join(workdir, "a-directory")
    os.mkdir(directory)
    for path in (os.path.join(workdir, "missing", "game.log"), directory):
        status, out, err, _ = run_on_pty(game, ["--log", path], workdir)
        check(status == 2, "--log %s: exit status %d" % (path, status))
        check(out == b"", "--log %s: wrote to the terminal before failing: %r" % (path, out[:200]))
        check(one_line(err) and path in err, "--log %s: stderr %r" % (path, err))

    # The ends of the seed range are seeds: the game starts (and ends at
    # once, its input being empty).
    for args in (["--seed", "0"], ["--seed=4294967295"], ["--seed", "4294967295", "--"]):
        status, out, err = run_plain(game, args)
        check(status == 1 and "输入已关闭" in err, "%s: exit %d, stderr %r" % (args, status, err))
        check("青穹之约".encode() in out, "%s: the game did not start" % args)
    print("options: %d bad command lines, help, version, unwritable logs" % len(BAD_COMMAND_LINES))


# ---- replay --------------------------------------------------------------------------


def replay(game, workdir):
    log_path = os.path.join(workdir, "game.log")
    first = PipedGame(game, workdir, "first", ["--seed", "20240607"])
    second = PipedGame(game, workdir, "second", ["--log", log_path, "--seed", "20240607"])
    log_at_day = {}

    def look_at_log(day, _):
        if day in (10, 50):
            with open(log_path, "rb") as f:
                log_at_day[day] = f.read()

    # Side by side: most of a game is the final exam's pauses.
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        played = [pool.submit(play_through, first), pool.submit(play_through, second, look_at_log)]
        try:
            days, questions = played[0].result()
            played[1].result()
        except BaseException:
            stop_started()  # the other one stops waiting at once
            raise
    check(first.proc.wait(timeout=30) == 0, "first game: exit status %r, stderr %r"
          % (first.proc.returncode, first.stderr()))
    check(days == 100 and questions >= 3, "first game: %d day keys, %d questions" % (days, questions))
    check(second.proc.wait(timeout=30) == 0, "second game: exit status %r" % second.proc.returncode)

    a, b = first.transcript(), second.transcript()
    check(a == b, "the same seed and keys gave different transcripts (first difference at byte %d)"
          % first_difference(a, b))
    check(not ANY_ESCAPE.search(a), "the transcript holds an escape sequence")
    with open(log_path, "rb") as f:
        log = f.read()
    check(log == b, "the --log file differs from the transcript of the same game (%d vs %d bytes)"
          % (len(log), len(b)))
    # Written as the game goes, not at its end.
    for day, text in sorted(log_at_day.items()):
        check("第%3d天结束" % day in text.decode("utf-8", "replace"),
              "the log did not yet show the end of day %d while day %d waited" % (day, day))

    # Another seed, another game: the seed is what made the two the same.
    other = PipedGame(game, workdir, "other", ["--seed", "7"])
    other_text = other.play_days(DAY_KEYS, "the game with seed 7")
    status = other.close_input()
    check(status == 1, "closing the input: exit status %d" % status)
    check(other_text != a[:len(other_text)], "seed 7 played the same days as seed 20240607")
    print("replay: identical transcripts and log, %d bytes, %d questions" % (len(a), questions))


# ---- terminal --------------------------------------------------------------------------


def pty_run(game, workdir, name, args, env, day_keys):
    """Allocates, presses `day_keys` day keys, then the quit key."""
    g = PtyGame(game, args, env, os.path.join(workdir, name + ".err"))
    g.play_days(DAY_KEYS[:1] * day_keys, name)
    g.type("\x1c")
    status, out, err, modes = g.finish()
    check(status == 131, "%s: exit status %d after the quit key, stderr %r" % (name, status, err))
    check_modes_kept(g.modes_before, modes, name)
    return out


def terminal(game, workdir):
    # NO_COLOR: not one colour, and otherwise the very same bytes.
    log_path = os.path.join(workdir, "pty.log")
    days = 12  # through the first mock exam and the coloured day-10 report
    # Not kept: the second would put the first aside, and say so.
    coloured = pty_run(game, workdir, "colour", ["--seed", "99", "--no-save"], game_env(), days)
    plain = pty_run(game, workdir, "no-colour", ["--seed", "99", "--no-save", "--log", log_path],
                    game_env(NO_COLOR="1"), days)
    colours = [s for s in SGR.findall(coloured) if s != b"\x1b[0m"]
    check(len(colours) > 5, "the coloured game wrote hardly any colour: %r" % colours)
    stray = sorted(set(s for s in SGR.findall(plain) if s != b"\x1b[0m"))
    check(not stray, "NO_COLOR=1 still wrote %r" % stray)
    # Where the cursor waits (the caret on the allocation screen) depends on
    # whether a key came before or during a wait, so cursor moves are left
    # out; every text and every other sequence must be the same.
    def text_of(out):
        return CURSOR_MOVE.sub(b"", SGR.sub(b"", out))
    a, b = text_of(coloured), text_of(plain)
    if a != b:
        at = first_difference(a, b)
        raise Failure("NO_COLOR=1 changed more than the colours, from byte %d: %r / %r"
                      % (at, a[max(0, at - 80):at + 80], b[max(0, at - 80):at + 80]))

    # The log of a game on a terminal is the plain transcript of that game.
    piped = PipedGame(game, workdir, "piped", ["--seed", "99"])
    piped.play_days(DAY_KEYS[:1] * days, "the piped game")
    check(piped.close_input() == 1, "the piped game: exit %r" % piped.proc.returncode)
    with open(log_path, "rb") as f:
        log = f.read()
    check(log == piped.transcript(), "the log of the game on a terminal differs from its transcript:\n"
          "log ends %r\ntranscript ends %r" % (log[-200:], piped.transcript()[-200:]))

    # TERM=dumb: refused on a terminal, before anything is written...
    g = PtyGame(game, [], game_env(TERM="dumb"), os.path.join(workdir, "dumb.err"))
    status, out, err, modes = g.finish()
    check(status == 2, "TERM=dumb on a terminal: exit status %d" % status)
    check(out == b"", "TERM=dumb: wrote to the terminal: %r" % out[:200])
    check(one_line(err) and "dumb" in err, "TERM=dumb: stderr %r" % err)
    check_modes_kept(g.modes_before, modes, "TERM=dumb")
    # ...but played to a transcript.
    dumb = PipedGame(game, workdir, "dumb-file", ["--seed", "5"], game_env(TERM="dumb"))
    dumb.play_days(DAY_KEYS[:3], "TERM=dumb to a file")
    status = dumb.close_input()
    text = dumb.transcript().decode("utf-8", "replace")
    check(status == 1 and "Day   3:" in text, "TERM=dumb to a file: exit %d, transcript:\n%s" % (status, text))
    check("\x1b" not in text, "TERM=dumb to a file: escape sequences in the transcript")
    print("terminal: NO_COLOR, log on a terminal, TERM=dumb")


# ---- Input that never stops ---------------------------------------------------------------


def process_figures(pid):
    """CPU seconds so far and resident memory (KiB) of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), rss


def endless(game, workdir):
    """Keys that never stop (the allocation, then `yes y`): the game plays
    its hundred days to the ending in about its own time, reading no more
    than it takes; /dev/zero at the allocation screen, whose keys it does
    not answer: it waits, reading at a pace, until it is ended. Memory stays
    flat in both."""
    out = []
    allocation = "".join(ALLOCATION_KEYS).encode()
    for name, stdin in (("yes y", None), ("/dev/zero", "/dev/zero")):
        source = open(stdin, "rb") if stdin else subprocess.PIPE
        started = time.monotonic()
        p = subprocess.Popen([game, "--seed", "7", "--no-save"], stdin=source, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=game_env())
        STARTED.append(p)
        if stdin:
            source.close()
        else:
            def feed(pipe=p.stdin):
                try:
                    pipe.write(allocation)
                    chunk = b"y\n" * 2048
                    while True:
                        pipe.write(chunk)
                except (BrokenPipeError, ValueError, OSError):
                    pass
            threading.Thread(target=feed, daemon=True).start()
        output = []
        reader = threading.Thread(target=lambda: output.append(p.stdout.read()), daemon=True)
        reader.start()
        samples = []
        limit = 120 if not stdin else 4
        while p.poll() is None and time.monotonic() - started < limit:
            time.sleep(0.5)
            try:
                samples.append(process_figures(p.pid))
            except (OSError, StopIteration):
                break
        if stdin:
            if p.poll() is not None:
                raise Failure("%s: the game ended by itself: %r" % (name, p.stderr.read()))
            p.terminate()
        status = p.wait(timeout=10)
        reader.join(10)
        elapsed = time.monotonic() - started
        rss = [kib for _, kib in samples]
        check(samples and max(rss) < 64 * 1024, "%s: resident memory reached %d KiB" % (name, max(rss or [0])))
        check(max(rss) - rss[0] < 4 * 1024, "%s: memory grew from %d to %d KiB" % (name, rss[0], max(rss)))
        cpu = samples[-1][0]
        if stdin:
            check(status != 0, "%s: ended %r" % (name, status))
            out.append("%s: waited at the allocation screen for %.1f s, %.2f s of CPU, %d to %d KiB resident, "
                       "ended by SIGTERM" % (name, elapsed, cpu, min(rss), max(rss)))
        else:
            text = b"".join(output).decode("utf-8", "replace")
            check(status == 0 and "本省排名" in text,
                  "%s: exit %r without the ending:\n%s" % (name, status, text[-500:]))
            out.append("%s: the ending after %.1f s, %.2f s of CPU, %d to %d KiB resident"
                       % (name, elapsed, cpu, min(rss), max(rss)))
    print("\n".join(out))


CASES = {"options": options, "replay": replay, "terminal": terminal, "endless": endless}


def stop_started():
    for proc in STARTED:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(run_case(__doc__, CASES, "qq-cli-", needs_tmux=False, cleanup=stop_started))
