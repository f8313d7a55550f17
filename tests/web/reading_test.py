#!/usr/bin/env python3
"""The page on phones, played as a player with a finger plays it: headless
chromium with touch events only, on 390x844, 360x780 and 390x700 upright
and 844x390 turned.

    reading_test.py WEB_DIST NATIVE_LOG ARTIFACTS

On each screen a whole game in the reading view (文字) and one in the grid
view (终端), every tap aimed at the centre of the control it wants plus
2-D Gaussian noise of sigma 10 CSS px (a finger's ordinary error) from a
fixed seed; a tap that lands on nothing is tried again, as a player would.
Each game reaches its ending with the intended allocation and answers, no
tap changes something other than what it aimed at, and in the reading
view 97 % of the taps or more hit. Each game's story holds the native
game's transcript of the same game (NATIVE_LOG plays it), line for line,
in the game's colours. At the allocation, a day, a question and the
ending: every control 48x48 CSS px or more, 8 px or more from its
neighbours, inside the viewport and clear of its bottom edge; the story's
font 16 CSS px or more; every colour of the story 4.5:1 or more against its
ground; the accessibility tree holds the newest text and every control by
its name, and the story's live region got each new line once. At the
allocation and the ending, in both views: the version beside the status
line is CMakeLists.txt's, grey and small, inside the viewport, over no
button nor the status's text, and read out as 版本 x.y.z. At each ending,
once the odds of its choices are shown, 战绩 opened with a tap lists every
game played to its ending so far, its controls in view as big and as far
apart as the game's, a dialog a screen reader finds by its name, with
nothing behind it; a tap on 关闭 closes it. Then: the
reading view is the first one a phone shows, and remembered once chosen;
a two-finger spread zooms the reading view and not the grid; two quick
taps during a day's drawing pass one day; a tap on the grid lands on the
nearest of the game's zones within 24 px; a whole game with the keyboard
alone in the reading view. Screenshots of each wait in each view on each
screen go to ARTIFACTS.

The first screen's games run at the game's own pace and are timed; on the
others the page's timers run 20 times faster (the game's pauses with
them), which changes nothing a tap does.

Needs Debian's chromium and python3-websocket (run it with /usr/bin/python3).
"""

import json
import os
import random
import re
import subprocess
import sys
import time

import browser_test as bt
from browser_test import Failure, check

SEED = 20240811
SIGMA = 10.0  # CSS px: a finger's ordinary error
SCREENS = [  # width, height, orientation, angle, name
    (390, 844, "portraitPrimary", 0, "390x844"),
    (360, 780, "portraitPrimary", 0, "360x780"),
    (390, 700, "portraitPrimary", 0, "390x700"),
    (844, 390, "landscapePrimary", 90, "844x390"),
]
# The allocation each screen's games make (语文, 数学, 英语, 综合).
ALLOCATIONS = [[4, 3, 3, 10], [5, 5, 5, 5], [10, 0, 10, 0], [2, 8, 6, 4]]
FAST = 20  # how much faster the page's timers run on the later screens
CONTROL_NAMES_ALLOCATION = ["%s %s" % (s, a) for s in ("语文", "数学", "英语", "综合")
                            for a in ("减一点", "加一点")] + ["开始"]

# Every button a player can see: its id or name, and its box. Of those in
# the scrolling box the second selector names (if any), the ones wholly in
# its view.
CONTROLS = """((scroller) => [...document.querySelectorAll(%s)].filter((b) => {
    const r = b.getBoundingClientRect();
    const s = scroller && scroller.contains(b) ? scroller.getBoundingClientRect() : null;
    return r.width > 0 && r.height > 0 && getComputedStyle(b).visibility !== 'hidden' &&
           (s === null || (r.top >= s.top && r.bottom <= s.bottom));
  }).map((b) => { const r = b.getBoundingClientRect();
    return {id: b.id, name: b.getAttribute('aria-label') || b.textContent, box: [r.left, r.top, r.right, r.bottom]}; }))(
  document.querySelector(%s))"""

# The story's lines as runs [text, colour]: -1 the default colour.
STORY_RUNS = """(() => [...document.querySelectorAll('#story .line')].map((line) => [...line.childNodes].map((n) => {
    const m = n.nodeType === 1 ? /(?:^| )c(\\d+)(?: |$)/.exec(n.className) : null;
    return [n.textContent, m ? Number(m[1]) : -1]; })))()"""

# Records what the story's live region is given: at each change, the line
# (by its place) and the text of each line added or changed, once a change.
LIVE_LOG = """addEventListener('DOMContentLoaded', () => {
  const story = document.getElementById('story');
  window.qqAnnounced = [];
  new MutationObserver((records) => {
    const lines = new Set();
    for (const r of records) {
      const e = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      if (e === story) r.addedNodes.forEach((n) => lines.add(n));
      else if (e) lines.add(e.closest('.line'));
    }
    for (const l of lines)
      if (l && l.textContent.trim() !== '') window.qqAnnounced.push([[...story.children].indexOf(l), l.textContent]);
  }).observe(story, {childList: true, subtree: true, characterData: true});
});"""

# Records every press a tap or click became: the button's id (or its name)
# or "#story".
PRESSES = """addEventListener('click', (event) => {
  const e = event.target instanceof Element ? event.target.closest('button, #story') : null;
  (window.qqPressed ??= []).push(e === null ? '' : e.id === 'story' ? '#story' : e.id || e.getAttribute('aria-label'));
}, true);
window.qqPressed = [];"""

FASTER = """(() => { const later = window.setTimeout.bind(window);
  window.setTimeout = (f, ms, ...rest) => later(f, (Number(ms) || 0) / %d, ...rest); })();""" % FAST


# ---- Colours -------------------------------------------------------------------------


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def parse_rgb(css):
    m = re.match(r"rgba?\((\d+), (\d+), (\d+)", css)
    check(m is not None, "not a colour: %r" % css)
    return tuple(int(v) for v in m.groups())


# ---- The story against the native transcript -------------------------------------------

ROW_BLANK = " " * 75
COLOUR_NAMES = {"white": 15, "yellow": 14, "violet": 13, "orange": 12, "indigo": 11, "green": 10, "blue": 9,
                "silver": 8, "milk": 7, "gold": 6, "purple": 5, "red": 4, "turquoise": 3, "black": 0,
                "default": -1}


def expected_story(log):
    """The story's lines: the transcript's title and instructions, its last
    pass of the allocation screen (each pass comes after the blanks that
    clear its five rows) and from day 1 on (after the blank that clears the
    error line's row) its lines one for one."""
    lines = [l.rstrip(" ") for l in log.split("\n")]
    while lines and lines[-1] == "":
        lines.pop()
    day1 = next(i for i, l in enumerate(lines) if l.startswith(ROW_BLANK + "Day   1:"))
    last_pass = lines[day1 - 5:day1]
    check(last_pass[0].startswith(ROW_BLANK * 5), "the transcript's last allocation pass is not after its blanks")
    last_pass[0] = last_pass[0][len(ROW_BLANK) * 5:]
    return lines[:2] + last_pass + [lines[day1][len(ROW_BLANK):]] + lines[day1 + 1:]


def colours_from_day1(marked):
    at = marked.index("Day   1:")
    colour = -1
    for m in re.finditer(r"\{([a-z]+)\}", marked[:at]):
        colour = COLOUR_NAMES.get(m.group(1), colour)
    lines = [[]]
    while at < len(marked):
        if marked[at] == "{":
            end = marked.index("}", at)
            colour = COLOUR_NAMES.get(marked[at + 1:end], colour)
            at = end + 1
            continue
        if marked[at] == "\n":
            lines.append([])
        else:
            lines[-1].append((marked[at], colour))
        at += 1
    return lines


def check_story(runs, log, marked, what):
    want = expected_story(log)
    got = ["".join(t for t, _ in line).rstrip(" ") for line in runs]
    while got and got[-1] == "":
        got.pop()
    for i in range(max(len(want), len(got))):
        w = want[i] if i < len(want) else None
        g = got[i] if i < len(got) else None
        check(w == g, "%s: line %d of the story is %r, the transcript's %r" % (what, i, g, w))
    colours = colours_from_day1(marked)
    first = next(i for i, l in enumerate(want) if l.startswith("Day   1:"))
    for i in range(first, len(want)):
        glyphs = [(ch, c) for t, c in runs[i] for ch in t]
        for x, (ch, c) in enumerate(glyphs):
            if ch == " ":
                continue
            m = colours[i - first][x] if x < len(colours[i - first]) else None
            check(m == (ch, c), "%s: line %d %r, glyph %d %r is colour %d in the story, %r in the game"
                  % (what, i, want[i], x, ch, c, m))
    return len(want)


# ---- Playing with a finger -------------------------------------------------------------


class Finger:
    """Taps with a finger's error on the page of `run`, and counts them."""

    def __init__(self, run, rng):
        self.run = run
        self.dt = run.dt
        self.rng = rng
        self.taps = self.hits = self.misses = 0
        self.beside = 0  # taps whose point lay outside the control aimed at

    def state(self):
        return self.dt.evaluate("""(() => { const q = window.qingqiong;
          return {waits: q.waitsForPlayer, view: q.waitView, over: q.over, waiting: q.waiting,
                  shown: q.view}; })()""")

    def box(self, selector):
        b = self.dt.evaluate("""(() => { const e = document.querySelector(%s); if (!e) return null;
          const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()"""
                             % json.dumps(selector))
        check(b is not None and b[2] > b[0], "%s is not on the page" % selector)
        return b

    def wait_for(self, before, what, limit=60):
        """The page's state once the game waits again after `before` (or is over)."""
        deadline = time.monotonic() + limit
        while True:
            s = self.state()
            if s["waits"] > before["waits"] or s["over"] is not None:
                return s
            check(time.monotonic() < deadline, "%s: the game did not wait again in %d s" % (what, limit))
            time.sleep(0.01)

    def settled(self, what, limit=30):
        """The page's state once the game waits for the player (or is over)."""
        deadline = time.monotonic() + limit
        while True:
            s = self.state()
            if s["waiting"] is not None or s["over"] is not None:
                return s
            check(time.monotonic() < deadline, "%s: the game did not settle in %d s" % (what, limit))
            time.sleep(0.01)

    def presses(self):
        return self.dt.evaluate("window.qqPressed.length")

    def tap(self, selector, takes, what, name=None, anywhere=False):
        """Taps at the control `selector` until a tap is taken for what it
        aims at, and returns the state once the game has taken it. `takes`:
        the buttons (by id or name) and "#story" whose press does it; with
        `anywhere`, any tap the game takes as a key does it too (the grid's
        at a key wait). The browser may move a tap that lands just beside a
        button onto it, as a finger expects: what counts is what the page
        made of the tap. One taken as a press of another control fails;
        after one taken as nothing the game is as it was, and the player
        tries again."""
        for attempt in range(20):
            left, top, right, bottom = self.box(selector)
            x = (left + right) / 2 + self.rng.gauss(0, SIGMA)
            y = (top + bottom) / 2 + self.rng.gauss(0, SIGMA)
            before = self.state()
            pressed = self.presses()
            self.taps += 1
            self.beside += not (left <= x < right and top <= y < bottom)
            self.run.page.tap_at(x, y)
            deadline = time.monotonic() + (1.5 if anywhere else 0.4)
            while True:
                got = self.dt.evaluate("window.qqPressed.slice(%d)" % pressed)
                now = self.state()
                if got or now["waits"] > before["waits"] or time.monotonic() > deadline:
                    break
                time.sleep(0.01)
            if any(p in takes for p in got) or (anywhere and not got and now["waits"] > before["waits"]):
                self.hits += 1
                return self.wait_for(before, what)
            check(all(p in ("", "#story") for p in got),
                  "%s: a tap aimed at %s at (%.0f, %.0f) pressed %r" % (what, name or selector, x, y, got))
            self.misses += 1
            after = self.settled(what)
            # In the grid a tap beside the zones is a click on no zone,
            # after which the game draws its screen again, as it is.
            check(after["view"] == before["view"],
                  "%s: a tap beside %s at (%.0f, %.0f) changed the game from %r to %r"
                  % (what, name or selector, x, y, before["view"], after["view"]))
        raise Failure("%s: 20 taps at %s and none took" % (what, selector))


def levels_of(view):
    return [s["level"] for s in view["subjects"]]


def last_day(dt):
    return dt.evaluate("""(() => { const lines = window.qingqiong.story.text();
      for (let i = lines.length - 1; i >= 0; --i) { const m = /^Day +(\\d+):/.exec(lines[i]); if (m) return Number(m[1]); }
      return 0; })()""")


def check_controls(run, where, buttons="button", scroller=None):
    """Every button seen (of those `buttons` selects; in `scroller`, those
    in its view) is 48x48 or more, 8 px or more from the others, inside the
    viewport and clear of its bottom edge; returns their sizes."""
    dt = run.dt
    layout = dt.evaluate("({w: innerWidth, h: innerHeight})")
    buttons = dt.evaluate(CONTROLS % (json.dumps(buttons), json.dumps(scroller)))
    check(buttons, "%s: no button" % where)
    for b in buttons:
        l, t, r, btm = b["box"]
        check(r - l >= 48 - 0.01 and btm - t >= 48 - 0.01, "%s: %r is %.1fx%.1f" % (where, b["name"], r - l, btm - t))
        check(l >= -0.5 and t >= -0.5 and r <= layout["w"] + 0.5 and btm <= layout["h"] - 8 + 0.5,
              "%s: %r at %r is not inside the %dx%d viewport, clear of its bottom edge"
              % (where, b["name"], [round(v) for v in b["box"]], layout["w"], layout["h"]))
    for i, a in enumerate(buttons):
        for b in buttons[i + 1:]:
            dx = max(b["box"][0] - a["box"][2], a["box"][0] - b["box"][2])
            dy = max(b["box"][1] - a["box"][3], a["box"][1] - b["box"][3])
            check(max(dx, dy) >= 8 - 0.01, "%s: %r and %r are %.1f px apart" % (where, a["name"], b["name"], max(dx, dy)))
    return {b["name"]: "%gx%g" % (round(b["box"][2] - b["box"][0]), round(b["box"][3] - b["box"][1])) for b in buttons}


def ax_tree(dt):
    """Names of the buttons and the texts in the accessibility tree."""
    nodes = dt.call("Accessibility.getFullAXTree")["nodes"]
    buttons, texts = set(), []
    for n in nodes:
        if n.get("ignored"):
            continue
        role = n.get("role", {}).get("value")
        name = n.get("name", {}).get("value", "")
        if role == "button":
            buttons.add(name)
        elif role in ("StaticText", "text") and name.strip():
            texts.append(name)
    return buttons, texts


def check_ax(run, where, want_buttons, want_texts):
    buttons, texts = ax_tree(run.dt)
    missing = [b for b in want_buttons if b not in buttons]
    check(not missing, "%s: the accessibility tree has no button %r (it has %r)" % (where, missing, sorted(buttons)))
    joined = re.sub(r"\s+", "", "".join(texts))
    for t in want_texts:
        check(re.sub(r"\s+", "", t) in joined, "%s: the accessibility tree has no text %r" % (where, t))
    return "%d buttons (%s), %d texts, the last %s" % (
        len(buttons), ", ".join(sorted(buttons)), len(texts), " / ".join(t.strip() for t in texts[-3:]))


def check_version(run, where):
    """The version seen as bt.check_version wants it, and given to a screen
    reader with the word that says what it is."""
    seen = bt.check_version(run.dt, where)
    check_ax(run, where, [], ["版本 " + bt.project_version()])
    return seen


def newest_lines(dt, n=2):
    """The last non-blank lines of the story."""
    return dt.evaluate("window.qingqiong.story.text().filter((l) => l.trim() !== '').slice(-%d)" % n)


def play_game(run, screen, view, allocation, fast, native_log, artifacts):
    """A whole game by taps on the controls in `view` ("story", "grid")."""
    page, dt = run.page, run.dt
    name = screen[4]
    what = "%s, %s view" % (name, "reading" if view == "story" else "grid")
    script = dt.call("Page.addScriptToEvaluateOnNewDocument", source=FASTER) if fast else None
    started = time.monotonic()
    open_in_view(run, screen, view, "view")
    finger = Finger(run, random.Random("%s %s" % (name, view)))
    s = finger.wait_for({"waits": 0}, what + ": the allocation screen")
    check(s["shown"] == view and s["view"]["kind"] == "allocation", "%s: the page shows %r" % (what, s))
    shot = lambda kind: run.shot("%s-%s-%s.png" % (kind, view, name))
    out = {}
    sizes = {"allocation": check_controls(run, what + ", the allocation")}
    out["version"] = check_version(run, what + ", the allocation")
    font = dt.evaluate("parseFloat(getComputedStyle(document.getElementById('story')).fontSize)")
    if view == "story":
        # The reading view needs no terminal, and fetches none.
        check(dt.evaluate("window.qingqiong.terminal === null && !document.querySelector('#terminal .xterm')"),
              "%s: the reading view made a terminal" % what)
        check(font >= 16, "%s: the story's font is %g px" % (what, font))
        out["font"] = "story font %g px" % font
        out["ax allocation"] = check_ax(run, what + ", the allocation", CONTROL_NAMES_ALLOCATION,
                                        ["还剩 20 点"] + newest_lines(dt))
    else:
        cell = dt.evaluate("""(() => { const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
          return [r.width / 80, r.height / 30]; })()""")
        out["font"] = "grid cell %.1fx%.1f px, font %g px" % (cell[0], cell[1], dt.evaluate(
            "window.qingqiong.terminal.options.fontSize"))
    status = dt.evaluate("document.getElementById('status').textContent")
    check("开始" in status, "%s: at the allocation the status line says %r" % (what, status))
    shot("allocation")

    # The allocation: "+" up to one more than wanted on the first subject
    # and back with "-", 开始！ once too early (the game's own error), then
    # "+" to the levels, and 开始！.
    levels = [0, 0, 0, 0]

    def press(subject, zone):
        nonlocal s
        selector = "#subjects .subject:nth-child(%d) .%s" % (subject + 1, zone)
        label = "%s %s" % (s["view"]["subjects"][subject]["name"], "加一点" if zone == "plus" else "减一点")
        changed = levels[subject] + (1 if zone == "plus" else -1)
        if 0 <= changed <= 10:
            levels[subject] = changed
        s = finger.tap(selector, {label}, what, label)
        check(levels_of(s["view"]) == levels, "%s: after %s the game shows %r, not %r"
              % (what, label, levels_of(s["view"]), levels))

    first = next(i for i, n in enumerate(allocation) if n < 10)
    for _ in range(allocation[first] + 1):
        press(first, "plus")
    s = finger.tap("#start", {"start"}, what, "开始")
    check(s["view"]["kind"] == "allocation" and "错误" in "".join(newest_lines(dt, 3)),
          "%s: 开始！ too early: the game's error line is not in the story: %r" % (what, newest_lines(dt, 3)))
    press(first, "minus")
    for subject, want in enumerate(allocation):
        while levels[subject] < want:
            press(subject, "plus")
    check(s["view"]["left"] == 0 and dt.evaluate("document.getElementById('left').textContent") == "还剩 0 点",
          "%s: the points left are not 0: %r" % (what, s["view"]))
    s = finger.tap("#start", {"start"}, what, "开始")

    # The days and the questions: Yes, No, Yes...
    questions = days = 0
    reads_story = view == "story"
    while s["over"] is None:
        kind = s["view"]["kind"]
        if kind == "key":
            day = last_day(dt)
            if days == 0:
                sizes["day"] = check_controls(run, what + ", a day")
                status = dt.evaluate("document.getElementById('status').textContent")
                check("下一天" in status, "%s: between days the status line says %r" % (what, status))
                if view == "story":
                    out["ax day"] = check_ax(run, what + ", a day", ["下一天"], newest_lines(dt))
                if not fast:
                    time.sleep(2)  # what came before the wait is drawn, and settles
                    tasks = lambda: next(m["value"] for m in dt.call("Performance.getMetrics")["metrics"]
                                         if m["name"] == "TaskDuration")
                    before_tasks = tasks()
                    cpu = run.browser.renderer_cpu_seconds_over(5)
                    out["idle"] = ("waiting for a tap, over 5 s: the renderers %.1f ms CPU per s, the page's main "
                                   "thread %.2f ms of tasks per s" % (cpu * 200, (tasks() - before_tasks) * 200))
                shot("day")
            # 下一天, and now and then the story, as a reader taps on.
            on_story = reads_story and days % 3 == 2
            # In the grid a tap anywhere but on a button is a key.
            s = finger.tap("#story" if on_story else "#next", {"next", "#story"}, what, "下一天",
                           anywhere=view == "grid")
            days += 1
            check(s["over"] is not None or last_day(dt) == day + 1,
                  "%s: a tap on 下一天 took the game from day %d to %d" % (what, day, last_day(dt)))
        elif kind == "question":
            question = newest_lines(dt, 2)
            if questions == 0:
                sizes["question"] = check_controls(run, what + ", a question")
                status = dt.evaluate("document.getElementById('status').textContent")
                check("是" in status and "否" in status, "%s: at a question the status line says %r" % (what, status))
                if view == "story":
                    out["ax question"] = check_ax(run, what + ", a question", ["是", "否"], question[:1])
                shot("question")
            yes = questions % 2 == 0
            s = finger.tap("#yes" if yes else "#no", {"yes" if yes else "no"}, what, "是" if yes else "否")
            questions += 1
        else:
            raise Failure("%s: the game waits for %r" % (what, s["view"]))
        check(days <= 100 and questions < 10, "%s: %d days and %d questions" % (what, days, questions))
    elapsed = time.monotonic() - started
    check(s["over"]["code"] == 0 and days == 100, "%s: the game ended %r after %d days" % (what, s["over"], days))
    deadline = time.monotonic() + 5
    while dt.evaluate("document.getElementById('again').hidden || document.getElementById('share').hidden"):
        check(time.monotonic() < deadline, "%s: no 再来一局 and 分享 after the ending" % what)
        time.sleep(0.05)
    run.games_ended = getattr(run, "games_ended", 0) + 1
    # The ending as it stays: the odds of the game's choices under it.
    bt.until_value(dt, "window.qingqiong.odds", what + ": the odds")
    time.sleep(0.3)
    sizes["ending"] = check_controls(run, what + ", the ending")
    check_version(run, what + ", the ending")
    shot("ending")
    out["record"], sizes["战绩"] = record_panel(run, what, run.games_ended, shot)

    # The story is the game's, played with these answers.
    runs = dt.evaluate(STORY_RUNS)
    log, marked = os.path.join(artifacts, "native.log"), os.path.join(artifacts, "native.marked")
    subprocess.run([native_log, str(SEED), ",".join(map(str, allocation)), "mixed", log, marked], check=True)
    with open(log, encoding="utf-8") as f, open(marked, encoding="utf-8") as g:
        lines = check_story(runs, f.read(), g.read(), what)
    # Each new line reached the live region once, whole: from day 1 on the
    # game writes every row once (day 1's row held the allocation's error
    # line before).
    announced = dt.evaluate("window.qqAnnounced")
    story_text = dt.evaluate("window.qingqiong.story.text()")
    first_day = next(i for i, l in enumerate(story_text) if l.startswith("Day   1:"))
    said = {}
    for i, text in announced:
        said.setdefault(i, []).append(text)
    for i in range(first_day, len(story_text)):
        if story_text[i].strip() == "":
            continue
        got = said.get(i, [])
        if i == first_day:
            got = got[-1:]
        check(got == [story_text[i]], "%s: line %d %r reached the live region as %r" % (what, i, story_text[i], got))
    if view == "story":
        colours = dt.evaluate("""(() => { const seen = new Set([getComputedStyle(document.getElementById('story')).color]);
          for (const s of document.querySelectorAll('#story span, #subjects .name')) seen.add(getComputedStyle(s).color);
          return [...seen]; })()""")
        ground = parse_rgb(dt.evaluate("getComputedStyle(document.body).backgroundColor"))
        worst = min((contrast(parse_rgb(c), ground), c) for c in colours)
        check(worst[0] >= 4.5, "%s: the colour %s stands out %.2f:1 against the ground" % (what, worst[1], worst[0]))
        out["contrast"] = "%d colours, the lowest contrast %.2f:1 (%s)" % (len(colours), worst[0], worst[1])
    if script is not None:
        dt.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script["identifier"])
    out["game"] = ("a whole game by taps%s: %d taps, %d hits, %d misses (%.1f %% hit; %d taps outside the box "
                   "aimed at), %d days, %d questions, story of %d lines the transcript's, %d announcements"
                   % (" in %.1f s" % elapsed if not fast else " (timers %dx)" % FAST, finger.taps, finger.hits,
                      finger.misses, 100 * finger.hits / finger.taps, finger.beside, days, questions, lines,
                      len(announced)))
    if view == "story":
        check(finger.hits >= 0.97 * finger.taps, "%s: %d of %d taps hit" % (what, finger.hits, finger.taps))
    out["sizes"] = sizes
    return out


def record_panel(run, what, games, shot):
    """战绩, opened with a tap at the ending: it lists the `games` played to
    their endings so far, each with its link to play it again; every
    control in view is as big and as far apart as the game's; a screen
    reader finds the dialog by its name and nothing behind it; a tap on
    关闭 closes it."""
    dt = run.dt
    run.page.tap_at(*centre(run, "#record-open"))
    p = dt.evaluate("""(() => ({hidden: document.getElementById('record').hidden,
      title: document.getElementById('record-title').textContent,
      listed: document.querySelectorAll('#record .games li').length,
      links: [...document.querySelectorAll('#record .games li a')].filter((a) => /[?]seed=\\d+$/.test(a.href)).length}))()""")
    check(not p["hidden"] and p["title"] == "战绩：%d 局" % games and p["listed"] == games and p["links"] == games,
          "%s: 战绩 after %d games shows %r" % (what, games, p))
    sizes = check_controls(run, what + ", 战绩", "#record button, #record a", "#record-body")
    nodes = dt.call("Accessibility.getFullAXTree")["nodes"]
    dialogs = [n.get("name", {}).get("value") for n in nodes
               if not n.get("ignored") and n.get("role", {}).get("value") == "dialog"]
    buttons, _ = ax_tree(dt)
    check(dialogs == [p["title"]] and "关闭" in buttons and "再来一局" not in buttons,
          "%s: with 战绩 open the accessibility tree has dialogs %r and buttons %r" % (what, dialogs, sorted(buttons)))
    shot("record")
    run.page.tap_at(*centre(run, "#record-close"))
    check(dt.evaluate("document.getElementById('record').hidden"), "%s: a tap on 关闭 left 战绩 open" % what)
    return "%s, %d games listed, the dialog %r" % (p["title"], p["listed"], dialogs[0]), sizes


# ---- One at a time -----------------------------------------------------------------------


def open_in_view(run, screen, view, tag):
    """The page of a seeded game on `screen` in `view` ("story", "grid";
    None: the page's own choice)."""
    width, height, orientation, angle = screen[:4]
    bt.phone_screen(run.dt, (width, height, orientation, angle))
    run.page.load(run.origin + "?seed=%d" % SEED)
    run.dt.evaluate("localStorage.setItem('qingqiong.view', %s)" % json.dumps(view) if view is not None
                    else "localStorage.removeItem('qingqiong.view')")
    run.page.load(run.origin + "?seed=%d&%s" % (SEED, tag))


def first_view(run, screen):
    """A phone shows the reading view first, and the view chosen next time."""
    dt = run.dt
    name = screen[4]
    open_in_view(run, screen, None, "first")
    shown = dt.evaluate("window.qingqiong.view")
    check(shown == "story", "%s: a phone shows the %s view first" % (name, shown))
    run.page.tap_at(*centre(run, "#view-grid"))
    run.page.load(run.origin + "?seed=%d&again" % SEED)
    check(dt.evaluate("window.qingqiong.view") == "grid", "%s: 终端 is not remembered" % name)
    run.page.tap_at(*centre(run, "#view-story"))
    check(dt.evaluate("window.qingqiong.view") == "story", "%s: 文字 does not show the reading view" % name)
    return "%s: the reading view first; 终端 and 文字 remembered" % name


def centre(run, selector):
    b = Finger(run, None).box(selector)
    return (b[0] + b[2]) / 2, (b[1] + b[3]) / 2


def continued(run, screen):
    """A game left on day 3 and reloaded, as a phone that discarded its tab:
    the reading view holds the days played before, and 重新开始 asks
    before it drops the game."""
    dt, name = run.dt, screen[4]
    bt.phone_screen(dt, screen[:4])
    run.page.load(run.origin)
    dt.evaluate("localStorage.clear(); localStorage.setItem('qingqiong.view', 'story')")
    run.page.load(run.origin + "?")
    finger = Finger(run, random.Random(name))
    s = finger.wait_for({"waits": 0}, "%s, a game to continue" % name)
    for subject in range(4):
        for _ in range(5):
            s = finger.tap("#subjects .subject:nth-child(%d) .plus" % (subject + 1),
                           {"%s 加一点" % s["view"]["subjects"][subject]["name"]}, "a game to continue")
    s = finger.tap("#start", {"start"}, "a game to continue")
    while last_day(dt) < 3:
        s = finger.tap("#next", {"next"}, "a game to continue") if s["view"]["kind"] == "key" else \
            finger.tap("#no", {"no"}, "a game to continue")
    before = dt.evaluate("window.qingqiong.story.text()")
    kept = dt.evaluate("localStorage.getItem('qingqiong.journal')")
    dt.evaluate("window.qingqiong.old = true")
    dt.call("Page.reload")
    bt.until_page(dt, "window.qingqiong !== undefined && window.qingqiong.old === undefined && "
                  "window.qingqiong.waitsForPlayer > 0", "%s: the continued game" % name)
    time.sleep(0.3)
    check(dt.evaluate("window.qingqiong.story.text()") == before,
          "%s: the continued game's story is not the one left" % name)
    sizes = check_controls(run, "%s, a continued game" % name)
    check("重新开始" in sizes, "%s: a continued game offers no 重新开始" % name)
    run.shot("continued-story-%s.png" % name)
    run.page.tap_at(*centre(run, "#restart"))
    check(not dt.evaluate("document.getElementById('confirm').hidden"), "%s: 重新开始 did not ask" % name)
    check_controls(run, "%s, 重新开始's question" % name, "#confirm button")
    run.shot("restart-question-%s.png" % name)
    run.page.tap_at(*centre(run, "#confirm-keep"))
    check(dt.evaluate("document.getElementById('confirm').hidden") and
          dt.evaluate("localStorage.getItem('qingqiong.journal')") == kept,
          "%s: 接着玩 did not keep the game" % name)
    run.page.tap_at(*centre(run, "#restart"))
    run.page.tap_at(*centre(run, "#confirm-drop"))
    bt.until_page(dt, "window.qingqiong !== undefined && window.qingqiong.continued === false && "
                  "window.qingqiong.waitView !== null && window.qingqiong.waitView.kind === 'allocation'",
                  "%s: a new game after 重新开始" % name)
    check(dt.evaluate("localStorage.getItem('qingqiong.journal')") is None, "%s: the game is still kept" % name)
    return "%s: a game left on day 3 continued with its %d lines of story; 重新开始 asked, and %s" % (
        name, len(before), ", ".join("%s %s" % kv for kv in sizes.items() if kv[0] == "重新开始"))


def pinch(run, screen):
    """Two fingers spread on the story zoom the page; on the grid they do not."""
    dt = run.dt
    name = screen[4]
    out = []
    for view in ("story", "grid"):
        open_in_view(run, screen, view, "pinch")
        run.page.next_wait("the allocation screen, %s view" % view)
        x, y = centre(run, "#story" if view == "story" else "#terminal")
        # Two fingers 30 px apart, moving apart 80 px each.
        finger = lambda i, d: [{"x": x - 15 - d, "y": y - d, "id": 0}, {"x": x + 15 + d, "y": y + d, "id": 1}]
        dt.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=finger(0, 0))
        for step in range(1, 11):
            dt.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=finger(step, 8 * step))
            time.sleep(0.02)
        # One finger lifted, then the other.
        dt.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=finger(10, 80)[:1])
        dt.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        time.sleep(0.5)
        scale = dt.evaluate("visualViewport.scale")
        if view == "story":
            check(scale > 1.3, "%s: a two-finger spread on the story leaves the page at scale %g" % (name, scale))
        else:
            check(abs(scale - 1) < 0.01, "%s: a two-finger spread on the grid zoomed it to %g" % (name, scale))
        out.append("%s view %g" % (view, scale))
    return "%s: the page's scale after a two-finger spread: %s" % (name, ", ".join(out))


def quick_taps(run, screen):
    """Two quick taps on 下一天, or on the story, while the next day is still
    drawn pass one day."""
    dt = run.dt
    open_in_view(run, screen, "story", "quick")
    finger = Finger(run, random.Random(1))
    s = finger.wait_for({"waits": 0}, "quick taps: the allocation")
    for subject in range(4):
        for _ in range(5):
            s = finger.tap("#subjects .subject:nth-child(%d) .plus" % (subject + 1), {"%s 加一点" % ("语文数学英语综合"[2 * subject:2 * subject + 2])}, "quick taps")
    s = finger.tap("#start", {"start"}, "quick taps")
    out = []
    for target in ("#next", "#story"):
        for _ in range(3):
            if s["view"]["kind"] != "key":
                break
            before = last_day(dt)
            x, y = centre(run, target)
            run.page.tap_at(x, y)
            run.page.tap_at(x, y)
            time.sleep(0.6)
            s = finger.state()
            while s["waiting"] is None and s["over"] is None:
                time.sleep(0.05)
                s = finger.state()
            check(last_day(dt) == before + 1, "two quick taps on %s took the game from day %d to day %d"
                  % (target, before, last_day(dt)))
            out.append(before)
    return "two quick taps on 下一天 and on the story passed one day each time (from days %s)" % out


def nearest_zone(run, screen):
    """In the grid a tap lands on the nearest of the game's zones within
    24 CSS px, never on another one nearer the tap; farther, on none."""
    dt = run.dt
    name = screen[4]
    open_in_view(run, screen, "grid", "grid")
    finger = Finger(run, None)
    s = finger.wait_for({"waits": 0}, "the grid's allocation")
    box = dt.evaluate("""(() => { const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
      return [r.left, r.top, r.width / 80, r.height / 30]; })()""")
    left, top, w, h = box
    rng = random.Random(24)
    zones = []
    for i, subject in enumerate(s["view"]["subjects"]):
        zones += [("minus", i, subject["minus"]), ("plus", i, subject["plus"])]
    start = ("start", -1, s["view"]["start"])

    def distance(zone, x, y):
        zl, zr = left + zone["first"] * w, left + (zone["last"] + 1) * w
        zt, zb = top + zone["row"] * h, top + (zone["row"] + 1) * h
        return max(zl - x, 0, x - zr) ** 2 + max(zt - y, 0, y - zb) ** 2

    taps = landed = nowhere = 0
    levels = levels_of(s["view"])
    for _ in range(24):
        # Aimed at "+" while few points are spent, else at "-", so that 开始！
        # (which a tap may be nearest to) never starts the game.
        aims = [z for z in zones if z[0] == ("plus" if sum(levels) < 15 else "minus")]
        kind, i, zone = aims[rng.randrange(len(aims))]
        # Aimed at the zone's middle, a finger's error off; a plus at 0 for
        # a minus to take away from.
        x = left + (zone["first"] + zone["last"] + 1) / 2 * w + rng.gauss(0, 14)
        y = top + (zone["row"] + 0.5) * h + rng.gauss(0, 14)
        if not (left <= x < left + 80 * w and top <= y < top + 30 * h):
            continue
        d, nearest = min((distance(z, x, y), (k, j)) for k, j, z in zones + [start])
        expect = list(levels)
        k, j = nearest
        if d <= 24 ** 2 and k != "start":
            expect[j] = min(10, expect[j] + 1) if k == "plus" else max(0, expect[j] - 1)
        # Every tap on the grid is a click for the game, which draws the
        # screen again, changed or not.
        before = finger.settled("a tap on the grid")
        run.page.tap_at(x, y)
        taps += 1
        s = finger.wait_for(before, "a tap on the grid")
        if d <= 24 ** 2:
            landed += 1
        else:
            nowhere += 1
        check(levels_of(s["view"]) == expect, "a tap on the grid at (%.0f, %.0f), %.0f px from the nearest zone %r: "
              "the levels went from %r to %r, not %r" % (x, y, d ** 0.5, nearest, levels, levels_of(s["view"]), expect))
        levels = expect
    return "%s: %d taps on the grid's allocation around its zones: %d on the nearest zone, %d beyond reach" % (
        name, taps, landed, nowhere)


def grid_later(run):
    """A game begun in the reading view, its grid first shown on day 6 (the
    terminal fetched only then): the screen the grid shows when it is there
    from the start, cell for cell, colours and cursor included."""
    dt, page = run.dt, run.page
    dt.call("Emulation.setDeviceMetricsOverride", width=1024, height=768, deviceScaleFactor=1, mobile=False)
    screens = {}
    for view in ("grid", "story"):
        page.load(run.origin + "?seed=%d" % SEED)
        dt.evaluate("localStorage.setItem('qingqiong.view', %s)" % json.dumps(view))
        page.load(run.origin + "?seed=%d&later-%s" % (SEED, view))
        finger = Finger(run, None)
        s = finger.wait_for({"waits": 0}, "grid later: the allocation")
        presses = ['#controls button[aria-label="%s 加一点"]' % name for name in ("语文", "数学", "英语", "综合")
                   for _ in range(5)]
        presses += ["#start"] + ["#next"] * 5
        for selector in presses:
            before = finger.state()
            dt.evaluate("document.querySelector(%s).click()" % json.dumps(selector))
            s = finger.wait_for(before, "grid later, %s: %s" % (view, selector))
        check(s["view"]["kind"] == "key", "grid later, %s: the game waits for %r" % (view, s["view"]))
        if view == "story":
            check(dt.evaluate("window.qingqiong.terminal === null"), "grid later: a terminal before the grid")
            dt.evaluate("window.qingqiong.setView('grid')")
        screens[view] = dt.evaluate(bt.READ_STYLED)
    differ = [(y, x) for y, (a, b) in enumerate(zip(screens["grid"]["rows"], screens["story"]["rows"]))
              for x, (c, d) in enumerate(zip(a, b)) if c != d]
    check(not differ and screens["grid"]["cursor"] == screens["story"]["cursor"],
          "grid later: %d cells differ from the grid shown from the start (first at row, column %r); cursor %r, %r"
          % (len(differ), differ[:1], screens["grid"]["cursor"], screens["story"]["cursor"]))
    return "the grid first shown on day 6 of a game begun in the reading view: its screen cell for cell"


def keyboard_game(run):
    """The reading view played with the keyboard alone: Tab, Enter, arrows."""
    dt, page = run.dt, run.page
    dt.call("Emulation.setDeviceMetricsOverride", width=1024, height=768, deviceScaleFactor=1, mobile=False)
    dt.call("Emulation.setTouchEmulationEnabled", enabled=False)
    page.load(run.origin + "?seed=%d" % SEED)
    dt.evaluate("localStorage.setItem('qingqiong.view', 'story')")
    script = dt.call("Page.addScriptToEvaluateOnNewDocument", source=FASTER)
    page.load(run.origin + "?seed=%d&keys" % SEED)
    finger = Finger(run, None)
    s = finger.wait_for({"waits": 0}, "keyboard: the allocation")

    def key(k, code, key_code, text=""):
        page.key(text, code, key_code, k)

    focused = lambda: dt.evaluate("document.activeElement.getAttribute('aria-label') || document.activeElement.id")
    keys = 0
    # Focus starts on 语文's +; arrows move between the buttons of the bar.
    check(focused() == "语文 加一点", "keyboard: the allocation starts on %r" % focused())
    want = [4, 3, 3, 10]
    # The bar's − and + in two columns of two subjects: 语文 数学 / 英语 综合.
    right, left, down = ("ArrowRight", "ArrowRight", 39), ("ArrowLeft", "ArrowLeft", 37), ("ArrowDown", "ArrowDown", 40)
    order = [("语文 加一点", []), ("数学 加一点", [right, right]), ("英语 加一点", [down, left, left]),
             ("综合 加一点", [right, right])]
    for (label, moves), n in zip(order, want):
        for k, code, kc in moves:
            key(k, code, kc)
            keys += 1
        check(focused() == label, "keyboard: the arrows led to %r, not %r" % (focused(), label))
        for _ in range(n):
            before = finger.state()
            key("Enter", "Enter", 13, "\r")
            keys += 1
            s = finger.wait_for(before, "keyboard: Enter on %s" % label)
    check(levels_of(s["view"]) == want, "keyboard: the levels are %r" % levels_of(s["view"]))
    while focused() != "开始":
        key("Tab", "Tab", 9)
        keys += 1
        check(keys < 80, "keyboard: Tab never reached 开始")
    before = finger.state()
    key("Enter", "Enter", 13, "\r")
    s = finger.wait_for(before, "keyboard: 开始")
    questions = 0
    while s["over"] is None:
        before = s
        if s["view"]["kind"] == "key":
            check(focused() == "next", "keyboard: between days the focus is on %r" % focused())
            key("Enter", "Enter", 13, "\r")
        else:
            # Never on an answer by itself: Enter would answer unasked.
            check(focused() not in ("yes", "no", "是", "否"), "keyboard: a question starts on an answer")
            key("Tab", "Tab", 9)
            if questions % 2 == 1:
                key("ArrowRight", "ArrowRight", 39)
            check(focused() == ("否" if questions % 2 else "是"), "keyboard: the answer chosen is %r" % focused())
            key("Enter", "Enter", 13, "\r")
            questions += 1
        keys += 1
        s = finger.wait_for(before, "keyboard: after %d keys" % keys)
    dt.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script["identifier"])
    check(s["over"]["code"] == 0 and last_day(dt) == 100, "keyboard: the game ended %r" % s["over"])
    return "the reading view with the keyboard alone: a whole game, %d keys, %d questions answered" % (keys, questions)


def phones(native_log):
    def play(run, dist):
        run.dt.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        run.dt.call("Page.addScriptToEvaluateOnNewDocument", source=LIVE_LOG + PRESSES)
        out = [first_view(run, SCREENS[0])]
        for i, screen in enumerate(SCREENS):
            for view in ("story", "grid"):
                r = play_game(run, screen, view, ALLOCATIONS[i], i > 0, native_log, run.artifacts)
                out.append("%s, %s view: %s; %s" % (screen[4], view, r["font"], r["game"]))
                for k in ("idle", "contrast", "ax allocation", "ax day", "ax question", "version", "record"):
                    if k in r:
                        out.append("  %s: %s" % (k, r[k]))
                for where, sizes in r["sizes"].items():
                    out.append("  controls at %s: %s" % (where, ", ".join("%s %s" % kv for kv in sizes.items())))
        out.append(continued(run, SCREENS[0]))
        out.append(continued(run, SCREENS[3]))
        out.append(quick_taps(run, SCREENS[0]))
        out.append(nearest_zone(run, SCREENS[0]))
        out.append(nearest_zone(run, SCREENS[3]))
        # Last of the taps: after a two-finger gesture chromium's emulated
        # touches reach the next page it loads as a mouse.
        out.append(pinch(run, SCREENS[0]))
        out.append(keyboard_game(run))
        out.append(grid_later(run))
        return out
    return play


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    dist, native_log, artifacts = (os.path.abspath(a) for a in sys.argv[1:])
    return bt.run_in_browser(dist, artifacts, "reading", phones(native_log),
                             domains=("Page", "Runtime", "Performance", "Network", "Log", "Accessibility"))


if __name__ == "__main__":
    sys.exit(main())
