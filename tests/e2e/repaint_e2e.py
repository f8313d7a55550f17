#!/usr/bin/env python3
"""A repainted screen is the screen the game drew live, cell for cell and
background included, on a terminal whose own background is light.

    repaint_e2e.py GAME colours

The game repaints its whole screen from its model after the window was too
small and is 80x30 again, after Ctrl-Z and fg, and when `--continue` takes
up a kept game. At three waits of one seeded game (the allocation screen,
day 12's key wait with the coloured day-10 report scrolled up from the
bottom, the 强基计划 question on day 45) the live screen is compared with
each repaint there; the allocation screen is not kept yet, so it has no
--continue.

What a person sees is what counts, and tmux's capture of the game's own
pane leaves out the blank end of a row however it was erased. So the
game's pane (window-style bg=colour255) is watched through a tmux client
attached to it from a second tmux server, on a terminal without bce: that
client writes every cell, and the second pane's capture gives each one's
glyph and colours, the pane's light default being 48;5;255 and the
palette's black 40.
"""

import os
import shlex
import signal
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree

from terminal_e2e import (COLS, ROWS, Failure, Pane, allocate, check, fresh_state, play_days, question_on,
                          run_case)
from terminal_session_e2e import (GAME_ENV, QUIT_KEY, SUSPEND_KEY, Job, at_question, check_notice,
                                  describe_difference, gone, process_state, resize, screen_state, wait_for)

SEED = "20240612"
LIGHT = "colour255"
LIGHT_BG = (48, 5, 255)  # how the watching client writes the pane's default background
BLACK_BG = 40            # the palette's background
SETTLE = 0.5             # a wait's screen is drawn in one go; this much unchanged is well past it
REPAINT_LIMIT = 5.0


def glyphs(state):
    rows, cursor = state
    return [[c for c, _ in row] for row in rows], cursor


def settled(pane, limit=REPAINT_LIMIT):
    """The pane's cells once they have not changed for SETTLE s."""
    end = time.time() + limit
    last, since = screen_state(pane), time.time()
    while time.time() - since < SETTLE:
        check(time.time() < end, "the pane did not settle within %.0f s" % limit)
        time.sleep(0.05)
        now = screen_state(pane)
        if now != last:
            last, since = now, time.time()
    return last


class Watcher:
    """A tmux client attached to the game's pane, running in a pane of a
    second server; seen() is what it shows."""

    def __init__(self, game_pane, workdir):
        os.makedirs(workdir, exist_ok=True)
        self.game_pane = game_pane
        game_pane.tmux("set", "-g", "window-style", "bg=" + LIGHT)
        game_pane.tmux("set", "-g", "window-active-style", "bg=" + LIGHT)
        socket = game_pane.base[game_pane.base.index("-S") + 1]
        # Without bce the client fills erased cells with written blanks.
        self.pane = Pane(workdir, "env -u TMUX TERM=tmux-256color tmux -u -S %s attach -t qq"
                         % shlex.quote(socket))
        self.client = None
        wait_for(self._attached, 10, "the watching client did not attach")

    def _attached(self):
        names = self.game_pane.tmux("list-clients", "-F", "#{client_name}").split()
        self.client = names[0] if names else None
        return self.client is not None

    def seen(self, limit=REPAINT_LIMIT):
        """Every cell as the client shows it, redrawn whole from the game's
        pane as it is now, with the game's cursor."""
        game = screen_state(self.game_pane)
        self.game_pane.tmux("refresh-client", "-t", self.client)
        end = time.time() + limit
        last = None
        while True:
            now = screen_state(self.pane)
            if now == last and glyphs(now) == glyphs(game):
                check(screen_state(self.game_pane) == game, "the game's pane changed while it was watched")
                return now
            check(time.time() < end, "the watching client does not show the game's pane; it shows:\n%s"
                  % "\n".join("".join(c for c, _ in row).rstrip() for row in now[0]))
            last = now
            time.sleep(0.05)

    def close(self):
        self.pane.kill_server()


def describe_look(look):
    fg, bg, attrs = look

    def colour(c):
        if c is None:
            return "default"
        return "colour%d" % c[2] if isinstance(c, tuple) and len(c) == 3 else str(c)
    return "fg %s bg %s%s" % (colour(fg), colour(bg), " attrs %s" % sorted(attrs) if attrs else "")


def differences(want, got):
    """What differs between two seen screens, or None."""
    (want_rows, want_cursor), (got_rows, got_cursor) = want, got
    cells = [(y, x, a, b) for y, (ra, rb) in enumerate(zip(want_rows, got_rows))
             for x, (a, b) in enumerate(zip(ra, rb)) if a != b]
    if not cells and want_cursor == got_cursor:
        return None
    parts = []
    if cells:
        rows = sorted({y for y, _, _, _ in cells})
        only_bg = all(a[0] == b[0] and a[1][0] == b[1][0] and a[1][2] == b[1][2] for _, _, a, b in cells)
        parts.append("%d cells differ%s, on rows %s" % (len(cells), " only in their background" if only_bg else "",
                                                        ", ".join(map(str, rows))))
        for y in rows[:4]:
            in_row = [c for c in cells if c[0] == y]
            _, x, a, b = in_row[0]
            parts.append("  row %d columns %d-%d (%d cells), first %r %s, now %r %s" % (
                y, in_row[0][1], in_row[-1][1], len(in_row), a[0], describe_look(a[1]), b[0], describe_look(b[1])))
    if want_cursor != got_cursor:
        parts.append("the cursor was at %r, is at %r" % (want_cursor, got_cursor))
    return "\n".join(parts)


def black_cells(state):
    return sum(1 for row in state[0] for _, (_, bg, _) in row if bg == BLACK_BG)


class Wait:
    """One wait of the game: its live screen, and the repaints compared
    with it."""

    def __init__(self, where, job, watcher, workdir, failures):
        self.where, self.job, self.watcher, self.workdir = where, job, watcher, workdir
        self.failures = failures
        settled(job.pane)
        self.live = watcher.seen()
        self.inner = screen_state(job.pane)
        backgrounds = {bg for row in self.live[0] for _, (_, bg, _) in row}
        check(backgrounds <= {LIGHT_BG, BLACK_BG}, "%s: backgrounds other than the pane's and black: %r"
              % (where, backgrounds))
        self.black = black_cells(self.live)
        check(0 < self.black < ROWS * COLS, "%s: %d cells on black; the light pane does not show"
              % (where, self.black))
        self.compared = []

    def compare(self, how, pane, watcher):
        """Waits until the game's pane shows the live screen's glyphs and
        cursor again, then compares every cell that the client shows."""
        try:
            wait_for(lambda: glyphs(screen_state(pane)) == glyphs(self.inner), REPAINT_LIMIT,
                     lambda: "not the live screen again: %s" % describe_difference(self.inner, screen_state(pane)))
            difference = differences(self.live, watcher.seen())
        except Failure as e:
            difference = str(e)
        if difference:
            self.failures.append("%s, %s:\n%s" % (self.where, how, difference))
        self.compared.append(how + ("" if difference is None else " (DIFFERS)"))

    def after_resize(self):
        resize(self.job, 70, 20)
        check_notice(self.job, 70, 20)
        resize(self.job, COLS, ROWS)
        self.compare("after 70x20 and back", self.job.pane, self.watcher)

    def after_suspend(self):
        self.job.pane.send(SUSPEND_KEY)
        wait_for(lambda: process_state(self.job.pid) == "T", 5, "%s: Ctrl-Z did not stop the game" % self.where)
        os.killpg(self.job.pid, signal.SIGCONT)  # fg
        self.compare("after Ctrl-Z and fg", self.job.pane, self.watcher)

    def after_continue(self):
        self.job.pane.send(QUIT_KEY)
        wait_for(lambda: gone(self.job.pid), 5, "%s: the quit key did not end the game" % self.where)
        folder = os.path.join(self.workdir, "continued")
        os.makedirs(folder)
        pane = Pane(folder, "%s %s --continue 2> %s" % (GAME_ENV, shlex.quote(sys.argv[1]),
                                                         shlex.quote(os.path.join(folder, "stderr"))))
        watcher = None
        try:
            watcher = Watcher(pane, os.path.join(folder, "watch"))
            self.compare("after --continue in a fresh pane", pane, watcher)
            pane.send(QUIT_KEY)
            wait_for(pane.dead, 5, "%s: the continued game did not end at the quit key" % self.where)
        finally:
            if watcher is not None:
                watcher.close()
            pane.kill_server()

    def report(self):
        print("%s: %d cells, %d on the palette's black and %d on the pane's own %s; compared %s"
              % (self.where, ROWS * COLS, self.black, ROWS * COLS - self.black, LIGHT, ", ".join(self.compared)))


def at_wait(where, job, workdir, failures, kept):
    watcher = Watcher(job.pane, os.path.join(workdir, "watch-" + where.split()[0]))
    try:
        wait = Wait(where, job, watcher, os.path.join(workdir, where.split()[0]), failures)
        wait.after_resize()
        wait.after_suspend()
        if kept:
            wait.after_continue()
    finally:
        watcher.close()
    wait.report()
    return wait


def colours(game, workdir):
    # The kept games go in the test's own folder, never the user's.
    if not os.environ.get("XDG_STATE_HOME"):
        os.environ["XDG_STATE_HOME"] = os.path.join(workdir, "state")
    failures = []
    waits = []
    with Job(os.path.join(workdir, "1"), game, ["--seed", SEED]) as job:
        waits.append(at_wait("allocation screen", job, workdir, failures, kept=False))
        allocate(job.game, extra_checks=False)
        s = play_days(job.game, 11)
        check("第 10天结束" in s.text, "day 12 does not show the day-10 report:\n" + s.text)
        waits.append(at_wait("day-12 wait", job, workdir, failures, kept=True))
    # The same game again to its question, with nothing kept before it.
    fresh_state()
    with Job(os.path.join(workdir, "2"), game, ["--seed", SEED]) as job:
        at_question(job)
        s = job.game.look()
        check(question_on(s)[0] == "强基计划吗" and s.last_day() == 45,
              "the first question is %r on day %d" % (question_on(s)[0], s.last_day()))
        waits.append(at_wait("day-45 question", job, workdir, failures, kept=True))
    compared = sum(len(w.compared) for w in waits)
    print("%d repaints compared, %d cells each; %d of the live cells were on black"
          % (compared, ROWS * COLS, sum(w.black for w in waits)))
    if failures:
        raise Failure("%d of %d repaints differ from the live screen:\n%s"
                      % (len(failures), compared, "\n".join(failures)))


if __name__ == "__main__":
    sys.exit(run_case(__doc__, {"colours": colours}, "qq-repaint-"))
