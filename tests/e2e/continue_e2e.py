#!/usr/bin/env python3
"""Unfinished games kept and taken up again with --continue.

    continue_e2e.py GAME stops|kill_loop|damaged|figures|transcript

stops      Games on pseudo-terminals of 80x30, many at once, each stopped at
           random waits (the quit key, SIGHUP, SIGKILL at the wait or in the
           pause after it) and continued until it ends. The continued game's
           --log from "Day   1:" on is the uninterrupted game's byte for
           byte; the screen after --continue is, cell for cell with its
           colours and the cursor, the one at the wait it stopped at.
kill_loop  SIGKILLs at random moments while games play as fast as keys let
           them: every journal left behind reads.
damaged    --continue with damaged, foreign or missing journals and an
           unusable state folder: one line, exit 2, the file put aside; a
           new game still plays to its end.
figures    Journal size, --continue to the repainted screen at day 99, the
           cost of writing the journal (printed, not checked).
transcript Keys from a pipe, the output to a file (the plain transcript): a
           game stopped by closing its input at its first question, then by
           SIGKILL at a day's wait, and continued each time. At its first
           wait a continued game's transcript is, from "Day   1:" on, the
           one the stopped run left; the last one's, to the ending, is the
           uninterrupted game's. (Before day 1 the allocation is drawn as
           the journal's clicks, not as the player's keys.)

The game is known to wait for the player when it sleeps in poll() with no
time limit (/proc/PID/syscall) and its output has stopped: only then is
the screen looked at and a key typed, so every key lands in the wait it is
meant for. What a pseudo-terminal shows is worked out here from the bytes
the game writes (the few sequences an 80x30 game uses).

QQ_CONTINUE_GAMES (default 210) sets the number of games in `stops`, and
QQ_CONTINUE_SEED the random choices of every case (printed at the start).
"""

import errno
import fcntl
import os
import random
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time
import unicodedata

sys.dont_write_bytecode = True  # no cache files in the source tree

from terminal_e2e import COLS, DAY_KEYS, DOWN, PROMPT, RIGHT, ROWS, Failure, check, run_case
from terminal_session_e2e import CONTINUE_HINT, DEFAULT_LOOK, apply_sgr, describe_difference

GAME_ENV = {"LC_ALL": "C.UTF-8", "TERM": "xterm-256color"}
QUIT_KEY = b"\x1c"
DAY_ONE = b"Day   1:"
JOURNAL = "journal.txt"
# Quiet for this long while sleeping with no time limit: the game waits.
SETTLE = 0.015
WAIT_LIMIT = 60.0  # the final exam pauses for 22 s
STATE_HOME = os.environ.get("XDG_STATE_HOME", "")


def choices_seed():
    seed = int(os.environ.get("QQ_CONTINUE_SEED") or random.SystemRandom().randrange(1 << 30))
    print("QQ_CONTINUE_SEED=%d" % seed)
    return random.Random(seed)


def env_with(state_home):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TMUX", "COLUMNS", "LINES")}
    env.update(GAME_ENV)
    env["XDG_STATE_HOME"] = state_home
    return env


# ---- The journal, as src/app/journal.h has it ----------------------------------------------


def parse_journal(text, version):
    """The journal's (seeds, allocation, answers, days), or raises
    ValueError saying why not: the reader's rules, written again."""
    if len(text) > 1024:
        raise ValueError("too large")
    if not text.endswith(b"\n"):
        raise ValueError("no line end at its end")
    lines = text[:-1].split(b"\n")
    keys = [b"qingqiong-journal", b"version", b"seeds", b"allocation", b"answers", b"days"]
    if len(lines) != len(keys):
        raise ValueError("%d lines" % len(lines))
    fields = []
    for line, key in zip(lines, keys):
        f = line.split(b" ")
        if f[0] != key or any(not x for x in f):
            raise ValueError("bad line %r" % line)
        fields.append(f[1:])

    def number(b, most):
        if not re.fullmatch(rb"0|[1-9][0-9]*", b) or int(b) > most:
            raise ValueError("bad number %r" % b)
        return int(b)
    magic, ver, seeds, allocation, answers, days = fields
    if len(magic) != 1 or number(magic[0], 1000) != 1:
        raise ValueError("format %r" % magic)
    if ver != [version.encode()]:
        raise ValueError("version %r" % ver)
    if len(seeds) != 2 or len(allocation) != 4 or len(answers) != 1 or len(days) != 1:
        raise ValueError("field counts")
    seeds = [number(s, 0xFFFFFFFF) for s in seeds]
    allocation = [number(a, 10) for a in allocation]
    if sum(allocation) != 20:
        raise ValueError("allocation %r" % allocation)
    a = answers[0].decode()
    if a == "-":
        a = ""
    elif len(a) > 3 or set(a) - set("yn"):
        raise ValueError("answers %r" % a)
    return seeds, allocation, a, number(days[0], 100)


def journal_text(version, seeds=(1, 1), allocation=(10, 10, 0, 0), answers="-", days=0, fmt=1):
    return ("qingqiong-journal %s\nversion %s\nseeds %s %s\nallocation %s\nanswers %s\ndays %s\n"
            % (fmt, version, seeds[0], seeds[1], " ".join(map(str, allocation)), answers, days)).encode()


def game_version(game):
    out = subprocess.run([game, "--version"], capture_output=True, text=True, check=True).stdout
    return out.split()[-1]


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def leftovers(folder):
    """The files in the state folder other than the journal and its lock."""
    try:
        return sorted(n for n in os.listdir(folder) if n not in (JOURNAL, "journal.lock"))
    except FileNotFoundError:
        return []


# ---- What a terminal shows -----------------------------------------------------------------

TOKEN = re.compile(r"\x1b\[([?>=]?)([0-9;:]*)([ -/]*[@-~])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b(.)"
                   r"|([\x00-\x1f])|([^\x00-\x1f\x1b]+)", re.S)
COMPLETE = re.compile(r"\x1b\[[?>=]?[0-9;:]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[^\[\]]", re.S)
BLANK = (" ", DEFAULT_LOOK)


def width(ch, cache={}):
    w = cache.get(ch)
    if w is None:
        w = cache[ch] = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
    return w


class Terminal:
    """An 80x30 terminal fed with what the game writes: cells (glyph and
    colours, '' for the right half of a wide glyph), the cursor, the
    scrolling region. Autowrap is off, as the game sets it."""

    def __init__(self):
        self.rows = [[BLANK] * COLS for _ in range(ROWS)]
        self.x = self.y = 0
        self.look = DEFAULT_LOOK
        self.top, self.bottom = 0, ROWS - 1
        self.pending = b""

    def snapshot(self):
        return tuple(tuple(r) for r in self.rows), (self.x, self.y)

    def erased(self):
        # As a terminal without background colour erase shows it: where the
        # game scrolls with a colour in force, one with it fills the new row
        # with that background, while a repaint leaves it the default.
        return BLANK

    def put(self, ch):
        w = width(ch)
        row = self.rows[self.y]
        x = min(self.x, COLS - w)
        # Half of a wide glyph written over: its other half is blank.
        if row[x][0] == "" and x > 0:
            row[x - 1] = self.erased()
        if x + w < COLS and row[x + w][0] == "":
            row[x + w] = self.erased()
        row[x] = (ch, self.look)
        if w == 2:
            row[x + 1] = ("", self.look)
        self.x = min(x + w, COLS - 1)  # no autowrap: the last column stays

    def scroll_up(self):
        del self.rows[self.top]
        self.rows.insert(self.bottom, [self.erased()] * COLS)

    def csi(self, private, params, final):
        nums = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else []

        def arg(i, default):
            return nums[i] if len(nums) > i and nums[i] else default
        if private or final in "hlt":
            if private == "?" and final == "h" and "1049" in params.split(";"):
                self.rows = [[BLANK] * COLS for _ in range(ROWS)]
            return
        if final in "Hf":
            self.y, self.x = min(arg(0, 1), ROWS) - 1, min(arg(1, 1), COLS) - 1
        elif final == "J":
            mode = arg(0, 0)
            if mode == 2 or mode == 3:
                self.rows = [[self.erased()] * COLS for _ in range(ROWS)]
            elif mode == 0:
                self.rows[self.y][self.x:] = [self.erased()] * (COLS - self.x)
                for y in range(self.y + 1, ROWS):
                    self.rows[y] = [self.erased()] * COLS
            else:
                raise Failure("the game wrote ESC[1J, which this terminal does not know")
        elif final == "K":
            mode = arg(0, 0)
            row = self.rows[self.y]
            lo, hi = {0: (self.x, COLS), 1: (0, self.x + 1), 2: (0, COLS)}[mode]
            row[lo:hi] = [self.erased()] * (hi - lo)
        elif final == "m":
            self.look = apply_sgr(self.look, params)
        elif final == "r":
            self.top, self.bottom = arg(0, 1) - 1, min(arg(1, ROWS), ROWS) - 1
            self.x = self.y = 0
        elif final in "ABCD":
            n = arg(0, 1)
            if final == "A":
                self.y = max(self.y - n, 0)
            elif final == "B":
                self.y = min(self.y + n, ROWS - 1)
            elif final == "C":
                self.x = min(self.x + n, COLS - 1)
            else:
                self.x = max(self.x - n, 0)
        else:
            raise Failure("the game wrote ESC[%s%s%s, which this terminal does not know" % (private, params, final))

    def feed(self, data):
        data = self.pending + data
        # An incomplete character or sequence at the end waits for the rest.
        cut = len(data)
        while True:
            try:
                text = data[:cut].decode("utf-8")
                break
            except UnicodeDecodeError as e:
                if e.start < len(data) - 3:
                    raise Failure("the game wrote bytes that are not UTF-8: %r" % data[e.start:e.start + 8])
                cut = e.start
        esc = text.rfind("\x1b")
        if esc >= 0 and COMPLETE.match(text, esc) is None:
            cut = len(text[:esc].encode("utf-8"))
            text = text[:esc]
        self.pending = data[cut:]
        for m in TOKEN.finditer(text):
            if m.group(3) is not None:
                self.csi(m.group(1), m.group(2), m.group(3))
            elif m.group(4) is not None:
                if m.group(4) == "[" or m.group(4) == "]":
                    raise Failure("an unfinished sequence in the middle of the output")
            elif m.group(5) is not None:
                c = m.group(5)
                if c == "\r":
                    self.x = 0
                elif c == "\n":
                    if self.y == self.bottom:
                        self.scroll_up()
                    elif self.y < ROWS - 1:
                        self.y += 1
                elif c == "\b":
                    self.x = max(self.x - 1, 0)
            elif m.group(6) is not None:
                for ch in m.group(6):
                    self.put(ch)

    def row_text(self, y):
        return "".join(c for c, _ in self.rows[y])

    def text(self):
        return "\n".join(self.row_text(y).rstrip() for y in range(ROWS))

    def asking(self):
        return (self.x, self.y) == (22, 29) and self.row_text(29).startswith(PROMPT)

    def allocating(self):
        return "".join(c for c, _ in self.rows[6][30:36]) == "开始！" and self.x == 40 and 2 <= self.y <= 5


# ---- Games on pseudo-terminals, many at once -----------------------------------------------

# The system calls a process sleeps in while it waits for input with no
# time limit: poll with a timeout of -1, or ppoll with no timeout.
_MACHINE = os.uname().machine
if _MACHINE == "x86_64":
    def _waits_for_input(fields):
        return (fields[0] == "7" and fields[3] in ("0xffffffff", "0xffffffffffffffff")) or (fields[0] == "271" and fields[3] == "0x0")
elif _MACHINE in ("aarch64", "arm64"):
    def _waits_for_input(fields):
        return fields[0] == "73" and fields[3] == "0x0"
else:
    def _waits_for_input(fields):
        raise Failure("no way to tell here when the game waits (machine %s)" % _MACHINE)

RUNS = []  # every game started, to be ended if a check fails


class Run:
    """One game on a pseudo-terminal of its own, its output shown on a
    Terminal as it comes."""

    def __init__(self, game, args, state_home, err_path):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.err_path = err_path
        with open(err_path, "wb") as err:
            self.proc = subprocess.Popen([game] + args, stdin=slave, stdout=slave, stderr=err,
                                         env=env_with(state_home), start_new_session=True)
        os.close(slave)
        os.set_blocking(self.master, False)
        RUNS.append(self)
        self.pid = self.proc.pid
        self.args = args
        self.term = Terminal()
        self.out_len = 0
        self.sent_len = 0  # the output's length when input was last typed
        self.last_output = time.time()
        self.next_look = 0.0
        self.seen = None  # (time, output length) when first seen waiting
        self.closed = False

    def read(self):
        while not self.closed:
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                return
            except OSError:  # EIO: the game's side is closed
                data = b""
            if not data:
                self.closed = True
                return
            self.out_len += len(data)
            self.last_output = time.time()
            self.term.feed(data)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.sent_len = self.out_len
        self.seen = None
        while data:
            try:
                n = os.write(self.master, data)
            except BlockingIOError:
                time.sleep(0.001)
                continue
            data = data[n:]

    def at_wait(self, now):
        """Whether the game waits for input with everything written out."""
        if self.out_len <= self.sent_len or now < self.next_look or now - self.last_output < SETTLE:
            return False
        self.next_look = now + 0.008
        try:
            with open("/proc/%d/syscall" % self.pid) as f:
                fields = f.read().split()
        except OSError:
            return False
        if not fields or not fields[0].isdigit() or not _waits_for_input(fields):
            self.seen = None
            return False
        if self.seen is None or self.seen[1] != self.out_len:
            self.seen = (now, self.out_len)
            return False
        return now - self.seen[0] >= SETTLE

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None


def stop_runs():
    for run in RUNS:
        run.close()


class Wait:
    """Resumes with True once `run` waits for input, False if it ends first."""

    def __init__(self, run, limit=WAIT_LIMIT, what="a wait"):
        self.run, self.deadline, self.what = run, time.time() + limit, what

    def ready(self, now):
        if self.run.at_wait(now):
            return True
        if self.run.proc.poll() is not None:
            self.run.read()
            return False
        if now > self.deadline:
            raise Failure("%s did not come within %.0f s (%s); the screen:\n%s"
                          % (self.what, WAIT_LIMIT, " ".join(self.run.args), self.run.term.text()))
        return None


class Exit:
    """Resumes with the exit status once `run` has ended."""

    def __init__(self, run, limit=WAIT_LIMIT):
        self.run, self.deadline = run, time.time() + limit

    def ready(self, now):
        status = self.run.proc.poll()
        if status is not None:
            self.run.read()
            self.run.close()
            return status
        if now > self.deadline:
            raise Failure("the game did not end within %.0f s (%s); the screen:\n%s"
                          % (WAIT_LIMIT, " ".join(self.run.args), self.run.term.text()))
        return None


class Sleep:
    def __init__(self, seconds):
        self.until = time.time() + seconds

    def ready(self, now):
        return True if now >= self.until else None


def drive(tasks, at_once):
    """Runs the generators in `tasks`, `at_once` of them at a time: each
    yields Wait, Exit or Sleep and is resumed with what it waited for.
    Returns their results in order."""
    results = [None] * len(tasks)
    queue = list(enumerate(tasks))
    active = {}  # index -> (generator, request)

    def advance(i, gen, value):
        try:
            active[i] = (gen, gen.send(value))
        except StopIteration as e:
            del active[i]
            results[i] = e.value

    while queue or active:
        while queue and len(active) < at_once:
            i, gen = queue.pop(0)
            active[i] = (gen, None)
            advance(i, gen, None)
        fds = {r.run.master: r.run for _, r in active.values()
               if hasattr(r, "run") and r.run.master is not None and not r.run.closed}
        if fds:
            readable, _, _ = select.select(list(fds), [], [], 0.004)
            for fd in readable:
                fds[fd].read()
        else:
            time.sleep(0.004)
        now = time.time()
        for i, (gen, request) in list(active.items()):
            value = request.ready(now)
            if value is not None:
                advance(i, gen, value)
    return results


def allocation_keys(levels):
    """The keyboard's way to an allocation: → raises the subject the caret
    is on, ↓ goes to the next, Enter starts."""
    keys = ""
    for n, level in enumerate(levels):
        keys += RIGHT * level + (DOWN if n < 3 else "\r")
    return keys


def random_allocation(rng):
    while True:
        levels = [rng.randint(0, 10) for _ in range(3)]
        last = 20 - sum(levels)
        if 0 <= last <= 10:
            return levels + [last]


class Progress:
    """Where a game is: the days passed with a key and the answers given,
    as the journal counts them, and the screens seen at its waits."""

    def __init__(self):
        self.days = 0
        self.answers = 0
        self.screens = {}  # (days, answers) -> hash of the screen at that wait
        self.last = {}     # the full screens of the last two waits

    def key(self):
        return self.days, self.answers


def play(run, spec, where, stop_at=None, waiting=False):
    """Plays `run` from `where` until it ends (None) or reaches a wait whose
    days plus answers come to `stop_at` (returns that wait's key).
    `waiting`: the run waits already."""
    allocated = "--continue" in run.args
    while True:
        if not waiting:
            at = yield Wait(run, what="the next wait at %r" % (where.key(),))
            if not at:
                return None
        waiting = False
        term = run.term
        if term.allocating():
            check(not allocated, "the allocation screen again after its keys (%s):\n%s"
                  % (" ".join(run.args), term.text()))
            run.send(allocation_keys(spec.allocation))
            allocated = True
            continue
        key = where.key()
        snap = term.snapshot()
        where.screens.setdefault(key, hash(snap))
        where.last = {k: v for k, v in where.last.items() if k[0] + k[1] >= key[0] + key[1] - 1}
        where.last[key] = snap
        if stop_at is not None and (stop_at(key, term) if callable(stop_at) else key[0] + key[1] >= stop_at):
            return key
        if term.asking():
            run.send(spec.answers[where.answers])
            where.answers += 1
        else:
            run.send(DAY_KEYS[where.days % len(DAY_KEYS)])
            where.days += 1


class Spec:
    def __init__(self, n, rng, seed):
        self.n = n
        self.seed = seed
        self.policy = ("yes", "no", "mixed")[n % 3]
        self.answers = {"yes": "yyy", "no": "nnn", "mixed": "".join(rng.choice("yn") for _ in range(3))}[self.policy]
        self.allocation = random_allocation(rng)
        stops = sorted(rng.randrange(0, 100) for _ in range(rng.choice((1, 1, 2, 2, 3))))
        if rng.random() < 0.15:
            stops.insert(1, stops[0])  # stopped again at once at the wait it continued at
        self.stops = [(at, rng.choice(("quit", "hup", "kill", "kill_pause"))) for at in stops]
        # The first two each quit or hang up at the very wait they were
        # continued at: a continued game says how to go on before it saves.
        if n < 2:
            self.stops = [(10 + n, "kill"), (10 + n, ("quit", "hup")[n])] + self.stops[1:]


def from_day_one(log, what):
    at = log.find(DAY_ONE) if log is not None else -1
    check(at >= 0, "%s: no %r in its log" % (what, DAY_ONE.decode()))
    return log[at:]


def uninterrupted(game, spec, workdir):
    """The game played through without a stop and not kept: its log and
    the screens at its waits."""
    state = os.path.join(workdir, "ref-state-%d" % spec.n)
    log = os.path.join(workdir, "ref-%d.log" % spec.n)
    run = Run(game, ["--seed", str(spec.seed), "--no-save", "--log", log], state,
              os.path.join(workdir, "ref-%d.err" % spec.n))
    where = Progress()
    yield from play(run, spec, where)
    status = yield Exit(run)
    what = "seed %d, uninterrupted" % spec.seed
    check(status == 0, "%s: exit status %r, stderr %r" % (what, status, run.stderr()))
    check(not os.path.exists(os.path.join(state, "qingqiong")), "%s: --no-save made a state folder" % what)
    return read_file(log), where.screens


def stopped_and_continued(game, spec, workdir, version, figures):
    """The game stopped at each of spec.stops and continued each time, to
    its end. Returns its last log and the screens at its waits, and the
    screens after --continue still to compare with the uninterrupted game's."""
    what = "seed %d (%s, %r, stops %r)" % (spec.seed, spec.policy, spec.allocation, spec.stops)
    state = os.path.join(STATE_HOME or workdir, "game-%d" % spec.n)
    folder = os.path.join(state, "qingqiong")
    journal_path = os.path.join(folder, JOURNAL)
    shutil.rmtree(state, ignore_errors=True)  # what an earlier run left
    where = Progress()
    killed = set()
    logs = []
    deferred = []
    args = ["--seed", str(spec.seed)]
    waiting = False
    for number in range(len(spec.stops) + 1):
        logs.append(os.path.join(workdir, "game-%d-%d.log" % (spec.n, number)))
        run = Run(game, args + ["--log", logs[-1]], state, os.path.join(workdir, "game-%d-%d.err" % (spec.n, number)))
        if number > 0:
            # The screen it stopped at, as it was then.
            at = yield Wait(run, what="the first wait after --continue")
            check(at, "%s: continue %d ended before it waited; stderr %r" % (what, number, run.stderr()))
            snap = run.term.snapshot()
            want = where.last.get(where.key())
            if want is not None:
                check(snap == want, "%s: the screen after continue %d differs from the one it stopped at: %s"
                      % (what, number, describe_difference(want, snap)))
                figures["screens"] += 1
            else:
                deferred.append((where.key(), hash(snap), number))
            waiting = True
        stop = spec.stops[number] if number < len(spec.stops) else None
        key = yield from play(run, spec, where, stop[0] if stop else None, waiting)
        if stop is None:
            status = yield Exit(run)
            check(status == 0 and run.stderr() == "", "%s: the continued game ended with %r, stderr %r"
                  % (what, status, run.stderr()))
            check(key is None, "%s: no end" % what)
            break
        check(key is not None, "%s: the game ended before its stop at %d" % (what, stop[0]))
        kind = stop[1]
        figures["stops"][kind] += 1
        if kind == "quit":
            run.send(QUIT_KEY)
        elif kind == "hup":
            os.kill(run.pid, signal.SIGHUP)
        elif kind == "kill":
            os.kill(run.pid, signal.SIGKILL)
        else:
            # Killed in the pause after the wait's key, or at the next wait:
            # the journal is the one of this wait, or of the next.
            asking = run.term.asking()
            run.send(spec.answers[where.answers] if asking else "k")
            yield Sleep(random.uniform(0.0, 0.3))
            os.kill(run.pid, signal.SIGKILL)
        status = yield Exit(run)
        want_status = {"quit": 131, "hup": -signal.SIGHUP}.get(kind, -signal.SIGKILL)
        check(status == want_status, "%s: stopped by %s at %r: exit %r, stderr %r"
              % (what, kind, key, status, run.stderr()))
        if kind in ("quit", "hup"):
            lines = run.stderr().split("\n")
            check(lines[-2:] == [CONTINUE_HINT, ""], "%s: after %s stderr does not end with the hint: %r"
                  % (what, kind, run.stderr()))
        else:
            killed.add(run.pid)
        text = read_file(journal_path)
        check(text is not None, "%s: no journal after %s at %r" % (what, kind, key))
        figures["sizes"].append(len(text))
        try:
            seeds, allocation, answers, days = parse_journal(text, version)
        except ValueError as e:
            raise Failure("%s: the journal after %s does not read (%s): %r" % (what, kind, e, text))
        check(seeds == [spec.seed] * 2 and allocation == spec.allocation and spec.answers.startswith(answers),
              "%s: the journal is not this game's: %r" % (what, text))
        kept = (days, len(answers))
        nexts = [key] if kind != "kill_pause" else [key, (key[0], key[1] + 1) if asking else (key[0] + 1, key[1])]
        check(kept in nexts, "%s: after %s at %r the journal keeps wait %r" % (what, kind, key, kept))
        stray = [n for n in leftovers(folder)
                 if not re.fullmatch(r"journal\.txt\.(%s)(-\d+)?\.tmp" % "|".join(map(str, killed)), n)]
        check(not stray, "%s: files left in the state folder: %r" % (what, stray))
        where.days, where.answers = kept
        args = ["--continue"]
        figures["continues"] += 1
    check(read_file(journal_path) is None, "%s: the finished game left its journal" % what)
    logs_read = [read_file(p) for p in logs]
    return logs_read, where.screens, deferred


def stops(game, workdir):
    rng = choices_seed()
    random.seed(rng.random())
    version = game_version(game)
    count = int(os.environ.get("QQ_CONTINUE_GAMES", "210"))
    seeds = rng.sample(range(1, 1 << 32), count)
    specs = [Spec(n, rng, seed) for n, seed in enumerate(seeds)]
    figures = {"stops": {"quit": 0, "hup": 0, "kill": 0, "kill_pause": 0}, "continues": 0, "screens": 0,
               "sizes": []}
    tasks = []
    for spec in specs:
        tasks.append(uninterrupted(game, spec, workdir))
        tasks.append(stopped_and_continued(game, spec, workdir, version, figures))
    started = time.time()
    results = drive(tasks, int(os.environ.get("QQ_CONTINUE_AT_ONCE", "150")))
    waits = later = 0
    for spec, (ref_log, ref_screens), (logs, screens, deferred) in zip(specs, results[0::2], results[1::2]):
        what = "seed %d (%s, %r, stops %r)" % (spec.seed, spec.policy, spec.allocation, spec.stops)
        want = from_day_one(ref_log, what + " uninterrupted")
        got = from_day_one(logs[-1], what + " continued")
        if got != want:
            at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
            raise Failure("%s: the continued game's log differs from the uninterrupted one's at byte %d:\n"
                          "  %r\n  %r" % (what, at, want[max(0, at - 80):at + 80], got[max(0, at - 80):at + 80]))
        for n, log in enumerate(logs[:-1]):
            check(want.startswith(from_day_one(log, what)), "%s: the log of part %d is not the game's so far" % (what, n))
        for key, h, number in deferred:
            check(ref_screens.get(key) == h, "%s: the screen after continue %d at wait %r is not the game's there"
                  % (what, number, key))
            later += 1
        for key, h in screens.items():
            check(ref_screens.get(key) == h, "%s: the screen at wait %r differs from the uninterrupted game's"
                  % (what, key))
            waits += 1
    kinds = figures["stops"]
    print("stops: %d games (%s), stops: %d by the quit key, %d by SIGHUP, %d by SIGKILL at a wait, "
          "%d by SIGKILL after a wait's key; %d continues; %d screens after --continue equal to the one "
          "stopped at and %d to the uninterrupted game's; %d waits' screens equal to the uninterrupted game's; "
          "journal %d-%d bytes; %.0f s"
          % (len(specs), ", ".join("%d %s" % (sum(s.policy == p for s in specs), p) for p in ("yes", "no", "mixed")),
             kinds["quit"], kinds["hup"], kinds["kill"], kinds["kill_pause"], figures["continues"],
             figures["screens"], later, waits, min(figures["sizes"]), max(figures["sizes"]), time.time() - started))


# ---- SIGKILL at random moments ---------------------------------------------------------------


def kill_loop_one(game, workdir, n, kills, rng, version, seen):
    """Starts and continues one game, fed keys without a pause, and kills
    each run at a random moment; every journal it leaves must read."""
    state = os.path.join(STATE_HOME or workdir, "kill-%d" % n)
    folder = os.path.join(state, "qingqiong")
    path = os.path.join(folder, JOURNAL)
    shutil.rmtree(state, ignore_errors=True)
    # A writer's temporary file, left by a kill: nothing reads it, and the
    # next game to start there removes it.
    os.makedirs(folder, mode=0o700, exist_ok=True)
    foreign = os.path.join(folder, "journal.txt.4194305.tmp")
    with open(foreign, "wb") as f:
        f.write(b"qingqiong-jour")
    last_killed = "4194305"
    days = -1
    for _ in range(kills):
        text = read_file(path)
        fresh = text is None or days >= 95
        args = ["--seed", str(rng.randrange(1 << 32))] if fresh else ["--continue"]
        out_path = os.path.join(workdir, "kill-%d.out" % n)
        with open(out_path, "wb") as out:
            proc = subprocess.Popen([game] + args, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL,
                                    env=env_with(state))
        RUNS_PIPED.append(proc)
        os.set_blocking(proc.stdin.fileno(), False)
        # A new game is killed once it has reached its first wait (the title
        # and the allocation take a while), a continued one at any moment.
        kill_after = rng.uniform(0.0, 0.7)
        kill_at = time.time() + kill_after if not fresh else None
        allocation = allocation_keys(random_allocation(rng)).encode() if fresh else b""
        while (kill_at is None or time.time() < kill_at) and proc.poll() is None:
            if kill_at is None and not allocation and read_file(path) not in (None, text):
                kill_at = time.time() + kill_after
            try:
                if allocation and "开始！".encode() in read_file(out_path):
                    proc.stdin.write(allocation)
                    allocation = b""
                elif not allocation:
                    proc.stdin.write(rng.choice(b"ynk").to_bytes(1, "big"))
                proc.stdin.flush()
            except (BlockingIOError, BrokenPipeError):
                pass
            time.sleep(0.003)
        proc.kill()
        status = proc.wait()
        try:
            proc.stdin.close()
        except OSError:
            pass
        last_killed = str(proc.pid)
        seen["kills"] += 1
        if status == 0:
            seen["ended"] += 1
            check(read_file(path) is None, "a game that ended left its journal")
            days = -1
            continue
        text = read_file(path)
        if text is None:
            check(fresh, "a continued game killed left no journal")
            seen["absent"] += 1
            days = -1
            continue
        try:
            _, _, _, kept = parse_journal(text, version)
        except ValueError as e:
            raise Failure("a journal left by SIGKILL does not read (%s): %r" % (e, text))
        check(fresh or kept >= days, "a continued game went back from day %d to %d" % (days, kept))
        days = kept
        for name in leftovers(folder):
            # A new game started over a kept one put that one aside.
            if re.fullmatch(r"journal\.txt\.earlier-\d+", name):
                seen["set aside"] += 1
                os.remove(os.path.join(folder, name))
                continue
            # Only the run just killed can have left one: each start removes them.
            m = re.fullmatch(r"journal\.txt\.(\d+)(-\d+)?\.tmp", name)
            check(m is not None and m.group(1) == last_killed,
                  "a file in the state folder that should not be: %r" % name)
            seen["temporary"].add(name)
    check(read_file(foreign) is None, "a dead writer's temporary file is still there after the next start")


RUNS_PIPED = []


def kill_loop(game, workdir):
    rng = choices_seed()
    version = game_version(game)
    seen = {"kills": 0, "ended": 0, "absent": 0, "temporary": set(), "set aside": 0}
    import threading
    errors = []

    def one(n, r):
        try:
            kill_loop_one(game, workdir, n, 55, r, version, seen)
        except BaseException as e:
            errors.append(e)
    threads = [threading.Thread(target=one, args=(n, random.Random(rng.random()))) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    # A killed writer may leave its temporary file beside the journal; it is
    # never read, and the next game to start there removes it.
    print("kill_loop: %d SIGKILLs, every journal left read; %d before a game's first wait left none, %d games "
          "ended first; %d temporary files left by a writer killed in its write, each gone at the next start; "
          "%d kept games set aside by a new game started over them"
          % (seen["kills"], seen["absent"], seen["ended"], len(seen["temporary"]), seen["set aside"]))


# ---- Damaged journals and state folders ------------------------------------------------------


def damaged(game, workdir):
    from command_line_e2e import PipedGame, play_through
    import concurrent.futures
    version = game_version(game)
    good = journal_text(version, seeds=(7, 7), allocation=(4, 3, 3, 10), answers="yn", days=57)
    garbage = bytes(random.Random(5).randrange(256) for _ in range(300))
    rows = [
        # (name, what is put where the journal goes, words the line must have, tag it is put aside with)
        ("truncated", good[:50], "第 4 行", "damaged"),
        ("empty", b"", "第 1 行", "damaged"),
        ("no last line end", good[:-1], "第 6 行", "damaged"),
        ("seed too large", journal_text(version, seeds=(4294967296, 1)), "种子", "damaged"),
        ("level 11", journal_text(version, allocation=(11, 9, 0, 0)), "0 到 10", "damaged"),
        ("levels summing to 19", journal_text(version, allocation=(10, 9, 0, 0)), "合计", "damaged"),
        ("answer x", journal_text(version, answers="yx", days=60), "y 或 n", "damaged"),
        ("4 answers", journal_text(version, answers="yyny", days=90), "回答太多", "damaged"),
        ("days 101", journal_text(version, answers="yyn", days=101), "天数", "damaged"),
        ("other version", journal_text("0.9.0", days=3), "0.9.0", "other-version"),
        ("other format", journal_text(version, days=3, fmt=2), "格式 2", "other-version"),
        ("binary garbage", garbage, "损坏", "damaged"),
        ("too large", good + b"#" * 2000, "损坏", "damaged"),
        ("does not fit the game", journal_text(version, days=60), "对不上", "damaged"),
        ("a directory", None, "损坏", "damaged"),
        ("no journal", "absent", "没有未完成的一局", None),
        ("state folder a file", "file", "无法读取", None),
    ]
    if os.geteuid() != 0:  # root writes where permissions say no
        rows.append(("state folder read-only", "read-only", "没有未完成的一局", None))
    checked = []
    for n, (name, content, words, tag) in enumerate(rows):
        state = os.path.join(workdir, "damaged-%d" % n)
        folder = os.path.join(state, "qingqiong")
        path = os.path.join(folder, JOURNAL)
        unwritable = content in ("file", "read-only")
        if content == "file":
            with open(state, "w") as f:
                f.write("not a folder\n")
        else:
            os.makedirs(folder)
            if content is None:
                os.mkdir(path)
                with open(os.path.join(path, "inside"), "w") as f:
                    f.write("kept\n")
            elif isinstance(content, bytes):
                with open(path, "wb") as f:
                    f.write(content)
            if content == "read-only":
                os.chmod(folder, 0o500)
        p = subprocess.run([game, "--continue"], stdin=subprocess.DEVNULL, capture_output=True, env=env_with(state),
                           timeout=30)
        err = p.stderr.decode("utf-8", "replace")
        check(p.returncode == 2 and p.stdout == b"", "%s: --continue exited %d, wrote %r" % (name, p.returncode, p.stdout[:200]))
        check(err.count("\n") == 1 and err.endswith("\n") and words in err,
              "%s: --continue said %r, not one line with %r" % (name, err, words))
        check("\x1b" not in err, "%s: an escape byte in the line: %r" % (name, err))
        if tag is not None:
            aside = os.path.join(folder, "journal.txt.%s-1" % tag)
            check(not os.path.lexists(path), "%s: the journal was not put aside" % name)
            check(aside in err, "%s: the line does not say where the journal was kept: %r" % (name, err))
            if content is None:
                check(read_file(os.path.join(aside, "inside")) == b"kept\n", "%s: the folder put aside lost its file" % name)
            else:
                check(read_file(aside) == content, "%s: what was put aside is not what was there" % name)
        checked.append((name, state, folder, content, tag, unwritable))
        print("  %-22s %s" % (name + ":", err.strip()))

    # A new game still plays to its end in each, its journal dropped at the end.
    def new_game(row):
        name, state, folder, content, tag, unwritable = row
        g = PipedGame(game, workdir, "new-%s" % name.replace(" ", "-"), ["--seed", "1"], env_with(state))
        play_through(g)
        status = g.proc.wait(timeout=WAIT_LIMIT)
        err = g.stderr()
        check(status == 0, "%s: the new game exited %d, stderr %r" % (name, status, err))
        if unwritable:
            # One line for the game not kept, one for its line not recorded.
            check(err.count("\n") == 2 and "could not be kept" in err and "could not be recorded" in err,
                  "%s: the new game did not end with a line each for the game not kept and not recorded: %r"
                  % (name, err))
        else:
            check(err == "", "%s: the new game wrote %r" % (name, err))
            check(not os.path.lexists(os.path.join(folder, JOURNAL)), "%s: the ended game left its journal" % name)
        if tag is not None:
            aside = os.path.join(folder, "journal.txt.%s-1" % tag)
            check(os.path.lexists(aside), "%s: the journal put aside is gone after a new game" % name)
        if content == "read-only":
            os.chmod(folder, 0o700)
        return err.strip()
    with concurrent.futures.ThreadPoolExecutor(len(checked)) as pool:
        done = list(pool.map(new_game, checked))
    for (name, *_), err in zip(checked, done):
        if err:
            print("  new game after %s: %s" % (name, err))

    p = subprocess.run([game, "--continue", "--seed", "1"], stdin=subprocess.DEVNULL, capture_output=True,
                       env=env_with(os.path.join(workdir, "refused")), timeout=30)
    check(p.returncode == 2 and p.stderr.decode().count("\n") == 1, "--continue --seed 1: exit %d, stderr %r"
          % (p.returncode, p.stderr))
    print("damaged: %d journals and folders refused in one line with exit 2, a new game played after each; "
          "--continue --seed refused" % len(checked))


# ---- A continued game's transcript ---------------------------------------------------------


class PipedRun:
    """The game with keys from a pipe and its transcript in a file. A wait
    is known without reading the transcript: the game sleeps for input with
    no time limit, its transcript grown since the last key and standing
    still. So a continued game that lost the days it played again is still
    met at the wait it stopped at, and shown to have lost them."""

    def __init__(self, game, args, state_home, workdir, name):
        self.out_path = os.path.join(workdir, name + ".out")
        self.err_path = os.path.join(workdir, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([game] + args, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                         env=env_with(state_home))
        RUNS_PIPED.append(self.proc)
        self.what = "%s (%s)" % (name, " ".join(args))
        self.sent_len = -1  # the transcript's length when a key was last sent

    def transcript(self):
        return read_file(self.out_path)

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def send(self, keys):
        self.sent_len = os.path.getsize(self.out_path)
        self.proc.stdin.write(keys.encode("utf-8"))
        self.proc.stdin.flush()

    def wait(self):
        """True once the game waits for the next key, False once it has ended."""
        deadline = time.time() + WAIT_LIMIT
        seen = None
        while self.proc.poll() is None:
            size = os.path.getsize(self.out_path)
            try:
                with open("/proc/%d/syscall" % self.proc.pid) as f:
                    fields = f.read().split()
            except OSError:
                fields = []
            if size > self.sent_len and fields and fields[0].isdigit() and _waits_for_input(fields):
                if seen == size:
                    return True
                seen = size
            else:
                seen = None
            if time.time() > deadline:
                raise Failure("%s: no wait within %.0f s; the transcript ends:\n%s"
                              % (self.what, WAIT_LIMIT, self.transcript()[-600:].decode("utf-8", "replace")))
            time.sleep(SETTLE)
        return False


PIPED_ANSWERS = "yny"


def play_piped(run, where, stop=None):
    """Plays `run` from `where` to its end (False), or to the first wait at
    which stop(where, asking) holds (True, no key sent)."""
    while run.wait():
        asking = run.transcript().endswith(PROMPT.encode())
        if stop is not None and stop(where, asking):
            return True
        if asking:
            run.send(PIPED_ANSWERS[where.answers % len(PIPED_ANSWERS)])
            where.answers += 1
        else:
            run.send(DAY_KEYS[where.days % len(DAY_KEYS)])
            where.days += 1
    return False


def allocate_piped(run, levels):
    """Allocates with the keyboard and comes to the wait of day 1."""
    check(run.wait() and "开始！".encode() in run.transcript(), "%s: no allocation screen" % run.what)
    run.send(allocation_keys(levels))  # one key a wait: all at once
    while DAY_ONE not in run.transcript():
        check(run.wait(), "%s: ended before day 1" % run.what)


def differs(want, got):
    at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
    return "%d bytes, not %d; first different at byte %d:\n  want %r\n  got  %r" % (
        len(got), len(want), at, want[max(0, at - 80):at + 80], got[max(0, at - 80):at + 80])


def transcript(game, workdir):
    import concurrent.futures
    rng = choices_seed()
    version = game_version(game)
    seed = rng.randrange(1, 1 << 32)
    levels = random_allocation(rng)
    what = "seed %d, allocation %r" % (seed, levels)
    state = os.path.join(STATE_HOME or workdir, "transcript")
    journal_path = os.path.join(state, "qingqiong", JOURNAL)
    shutil.rmtree(state, ignore_errors=True)
    started = time.time()

    def uninterrupted():
        run = PipedRun(game, ["--seed", str(seed), "--no-save"], os.path.join(workdir, "whole-state"), workdir,
                       "whole")
        allocate_piped(run, levels)
        play_piped(run, Progress())
        status = run.proc.wait()
        check(status == 0, "%s, uninterrupted: exit %d, stderr %r" % (what, status, run.stderr()))
        return run.transcript()

    # A click wait and a key wait to go live at, the days between them
    # played again after the answer.
    stops = [("the input closed", lambda where, asking, since: asking),
             ("SIGKILL", lambda where, asking, since: not asking and where.days >= min(since.days + 10, 95))]
    pool = concurrent.futures.ThreadPoolExecutor(1)
    whole = pool.submit(uninterrupted)
    try:
        where = Progress()
        stopped_at = []
        for number in range(len(stops) + 1):
            run = PipedRun(game, ["--seed", str(seed)] if number == 0 else ["--continue"], state, workdir,
                           "part-%d" % number)
            if number == 0:
                allocate_piped(run, levels)
            else:
                check(run.wait(), "%s: continue %d ended before it waited, stderr %r" % (what, number, run.stderr()))
                got = run.transcript()
                at = got.find(DAY_ONE)
                check(at >= 0 and got[at:] == left,
                      "%s: at its first wait, continue %d's transcript from day 1 is not the one the stopped "
                      "run left: %s" % (what, number, differs(left, got[max(at, 0):])))
            if number == len(stops):
                check(not play_piped(run, where), "%s: the continued game did not end" % what)
                status = run.proc.wait()
                check(status == 0 and run.stderr() == "", "%s: the continued game ended with %d, stderr %r"
                      % (what, status, run.stderr()))
                check(read_file(journal_path) is None, "%s: the finished game left its journal" % what)
                break
            how, stop = stops[number]
            since = Progress()
            since.days, since.answers = where.key()
            check(play_piped(run, where, lambda w, asking: stop(w, asking, since)),
                  "%s: the game ended before its stop by %s" % (what, how))
            stopped_at.append(where.days + 1)
            if how == "the input closed":
                run.proc.stdin.close()
                status = run.proc.wait(timeout=30)
                check(status == 1 and run.stderr().split("\n")[-2:] == [CONTINUE_HINT, ""],
                      "%s: %s at %r: exit %d, stderr %r" % (what, how, where.key(), status, run.stderr()))
            else:
                run.proc.kill()
                run.proc.wait()
            text = read_file(journal_path)
            try:
                _, _, answers, days = parse_journal(text or b"", version)
            except ValueError as e:
                raise Failure("%s: the journal after %s does not read (%s): %r" % (what, how, e, text))
            check((days, len(answers)) == where.key(), "%s: stopped by %s at %r, the journal keeps %r"
                  % (what, how, where.key(), (days, len(answers))))
            left = from_day_one(run.transcript(), "%s, part %d" % (what, number))
        got = from_day_one(run.transcript(), what + ", continued")
        want = from_day_one(whole.result(), what + ", uninterrupted")
    except BaseException:
        stop_all()  # the uninterrupted game too, which ends its thread
        raise
    finally:
        pool.shutdown()
    check(got == want, "%s: the continued game's transcript from day 1 is not the uninterrupted game's: %s"
          % (what, differs(want, got)))
    print("transcript: %s; stopped at day %d's question with the input closed, by SIGKILL at day %d's wait, "
          "continued each time: %d bytes from day 1 the uninterrupted game's; %.1f s"
          % (what, stopped_at[0], stopped_at[1], len(got), time.time() - started))

# ---- Figures ---------------------------------------------------------------------------------


class Shows:
    """Resumes with the time the screen first shows `want`."""

    def __init__(self, run, want):
        self.run, self.want, self.deadline = run, want, time.time() + WAIT_LIMIT

    def ready(self, now):
        if self.run.term.snapshot() == self.want:
            return self.run.last_output
        if now > self.deadline or self.run.proc.poll() is not None:
            raise Failure("--continue never showed the screen it stopped at (%s; %s)"
                          % ("it ended, stderr %r" % self.run.stderr() if self.run.proc.poll() is not None else "",
                             describe_difference(self.want, self.run.term.snapshot())))
        return None


def repaint_times(game, workdir, state, times):
    spec = Spec(0, random.Random(3), 99)
    spec.stops = []
    run = Run(game, ["--seed", "99"], state, os.path.join(workdir, "fig.err"))
    where = Progress()
    yield from play(run, spec, where, lambda key, term: "Day  99:" in term.text())
    want = run.term.snapshot()
    run.send(QUIT_KEY)
    yield Exit(run)
    for n in range(times):
        started = time.time()
        run = Run(game, ["--continue"], state, os.path.join(workdir, "fig-%d.err" % n))
        shown = yield Shows(run, want)
        yield Wait(run)
        run.send(QUIT_KEY)
        check((yield Exit(run)) == 131, "--continue at day 99 did not quit")
        yield (shown - started)


def collect(gen):
    """The values a generator yields that are not requests."""
    values = []

    def wrapped():
        value = None
        while True:
            try:
                request = gen.send(value)
            except StopIteration:
                return values
            if isinstance(request, float):
                values.append(request)
                value = None
            else:
                value = yield request
    return wrapped()


def journal_write_times(game, workdir, state):
    """Each journal write of a game played 40 days fast, under strace: from
    opening the temporary file to the end of the rename; and the time spent
    in those calls."""
    trace = os.path.join(workdir, "strace")
    proc = subprocess.Popen(["strace", "-f", "-ttt", "-T", "-o", trace, "-e", "trace=openat,write,fsync,close,rename",
                             game, "--seed", "5"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env_with(state))
    time.sleep(2.0)
    proc.stdin.write(allocation_keys([10, 10, 0, 0]).encode())
    proc.stdin.flush()
    for _ in range(40 * 20):
        proc.stdin.write(b"y")
        proc.stdin.flush()
        time.sleep(0.01)
    proc.stdin.close()
    proc.wait(timeout=WAIT_LIMIT)
    spans, inside = [], []
    opened = None
    fd = None
    spent = 0.0
    line_re = re.compile(r"^\d+\s+(\d+\.\d+) (\w+)\((.*)\) = (-?\d+)[^<]*<(\d+\.\d+)>")
    with open(trace) as f:
        for line in f:
            m = line_re.match(line)
            if not m:
                continue
            at, call, args, result, took = float(m.group(1)), m.group(2), m.group(3), m.group(4), float(m.group(5))
            if call == "openat" and ".tmp\"" in args and "journal.txt." in args:
                opened, fd, spent = at, result, took
            elif opened is not None and call in ("write", "fsync", "close") and args.split(",")[0] == fd:
                spent += took
            elif opened is not None and call == "rename" and "journal.txt" in args:
                spans.append(at + took - opened)
                inside.append(spent + took)
                opened = None
    return spans, inside


def figures(game, workdir):
    state = os.path.join(STATE_HOME or workdir, "figures")
    shutil.rmtree(state, ignore_errors=True)
    times = drive([collect(repaint_times(game, workdir, state, 7))], 1)[0]
    text = read_file(os.path.join(state, "qingqiong", JOURNAL))
    print("journal at day 99: %d bytes:\n%s" % (len(text), text.decode()))
    print("--continue to the repainted screen at day 99: median %.0f ms (of %d: %s ms)"
          % (statistics.median(times) * 1000, len(times), ", ".join("%.0f" % (t * 1000) for t in times)))
    if shutil.which("strace") is None:
        print("no strace: the journal's writes are not timed")
        return
    spans, inside = journal_write_times(game, workdir, os.path.join(workdir, "traced"))
    check(spans, "no journal write seen under strace")
    print("journal writes under strace: %d, each from opening the temporary file to the rename done: median "
          "%.2f ms, longest %.2f ms; in those system calls: median %.2f ms"
          % (len(spans), statistics.median(spans) * 1000, max(spans) * 1000, statistics.median(inside) * 1000))


CASES = {"stops": stops, "kill_loop": kill_loop, "damaged": damaged, "figures": figures,
         "transcript": transcript}


def stop_all():
    stop_runs()
    for proc in RUNS_PIPED:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    from command_line_e2e import stop_started
    stop_started()

if __name__ == "__main__":
    sys.exit(run_case(__doc__, CASES, "qq-continue-", needs_tmux=False, cleanup=stop_all))
