#!/usr/bin/env python3
"""The browser build in a real browser: headless chromium, driven over the
DevTools protocol, plays a whole game on the page served from 127.0.0.1.

    browser_test.py WEB_DIST ARTIFACTS

It checks the allocation screen cell by cell from the terminal's buffer
(glyphs, widths, colours), clicks "+" and 开始！ where the page lays those
cells out, plays every day with a key and every question with a click,
reads the ending from the buffer, and saves screenshots of the allocation
screen and of the ending in ARTIFACTS. It prints how long the page took to
show the allocation screen, and the CPU the browser used in 5 s of waiting
for a key against 5 s of about:blank. Every process it starts is stopped.

Needs Debian's chromium and python3-websocket (run it with /usr/bin/python3).
"""

import base64
import functools
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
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


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---- The page's server and the browser -----------------------------------------------


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".mjs": "text/javascript", ".js": "text/javascript", ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def serve(folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=folder))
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

    def page_socket(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=10) as r:
            targets = json.load(r)
        pages = [t for t in targets if t.get("type") == "page"]
        check(pages, "chromium has no page: %r" % targets)
        return pages[0]["webSocketDebuggerUrl"]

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

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("method") == "Network.requestWillBeSent":
                self.requested.append(message["params"]["request"]["url"])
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

# Each cell of the terminal's buffer as [glyph, width, colour]: the colour is
# the ANSI palette number, -1 for the default foreground.
READ_CELLS = """(() => {
  const t = window.qingqiong.terminal, b = t.buffer.active, rows = [];
  for (let y = 0; y < t.rows; ++y) {
    const line = b.getLine(b.viewportY + y), cells = [];
    for (let x = 0; x < t.cols; ++x) {
      const c = line.getCell(x);
      cells.push([c.getChars(), c.getWidth(), c.isFgDefault() ? -1 : c.isFgPalette() ? c.getFgColor() : -2]);
    }
    rows.push(cells);
  }
  return {rows, cursor: [b.cursorX, b.cursorY], waits: window.qingqiong.waitsForPlayer,
          over: window.qingqiong.over};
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
        self.dt.call("Page.navigate", url=url)
        self.waits_seen = 0
        deadline = time.monotonic() + limit
        while True:
            try:
                if self.dt.evaluate("location.href === %s && window.qingqiong !== undefined" % json.dumps(url)):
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
        s = self.until(lambda s: s["waits"] > self.waits_seen or s["over"] is not None, what, limit)
        self.waits_seen = s["waits"]
        return s

    def click_cell(self, x, y):
        # Where the page lays the cell out: the terminal's screen element
        # holds 80x30 cells of equal size.
        box = self.dt.evaluate("""(() => {
          const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
          return [r.left, r.top, r.width, r.height]; })()""")
        px = box[0] + (x + 0.5) * box[2] / COLUMNS
        py = box[1] + (y + 0.5) * box[3] / ROWS
        for kind in ("mousePressed", "mouseReleased"):
            self.dt.call("Input.dispatchMouseEvent", type=kind, x=px, y=py, button="left", clickCount=1)

    def click_beside_the_terminal(self):
        box = self.dt.evaluate("""(() => {
          const r = document.querySelector('#terminal').getBoundingClientRect();
          return [r.left, r.bottom]; })()""")
        for kind in ("mousePressed", "mouseReleased"):
            self.dt.call("Input.dispatchMouseEvent", type=kind, x=box[0] + 5, y=box[1] + 40, button="left",
                         clickCount=1)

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


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    dist, artifacts = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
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
        devtools.call("Page.enable")
        devtools.call("Runtime.enable")
        devtools.call("Performance.enable")
        devtools.call("Network.enable")
        page = Page(devtools)
        origin = "http://127.0.0.1:%d/" % server.server_address[1]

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
        page.screenshot(os.path.join(artifacts, "allocation.png"))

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
        time.sleep(1)  # the terminal draws what came before the wait
        idle_game = idle_cost(browser, devtools)
        check(page.screen()["waits"] == page.waits_seen, "the page stopped waiting without a key")

        # Every day a key, every question a click: Yes, then No, then Yes...
        days = questions = 0
        while s["over"] is None:
            if at_question(s):
                page.click_cell(7 if questions % 2 == 0 else 18, ROWS - 1)
                questions += 1
            else:
                if days == 2:
                    page.click_beside_the_terminal()  # the keys must still reach the game
                page.key(*DAY_KEYS[days % len(DAY_KEYS)])
                days += 1
            check(days < 400, "no ending after 400 keys")
            s = page.next_wait("the game after %d keys and %d questions" % (days, questions), limit=60)
        check(s["over"]["code"] == 0, "the game ended with %r" % s["over"])
        # The terminal draws what it was given a moment after the game ends.
        s = page.until(lambda s: ending_of(s) is not None, "an ending on the last screen")
        ending = ending_of(s)
        text = "\n".join(row_text(r) for r in s["rows"])
        check("你的总分：" in text, "the last screen has no total:\n" + text)
        # Every glyph as wide as the game counts it, the curly quotes and
        # dashes of the ending's quotation too (a terminal's own rule gives
        # those one cell).
        for y, cells in enumerate(s["rows"]):
            for x, (glyph, width, _) in enumerate(cells):
                if glyph:
                    check(width == (1 if ord(glyph[0]) < 0x80 else 2),
                          "cell (%d, %d) %r is %d wide: %r" % (x, y, glyph, width, row_text(cells)))
        check(devtools.evaluate("!document.getElementById('again').hidden"), "no 再来一局 link after the ending")
        page.screenshot(os.path.join(artifacts, "ending.png"))

        elsewhere = [u for u in devtools.requested if not u.startswith(origin) and not u.startswith("data:")]
        check(devtools.requested and not elsewhere, "the page loaded from elsewhere: %r" % elsewhere)

        devtools.call("Page.navigate", url="about:blank")
        time.sleep(1)
        idle_blank = idle_cost(browser, devtools)

        print("from loading the page: the title in %.0f ms, the allocation screen in %.0f ms "
              "(after the game's 1 s pause)" % (title_ms, load_ms))
        print("a whole game: %d keys, %d questions, %s" % (days, questions, ending))
        print("in 5 s, waiting for a key: browser processes %.0f ms CPU, the page's main thread "
              "%.1f ms of tasks; about:blank: %.0f ms, %.1f ms" % (idle_game + idle_blank))
        print("screenshots: %s, %s" % (os.path.join(artifacts, "allocation.png"), os.path.join(artifacts, "ending.png")))
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        if devtools is not None:
            try:
                Page(devtools).screenshot(os.path.join(artifacts, "failure.png"))
                print("the page at the failure: %s; it loaded %r" % (os.path.join(artifacts, "failure.png"),
                      devtools.requested[-5:]), file=sys.stderr)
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
