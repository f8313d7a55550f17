#!/usr/bin/env python3
"""The browser build in a real browser: headless chromium, driven over the
DevTools protocol, plays whole games on the page served from 127.0.0.1.

    browser_test.py WEB_DIST ARTIFACTS desktop|phone

desktop: checks the allocation screen cell by cell from the terminal's
buffer (glyphs, widths, colours), clicks "+" and 开始！ where the page lays
those cells out, plays every day with a key and every question with a
click, and reads the ending from the buffer. Then a game with no seed,
reloaded at a random day (QQ_TEST_SEED=N picks the same day again): the
page after the reload shows, cell for cell, the screen before it, the game
plays on to the ending and its kept game is gone; 重新开始 asks, then
drops a kept game for a new one, a ?seed=N link starts that seed and leaves the kept
game alone, and a damaged kept game is set aside for a new one. Then two of
the day's games (?daily=1) over a record holding two lines that are no
games: each adds one line to the record in localStorage with what its
screen shows, the second marked a retry; 分享 shares the game's facts and a
link that plays it again through a share sheet (stubbed), else the
clipboard, else a text shown to copy; the odds under the ending are
qingqiong-sim's for the same choices (QQ_SIM names it; without it they are
only checked as odds) and how long they took is printed; 战绩 lists both
games and skips the two lines, keeps the keyboard, and its links play a
game again, asking first when one is in play. Then the grid's size in
windows of 1280x800, 1920x1080 and 3840x2160 (and in each, as beside a second
tab's long status line, the version CMakeLists.txt names, grey and small,
clear of the status's text and the buttons), the manifest and its icons,
and the service worker: a reload with no network shows the game, and a
changed build served at the same address replaces the cached one after one
reload.

phone: a phone's screen (390x844 portrait and 844x390 landscape, device
scale 3, touch only) showing the grid (终端; reading_test.py plays the
reading view): in each orientation the version shown as on a desktop, a
whole game played with taps on the grid alone (the allocation, every day,
every question on its answer), the grid inside the screen and the page
never zoomed, the phone turned mid-game; taps 0.45 of a cell either side of the edges of the
allocation's zones and of the grid count for the zone or cell the finger
went down in (or none), as far as a finger reaches; two quick taps pass
one day, a long slide is no tap, and keys still play once a finger has
touched; a game reloaded on its second day continues, and 重新开始, once
its question is answered, starts a new one.

Both save screenshots in ARTIFACTS, print what they measured (load time,
the CPU used while waiting for the player, grid sizes, a game's length),
and fail on any console error or request to another host. Every process
they start is stopped.

Needs Debian's chromium and python3-websocket (run it with /usr/bin/python3).
"""

import base64
import collections
import functools
import hashlib
import http.server
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import websocket

SEED = 20240607
COLUMNS, ROWS = 80, 30
# ANSI palette numbers of the game's colours (bright ones are 8..15).
YELLOW, ORANGE, INDIGO, PURPLE, DEFAULT = 11, 9, 14, 5, -1
SUBJECTS = [("语文", YELLOW), ("数学", ORANGE), ("英语", INDIGO), ("综合", PURPLE)]
YES_NO_PROMPT = "     ( Yes )    ( No )"
# Keys for the days: one the terminal takes on keydown, two on keypress.
DAY_KEYS = [("\r", "Enter", 13, "Enter"), (" ", "Space", 32), ("a", "KeyA", 65)]
# The phone's screens: CSS px, at device scale 3.
PORTRAIT = (390, 844, "portraitPrimary", 0)
LANDSCAPE = (844, 390, "landscapePrimary", 90)
# The allocation the phone taps in, and the answers it taps (by turns).
PHONE_LEVELS = [4, 3, 3, 10]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---- The page's server and the browser -----------------------------------------------


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the folder; on a server whose `compress` is set, a file's .br
    or .gz beside it to a browser that accepts that coding, as a host set up
    as packaging/README-web.txt says would."""
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".mjs": "text/javascript", ".js": "text/javascript", ".wasm": "application/wasm",
                      ".webmanifest": "application/manifest+json"}
    coding, original, varies = None, None, False  # of the file being sent

    def do_GET(self):
        self.server.asked.append(self.path)
        super().do_GET()

    def accepts(self, coding):
        """Whether the request's Accept-Encoding allows `coding` (q above 0)."""
        qs = {}
        for item in self.headers.get("Accept-Encoding", "").split(","):
            name, *params = [p.strip().lower() for p in item.split(";")]
            q = [p[2:] for p in params if p.startswith("q=")]
            try:
                qs[name] = float(q[0]) if q else 1.0
            except ValueError:
                qs[name] = 0.0
        return qs.get(coding, qs.get("*", 0.0)) > 0

    def translate_path(self, path):
        path = super().translate_path(path)
        self.coding, self.original, self.varies = None, None, False
        if not self.server.compress:
            return path
        # The folder's own address is its index.html, compressed too.
        index = os.path.join(path, "index.html")
        if os.path.isfile(index) and urllib.parse.urlsplit(self.path).path.endswith("/"):
            path = index
        for coding, suffix in (("br", ".br"), ("gzip", ".gz")):
            # A copy older than its original is stale (a test may change the
            # original): the original goes instead.
            if os.path.isfile(path) and os.path.isfile(path + suffix) and \
                    os.path.getmtime(path + suffix) >= os.path.getmtime(path):
                self.varies = True
                if self.accepts(coding):
                    self.coding, self.original = coding, path
                    return path + suffix
        return path

    def guess_type(self, path):
        return super().guess_type(self.original if self.coding else path)

    def end_headers(self):
        if self.coding:
            self.send_header("Content-Encoding", self.coding)
        if self.varies:
            self.send_header("Vary", "Accept-Encoding")
        super().end_headers()

    def log_message(self, *args):
        pass


def serve(folder, compress=False):
    """Serves `folder`; the server lists the paths it was asked for. With
    `compress`, or QQ_WEB_COMPRESS=1 in the environment, it sends the
    precompressed copies of files that have them (as scripts/build-web.sh
    makes) to a browser that accepts them."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=folder))
    server.asked = []
    server.compress = compress or os.environ.get("QQ_WEB_COMPRESS") == "1"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Browser:
    """Headless chromium in a session of its own, so that all its helper
    processes can be found and stopped."""

    def __init__(self, profile):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        check(chromium is not None, "chromium not found (Debian: apt-get install chromium)")
        self.proc = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--mute-audio", "--hide-scrollbars", "--window-size=1280,900",
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
             "--user-data-dir=" + profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        self.port = None
        deadline = time.monotonic() + 30
        lines = []
        while self.port is None:
            check(time.monotonic() < deadline, "chromium did not start: %r" % lines[-5:])
            line = self.proc.stderr.readline().decode("utf-8", "replace")
            check(line != "" or self.proc.poll() is None, "chromium exited: %r" % lines[-5:])
            lines.append(line.strip())
            m = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
            if m:
                self.port = int(m.group(1))
        # Keep reading its stderr, or a chatty browser blocks on a full pipe.
        threading.Thread(target=lambda: [None for _ in self.proc.stderr], daemon=True).start()

    def processes(self):
        """Pids of every process of the browser's session."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == self.proc.pid:  # the session id
                pids.append(int(entry))
        return pids

    def cpu_ticks(self):
        """User and system CPU clock ticks of each process of the browser."""
        ticks = {}
        for pid in self.processes():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                ticks[pid] = int(fields[11]) + int(fields[12])
            except OSError:
                pass
        return ticks

    def cpu_seconds_over(self, seconds):
        """CPU time the browser's processes used in the next `seconds`
        (a process that ends meanwhile is not counted)."""
        before = self.cpu_ticks()
        time.sleep(seconds)
        after = self.cpu_ticks()
        ticks = sum(t - before.get(pid, 0) for pid, t in after.items())
        return ticks / os.sysconf("SC_CLK_TCK")

    def targets(self, kind):
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=10) as r:
            return [t for t in json.load(r) if t.get("type") == kind]

    def page_socket(self):
        pages = self.targets("page")
        check(pages, "chromium has no page")
        return pages[0]["webSocketDebuggerUrl"]

    def renderer_cpu_seconds_over(self, seconds):
        """CPU time of the renderer processes in the next `seconds`."""
        def renderers():
            pids = []
            for pid in self.processes():
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        if b"--type=renderer" in f.read():
                            pids.append(pid)
                except OSError:
                    pass
            return pids
        pids = renderers()
        before = {pid: t for pid, t in self.cpu_ticks().items() if pid in pids}
        time.sleep(seconds)
        after = {pid: t for pid, t in self.cpu_ticks().items() if pid in pids}
        return sum(t - before.get(pid, 0) for pid, t in after.items()) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        """Stops the browser and every helper it started; returns how many
        processes of its session were still running after that."""
        for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline and (self.proc.poll() is None or self.processes()):
                time.sleep(0.05)
            for pid in self.processes():  # a helper that left the process group
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
        self.proc.wait(timeout=5)
        return len(self.processes())


class DevTools:
    """The DevTools protocol over a page's web socket: one call at a time."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.requested = []  # every URL the page asked for
        self.errors = []  # console errors, exceptions, failed requests

    def note(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Network.requestWillBeSent":
            self.requested.append(params["request"]["url"])
        elif method == "Network.responseReceived" and params["response"]["status"] >= 400:
            self.errors.append("%d for %s" % (params["response"]["status"], params["response"]["url"]))
        elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "assert"):
            self.errors.append("console: " + " ".join(str(a.get("value", a.get("description")))
                                                      for a in params["args"]))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.errors.append("exception: %s" % details.get("exception", {}).get("description", details["text"]))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.errors.append("log: %s (%s)" % (params["entry"]["text"], params["entry"].get("url", "")))

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            self.note(message)
            if message.get("id") == self.next_id:
                check("error" not in message, "%s failed: %r" % (method, message.get("error")))
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        check("exceptionDetails" not in result, "%s threw: %r" % (expression[:60], result.get("exceptionDetails")))
        return result["result"].get("value")

    def close(self):
        self.ws.close()


# ---- What the page shows ---------------------------------------------------------------

# The page's view is there: the grid's terminal comes once it is shown.
SHOWN = "(window.qingqiong.view !== 'grid' || window.qingqiong.terminal !== null)"

# Each cell of the terminal's buffer as [glyph, width, colour]: the colour is
# the ANSI palette number, -1 for the default foreground. No rows in the
# reading view before the grid has been shown (there is no terminal).
READ_CELLS = """(() => {
  const t = window.qingqiong.terminal, b = t?.buffer.active, rows = [];
  for (let y = 0; t && y < t.rows; ++y) {
    const line = b.getLine(b.viewportY + y), cells = [];
    for (let x = 0; x < t.cols; ++x) {
      const c = line.getCell(x);
      cells.push([c.getChars(), c.getWidth(), c.isFgDefault() ? -1 : c.isFgPalette() ? c.getFgColor() : -2]);
    }
    rows.push(cells);
  }
  return {rows, cursor: t ? [b.cursorX, b.cursorY] : null, waits: window.qingqiong.waitsForPlayer,
          waiting: window.qingqiong.waiting, over: window.qingqiong.over};
})()"""


def row_text(cells):
    return "".join(c[0] or (" " if c[1] else "") for c in cells).rstrip()


def expected_cells(text, colour):
    """The cells `text` fills from column 0: ASCII one cell, anything else
    two (the second with width 0); blanks are not checked for colour."""
    cells = []
    for ch in text:
        if ord(ch) < 0x80:
            cells.append((ch, 1, colour if ch != " " else None))
        else:
            cells.append((ch, 2, colour))
            cells.append(("", 0, None))
    return cells


def check_row(screen, y, text, colour, what):
    got = screen["rows"][y]
    want = expected_cells(text, colour)
    for x, (glyph, width, col) in enumerate(want):
        g = got[x]
        check(g[0] == glyph and g[1] == width and (col is None or g[2] == col),
              "%s, cell (%d, %d): want %r width %d colour %s, the page shows %r width %d colour %d\n"
              "  row: %r" % (what, x, y, glyph, width, col, g[0], g[1], g[2], row_text(got)))
    for x in range(len(want), COLUMNS):
        check(got[x][0] in ("", " "), "%s: cell (%d, %d) should be blank: %r" % (what, x, y, row_text(got)))


def check_allocation(screen, levels):
    check_row(screen, 0, " " * 23 + "青穹之约！", INDIGO, "the title")
    check_row(screen, 1, " " * 15 + "请为你的初始学科专精度分配点数：（共计20点）", DEFAULT, "the instructions")
    for row, ((name, colour), level) in enumerate(zip(SUBJECTS, levels), 2):
        check_row(screen, row, " " * 23 + "%s点数：   -  %2d  +" % (name, level), colour, name + "'s row")
        cells = screen["rows"][row]
        check(cells[36][0] == "-" and cells[43][0] == "+", "%s's '-' and '+' are not at columns 36 and 43" % name)
    check_row(screen, 6, " " * 30 + "开始！", DEFAULT, "开始！")


# ---- Playing ---------------------------------------------------------------------------


class Page:
    def __init__(self, devtools):
        self.dt = devtools
        self.waits_seen = 0

    def load(self, url, limit=30.0):
        """Opens `url` and waits until its page has set up the terminal."""
        # The page we leave is marked: it may be at this very address, and
        # until the navigation commits it would answer for the new one.
        self.dt.evaluate("window.qingqiong !== undefined && (window.qingqiong.old = true)")
        self.dt.call("Page.navigate", url=url)
        self.waits_seen = 0
        deadline = time.monotonic() + limit
        while True:
            try:
                if self.dt.evaluate("location.href === %s && window.qingqiong !== undefined && "
                                    "window.qingqiong.old === undefined && %s" % (json.dumps(url), SHOWN)):
                    return
            except Failure:
                pass  # the old page went while we asked
            check(time.monotonic() < deadline, "%s did not load in %.0f s" % (url, limit))
            time.sleep(0.02)

    def screen(self):
        return self.dt.evaluate(READ_CELLS)

    def until(self, condition, what, limit=30.0):
        deadline = time.monotonic() + limit
        while True:
            s = self.screen()
            if condition(s):
                return s
            if time.monotonic() > deadline:
                raise Failure("%s: not seen in %.0f s; the page shows:\n%s"
                              % (what, limit, "\n".join(row_text(r) for r in s["rows"]).rstrip()))
            time.sleep(0.02)

    def next_wait(self, what, limit=30.0):
        """The screen once the game waits for the player again (or is over)."""
        deadline = time.monotonic() + limit
        # A cheap question until then: the whole screen is 2,400 cells.
        while not self.dt.evaluate("(window.qingqiong.waitsForPlayer > %d || window.qingqiong.over !== null) && %s"
                                   % (self.waits_seen, SHOWN)):
            if time.monotonic() > deadline:
                break  # until() says what the page shows
            time.sleep(0.01)
        s = self.until(lambda s: s["waits"] > self.waits_seen or s["over"] is not None, what, 1)
        self.waits_seen = s["waits"]
        return s

    def cell_point(self, x, y):
        # Where the page lays the cell out: the terminal's screen element
        # holds 80x30 cells of equal size.
        box = self.dt.evaluate("""(() => {
          const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
          return [r.left, r.top, r.width, r.height]; })()""")
        return box[0] + (x + 0.5) * box[2] / COLUMNS, box[1] + (y + 0.5) * box[3] / ROWS

    def beside_point(self):
        """A point of the page beside the grid and off every button, in the
        widest margin."""
        return tuple(self.dt.evaluate("""(() => {
          const r = document.querySelector('#terminal').getBoundingClientRect();
          const [w, h] = [innerWidth, innerHeight];
          const margins = [[r.left, [r.left / 2, h / 2]], [w - r.right, [(r.right + w) / 2, h / 2]],
                           [r.top, [w / 2, r.top / 2]], [h - r.bottom, [w / 2, (r.bottom + h) / 2]]];
          margins.sort((a, b) => b[0] - a[0]);
          for (const [, [x, y]] of margins) {
            for (let dy = 0; dy < h; dy += 4) {
              for (const py of [y + dy, y - dy]) {
                const e = document.elementFromPoint(x, py);
                if (e && !e.closest('button, #terminal, #controls') && py > 0 && py < h) return [x, py];
              }
            }
          }
          return [w - 1, h - 1]; })()"""))

    def click_at(self, px, py):
        for kind in ("mousePressed", "mouseReleased"):
            self.dt.call("Input.dispatchMouseEvent", type=kind, x=px, y=py, button="left", clickCount=1)

    def click_cell(self, x, y):
        self.click_at(*self.cell_point(x, y))

    def tap_at(self, px, py, slide=0.0):
        """A finger down at (px, py), moved `slide` px on the way, and up."""
        self.dt.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": px, "y": py}])
        if slide:
            self.dt.call("Input.dispatchTouchEvent", type="touchMove",
                         touchPoints=[{"x": px + slide, "y": py + slide / 2}])
        self.dt.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def tap_cell(self, x, y, slide=0.0):
        self.tap_at(*self.cell_point(x, y), slide)

    def key(self, text, code, key_code, key=None):
        key = key or text
        self.dt.call("Input.dispatchKeyEvent", type="keyDown", key=key, code=code, text=text,
                     windowsVirtualKeyCode=key_code)
        self.dt.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code, windowsVirtualKeyCode=key_code)

    def screenshot(self, path):
        data = self.dt.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


def idle_cost(browser, devtools, seconds=5):
    """CPU milliseconds of all the browser's processes, and milliseconds of
    tasks on the page's main thread, over the next `seconds`."""
    def task_seconds():
        metrics = devtools.call("Performance.getMetrics")["metrics"]
        return next(m["value"] for m in metrics if m["name"] == "TaskDuration")
    tasks = task_seconds()
    cpu = browser.cpu_seconds_over(seconds)
    return cpu * 1000, (task_seconds() - tasks) * 1000


def ending_of(s):
    text = "\n".join(row_text(r) for r in s["rows"])
    if "-------------------------------------------------------------" not in text.split("高考")[-1]:
        return None  # not all drawn yet
    return ("admitted" if "恭喜你，你的成绩已经到达了" in text else
            "admitted through 强基计划" if "你通过强基计划，走进了青穹的校园" in text else
            "not admitted" if "很遗憾" in text else None)


def at_question(s):
    return row_text(s["rows"][ROWS - 1]) == YES_NO_PROMPT.rstrip() and s["cursor"] == [len(YES_NO_PROMPT), ROWS - 1]


# ---- The kept game ---------------------------------------------------------------------

JOURNAL_KEY = "qingqiong.journal"
KEPT = "localStorage.getItem(%s)" % json.dumps(JOURNAL_KEY)

# Each cell with everything xterm.js keeps of it: glyph, width, colours
# (mode and value) and attributes; and the cursor.
READ_STYLED = """(() => {
  const t = window.qingqiong.terminal, b = t.buffer.active, rows = [];
  for (let y = 0; y < t.rows; ++y) {
    const line = b.getLine(b.viewportY + y), cells = [];
    for (let x = 0; x < t.cols; ++x) {
      const c = line.getCell(x);
      cells.push([c.getChars(), c.getWidth(), c.getFgColorMode(), c.getFgColor(), c.getBgColorMode(),
                  c.getBgColor(), c.isBold(), c.isInverse(), c.isDim(), c.isUnderline()]);
    }
    rows.push(cells);
  }
  return {rows, cursor: [b.cursorX, b.cursorY]};
})()"""

BUTTON = """(() => { const b = document.getElementById(%s), r = b.getBoundingClientRect();
  return {tag: b.tagName, hidden: b.hidden, text: b.textContent, box: [r.left, r.top, r.right, r.bottom],
          centre: [(r.left + r.right) / 2, (r.top + r.bottom) / 2]}; })()"""


def button(page, name):
    return page.dt.evaluate(BUTTON % json.dumps(name))


def status_line(page):
    return page.dt.evaluate("document.getElementById('status').textContent")


def project_version():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"^project\(qingqiong VERSION ([0-9.]+)", f.read(), re.M)
    check(m is not None, "no project(qingqiong VERSION ...) in CMakeLists.txt")
    return m.group(1)


# The version beside the status line: the text seen (the word for a screen
# reader is clipped to nothing), its box, colour and size, and what it must
# keep clear of: the status line's text and every button seen.
VERSION_SHOWN = """(() => {
  const v = document.getElementById('version'), s = document.getElementById('status');
  const box = (r) => [r.left, r.top, r.right, r.bottom];
  const seen = (e) => { const r = e.getBoundingClientRect(); return r.width > 1 && r.height > 1 &&
                                                                     getComputedStyle(e).visibility !== 'hidden'; };
  const text = document.createRange();
  text.selectNodeContents(s);
  return {seen: [...v.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE || seen(n)).map((n) => n.textContent)
                  .join('').trim(),
          page: window.qingqiong.version, box: box(v.getBoundingClientRect()), colour: getComputedStyle(v).color,
          statusColour: getComputedStyle(s).color,
          size: parseFloat(getComputedStyle(v).fontSize), statusSize: parseFloat(getComputedStyle(s).fontSize),
          status: [...text.getClientRects()].map(box),
          buttons: [...document.querySelectorAll('button')].filter(seen)
                     .map((b) => [b.id || b.getAttribute('aria-label'), box(b.getBoundingClientRect())]),
          width: innerWidth, height: innerHeight};
})()"""


def overlap(a, b):
    return min(a[2], b[2]) - max(a[0], b[0]) > 0.5 and min(a[3], b[3]) - max(a[1], b[1]) > 0.5


def check_version(dt, what):
    """The page shows CMakeLists.txt's version, inside the window, grey,
    dimmer and smaller than the status line, over neither the status's text
    nor a button. Returns what it saw."""
    want = project_version()
    v = dt.evaluate(VERSION_SHOWN)
    check(v["seen"] == want and v["page"] == want,
          "%s: the page shows version %r (window.qingqiong.version %r), not %s" % (what, v["seen"], v["page"], want))
    left, top, right, bottom = v["box"]
    check(right - left >= 1 and bottom - top >= 1 and inside(v["box"], v),
          "%s: the version's box %r is not inside the %dx%d window" % (what, v["box"], v["width"], v["height"]))
    rgb, status = ([int(c) for c in re.findall(r"\d+", v[k])[:3]] for k in ("colour", "statusColour"))
    check(len(set(rgb)) == 1 and sum(rgb) < sum(status) and v["size"] < v["statusSize"],
          "%s: the version is %s at %g px, not grey, dimmer and smaller than the status line (%s, %g px)"
          % (what, v["colour"], v["size"], v["statusColour"], v["statusSize"]))
    for name, box in [("the status line's text", b) for b in v["status"]] + v["buttons"]:
        check(not overlap(v["box"], box), "%s: the version at %r covers %s at %r"
              % (what, [round(x) for x in v["box"]], name, [round(x) for x in box]))
    return "version %s at %r" % (want, [round(x) for x in v["box"]])


# The page's theme gives the default colours those of palette 7 (light
# grey) and 0 (black); xterm.js's colour modes for the default, a palette
# colour and RGB.
DEFAULT_MODE, RGB_MODE = 0, 3 << 24
THEME_DEFAULTS = (7, 0)


def looks(c):
    """A cell as the player sees it: glyph (a cell never drawn is a space),
    width, colours and attributes; a blank shows no foreground."""
    glyph, width, fg_mode, fg, bg_mode, bg = c[0] or " ", c[1], c[2], c[3], c[4], c[5]
    fg = ("p", THEME_DEFAULTS[0]) if fg_mode == DEFAULT_MODE else ("rgb" if fg_mode == RGB_MODE else "p", fg)
    bg = ("p", THEME_DEFAULTS[1]) if bg_mode == DEFAULT_MODE else ("rgb" if bg_mode == RGB_MODE else "p", bg)
    return [glyph, width, None if glyph == " " else fg, bg] + c[6:]


def same_screen(before, after, what):
    """Cell for cell as the player sees them, and the cursor."""
    cell = looks
    for y in range(ROWS):
        for x in range(COLUMNS):
            b, a = before["rows"][y][x], after["rows"][y][x]
            check(cell(b) == cell(a), "%s: cell (%d, %d) was %r and is %r\n  row before: %r\n  row after:  %r"
                  % (what, x, y, b, a, row_text(before["rows"][y]), row_text(after["rows"][y])))
    check(before["cursor"] == after["cursor"],
          "%s: the cursor was at %r and is at %r" % (what, before["cursor"], after["cursor"]))


def until_page(dt, expression, what, limit=30):
    """Waits until `expression` is true on the page, which may be loading
    again meanwhile."""
    deadline = time.monotonic() + limit
    while True:
        try:
            if dt.evaluate(expression):
                return
        except Failure:
            pass  # the old page went while we asked
        check(time.monotonic() < deadline, "%s: not seen in %d s" % (what, limit))
        time.sleep(0.02)


def reload_continued(run, what):
    """Reloads the page, which finds a kept game; returns the screen it
    shows once the continued game waits, and the milliseconds from the
    reload to then."""
    run.dt.evaluate("window.qingqiong.old = true")
    started = time.monotonic()
    run.dt.call("Page.reload")
    deadline = started + 30
    while True:
        try:
            if run.dt.evaluate("window.qingqiong !== undefined && window.qingqiong.old === undefined && "
                               "window.qingqiong.waitsForPlayer > 0"):
                break
        except Failure:
            pass  # the old page went while we asked
        check(time.monotonic() < deadline, "%s: the page did not load again" % what)
        time.sleep(0.005)
    elapsed = (time.monotonic() - started) * 1000
    run.page.waits_seen = 0
    s = run.page.next_wait(what)
    check(run.dt.evaluate("window.qingqiong.continued") is True, "%s: the game was not continued" % what)
    return s, elapsed


def start_unseeded(run, what, levels=(10, 10, 0, 0), click=True):
    """A game with no seed on a page with nothing kept, on its first day."""
    page = run.page
    page.load(run.origin)
    s = page.next_wait(what + ": the allocation screen")
    check_allocation(s, [0, 0, 0, 0])
    check(not page.dt.evaluate("window.qingqiong.continued") and button(page, "restart")["hidden"],
          "%s: a new game is taken for a continued one" % what)
    done = [0, 0, 0, 0]
    for row, want in enumerate(levels):
        while done[row] < want:
            if click:
                page.click_cell(43, 2 + row)
            else:
                page.tap_cell(43, 2 + row)
            done[row] += 1
            page.until(lambda s: row_text(s["rows"][2 + row]).endswith("%2d  +" % done[row]),
                       "%s: the value after '+' (%r)" % (what, done))
            s = settle(page)
    if click:
        page.click_cell(31, 6)
    else:
        page.tap_cell(31, 6)
    s = page.next_wait(what + ": day 1")
    check(last_day(s) == 1 and page.dt.evaluate(KEPT) is not None, "%s: day 1 is not kept" % what)
    return s


def play_day(page, s, what, click=True):
    """Answers the wait of `s` (a question Yes, a day a key) and returns the
    next wait's screen."""
    if s["waiting"] == "click":
        page.until(at_question, what + ": the question")
        if click:
            page.click_cell(7, ROWS - 1)
        else:
            page.tap_cell(8, ROWS - 1)
    elif click:
        page.key(*DAY_KEYS[0])
    else:
        page.tap_cell(40, 10)
    return page.next_wait(what, limit=60)


def desktop_continue(run):
    """A reload at a random day lands on the screen it left."""
    page, dt = run.page, run.dt
    test_seed = int(os.environ.get("QQ_TEST_SEED", time.time_ns() % 1000000))
    day = random.Random(test_seed).randint(2, 99)
    what = "reloaded on day %d (QQ_TEST_SEED=%d)" % (day, test_seed)
    s = start_unseeded(run, what)
    while not (last_day(s) == day and s["waiting"] == "key" and s["over"] is None):
        check(s["over"] is None, "%s: the game ended before" % what)
        s = play_day(page, s, what)
    time.sleep(0.5)  # the terminal draws what came before the wait
    before = dt.evaluate(READ_STYLED)
    kept = dt.evaluate(KEPT)
    times = []
    for n in range(3):  # reloaded again, the same game lands on the same screen
        s, ms = reload_continued(run, what)
        times.append(ms)
        time.sleep(0.5)
        same_screen(before, dt.evaluate(READ_STYLED), "%s, reload %d" % (what, n + 1))
        check(dt.evaluate(KEPT) == kept, "%s: the reload changed the kept game" % what)
    run.shot("continued.png")
    restart = button(page, "restart")
    check(restart["tag"] == "BUTTON" and not restart["hidden"] and restart["text"] == "重新开始" and
          restart["box"][3] - restart["box"][1] >= 44 and inside(restart["box"], dt.evaluate(LAYOUT)),
          "%s: no 重新开始 button of 44 px or more in the window: %r" % (what, restart))
    check(status_line(page) == "接着上次的一局", "%s: the status line says %r" % (what, status_line(page)))

    # On to the ending: nothing kept after it, 再来一局 in place of 重新开始.
    for _ in range(400):
        if s["over"] is not None:
            break
        s = play_day(page, s, what)
    s = check_ending(page, what)
    check(button(page, "restart")["hidden"], "%s: 重新开始 is offered after the ending" % what)
    check(dt.evaluate(KEPT) is None, "%s: a game is still kept after the ending" % what)
    out = ["a game reloaded on day %d (QQ_TEST_SEED=%d): the same screen, cell for cell, from the reload "
           "in %s ms (median %.0f ms), played on to %s" % (day, test_seed, ", ".join("%.0f" % t for t in times),
                                                          sorted(times)[1], ending_of(s))]

    # A kept game and a ?seed=N link: that seed's game, the kept one untouched
    # until the new game's allocation is made.
    s = start_unseeded(run, "a game for 重新开始")
    s = play_day(page, s, "a game for 重新开始")
    kept = dt.evaluate(KEPT)
    page.load(run.origin + "?seed=%d" % SEED)
    check_allocation(page.next_wait("?seed=N with a game kept"), [0, 0, 0, 0])
    check(not dt.evaluate("window.qingqiong.continued") and dt.evaluate(KEPT) == kept,
          "?seed=N with a game kept: continued it or changed it")
    page.load(run.origin)
    page.next_wait("the kept game after a ?seed=N link")
    check(dt.evaluate("window.qingqiong.continued") is True and dt.evaluate(KEPT) == kept,
          "the kept game after a ?seed=N link: not continued")
    # 重新开始 asks first: kept as it is when the player says no, dropped
    # for a new game (nothing kept until its allocation is made) when yes.
    page.click_at(*button(page, "restart")["centre"])
    check(not button(page, "confirm")["hidden"] and dt.evaluate(KEPT) == kept,
          "重新开始 did not ask before dropping the kept game")
    page.key("", "Escape", 27, "Escape")
    check(button(page, "confirm")["hidden"] and dt.evaluate(KEPT) == kept and
          dt.evaluate("window.qingqiong.continued") is True, "Escape at 重新开始's question changed the game")
    page.click_at(*button(page, "restart")["centre"])
    page.click_at(*button(page, "confirm-drop")["centre"])
    deadline = time.monotonic() + 30
    while True:
        try:
            if dt.evaluate("window.qingqiong !== undefined && window.qingqiong.waitsForPlayer > 0"):
                break
        except Failure:
            pass
        check(time.monotonic() < deadline, "重新开始 did not start a new game")
        time.sleep(0.05)
    page.waits_seen = 0
    check_allocation(page.next_wait("the game after 重新开始"), [0, 0, 0, 0])
    check(not dt.evaluate("window.qingqiong.continued") and dt.evaluate(KEPT) is None,
          "after 重新开始: the game is continued or still kept")

    # A damaged kept game: set aside, said in the status line, a new game.
    dt.evaluate("localStorage.setItem(%s, 'qingqiong-journal 1\\ngarbage')" % json.dumps(JOURNAL_KEY))
    page.load(run.origin)
    check_allocation(page.next_wait("a damaged kept game"), [0, 0, 0, 0])
    aside = dt.evaluate("localStorage.getItem(%s)" % json.dumps(JOURNAL_KEY + ".damaged-1"))
    check(aside == "qingqiong-journal 1\ngarbage" and dt.evaluate(KEPT) is None,
          "a damaged kept game is not set aside: %r" % aside)
    check("已损坏" in status_line(page) and button(page, "restart")["hidden"],
          "a damaged kept game: the status line says %r" % status_line(page))
    out.append("a damaged kept game: %r" % status_line(page))
    dt.evaluate("localStorage.clear()")
    return out


# ---- The record, 分享, the day's game and the odds ----------------------------------------

RECORD_KEY = "qingqiong.record"
RECORD = "localStorage.getItem(%s)" % json.dumps(RECORD_KEY)
ENDINGS = [("admitted", "考入青穹"), ("qiangji", "强基计划"), ("missed", "未被录取")]
# The page's timers this much faster in the record's games (the game's
# pauses with them), which changes nothing the game records.
FAST = 20
FASTER = """(() => { const later = window.setTimeout.bind(window);
  window.setTimeout = (f, ms, ...rest) => later(f, (Number(ms) || 0) / %d, ...rest); })();""" % FAST
# Lines of the record that are no game of this page's: damaged, and of a
# format to come.
NO_GAMES = ("qingqiong-record 1 when=2027-01-04T21:09:07+0800 seed=oops\n"
            "qingqiong-record 2 when=2027-01-04T21:09:07+0800 future=yes\n")


def play_to_ending(run, url, levels, what):
    """A whole game at `url` with clicks on "+" to `levels`, a key each day
    and clicks answering Yes, No, Yes...; its ending's screen and answers."""
    page = run.page
    page.load(url)
    s = page.next_wait(what + ": the allocation screen")
    for row, n in enumerate(levels):
        for _ in range(n):
            page.click_cell(43, 2 + row)
            s = page.next_wait(what + ": the allocation")
    page.click_cell(31, 6)
    s = page.next_wait(what + ": day 1")
    answers = ""
    while s["over"] is None:
        if s["waiting"] == "click":
            page.until(at_question, what + ": the question")
            page.click_cell(7 if len(answers) % 2 == 0 else 18, ROWS - 1)
            answers += "y" if len(answers) % 2 == 0 else "n"
        else:
            page.key(*DAY_KEYS[0])
        check(len(answers) < 9, "%s: %d questions" % (what, len(answers)))
        s = page.next_wait(what, limit=60)
    return check_ending(page, what), answers


def shown_game(s):
    """What the ending's screen shows: the final marks, the total, the rank
    and the ending, as the record names them."""
    text = "\n".join(row_text(r) for r in s["rows"])
    exam = text[text.rindex("你的考试成绩公布了"):]
    marks = [re.search(name + r"成绩：(\d+)", exam).group(1) for name, _ in SUBJECTS]
    total = re.search(r"你的总分：(\d+) +本省排名：(\d+)", exam)
    ending = {"admitted": "admitted", "admitted through 强基计划": "qiangji", "not admitted": "missed"}[ending_of(s)]
    return {"marks": ",".join(marks), "total": total.group(1), "rank": total.group(2), "ending": ending}


def record_fields(line):
    words = line.split(" ")
    return words[:2], dict(w.split("=", 1) for w in words[2:])


def until_value(dt, expression, what, limit=20):
    deadline = time.monotonic() + limit
    while True:
        value = dt.evaluate(expression)
        if value is not None:
            return value
        check(time.monotonic() < deadline, "%s: not seen in %d s" % (what, limit))
        time.sleep(0.02)


def printed_percent(value):
    """As the game prints a percentage (%.1f, a tie to the even digit)."""
    return "%.1f%%" % value


def simulated_odds(allocation, answers):
    """qingqiong-sim's figures for these choices (QQ_SIM names it), by the
    page's names of the endings; None without it. The answers go in the
    order the game asks: 强基计划, studying together, pushing harder; one
    not given is random."""
    sim = os.environ.get("QQ_SIM")
    if not sim:
        return None
    given = ",".join("%s=%s" % (q, {"y": "yes", "n": "no"}.get(answers[i:i + 1], "random"))
                     for i, q in enumerate(("qiangji", "together", "harder")))
    out = subprocess.run([sim, "--alloc", ",".join(map(str, allocation)), "--answers", given, "--games", "10000",
                          "--seed", "1", "--json", "--no-progress"], capture_output=True, text=True, check=True).stdout
    figures = json.loads(out)["allocations"][0]
    return {"admitted": figures["marks"], "qiangji": figures["qiangji"], "missed": figures["not_admitted"]}


def check_odds(dt, allocation, answers, what):
    """The odds shown under the ending: three endings of 10,000 games, shown
    as the page says them, and (with QQ_SIM) the simulator's figures for
    the same choices. Returns the odds and what was compared."""
    odds = until_value(dt, "window.qingqiong.odds", what + ": the odds")
    got = {e["ending"]: e for e in odds["endings"]}
    check(odds["games"] == 10000 and sorted(got) == sorted(name for name, _ in ENDINGS) and
          sum(e["count"] for e in got.values()) == 10000, "%s: the odds are %r" % (what, odds))
    text = dt.evaluate("document.getElementById('odds').hidden ? null : document.getElementById('odds').textContent")
    want = "同样的分配和回答，一万局里：" + "".join(
        " %s %s（%s–%s）" % (zh, printed_percent(100 * got[name]["share"]), printed_percent(100 * got[name]["low"])[:-1],
                           printed_percent(100 * got[name]["high"])) for name, zh in ENDINGS)
    check(text == want, "%s: the odds shown are %r, not %r" % (what, text, want))
    sim = simulated_odds(allocation, answers)
    if sim is None:
        return odds, "not compared with qingqiong-sim (QQ_SIM unset)"
    for name, _ in ENDINGS:
        for k in ("share", "low", "high"):
            check(got[name][k] == sim[name][k], "%s: %s's %s is %r on the page, %r by qingqiong-sim"
                  % (what, name, k, got[name][k], sim[name][k]))
        check(got[name]["count"] == round(sim[name]["share"] * 10000), "%s: %s's count" % (what, name))
    return odds, "qingqiong-sim's for %s, %s" % (allocation, answers)


# How the ending's 分享 shares on a device with a share sheet, one whose
# player closes it, one with only a clipboard and one with neither (or
# whose clipboard refuses): the stubs put in the page, how the page says
# it shared, and which stub got the text.
SHARE_CASES = [
    ("a share sheet", """navigator.canShare = () => true;
        navigator.share = (data) => { window.qqGot.push(['share', data]); return Promise.resolve(); };""",
     "share", "share"),
    ("a share sheet the player closes", """navigator.canShare = () => true;
        navigator.share = (data) => { window.qqGot.push(['share', data]);
                                      return Promise.reject(new DOMException('closed', 'AbortError')); };""",
     None, "share"),
    ("a clipboard", """navigator.share = undefined;
        Object.defineProperty(navigator, 'clipboard', {configurable: true, value: {writeText: (text) => {
          window.qqGot.push(['clipboard', {text}]); return Promise.resolve(); }}});""", "clipboard", "clipboard"),
    ("a clipboard that refuses", """navigator.share = undefined;
        Object.defineProperty(navigator, 'clipboard', {configurable: true, value: {writeText: (text) => {
          window.qqGot.push(['clipboard', {text}]); return Promise.reject(new DOMException('no', 'NotAllowedError')); }}});""",
     "shown", "clipboard"),
]


def check_share(run, want, what):
    """Each of SHARE_CASES at the ending shares `want`, as it should."""
    page, dt = run.page, run.dt
    out = []
    for case, stubs, shared, reached in SHARE_CASES:
        dt.evaluate("window.qqGot = []; window.qingqiong.shared = null; %s" % stubs)
        page.click_at(*button(page, "share")["centre"])
        deadline = time.monotonic() + 5
        while not dt.evaluate("window.qqGot.length > 0 && (window.qingqiong.shared !== null || %s)"
                              % json.dumps(shared is None)):
            check(time.monotonic() < deadline, "%s, %s: 分享 did nothing" % (what, case))
            time.sleep(0.02)
        time.sleep(0.2)  # and nothing more comes of it
        got = dt.evaluate("""({got: window.qqGot, shared: window.qingqiong.shared,
          status: document.getElementById('status').textContent,
          shown: document.getElementById('share-text').hidden ? null : document.getElementById('share-text').value})""")
        check(got["got"] == [[reached, {"text": want}]] and got["shared"] == shared,
              "%s, %s: the page shared %r (%r), not %r by %s" % (what, case, got["got"], got["shared"], want, reached))
        if shared == "clipboard":
            check(got["status"] == "已复制", "%s, %s: the status line says %r" % (what, case, got["status"]))
        check(got["shown"] == (want if shared == "shown" else None),
              "%s, %s: the text shown to copy is %r" % (what, case, got["shown"]))
        out.append("%s: %s" % (case, shared or "nothing"))
    return out


def panel(dt):
    return dt.evaluate("""(() => { const box = document.getElementById('record');
      const items = [...box.querySelectorAll('.games li')];
      return {hidden: box.hidden, title: document.getElementById('record-title').textContent,
              skipped: box.querySelector('.skipped')?.textContent ?? null,
              endings: [...box.querySelectorAll('.endings li')].map((e) => e.textContent),
              best: box.querySelector('.best')?.textContent ?? null,
              bestLink: box.querySelector('.best a')?.href ?? null,
              items: items.map((li) => ({text: li.textContent, link: li.querySelector('a').href})),
              focus: document.activeElement.id || document.activeElement.className,
              focusables: [...box.querySelectorAll('button, a[href]')].filter((e) => e.getClientRects().length).length};
    })()""")


def check_panel(run, games, skipped, what):
    """战绩 lists `games` (newest first, as (fields, shown on the screen)):
    its count, each ending's, the best total and its replay link; the
    keyboard stays in it, and Escape closes it."""
    page, dt = run.page, run.dt
    page.click_at(*button(page, "record-open")["centre"])
    p = panel(dt)
    check(not p["hidden"] and p["title"] == "战绩：%d 局" % len(games) and
          p["skipped"] == "有 %d 行读不懂，已跳过" % skipped and p["focus"] == "record-close",
          "%s: 战绩 shows %r" % (what, p))
    for name, zh in ENDINGS:
        n = sum(f["ending"] == name for f in games)
        check("%s %d（%s）" % (zh, n, printed_percent(100 * n / len(games))) in p["endings"],
              "%s: 战绩's endings are %r" % (what, p["endings"]))
    best = max(games, key=lambda f: int(f["total"]))
    check(p["best"].startswith("最高总分 %s（%s，" % (best["total"], best["when"][:10])) and
          p["bestLink"] == run.origin + "?seed=" + best["seed"], "%s: the best game is %r" % (what, p))
    check(len(p["items"]) == len(games), "%s: 战绩 lists %d games" % (what, len(p["items"])))
    for item, f in zip(p["items"], reversed(games)):
        tag = "" if f["daily"] == "-" else "重试" if f["daily"].endswith("-retry") else "今日挑战"
        allocation = " ".join("%s%s" % (name, level) for (name, _), level in zip(SUBJECTS, f["allocation"].split(",")))
        answers = "、".join("是" if a == "y" else "否" for a in f["answers"].replace("-", "")) or "无"
        # Its lines run together in textContent: the time (and the day's
        # mark), the allocation and answers, the result, the link.
        want = "%s%s%s · 回答 %s总分 %s · 排名 %s · %s重玩 · 种子 %s" % (
            f["when"][:16].replace("T", " "), " " + tag if tag else "", allocation, answers, f["total"], f["rank"],
            dict(ENDINGS)[f["ending"]], f["seed"])
        check(item["text"] == want, "%s: 战绩 lists %r, not %r" % (what, item["text"], want))
        check(item["link"] == run.origin + "?seed=" + f["seed"], "%s: the game's link is %r" % (what, item["link"]))
    for _ in range(p["focusables"]):
        page.key("", "Tab", 9, "Tab")
    check(panel(dt)["focus"] == "record-close", "%s: Tab left 战绩" % what)
    page.key("", "Escape", 27, "Escape")
    check(panel(dt)["hidden"] and dt.evaluate("document.activeElement === window.qingqiong.terminal.textarea"),
          "%s: Escape did not close 战绩, the keys back on the grid" % what)
    return p


def desktop_record(run):
    """Two of the day's games played to their endings over a record with
    two lines that are no games: each adds one line holding what its
    screen shows, the first marked the day's, the second a retry; the
    page marks it 今日挑战; 分享 at the first shares its facts and a link
    that plays it again, by each way a device has; the odds under it
    are the simulator's; 战绩 lists both; its links play a game again,
    asking first when one is in play."""
    page, dt = run.page, run.dt
    dt.evaluate("localStorage.clear(); localStorage.setItem(%s, %s)" % (json.dumps(RECORD_KEY), json.dumps(NO_GAMES)))
    script = dt.call("Page.addScriptToEvaluateOnNewDocument", source=FASTER)
    out = []
    games = []
    record = NO_GAMES
    try:
        for levels, tag in (((10, 10, 0, 0), ""), ((0, 0, 10, 10), "-retry")):
            what = "the day's game%s" % (" again" if tag else "")
            url = run.origin + "?daily=1" + ("&again" if tag else "")
            page.load(url)
            mark = dt.evaluate("(() => { const m = document.getElementById('daily-mark'); return m.hidden ? null : m.textContent; })()")
            check(mark == "今日挑战", "%s: the page marks it %r" % (what, mark))
            s, answers = play_to_ending(run, url, levels, what)
            today = dt.evaluate("(() => { const d = new Date(); return String(d.getFullYear()) + "
                                "String(d.getMonth() + 1).padStart(2, '0') + String(d.getDate()).padStart(2, '0'); })()")
            recorded = until_value(dt, "window.qingqiong.recorded", what + ": the record")
            line = recorded["line"]
            now = dt.evaluate(RECORD)
            check(now == record + line + "\n", "%s: the record went from %r to %r" % (what, record, now))
            record = now
            head, f = record_fields(line)
            want = dict(shown_game(s), seed=today, allocation=",".join(map(str, levels)), answers=answers or "-",
                        daily=today + tag)
            wrong = {k: (f.get(k), v) for k, v in want.items() if f.get(k) != v}
            check(head == ["qingqiong-record", "1"] and not wrong and recorded["failure"] is None,
                  "%s: the record's line %r does not hold the game: %r" % (what, line, wrong))
            games.append(f)
            mark = dt.evaluate("document.getElementById('daily-mark').textContent")
            check(mark == ("今日挑战 · 重试" if tag else "今日挑战"), "%s: marked %r at the ending" % (what, mark))
            if not tag:
                odds, compared = check_odds(dt, levels, answers, what)
                out.append("the odds of %s, %s: %s in %.0f ms after the ending (a second module instance, "
                           "10,000 games); %s" % (levels, answers, ", ".join(
                               "%s %.4f" % (e["ending"], e["share"]) for e in odds["endings"]), odds["ms"], compared))
                run.shot("ending-record.png")
                share = "青穹之约·今日挑战 %s-%s-%s：%s，总分 %s，本省排名 %s，%s %s?seed=%s" % (
                    today[:4], today[4:6], today[6:], " ".join("%s%d" % (n, l) for (n, _), l in zip(SUBJECTS, levels)),
                    want["total"], want["rank"], dict(ENDINGS)[want["ending"]], run.origin, today)
                out.append("分享 %r: %s" % (share, "; ".join(check_share(run, share, what))))
        p = check_panel(run, games, 2, "战绩 after the day's games")
        out.append("战绩: %s, %s; %s" % (p["title"], p["skipped"], " / ".join(p["endings"])))
        run.page.click_at(*button(page, "record-open")["centre"])
        run.shot("record.png")

        # Its best game's link plays that game; from a game in play, a
        # game's link asks first, and Escape keeps the game.
        best_link = panel(dt)["bestLink"]
        dt.evaluate("window.qingqiong.old = true")
        dt.evaluate("document.querySelector('#record .best a').click()")
        until_page(dt, "location.href === %s && window.qingqiong.old === undefined && "
                   "window.qingqiong.waitsForPlayer > 0" % json.dumps(best_link), "the best game's link")
        page.waits_seen = 0
        s = page.next_wait("the best game again")
        for row in (2, 3):
            for _ in range(10):
                page.click_cell(43, row)
                s = page.next_wait("the best game's allocation")
        page.click_cell(31, 6)
        page.next_wait("the best game's day 1")
        page.click_at(*button(page, "record-open")["centre"])
        dt.evaluate("document.querySelector('#record .games a').click()")
        asked = dt.evaluate("document.getElementById('confirm').hidden ? null : document.getElementById('confirm-text').textContent")
        check(asked is not None and "离开这一局" in asked, "a game's link from a game in play: asked %r" % asked)
        page.key("", "Escape", 27, "Escape")
        check(dt.evaluate("location.href") == best_link and dt.evaluate("document.getElementById('confirm').hidden") and
              not panel(dt)["hidden"], "Escape at the question left the game or closed 战绩")
        page.key("", "Escape", 27, "Escape")
        out.append("战绩's link played the best game again; from a game in play it asked %r" % asked)
    finally:
        dt.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script["identifier"])
    dt.evaluate("localStorage.clear()")
    return out


# ---- How the page sits in the window -----------------------------------------------

LAYOUT = """(() => {
  const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
  return {terminal: box(document.getElementById('terminal')),
          grid: box(document.querySelector('#terminal .xterm-screen')),
          width: innerWidth, height: innerHeight, scale: visualViewport.scale, scrolled: [scrollX, scrollY]};
})()"""


def inside(box, layout):
    left, top, right, bottom = box
    return left >= -0.5 and top >= -0.5 and right <= layout["width"] + 0.5 and bottom <= layout["height"] + 0.5


def check_fit(page, what, width=None):
    """The terminal's box inside the viewport (after a resize to `width`,
    once the page has fitted the grid again), the page neither zoomed nor
    scrolled. Returns the layout."""
    deadline = time.monotonic() + 5
    while True:
        f = page.dt.evaluate(LAYOUT)
        fitted = (width is None or f["width"] == width) and inside(f["terminal"], f) and inside(f["grid"], f)
        if (fitted and f["scale"] == 1 and f["scrolled"] == [0, 0]) or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    if width is not None:
        check(f["width"] == width, "%s: the viewport is %d px wide, not %d" % (what, f["width"], width))
    for name in ("terminal", "grid"):
        check(inside(f[name], f), "%s: the %s's box %r is not inside the %dx%d viewport"
              % (what, name, [round(v, 1) for v in f[name]], f["width"], f["height"]))
    check(f["scale"] == 1, "%s: the page is zoomed to %r" % (what, f["scale"]))
    check(f["scrolled"] == [0, 0], "%s: the page is scrolled to %r" % (what, f["scrolled"]))
    return f


def grid_size(layout):
    left, top, right, bottom = layout["grid"]
    return "%gx%g" % (round(right - left, 1), round(bottom - top, 1))


def last_day(s):
    days = [int(m.group(1)) for r in s["rows"] for m in [re.match(r"Day +(\d+):", row_text(r))] if m]
    return max(days, default=0)


def check_ending(page, what):
    """The whole ending drawn, no cursor on it and a real 再来一局 button."""
    s = page.until(lambda s: ending_of(s) is not None, "%s: an ending on the last screen" % what)
    check(s["over"]["code"] == 0, "%s: the game ended with %r" % (what, s["over"]))
    text = "\n".join(row_text(r) for r in s["rows"])
    check("你的总分：" in text, "%s: the last screen has no total:\n%s" % (what, text))
    deadline = time.monotonic() + 2
    while page.dt.evaluate("document.querySelectorAll('#terminal .xterm-cursor').length") != 0:
        check(time.monotonic() < deadline, "%s: a cursor is drawn on the ending" % what)
        time.sleep(0.05)
    button = page.dt.evaluate("""(() => { const b = document.getElementById('again'), r = b.getBoundingClientRect();
      return {tag: b.tagName, hidden: b.hidden, text: b.textContent, box: [r.left, r.top, r.right, r.bottom]}; })()""")
    layout = page.dt.evaluate(LAYOUT)
    check(button["tag"] == "BUTTON" and not button["hidden"] and button["text"] == "再来一局",
          "%s: no 再来一局 button after the ending: %r" % (what, button))
    check(button["box"][3] - button["box"][1] >= 44 and inside(button["box"], layout),
          "%s: the 再来一局 button %r is under 44 px tall or outside the viewport" % (what, button["box"]))
    return s


class Run:
    """The browser, its page, the server of the page and where screenshots go."""

    def __init__(self, browser, devtools, server, artifacts):
        self.browser = browser
        self.dt = devtools
        self.page = Page(devtools)
        self.server = server
        self.origin = "http://127.0.0.1:%d/" % server.server_address[1]
        self.artifacts = artifacts
        self.shots = []
        self.workers = []  # DevTools sessions of service workers kept offline

    def shot(self, name):
        path = os.path.join(self.artifacts, name)
        self.page.screenshot(path)
        self.shots.append(name)


# ---- On a desktop --------------------------------------------------------------------


def desktop_game(run):
    """The whole game with keys and clicks; returns what it measured."""
    page, devtools, browser, origin = run.page, run.dt, run.browser, run.origin
    # A seed that is not a number: the game's own message, and no game.
    page.load(origin + "?seed=abc")
    s = page.until(lambda s: s["over"] is not None and row_text(s["rows"][0]), "the refused seed")
    check(s["over"]["code"] == 2 and "“abc”" in s["over"]["message"] and
          row_text(s["rows"][0]).startswith("qingqiong: 种子 “abc” 无效"),
          "?seed=abc: %r, the page shows %r" % (s["over"], row_text(s["rows"][0])))

    # Load to allocation screen.
    url = origin + "?seed=%d" % SEED
    loading = time.monotonic()
    page.load(url)
    page.until(lambda s: "青穹之约" in row_text(s["rows"][0]), "the title")
    title_ms = (time.monotonic() - loading) * 1000
    s = page.next_wait("the allocation screen")
    load_ms = (time.monotonic() - loading) * 1000
    check(devtools.evaluate("document.title") == "青穹之约!", "the title is %r" % devtools.evaluate("document.title"))
    check_allocation(s, [0, 0, 0, 0])
    run.shot("allocation.png")

    # 语文 10, 数学 10 with clicks on "+", then 开始！.
    levels = [0, 0, 0, 0]
    for row in (0, 1):
        for _ in range(10):
            page.click_cell(43, 2 + row)
            levels[row] += 1
            s = page.next_wait("语文/数学 at %r" % levels)
            s = page.until(lambda s: row_text(s["rows"][2 + row]).endswith("%2d  +" % levels[row]),
                           "the value after a click on '+' (%r)" % levels)
    check_allocation(s, levels)
    page.click_cell(31, 6)

    # Day 1, waiting for a key: the idle cost, against about:blank later.
    s = page.next_wait("day 1")
    check(any(row_text(r).startswith("Day   1:") for r in s["rows"]), "day 1 is not on the page")
    check(devtools.evaluate("document.getElementById('status').textContent") == "",
          "a status line for a finger on a desktop: %r" % devtools.evaluate("document.getElementById('status').textContent"))
    time.sleep(1)  # the terminal draws what came before the wait
    idle_game = idle_cost(browser, devtools)
    check(page.screen()["waits"] == page.waits_seen, "the page stopped waiting without a key")

    # Every day a key, every question a click: Yes, then No, then Yes...
    days = questions = 0
    while s["over"] is None:
        if s["waiting"] == "click":
            page.until(at_question, "the question the game waits for")
            page.click_cell(7 if questions % 2 == 0 else 18, ROWS - 1)
            questions += 1
        else:
            if days == 2:
                page.click_at(*page.beside_point())  # the keys must still reach the game
            page.key(*DAY_KEYS[days % len(DAY_KEYS)])
            days += 1
        check(days < 400, "no ending after 400 keys")
        s = page.next_wait("the game after %d keys and %d questions" % (days, questions), limit=60)
    s = check_ending(page, "the desktop game")
    ending = ending_of(s)
    # Every glyph as wide as the game counts it, the curly quotes and
    # dashes of the ending's quotation too (a terminal's own rule gives
    # those one cell).
    for y, cells in enumerate(s["rows"]):
        for x, (glyph, width, _) in enumerate(cells):
            if glyph:
                check(width == (1 if ord(glyph[0]) < 0x80 else 2),
                      "cell (%d, %d) %r is %d wide: %r" % (x, y, glyph, width, row_text(cells)))
    run.shot("ending.png")

    devtools.call("Page.navigate", url="about:blank")
    time.sleep(1)
    idle_blank = idle_cost(browser, devtools)
    return [
        "from loading the page: the title in %.0f ms, the allocation screen in %.0f ms "
        "(after the game's 1 s pause)" % (title_ms, load_ms),
        "a whole game: %d keys, %d questions, %s" % (days, questions, ending),
        "in 5 s, waiting for a key: browser processes %.0f ms CPU, the page's main thread "
        "%.1f ms of tasks; about:blank: %.0f ms, %.1f ms" % (idle_game + idle_blank),
    ]


def desktop_windows(run):
    """The grid in desktop windows: all of it seen, and big."""
    sizes = []
    for width, height in ((1280, 800), (1920, 1080), (3840, 2160)):
        run.dt.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                    mobile=False)
        run.page.load(run.origin + "?seed=%d" % SEED)
        check_allocation(run.page.next_wait("the allocation screen at %dx%d" % (width, height)), [0, 0, 0, 0])
        layout = check_fit(run.page, "%dx%d" % (width, height), width)
        check_version(run.dt, "%dx%d" % (width, height))
        left, top, right, bottom = layout["grid"]
        share = max((right - left) / width, (bottom - top) / height)
        check(share >= 0.6, "%dx%d: the grid %s takes %.0f %% of the limiting side"
              % (width, height, grid_size(layout), 100 * share))
        sizes.append("%dx%d: %s" % (width, height, grid_size(layout)))
        if width == 1920:
            run.shot("allocation-1920x1080.png")
    run.dt.call("Emulation.clearDeviceMetricsOverride")
    return ["the grid in a desktop window: " + ", ".join(sizes)]


def png_size(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def manifest(run):
    """The manifest parses, chromium finds no fault in it, and its icons
    are there at the sizes it says."""
    run.page.load(run.origin)
    run.page.next_wait("the allocation screen")
    got = run.dt.call("Page.getAppManifest")
    check(got.get("url", "").endswith("/manifest.webmanifest"), "no manifest linked: %r" % got.get("url"))
    check(got.get("errors") == [], "chromium finds faults in the manifest: %r" % got.get("errors"))
    data = json.loads(got["data"])
    check(data.get("display") == "standalone" and data.get("name") == "青穹之约" and data.get("short_name")
          and data.get("theme_color") == "#000000" and data.get("orientation") == "any",
          "the manifest says %r" % {k: data.get(k) for k in ("name", "short_name", "display", "theme_color",
                                                              "orientation")})
    pngs = set()
    for icon in data.get("icons", []):
        url = urllib.parse.urljoin(got["url"], icon["src"])
        with urllib.request.urlopen(url, timeout=10) as r:
            body = r.read()
        if icon.get("type") == "image/svg+xml":
            check(body.lstrip().startswith(b"<svg"), "%s is no SVG" % url)
        else:
            w, h = png_size(body)
            check(icon["sizes"] == "%dx%d" % (w, h), "%s is %dx%d, the manifest says %s" % (url, w, h, icon["sizes"]))
            pngs.add(w)
    check({192, 512} <= pngs, "the manifest has no 192 and 512 px icons: %r" % sorted(pngs))
    return ["the manifest: %d icons, no fault" % len(data["icons"])]


def service_workers(run, origin):
    """DevTools sessions of the page's service workers: a network switched
    off for the page is still there for its worker."""
    sessions = []
    for target in run.browser.targets("service_worker"):
        if target["url"].startswith(origin):
            try:
                sessions.append(DevTools(target["webSocketDebuggerUrl"]))
            except Exception:  # a worker that has just been replaced
                pass
    return sessions


def network(run, origin, online):
    """Switches the network off or on for the page and its service workers
    (a worker's session is kept open while its network is off)."""
    conditions = dict(offline=not online, latency=0, downloadThroughput=-1, uploadThroughput=-1)
    run.dt.call("Network.emulateNetworkConditions", **conditions)
    for worker in run.workers:
        try:
            worker.call("Network.emulateNetworkConditions", **conditions)
        except Exception:  # a worker that has been replaced meanwhile
            pass
        worker.close()
    run.workers = service_workers(run, origin) if not online else []
    for worker in run.workers:
        worker.call("Network.enable")
        worker.call("Network.emulateNetworkConditions", **conditions)
    return len(run.workers)


def reload_page(run, what):
    """Reloads the page and returns its allocation screen."""
    run.dt.evaluate("window.qingqiong.old = true")
    run.dt.call("Page.reload")
    deadline = time.monotonic() + 30
    while True:
        try:
            if run.dt.evaluate("window.qingqiong !== undefined && window.qingqiong.old === undefined"):
                break
        except Failure:
            pass  # the old page went while we asked
        check(time.monotonic() < deadline, "%s: the page did not load again" % what)
        time.sleep(0.02)
    run.page.waits_seen = 0
    s = run.page.next_wait(what)
    check_allocation(s, [0, 0, 0, 0])
    return s


def check_unasked(server, before):
    """Nothing of the page reached the server since `before` requests. The
    browser's own look for a new worker (sw.js) does, network or not: the
    switch is the page's and its worker's."""
    page = [p for p in server.asked[before:] if p != "/sw.js"]
    check(not page, "with no network the server was asked for %r" % page)


def offline(run, dist):
    """After one visit the page plays with no network; a changed build
    served at the same address replaces it after one reload, whole."""
    served = tempfile.mkdtemp(prefix="qq-served-")
    server = None
    try:
        shutil.copytree(dist, served, dirs_exist_ok=True)
        server = serve(served)
        origin = "http://127.0.0.1:%d/" % server.server_address[1]
        run.page.load(origin)
        run.page.next_wait("the first visit")
        deadline = time.monotonic() + 30
        while not run.dt.evaluate("navigator.serviceWorker.controller !== null && window.qingqiong.offline === 'ready'"):
            check(time.monotonic() < deadline, "no service worker took the page and kept its files in 30 s")
            time.sleep(0.1)
        first = run.dt.evaluate("caches.keys()")
        # One download: the worker kept what the page had fetched, and
        # fetched only what the page had not.
        twice = sorted(p for p, n in collections.Counter(server.asked).items() if n > 1 and p != "/sw.js")
        check(not twice, "the first visit asked the server twice for %r" % twice)
        kept = run.dt.evaluate("caches.open(%s).then((c) => c.keys()).then((k) => k.length)" % json.dumps(first[0]))
        listed = run.dt.evaluate("fetch('sw.js').then((r) => r.text()).then((t) => (t.match(/\"sha256-/g) || []).length)")
        check(kept == listed, "the worker kept %d of its %d files" % (kept, listed))
        first_asked = len(server.asked)
        # The player comes back: what the worker serves now stays in the
        # browser's memory cache, where a later reload may look first.
        reload_page(run, "a second visit")

        asked = len(server.asked)
        check(network(run, origin, online=False) >= 1, "no service worker to switch off")
        reload_page(run, "a reload with no network")
        check_unasked(server, asked)
        run.shot("offline.png")

        # A new build: a changed file, and the worker that names its cache
        # for it and lists the file's new hash.
        changed = os.path.join(served, "main.js")
        with open(changed, "a", encoding="utf-8") as f:
            f.write("window.qingqiongChanged = true;\n")
        for compressed in (changed + ".gz", changed + ".br"):
            if os.path.exists(compressed):
                os.remove(compressed)  # a host would serve them for the old bytes
        with open(changed, "rb") as f:
            integrity = "sha256-" + base64.b64encode(hashlib.sha256(f.read()).digest()).decode()
        worker = os.path.join(served, "sw.js")
        with open(worker, encoding="utf-8") as f:
            text = f.read()
        text, n = re.subn(r'const BUILD = "([^"]+)";', r'const BUILD = "\1-changed";', text)
        check(n == 1, "sw.js names no BUILD")
        text, n = re.subn(r'"main\.js": "sha256-[^"]+"', '"main.js": "%s"' % integrity, text)
        check(n == 1, "sw.js lists no hash for main.js")
        with open(worker, "w", encoding="utf-8") as f:
            f.write(text)

        network(run, origin, online=True)
        # The reload opens the kept build at once; the browser finds the new
        # worker meanwhile, and the page, not played yet, opens again as it.
        updated_asked = len(server.asked)
        run.dt.evaluate("window.qingqiong.old = true")
        run.dt.call("Page.reload")
        until_page(run.dt, "window.qingqiongChanged === true && window.qingqiong.waitsForPlayer > 0",
                   "the new build after the reload")
        fetched = sorted(set(p for p in server.asked[updated_asked:] if p != "/sw.js"))
        check(fetched == ["/main.js"], "the new build fetched %r, not just its changed file" % fetched)
        deadline = time.monotonic() + 30
        while True:
            caches = run.dt.evaluate("caches.keys()")
            if len(caches) == 1 and caches[0].endswith("-changed"):
                break
            check(time.monotonic() < deadline, "the new build's cache did not replace %r: %r" % (first, caches))
            time.sleep(0.1)

        asked = len(server.asked)
        network(run, origin, online=False)
        reload_page(run, "the new build with no network")
        check(run.dt.evaluate("window.qingqiongChanged === true"), "with no network the old build came back")
        check_unasked(server, asked)
        network(run, origin, online=True)
        return ["offline: the first visit asked for each of its %d files once (%d requests), the worker kept "
                "all %d; the allocation screen from the cache %s; the changed build's cache %s replaced it "
                "after one reload, fetching only %r" % (listed - 1, first_asked, kept, first, caches, fetched)]
    finally:
        for worker in run.workers:
            worker.close()
        run.workers = []
        if server is not None:
            server.shutdown()
            server.server_close()
        shutil.rmtree(served, ignore_errors=True)


def open_tab(run, url, what):
    """A second tab of the browser on `url`: its DevTools and Page."""
    target = run.dt.call("Target.createTarget", url=url)["targetId"]
    deadline = time.monotonic() + 30
    while True:
        found = [t for t in run.browser.targets("page") if t["id"] == target]
        if found:
            break
        check(time.monotonic() < deadline, "%s: the tab did not open" % what)
        time.sleep(0.05)
    dt = DevTools(found[0]["webSocketDebuggerUrl"])
    for domain in ("Page", "Runtime", "Log"):
        dt.call(domain + ".enable")
    until_page(dt, "window.qingqiong !== undefined && window.qingqiong.waitsForPlayer > 0", what)
    return target, dt, Page(dt)


def two_tabs(run):
    """Two tabs of one page: the first keeps its game, the second plays
    unkept, says so and touches nothing of the first's; once the first is
    closed a new tab takes up its game."""
    dt = run.dt
    dt.evaluate("localStorage.clear()")
    s = start_unseeded(run, "the first tab")
    s = play_day(run.page, s, "the first tab")
    kept = dt.evaluate(KEPT)
    check(kept is not None and "days 1" in kept, "the first tab keeps %r" % kept)
    second, dt2, page2 = open_tab(run, run.origin, "the second tab")
    try:
        check(dt2.evaluate("window.qingqiong.unkept") is True and not dt2.evaluate("window.qingqiong.continued"),
              "the second tab took the game kept by the first")
        said = dt2.evaluate("document.getElementById('status').textContent")
        check("另一个标签页" in said, "the second tab says %r" % said)
        check_version(dt2, "the second tab, beside its long status line")
        b = page2.screen()
        check_allocation(b, [0, 0, 0, 0])
        page2.waits_seen = b["waits"]
        for _ in range(10):
            page2.click_cell(43, 2)
            page2.next_wait("the second tab's allocation")
            page2.click_cell(43, 3)
            page2.next_wait("the second tab's allocation")
        page2.click_cell(31, 6)
        b = page2.next_wait("the second tab's first day")
        for _ in range(3):
            b = play_day(page2, b, "the second tab")
        check(dt2.evaluate(KEPT) == kept, "the second tab's days changed the first tab's game")
    finally:
        dt2.close()
        dt.call("Target.closeTarget", targetId=second)
    # The first goes on keeping its own.
    s = play_day(run.page, s, "the first tab after the second")
    check(dt.evaluate(KEPT) != kept and "days 2" in dt.evaluate(KEPT),
          "the first tab no longer keeps its game: %r" % dt.evaluate(KEPT))
    kept = dt.evaluate(KEPT)
    # Closed, its game is taken up by the next tab.
    dt.call("Page.navigate", url="about:blank")
    third, dt3, page3 = open_tab(run, run.origin, "a tab after the first was closed")
    try:
        check(dt3.evaluate("window.qingqiong.continued") is True and not dt3.evaluate("window.qingqiong.unkept"),
              "the first tab's game was not taken up once it had closed")
    finally:
        dt3.close()
        dt.call("Target.closeTarget", targetId=third)
    run.page.load(run.origin)
    dt.evaluate("localStorage.clear()")
    return ["two tabs: the second played unkept and said so, the first's game unchanged by it; "
            "once the first closed, a new tab took its game up"]


def desktop(run, dist):
    return (desktop_game(run) + desktop_continue(run) + two_tabs(run) + desktop_record(run) + desktop_windows(run) +
            manifest(run) + offline(run, dist))


# ---- On a phone ----------------------------------------------------------------------


def phone_screen(dt, screen):
    width, height, orientation, angle = screen
    dt.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=3, mobile=True,
            screenOrientation={"type": orientation, "angle": angle})


def settle(page):
    """Once the game waits for the player again, its screen."""
    deadline = time.monotonic() + 10
    while not page.dt.evaluate("window.qingqiong.waiting !== null || window.qingqiong.over !== null"):
        check(time.monotonic() < deadline, "the game does not wait for the player again")
        time.sleep(0.02)
    s = page.screen()
    page.waits_seen = s["waits"]
    return s


def play_by_taps(run, screen, name, turn_to=None, measure=False):
    """A whole game with taps alone on a phone held `screen`; turned to
    `turn_to` and back on day 30."""
    page, dt = run.page, run.dt
    width, height = screen[:2]
    phone_screen(dt, screen)
    page.load(run.origin + "?seed=%d" % SEED)
    s = page.next_wait("%s: the allocation screen" % name)
    check_allocation(s, [0, 0, 0, 0])
    layout = check_fit(page, name + ": the allocation screen", width)
    check_version(dt, name + ": the allocation screen")
    hint = dt.evaluate("document.getElementById('hint').textContent")
    check("「文字」" in hint, "%s: the grid on a phone does not point to the reading view: %r" % (name, hint))
    run.shot("allocation-%s.png" % name)
    out = ["%s %dx%d: the grid %s" % (name, width, height, grid_size(layout))]

    # A finger that slides further than a tap's slop scrolls nothing and
    # clicks nothing: "+" is left as it was.
    page.tap_cell(43, 2, slide=40)
    time.sleep(0.3)
    s = page.screen()
    check(row_text(s["rows"][2]).endswith(" 0  +") and s["waits"] == page.waits_seen,
          "%s: a finger sliding 45 px over '+' was taken as a tap: %r" % (name, row_text(s["rows"][2])))

    # The allocation with taps on "+": the first with the finger sliding a
    # little on the way, 英语's two at once (the second lands while the
    # first is drawn, in the pause after it), then 开始！.
    started = time.monotonic()
    levels = [0, 0, 0, 0]
    for row, want in enumerate(PHONE_LEVELS):
        while levels[row] < want:
            if row == 2 and want - levels[row] >= 2:
                page.tap_cell(43, 2 + row)
                page.tap_cell(43, 2 + row)
                levels[row] += 2
            else:
                page.tap_cell(43, 2 + row, slide=4 if levels == [0, 0, 0, 0] else 0)
                levels[row] += 1
            page.until(lambda s: row_text(s["rows"][2 + row]).endswith("%2d  +" % levels[row]),
                       "%s: the value after a tap on '+' (%r)" % (name, levels))
            s = settle(page)
    check_allocation(s, levels)
    page.tap_cell(31, 6)
    s = page.next_wait("%s: day 1" % name)

    # Every day a tap, on the grid or beside it; every question a tap on
    # Yes, then No, then Yes...
    days = questions = 0
    turned = False
    while s["over"] is None:
        if s["waiting"] == "click":
            page.until(at_question, "%s: the question the game waits for" % name)
            if questions == 0:
                check_fit(page, name + ": a question")
                run.shot("question-%s.png" % name)
            page.tap_cell(8 if questions % 2 == 0 else 18, ROWS - 1)
            questions += 1
        elif days == 0:
            status = dt.evaluate("document.getElementById('status').textContent")
            check(status == "点 下一天，或轻触屏幕，继续", "%s: the status line at a key wait says %r" % (name, status))
            check(dt.evaluate("document.querySelectorAll('#terminal .xterm-cursor').length") == 1,
                  "%s: no cursor while the game plays" % name)
            if measure:
                time.sleep(1)  # the terminal draws what came before the wait
                tasks = dt.call("Performance.getMetrics")["metrics"]
                cpu = run.browser.renderer_cpu_seconds_over(5)
                tasks = next(m["value"] for m in dt.call("Performance.getMetrics")["metrics"]
                             if m["name"] == "TaskDuration") - next(m["value"] for m in tasks
                                                                    if m["name"] == "TaskDuration")
                out.append("waiting for a tap: the renderer %.1f ms CPU per s, its main thread %.2f ms "
                           "of tasks per s" % (cpu * 200, tasks * 200))
                check(page.screen()["waits"] == page.waits_seen, "%s: the game went on without a tap" % name)
            page.tap_cell(40, 10)
            days += 1
        elif days == 10:
            # Two quick taps: the second, made while the next day is being
            # shown, passes no day the player has not read.
            before = last_day(s)
            page.tap_cell(3, 3)
            page.tap_cell(70, 20)
            time.sleep(0.5)
            s = settle(page)
            check(last_day(s) == before + 1, "%s: two quick taps took the game from day %d to day %d"
                  % (name, before, last_day(s)))
            days += 1
            continue
        else:
            if days % 3 == 1:
                page.tap_at(*page.beside_point())
            else:
                page.tap_cell(days * 7 % COLUMNS, days % (ROWS - 1))
            days += 1
        if turn_to is not None and days == 30 and not turned:
            turned = True
            phone_screen(dt, turn_to)
            check_fit(page, "%s turned on day 30" % name, turn_to[0])
            phone_screen(dt, screen)
            check_fit(page, "%s turned back on day 30" % name, width)
        check(days < 400, "%s: no ending after 400 taps" % name)
        s = page.next_wait("%s: the game after %d taps on days and %d on answers" % (name, days, questions), limit=60)
    s = check_ending(page, name)
    check_fit(page, name + ": the ending", width)
    elapsed = time.monotonic() - started
    run.shot("ending-%s.png" % name)
    check(questions >= 1 and days == 100, "%s: %d questions and %d days" % (name, questions, days))
    out.append("%s: a whole game with taps in %.1f s: %d taps on the allocation, %d on days, %d on answers, %s"
               % (name, elapsed, sum(PHONE_LEVELS) + 1, days, questions, ending_of(s)))
    return out


def phone_continue(run):
    """A tab reloaded on day 2 (as a phone that discarded it) continues, and
    重新开始 is a button a finger can tap."""
    page, dt = run.page, run.dt
    what = "the phone's game reloaded on day 2"
    s = start_unseeded(run, what, levels=PHONE_LEVELS, click=False)
    s = play_day(page, s, what, click=False)
    time.sleep(0.5)
    before = dt.evaluate(READ_STYLED)
    s, ms = reload_continued(run, what)
    time.sleep(0.5)
    same_screen(before, dt.evaluate(READ_STYLED), what)
    restart = button(page, "restart")
    check(not restart["hidden"] and restart["box"][3] - restart["box"][1] >= 44 and
          inside(restart["box"], dt.evaluate(LAYOUT)),
          "%s: no 重新开始 button of 44 px or more on the screen: %r" % (what, restart))
    run.shot("continued-phone.png")
    page.tap_at(*restart["centre"])
    page.tap_at(*button(page, "confirm-drop")["centre"])
    until_page(dt, "window.qingqiong !== undefined && window.qingqiong.continued === false && "
               "window.qingqiong.waitsForPlayer > 0", "%s: a new game after a tap on 重新开始" % what)
    page.waits_seen = 0
    check_allocation(page.next_wait("the game after a tap on 重新开始"), [0, 0, 0, 0])
    check(dt.evaluate(KEPT) is None, "%s: a game is still kept after 重新开始" % what)
    return ["%s: the same screen from the reload in %.0f ms; 重新开始 %.0f px tall"
            % (what, ms, restart["box"][3] - restart["box"][1])]


# Taps on the allocation screen where a finger lands between cells, each as
# (what, where it goes down: (column, row) in cells of the grid, fractions
# of a cell included, and a further (dx, dy) in CSS px; where it is lifted,
# (dx, dy) px from there; what the game then does). What it does: ("+" or
# "-", subject) a level up or down; "start" 开始！ (with points left, its
# error line); "cell" a click on no zone (the game waits anew, nothing
# changed). The zones: on each subject's row (语文's 2, 数学's 3) "-" on
# columns 35..37 and "+" on 42..44; 开始！ row 6, columns 28..34.
ZONE_TAPS = [
    # Just inside each edge of 语文's "+". Its bottom edge is 0.45 of a cell
    # from 数学's "+" below: each of the two keeps its own side.
    ("inside the left edge of 语文's +", (42.45, 2.5), None, ("+", 0)),
    ("inside its right edge", (44.55, 2.5), None, ("+", 0)),
    ("inside its top edge", (43.5, 2.45), None, ("+", 0)),
    ("inside its bottom edge", (43.5, 2.55), None, ("+", 0)),
    ("inside the top edge of 数学's +", (43.5, 3.45), None, ("+", 1)),
    ("inside the left edge of 语文's -", (35.45, 2.5), None, ("-", 0)),
    ("inside its right edge", (37.55, 2.5), None, ("-", 0)),
    # Between 语文's "-" and "+" (columns 38..41) the nearer takes the tap.
    ("0.45 of a cell left of the middle between - and +", (39.55, 2.5), None, ("-", 0)),
    ("0.45 of a cell right of it", (40.45, 2.5), None, ("+", 0)),
    # A finger reaches 24 px beside a zone, and no further.
    ("21 px right of 语文's +", (45, 2.5, 21, 0), None, ("+", 0)),
    ("27 px right of 语文's +", (45, 2.5, 27, 0), None, "cell"),
    # Lifted within the slop over another zone: where it went down counts.
    ("down low on 语文's +, lifted 8 px lower over 数学's", (43.5, 2.75), (0, 8), ("+", 0)),
    ("down in 数学's gap nearer -, lifted 8 px right nearer +", (39.6, 3.5), (8, 0), ("-", 1)),
    ("inside the left edge of 开始！", (28.45, 6.5), None, "start"),
]

# The grid's edges, each with a tap 0.45 of a cell inside it (on the grid's
# outermost cells: a click on no zone) and one 0.45 of a cell outside (no
# cell: nothing), far from every zone: a point counts for the cell it is
# in, so rounding to the nearest cell would take the outside taps of the
# left and top edges onto the grid and the inside ones of the right and
# bottom edges off it. (edge, axis across it, inside, outside, where along
# it to try, the first whose outside point is on the screen off a button.)
GRID_EDGES = [
    ("left", 0, 0.45, -0.45, (15.5, 12.5, 18.5, 9.5, 21.5, 24.5, 27.5)),
    ("right", 0, COLUMNS - 0.45, COLUMNS + 0.45, (15.5, 12.5, 18.5, 9.5, 21.5, 24.5, 27.5)),
    ("top", 1, 0.45, -0.45, (5.5, 10.5, 70.5, 75.5)),
    ("bottom", 1, ROWS - 0.45, ROWS + 0.45, (5.5, 10.5, 70.5, 75.5)),
]

GRID_BOX = """(() => { const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
  return [r.left, r.top, r.width, r.height]; })()"""

# A finger there touches the page, on no button.
OPEN_POINT = """((x, y) => { const e = document.elementFromPoint(x, y);
  return x >= 0 && y >= 0 && x < innerWidth && y < innerHeight && e !== null && !e.closest('button, #confirm');
})(%r, %r)"""


def grid_point(page, column, row, dx=0.0, dy=0.0):
    """The page's point at (column, row) in cells of the grid, plus (dx, dy) px."""
    left, top, width, height = page.dt.evaluate(GRID_BOX)
    return left + column * width / COLUMNS + dx, top + row * height / ROWS + dy


def allocation_tap(page, down, lift=None):
    """A finger down at `down` on the allocation screen, moved `lift`
    (dx, dy) px and up; the levels the game shows once it waits again, or
    None if it took no click (the same wait goes on)."""
    dt = page.dt
    waits = dt.evaluate("window.qingqiong.waitView.tapped = true, window.qingqiong.waitsForPlayer")
    x, y = down
    dt.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
    if lift is not None:
        dt.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=[{"x": x + lift[0], "y": y + lift[1]}])
    dt.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
    # The game waits for the player again either way: after a tap on no
    # cell on the same wait, after a click on a new one with a view of its
    # own. A tap the page never sent leaves the wait as it was too.
    deadline = time.monotonic() + 2
    while True:
        view = dt.evaluate("window.qingqiong.waitsForPlayer > %d ? window.qingqiong.waitView : null" % waits)
        if view is not None or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    page.waits_seen = dt.evaluate("window.qingqiong.waitsForPlayer")
    if view is None or view.get("tapped"):
        return None
    return [s["level"] for s in view["subjects"]]


def tap_effect(before, after, error_line):
    """What a tap did, in words, from the levels before and after it."""
    if after is None:
        return "nothing (no cell)"
    moved = ["%s's %s" % (SUBJECTS[i][0], "+" if a > b else "-")
             for i, (b, a) in enumerate(zip(before, after)) if a != b]
    return ", ".join(moved) or ("开始！" if error_line else "a cell of no zone")


def tap_edges(run, screen, name):
    """On a phone held `screen`, the taps of GRID_EDGES and ZONE_TAPS on
    the allocation screen; returns the grid's edges there was room to tap
    beside."""
    page, dt = run.page, run.dt
    phone_screen(dt, screen)
    page.load(run.origin + "?seed=%d" % SEED)
    check_allocation(page.next_wait("%s: the allocation screen" % name), [0, 0, 0, 0])
    check_fit(page, name + ": the allocation screen", screen[0])
    levels = [0, 0, 0, 0]
    cases = []
    beside = []
    for edge, axis, inner, outer, along in GRID_EDGES:
        def at(across, a, axis=axis):
            return (across, a) if axis == 0 else (a, across)
        room = [a for a in along if dt.evaluate(OPEN_POINT % grid_point(page, *at(outer, a)))]
        if room:
            beside.append(edge)
            cases.append(("0.45 of a cell beyond the grid's %s edge" % edge, at(outer, room[0]), None, "beside"))
        cases.append(("0.45 of a cell inside the grid's %s edge" % edge, at(inner, (room or along)[0]), None, "cell"))
    for what, cell, lift, does in cases + ZONE_TAPS:
        point = grid_point(page, *cell)
        after = allocation_tap(page, point, lift)
        error_line = row_text(page.screen()["rows"][7]).strip() != ""
        want = list(levels)
        if isinstance(does, tuple):
            want[does[1]] += 1 if does[0] == "+" else -1
        elif does == "beside":
            want = None
        check(after == want and error_line == (does == "start"),
              "%s: a tap %s (cell %r, at %.2f, %.2f px%s) took %s, not %s"
              % (name, what, cell, point[0], point[1], ", lifted %r px away" % (lift,) if lift else "",
                 tap_effect(levels, after, error_line), tap_effect(levels, want, does == "start")))
        levels = want or levels
    return beside


def phone(run, dist):
    run.dt.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    # The grid, as a player who chose 终端 (the reading view is tested on its own).
    run.page.load(run.origin + "?seed=%d" % SEED)
    run.dt.evaluate("localStorage.setItem('qingqiong.view', 'grid')")
    started = time.monotonic()
    beside = tap_edges(run, PORTRAIT, "portrait") + tap_edges(run, LANDSCAPE, "landscape")
    for edge, *_ in GRID_EDGES:
        check(edge in beside, "no room to tap beside the grid's %s edge, held either way" % edge)
    out = ["taps at the edges of the allocation's zones and of the grid, held both ways: %d in %.1f s"
           % (2 * (len(ZONE_TAPS) + len(GRID_EDGES)) + len(beside), time.monotonic() - started)]
    out += play_by_taps(run, PORTRAIT, "portrait", turn_to=LANDSCAPE, measure=True)
    out += play_by_taps(run, LANDSCAPE, "landscape")
    # 再来一局 is tapped like any button: a new game, not the same seed.
    box = run.dt.evaluate("""(() => { const r = document.getElementById('again').getBoundingClientRect();
      return [(r.left + r.right) / 2, (r.top + r.bottom) / 2]; })()""")
    run.page.tap_at(*box)
    deadline = time.monotonic() + 30
    while True:
        try:
            if run.dt.evaluate("location.href === %s && window.qingqiong !== undefined" % json.dumps(run.origin)):
                break
        except Failure:
            pass
        check(time.monotonic() < deadline, "a tap on 再来一局 did not start a new game")
        time.sleep(0.05)
    run.page.waits_seen = 0
    check_allocation(run.page.next_wait("the new game"), [0, 0, 0, 0])
    # A tablet with a keyboard: once a finger has touched the page, keys
    # play as on a desktop (Right is a click on the selected row's "+").
    run.page.tap_at(*run.page.beside_point())
    run.page.key("", "ArrowRight", 39, "ArrowRight")
    s = run.page.next_wait("the new game after the Right key")
    check_allocation(run.page.until(lambda s: row_text(s["rows"][2]).endswith(" 1  +"),
                                    "the Right key on a touch screen"), [1, 0, 0, 0])
    out += phone_continue(run)

    run.dt.call("Page.navigate", url="about:blank")
    time.sleep(1)
    out.append("about:blank on the phone: the renderer %.1f ms CPU per s" % (run.browser.renderer_cpu_seconds_over(5) * 200))
    return out


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("desktop", "phone"):
        print(__doc__, file=sys.stderr)
        return 2
    dist, artifacts, mode = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    return run_in_browser(dist, artifacts, mode, desktop if mode == "desktop" else phone)


def run_in_browser(dist, artifacts, name, play, domains=("Page", "Runtime", "Performance", "Network", "Log")):
    """Serves `dist`, starts chromium and runs play(run, dist) on its page;
    prints what it returned and fails on any error of the page or request
    to another host. Returns the exit status; every process is stopped."""
    os.makedirs(artifacts, exist_ok=True)
    check(os.path.isfile(os.path.join(dist, "game.wasm")), "%s has no game.wasm: run scripts/build-web.sh" % dist)
    profile = tempfile.mkdtemp(prefix="qq-chromium-")
    server = serve(dist)
    browser = None
    devtools = None
    started = time.monotonic()
    try:
        browser = Browser(profile)
        devtools = DevTools(browser.page_socket())
        for domain in domains:
            devtools.call(domain + ".enable")
        run = Run(browser, devtools, server, artifacts)
        out = play(run, dist)

        check(not devtools.errors, "errors on the page:\n  " + "\n  ".join(devtools.errors))
        elsewhere = [u for u in devtools.requested
                     if not u.startswith("http://127.0.0.1:") and not u.startswith("data:") and u != "about:blank"]
        check(devtools.requested and not elsewhere, "the page loaded from elsewhere: %r" % elsewhere)
        print("\n".join(out))
        print("screenshots in %s: %s" % (artifacts, ", ".join(run.shots)))
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        if devtools is not None:
            try:
                Page(devtools).screenshot(os.path.join(artifacts, "failure-%s.png" % name))
                print("the page at the failure: %s; it loaded %r; errors %r"
                      % (os.path.join(artifacts, "failure-%s.png" % name), devtools.requested[-5:],
                         devtools.errors[-5:]), file=sys.stderr)
            except Exception as shot:  # the browser may be the failure
                print("no screenshot: %s" % shot, file=sys.stderr)
        return 1
    finally:
        if devtools is not None:
            devtools.close()
        left = browser.stop() if browser is not None else 0
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)
        if left:
            print("FAILED: %d browser processes still running" % left, file=sys.stderr)
            return 1
        print("done in %.1f s; every browser process stopped" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
