#!/usr/bin/env python3
"""Saving the unfinished game: on disk in the right order, never through
whatever is found at a temporary name, and whole after a kill mid-save.

    durable_e2e.py GAME syncs|planted|killed

syncs    Under strace, a game started where its state folder does not yet
         exist: each folder it makes is synced into its parent before the
         first journal goes in; each temporary file is synced after its
         last write and before it is renamed over the journal; each rename
         is followed, before the next save and before the game ends, by an
         fsync of the journal's folder opened as a folder.
planted  Once a game has started (and removed what dead games left), a hard
         link to a file outside, a FIFO and a dangling symbolic link are
         put at its first three temporary names, each first in one game:
         the game saves every day under the fourth name, opens none of the
         three (strace, where there is one), writes nothing through them;
         --continue in the folder then removes all three, the linked file
         and the link's target untouched outside.
killed   SIGKILL from strace at the first save's fsync of its temporary
         file, the second's, and the fsync of the folder after the second
         rename: the journal is the last whole save (or none), a temporary
         file is left where the rename had not come, and the next start
         (--continue, its input closed at once) leaves none.

Under the sanitizers LeakSanitizer cannot work under ptrace and ends the
game with an error of its own: it is turned off for traced games.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree

from terminal_e2e import WAIT, Failure, check, run_case
from continue_e2e import JOURNAL, env_with, game_version, leftovers, parse_journal, read_file
from command_line_e2e import STARTED, PipedGame, last_day, stop_started

STRACE = shutil.which("strace")
LOCK = "journal.lock"
SAVE_FAILED = "没能保存"
# Only what saving and the folders it makes do (execve: the game's pid is
# on its line); the transcript's writes go to a descriptor of no interest.
TRACED = "trace=execve,open,openat,creat,write,pwrite64,writev,fsync,fdatasync,close,rename,renameat,renameat2,mkdir,mkdirat"
GAMES = []  # pids of the traced games themselves, ended with strace at a failure


def traced_env(state):
    env = env_with(state)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    return env


def start(game, workdir, name, args, state, strace_args=None):
    """The game piped, under `strace -f` with `strace_args` unless that is
    None; returns it and its trace's path."""
    if strace_args is None:
        return PipedGame(game, workdir, name, args, env_with(state)), None
    trace = os.path.join(workdir, name + ".trace")
    g = PipedGame(STRACE, workdir, name, ["-f", "-o", trace] + strace_args + [game] + args, traced_env(state))
    return g, trace


def traced_pid(g, trace):
    """The game's own pid: the process strace's first line shows executing it."""
    end = time.time() + WAIT
    while time.time() < end:
        m = re.match(r"(\d+) +execve\(", read_file(trace).decode("utf-8", "replace") if os.path.exists(trace) else "")
        if m:
            GAMES.append(int(m.group(1)))
            return int(m.group(1))
        check(not g.ended(), "strace ended before the game started: %r" % g.stderr())
        time.sleep(0.01)
    raise Failure("strace did not start the game within %.0f s" % WAIT)


def sleeping_in(pid):
    """The kernel function a process sleeps in (fifo_open, say), or 'nothing'."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read().strip() or "nothing"
    except OSError:
        return "nothing: it has ended"


def journal_days(path, version):
    text = read_file(path)
    if text is None:
        return None
    try:
        return parse_journal(text, version)[3]
    except ValueError as e:
        raise Failure("%s does not read (%s): %r" % (path, e, text))


def wait_for_journal(path, version, days, what):
    """The journal's days once they come to `days` (it is written at the
    wait, maybe a moment after the day's text)."""
    end = time.time() + WAIT
    while True:
        got = journal_days(path, version)
        if got == days:
            return
        check(time.time() < end, "%s: the journal keeps days %r, not %d" % (what, got, days))
        time.sleep(0.01)


def play(g, days, what):
    """Allocates, then passes `days` days, each key once its day has come."""
    g.play_days(["k"] * days, what)


def side_by_side(one, rows):
    """one(*row) for each row at once, by row[0]; each row's failure is
    told, not only the first (each may meet a fault in a way of its own)."""
    results, errors = {}, []

    def run(row):
        try:
            results[row[0]] = one(*row)
        except BaseException as e:
            errors.append(e)
    threads = [threading.Thread(target=run, args=(row,)) for row in rows]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for e in errors:
        if not isinstance(e, Failure):
            raise e
    if errors:
        raise Failure("\n  ".join(str(e) for e in errors))
    return results


# ---- The trace ----------------------------------------------------------------------------

CALL = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+|\?)")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


class Call:
    def __init__(self, pid, name, args, result):
        self.pid, self.name, self.args = pid, name, args
        self.result = None if result == "?" else int(result)
        self.paths = QUOTED.findall(args)
        self.fd = int(args.split(",")[0]) if re.match(r"-?\d+\b", args) else None

    def ok(self):
        return self.result is not None and self.result >= 0


def calls(trace):
    """The calls in a trace of `strace -f`, an unfinished one joined with
    its resumption; ('killed', pid) where a process was killed."""
    unfinished = {}
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            pid = line.split(" ", 1)[0]
            if line.endswith("<unfinished ...>"):
                unfinished[pid] = line[:-len("<unfinished ...>")].rstrip()
                continue
            m = re.match(r"^(\d+) +<\.\.\. \w+ resumed>(.*)$", line)
            if m:
                line = unfinished.pop(pid, pid + " ?(") + m.group(2)
            if "+++ killed by SIGKILL +++" in line:
                yield Call(pid, "killed", "", "0")
                continue
            m = CALL.match(line)
            if m:
                yield Call(*m.groups())


def is_temporary(path):
    return re.fullmatch(r"journal\.txt\.\d+(-\d+)?\.tmp", os.path.basename(path)) is not None


def check_save_order(trace, folder):
    """Checks the order of the calls that keep the journal on disk; returns
    its figures."""
    journal = os.path.join(folder, JOURNAL)
    fds = {}        # descriptor -> (path, opened as a folder)
    synced = {}     # temporary file -> fsynced since its last write
    to_sync = []    # folders made whose parent is not yet synced since
    renamed = None  # the temporary file last renamed, its folder not yet synced since
    seen = {"made": 0, "made synced": 0, "saves": 0, "synced before rename": 0, "folder synced after": 0}

    def folder_synced():
        nonlocal renamed
        if renamed is not None:
            seen["folder synced after"] += 1
            renamed = None

    for c in calls(trace):
        if c.name in ("open", "openat", "creat") and c.ok():
            path = c.paths[0]
            fds[c.result] = (path, "O_DIRECTORY" in c.args)
            if is_temporary(path):
                check(renamed is None, "save %d began (%s) before the folder was synced after the rename of %s"
                      % (seen["saves"] + 1, os.path.basename(path), renamed))
                check("O_CREAT" in c.args and "O_EXCL" in c.args,
                      "a temporary file opened without O_CREAT|O_EXCL: %s(%s)" % (c.name, c.args))
                synced[path] = True  # nothing written yet
        elif c.name in ("write", "pwrite64", "writev") and c.fd in fds and fds[c.fd][0] in synced:
            synced[fds[c.fd][0]] = False
        elif c.name in ("fsync", "fdatasync") and c.result == 0 and c.fd in fds:
            path, directory = fds[c.fd]
            if path in synced:
                synced[path] = True
            elif directory:
                if path == folder:
                    folder_synced()
                made = [p for p in to_sync if os.path.dirname(p) == path]
                seen["made synced"] += len(made)
                to_sync = [p for p in to_sync if p not in made]
        elif c.name == "close":
            fds.pop(c.fd, None)
        elif c.name in ("mkdir", "mkdirat") and c.result == 0:
            to_sync.append(c.paths[0])
            seen["made"] += 1
        elif c.name.startswith("rename") and c.result == 0 and c.paths[-1] == journal:
            source = c.paths[0]
            seen["saves"] += 1
            check(source in synced, "save %d: %s renamed over the journal was not made by the game as a "
                  "temporary file" % (seen["saves"], source))
            check(synced[source], "save %d: %s renamed over the journal without an fsync after its last write"
                  % (seen["saves"], os.path.basename(source)))
            seen["synced before rename"] += 1
            check(not to_sync, "save %d: the journal went into %s before it was synced into its parent"
                  % (seen["saves"], " ".join(to_sync)))
            renamed = os.path.basename(source)
            del synced[source]
    check(renamed is None, "the game ended with the rename of save %d (%s) not followed by an fsync of %s"
          % (seen["saves"], renamed, folder))
    check(not to_sync, "folders made and never synced into their parent: %r" % to_sync)
    return seen


def syncs(game, workdir):
    if STRACE is None:
        print("syncs: no strace here, not checked")
        return
    version = game_version(game)
    days = 6
    # Two folders to make: the state home and the game's own in it.
    state = os.path.join(workdir, "syncs", "state")
    os.mkdir(os.path.dirname(state))
    folder = os.path.join(state, "qingqiong")
    g, trace = start(game, workdir, "syncs", ["--seed", "11"], state, ["-e", TRACED])
    play(g, days, "the traced game")
    wait_for_journal(os.path.join(folder, JOURNAL), version, days, "the traced game")
    check(g.close_input() == 1, "the traced game did not end as closed input does: %r" % g.stderr())
    check(SAVE_FAILED not in g.stderr(), "the traced game could not save: %r" % g.stderr())
    seen = check_save_order(trace, folder)
    check(seen["made"] == 2 and seen["made synced"] == 2, "folders made %d, synced into their parent %d (2 wanted)"
          % (seen["made"], seen["made synced"]))
    # One save at the first day's wait and one after each key.
    check(seen["saves"] == days + 1, "%d saves for %d days" % (seen["saves"], days))
    print("syncs: %d folders made, each synced into its parent before the first save; %d saves, %d temporary "
          "files fsynced after their last write before the rename, %d renames each followed by an fsync of the "
          "folder before the next save or the end"
          % (seen["made"], seen["saves"], seen["synced before rename"], seen["folder synced after"]))


# ---- Things found at the temporary names -----------------------------------------------------

OUTSIDE_BYTES = b"a file of the player's, linked into the state folder\n" * 4
# What is put at the game's first, second and third temporary names: each
# kind first once, where a writer that opens what it finds meets it first.
LAYOUTS = [
    ("link first", ("hard link", "fifo", "symlink")),
    ("fifo first", ("fifo", "symlink", "hard link")),
    ("symlink first", ("symlink", "hard link", "fifo")),
]


def plant(folder, pid, kinds, outside, target):
    names = []
    for n, kind in enumerate(kinds):
        name = "journal.txt.%d%s.tmp" % (pid, "-%d" % n if n else "")
        path = os.path.join(folder, name)
        if kind == "hard link":
            os.link(outside, path)
        elif kind == "fifo":
            os.mkfifo(path)
        else:
            os.symlink(target, path)
        names.append(name)
    return names


def planted_one(game, workdir, version, label, kinds):
    what = "planted, %s" % label
    base = os.path.join(workdir, label.replace(" ", "-"))
    state = os.path.join(base, "state")
    folder = os.path.join(state, "qingqiong")
    outside = os.path.join(base, "outside")
    target = os.path.join(base, "link-target")
    os.makedirs(base)
    with open(outside, "wb") as f:
        f.write(OUTSIDE_BYTES)
    g, trace = start(game, base, "game", ["--seed", "23"], state,
                     ["-e", "trace=execve,open,openat,creat,rename,renameat,renameat2"] if STRACE else None)
    pid = traced_pid(g, trace) if trace else g.proc.pid
    # By the allocation screen the game holds its folder and has removed
    # what dead games left there; its first save comes after the allocation.
    g.wait(lambda out: "开始！".encode() in out, "%s: the allocation screen" % what)
    names = plant(folder, pid, kinds, outside, target)
    free = "journal.txt.%d-%d.tmp" % (pid, len(kinds))
    days = 5
    try:
        play(g, days, what)
    except Failure as e:
        raise Failure("%s (the game sleeps in %s)" % (e, sleeping_in(pid)))
    wait_for_journal(os.path.join(folder, JOURNAL), version, days, what)
    check(g.close_input() == 1, "%s: the game did not end as closed input does: %r" % (what, g.stderr()))
    check(SAVE_FAILED not in g.stderr(), "%s: the game could not save: %r" % (what, g.stderr()))
    check(read_file(outside) == OUTSIDE_BYTES, "%s: the hard-linked file outside was written: %r"
          % (what, read_file(outside)))
    check(not os.path.lexists(target), "%s: the symbolic link's target was made" % what)
    check(leftovers(folder) == sorted(names), "%s: the folder holds %r besides the journal" % (what, leftovers(folder)))
    renames = 0
    if trace:
        for c in calls(trace):
            if c.name in ("open", "openat", "creat") and c.paths and os.path.basename(c.paths[0]) in names:
                check(not c.ok(), "%s: the game opened %s: %s(%s) = %s"
                      % (what, os.path.basename(c.paths[0]), c.name, c.args, c.result))
            elif c.name.startswith("rename") and c.ok() and c.paths[-1] == os.path.join(folder, JOURNAL):
                check(os.path.basename(c.paths[0]) == free, "%s: the journal came from %s, not %s"
                      % (what, os.path.basename(c.paths[0]), free))
                renames += 1
        check(renames == days + 1, "%s: %d renames over the journal for %d days" % (what, renames, days))

    # The next game there takes the planted names for a dead writer's.
    p = subprocess.run([game, "--continue"], stdin=subprocess.DEVNULL, capture_output=True, env=env_with(state),
                       timeout=WAIT)
    check(p.returncode == 1, "%s: --continue afterwards exited %d, stderr %r" % (what, p.returncode, p.stderr))
    check(leftovers(folder) == [], "%s: --continue left %r" % (what, leftovers(folder)))
    check(journal_days(os.path.join(folder, JOURNAL), version) == days, "%s: --continue lost the journal" % what)
    check(read_file(outside) == OUTSIDE_BYTES, "%s: the linked file outside changed after --continue" % what)
    return renames


def planted(game, workdir):
    version = game_version(game)
    results = side_by_side(lambda label, kinds: planted_one(game, workdir, version, label, kinds), LAYOUTS)
    print("planted: %d games, each with a hard link, a FIFO and a dangling symbolic link at its first three "
          "temporary names (%s): saved every day under the fourth%s, the linked file and the link's target "
          "untouched; --continue then removed all three"
          % (len(LAYOUTS), "; ".join("%s: %s" % (label, ", ".join(kinds)) for label, kinds in LAYOUTS),
             " (%s renames over the journal, none of the three opened)"
             % "+".join(str(results[label]) for label, _ in LAYOUTS) if STRACE else " (no strace: opens not checked)"))


# ---- Killed in the middle of a save ----------------------------------------------------------

# The game's fsyncs in a state home that exists: its own folder made (1),
# then each save's temporary file and folder (2 and 3, 4 and 5, ...).
KILLS = [
    # (fsync killed at, what it syncs, days of the journal left (None: none), temporary file left)
    (2, "temporary", None, True),
    (4, "temporary", 0, True),
    (5, "folder", 1, False),
]


def killed_one(game, workdir, version, when, kind, days, left):
    what = "killed at fsync %d" % when
    base = os.path.join(workdir, "kill-%d" % when)
    state = os.path.join(base, "state")
    folder = os.path.join(state, "qingqiong")
    journal = os.path.join(folder, JOURNAL)
    os.makedirs(state)
    g, trace = start(game, base, "game", ["--seed", "31"], state,
                     ["-e", "trace=execve,openat,fsync,close,rename", "-e", "inject=fsync:signal=KILL:when=%d" % when])
    pid = traced_pid(g, trace)
    g.allocate(what)
    if when > 3:
        g.stop(1, what)
        g.type("k")
    end = time.time() + WAIT
    while not g.ended():
        if time.time() > end:
            fsyncs = sum(c.name == "fsync" for c in calls(trace))
            raise Failure("%s: the game was not killed within %.0f s (%d fsyncs so far)" % (what, WAIT, fsyncs))
        time.sleep(0.01)

    # Which fsync it was, from the trace.
    fds, hit = {}, None
    for c in calls(trace):
        if c.name == "openat" and c.ok():
            fds[c.result] = c.paths[0]
        elif c.name == "close":
            fds.pop(c.fd, None)
        elif c.name == "fsync":
            hit = fds.get(c.fd)
        elif c.name == "killed":
            break
    else:
        raise Failure("%s: the game was not killed: %r" % (what, g.stderr()))
    want = folder if kind == "folder" else os.path.join(folder, "journal.txt.%d.tmp" % pid)
    check(hit == want, "%s: it was the fsync of %s, not of the %s (%s)" % (what, hit, kind, want))

    temporary = ["journal.txt.%d.tmp" % pid] if left else []
    check(leftovers(folder) == temporary, "%s: the folder holds %r besides the journal" % (what, leftovers(folder)))
    check(journal_days(journal, version) == days, "%s: the journal keeps days %r, not the last whole save's %r"
          % (what, journal_days(journal, version), days))

    p = subprocess.run([game, "--continue"], stdin=subprocess.DEVNULL, capture_output=True, env=env_with(state),
                       timeout=WAIT)
    err = p.stderr.decode("utf-8", "replace")
    if days is None:
        check(p.returncode == 2 and "没有未完成的一局" in err, "%s: --continue with no journal exited %d, stderr %r"
              % (what, p.returncode, err))
    else:
        check(p.returncode == 1, "%s: --continue exited %d, stderr %r" % (what, p.returncode, err))
    check(leftovers(folder) == [], "%s: --continue left %r" % (what, leftovers(folder)))
    check(journal_days(journal, version) == days, "%s: after --continue the journal keeps days %r, not %r"
          % (what, journal_days(journal, version), days))
    return temporary


def killed(game, workdir):
    if STRACE is None:
        print("killed: no strace here, not checked")
        return
    version = game_version(game)
    results = side_by_side(lambda *row: killed_one(game, workdir, version, *row), KILLS)
    print("killed: SIGKILL at %s; the journal each time the last whole save (%s), temporary files left %d, "
          "none after --continue"
          % (", ".join("fsync %d (%s)" % (w, k) for w, k, _, _ in KILLS),
             ", ".join("none" if d is None else "days %d" % d for _, _, d, _ in KILLS),
             sum(len(t) for t in results.values())))


CASES = {"syncs": syncs, "planted": planted, "killed": killed}


def stop_all():
    stop_started()
    # A game strace was running when strace was killed may still wait.
    for pid in GAMES:
        try:
            # Only while the pid is still a game's, never one handed on since.
            if os.readlink("/proc/%d/exe" % pid) == os.path.realpath(sys.argv[1]):
                os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(run_case(__doc__, CASES, "qq-durable-", needs_tmux=False, cleanup=stop_all))
