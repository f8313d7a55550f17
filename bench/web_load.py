#!/usr/bin/env python3
"""How long the page takes to load on a slow phone, and how many bytes it
costs: headless chromium with 150 ms of latency, 200,000 bytes/s down,
93,750 up and a processor 4x slower, on the page served from 127.0.0.1.

    web_load.py SITE [--repeats N]      (SITE: web/dist, or an older build)

Each repeat opens a fresh browser profile for each view (the reading view
on a phone's screen, 390x844 at scale 3 with touch; the grid in a
1280x800 window) and each server (one sending the .br/.gz copies beside
the files, one sending the files as they are), and visits the page twice:
first with nothing cached, then again once the first visit's service
worker has taken the page and cached it. Each visit starts a new game.

For each, the medians over the repeats of: ms from the navigation's start
to the game's first text on the page (its title), ms to the allocation
screen waiting for the player, the bytes received until then (the page's
and its service worker's) and 10 s later (the worker may fetch the rest
meanwhile); then each file's size, raw and gzipped. The page and its
worker each get the network's speed to themselves. Fails only on a page
that does not load.

Needs Debian's chromium and python3-websocket (run it with /usr/bin/python3).
"""

import argparse
import gzip
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

import websocket

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "web"))

from browser_test import Browser, DevTools, Failure, check, serve  # noqa: E402

NETWORK = dict(offline=False, latency=150, downloadThroughput=200000, uploadThroughput=93750)
CPU_SLOWDOWN = 4
SCREENS = {"story": dict(width=390, height=844, deviceScaleFactor=3, mobile=True),
           "grid": dict(width=1280, height=800, deviceScaleFactor=1, mobile=False)}
AFTER = 10  # s after the allocation screen until the bytes are counted again
LOAD_LIMIT = 60  # s for the page to reach the allocation screen
WORKER_LIMIT = 60  # s for the first visit's worker to take the page
SETTLE = 3  # s for the worker to finish, where the page does not say when it has

# Run before the page's own scripts in every document: the view chosen and
# a new game (nothing else kept), and the times, page-side, of the game's
# first text shown and of the allocation screen waiting for a click. The
# object the page puts at window.qingqiong is watched through a setter, so
# nothing polls the slowed page; the poll below is the fallback.
INJECT = """(() => {
  if (location.protocol !== "http:") return;
  try { localStorage.clear(); localStorage.setItem("qingqiong.view", %s); } catch (e) {}
  const seen = window.qqLoad = {title: null, waiting: null};
  const visible = (e) => e.checkVisibility ? e.checkVisibility() : e.offsetParent !== null;
  const observer = new MutationObserver(() => {
    for (const e of [document.getElementById("story"), document.querySelector("#terminal .xterm-rows")]) {
      if (e && e.textContent.trim() !== "" && visible(e)) {
        seen.title = performance.now();
        observer.disconnect();
        return;
      }
    }
  });
  // Attributes too: text may come while hidden, and be shown by a class.
  observer.observe(document, {childList: true, subtree: true, characterData: true, attributes: true});
  const note = (page) => {
    if (seen.waiting === null && page.waitsForPlayer > 0 && page.waiting === "click") seen.waiting = performance.now();
  };
  let page;
  Object.defineProperty(window, "qingqiong", {configurable: true, enumerable: true, get: () => page, set: (value) => {
    page = value;
    for (const key of ["waitsForPlayer", "waiting"]) {
      try {
        let v = value[key];
        Object.defineProperty(value, key, {configurable: true, enumerable: true, get: () => v,
                                           set: (x) => { v = x; note(value); }});
      } catch (e) {}  // not ours to watch: the poll sees it
    }
  }});
})()"""

POLL = """(() => {
  const seen = window.qqLoad, page = window.qingqiong;
  if (seen === undefined || seen.old) return null;
  if (seen.waiting === null && page && page.waitsForPlayer > 0 && page.waiting === "click") seen.waiting = performance.now();
  return {title: seen.title, waiting: seen.waiting};
})()"""


class Counting(DevTools):
    """The page's DevTools, also attached to its service workers: counts
    the bytes each request received, and when."""

    def __init__(self, url):
        super().__init__(url)
        self.workers = 0  # service workers attached
        self.sent = 1 << 30  # ids of send(), apart from call()'s
        self.start()

    def start(self):
        self.received = []  # (monotonic s, bytes)
        self.answered = set()  # the page's requests a worker answered: counted as the worker's
        self.navigated = None  # when the page asked for its document

    def send(self, session, method, **params):
        """A command to a worker, answered later (and not waited for)."""
        self.sent += 1
        self.ws.send(json.dumps({"id": self.sent, "sessionId": session, "method": method, "params": params}))

    def note(self, message):
        super().note(message)
        method, params, session = message.get("method"), message.get("params", {}), message.get("sessionId")
        if method == "Target.attachedToTarget":
            s = params["sessionId"]
            self.workers += params["targetInfo"]["type"] == "service_worker"
            self.send(s, "Network.enable")
            self.send(s, "Network.emulateNetworkConditions", **NETWORK)
            self.send(s, "Runtime.runIfWaitingForDebugger")
        elif method == "Network.requestWillBeSent" and session is None and params.get("type") == "Document":
            self.navigated = self.navigated or params["timestamp"]
        elif method == "Network.responseReceived" and params["response"].get("fromServiceWorker"):
            self.answered.add((session, params["requestId"]))
        elif method == "Network.loadingFinished" and (session, params["requestId"]) not in self.answered:
            self.received.append((params["timestamp"], params["encodedDataLength"]))

    def pump(self, seconds):
        """Takes the events of the next `seconds`: a new worker waits for its
        answer before it runs."""
        deadline = time.monotonic() + seconds
        try:
            while deadline > time.monotonic():
                self.ws.settimeout(deadline - time.monotonic())
                self.note(json.loads(self.ws.recv()))
        except websocket.WebSocketTimeoutException:
            pass
        finally:
            self.ws.settimeout(60)

    def bytes_until(self, page_ms=None):
        """Bytes received since start(); or until `page_ms` after the
        document was asked for."""
        if page_ms is None:
            return sum(n for _, n in self.received)
        until = self.navigated + page_ms / 1000
        return sum(n for t, n in self.received if t <= until)


def visit(dt, url, what):
    """Opens `url` (a new document even at the same address) and returns its
    times and bytes."""
    dt.evaluate("window.qqLoad !== undefined && (window.qqLoad.old = true)")
    dt.start()
    dt.call("Page.navigate", url=url)
    deadline = time.monotonic() + LOAD_LIMIT
    while True:
        dt.pump(0.2)
        try:
            seen = dt.evaluate(POLL)
        except Failure:
            seen = None  # the old page went while we asked
        # The grid may show the text after the game waits: the allocation
        # screen counts once it is both waiting and shown.
        if seen is not None and seen["waiting"] is not None and seen["title"] is not None:
            break
        check(time.monotonic() < deadline, "%s: no allocation screen shown and waiting for the player in %d s; "
              "errors: %r" % (what, LOAD_LIMIT, dt.errors[-5:]))
    check(dt.navigated is not None, "%s: no request for the page seen" % what)
    shown = max(seen["waiting"], seen["title"])
    until = dt.bytes_until(shown)
    dt.pump(AFTER)
    return dict(title=seen["title"], waiting=shown, until=until / 1000, total=dt.bytes_until() / 1000)


def worker_ready(dt):
    """Waits until the first visit's service worker has taken the page and
    done its caching; False if none came."""
    deadline = time.monotonic() + WORKER_LIMIT
    while not dt.evaluate("'serviceWorker' in navigator && navigator.serviceWorker.controller !== null"):
        if time.monotonic() > deadline:
            return False
        dt.pump(0.2)
    if dt.evaluate("window.qingqiong !== undefined && 'offline' in window.qingqiong"):
        while dt.evaluate("window.qingqiong.offline") != "ready" and time.monotonic() < deadline:
            dt.pump(0.2)
    else:
        dt.pump(SETTLE)
    return True


def session(server, view):
    """Both visits of one fresh browser profile: {"first": ..., "second": ...}."""
    profile = tempfile.mkdtemp(prefix="qq-load-")
    browser = dt = None
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    what = "%s, %s" % (view, "compressing" if server.compress else "plain")
    try:
        browser = Browser(profile)
        dt = Counting(browser.page_socket())
        for domain in ("Page", "Runtime", "Network", "Log"):
            dt.call(domain + ".enable")
        dt.call("Network.emulateNetworkConditions", **NETWORK)
        dt.call("Emulation.setCPUThrottlingRate", rate=CPU_SLOWDOWN)
        dt.call("Emulation.setDeviceMetricsOverride", **SCREENS[view])
        dt.call("Emulation.setTouchEmulationEnabled", enabled=SCREENS[view]["mobile"], maxTouchPoints=5)
        dt.call("Page.addScriptToEvaluateOnNewDocument", source=INJECT % json.dumps(view))
        dt.call("Target.setAutoAttach", autoAttach=True, waitForDebuggerOnStart=True, flatten=True)
        out = {"first": visit(dt, url, "the first visit, " + what)}
        ready = worker_ready(dt)
        out["second"] = visit(dt, url, "the second visit, " + what)
        out["second"]["no worker"] = not ready
        out["first"]["workers"] = dt.workers
        return out
    finally:
        if dt is not None:
            dt.close()
        if browser is not None:
            browser.stop()
        shutil.rmtree(profile, ignore_errors=True)


def file_sizes(site):
    """(path, raw bytes, gzip -9 bytes) of each file of the site but the
    compressed copies, the largest first."""
    sizes = []
    for top, _, files in os.walk(site):
        for name in files:
            path = os.path.join(top, name)
            if name.endswith((".gz", ".br")):
                continue
            with open(path, "rb") as f:
                data = f.read()
            sizes.append((os.path.relpath(path, site), len(data), len(gzip.compress(data, 9, mtime=0))))
    return sorted(sizes, key=lambda s: (-s[1], s[0]))


def report(site, runs, repeats):
    lines = ["%s on a slow phone, the median of %d run%s: %d ms latency," % (site, repeats, "s"[:repeats > 1],
                                                                         NETWORK["latency"]),
             "%d B/s down, %d B/s up, the processor %dx slower"
             % (NETWORK["downloadThroughput"], NETWORK["uploadThroughput"], CPU_SLOWDOWN),
             "",
             "visit   view   server       title ms  allocation ms  KB until then  KB 10 s on",
             "------  -----  -----------  --------  -------------  -------------  ----------"]
    for (which, view, compress), ms in sorted(runs.items(), key=lambda r: (r[0][0], r[0][1], not r[0][2])):
        cells = []
        for key, form in (("title", "%8.0f"), ("waiting", "%13.0f"), ("until", "%13.1f"), ("total", "%10.1f")):
            values = [m[key] for m in ms if m[key] is not None]  # no title seen: not counted
            cells.append(form % statistics.median(values) if values else "%*s" % (len(form % 0), "-"))
        lines.append("%-6s  %-5s  %-11s  %s%s" % (which, view, "compressing" if compress else "plain",
                                                   "  ".join(cells), " *" if any(m.get("no worker") for m in ms) else ""))
    lines += ["", "title: the game's first text shown; allocation: the game waits for a click, shown;",
              "story: the reading view on a 390x844 phone; grid: a 1280x800 window;"]
    if all(m["workers"] for (which, _, _), ms in runs.items() if which == "first" for m in ms):
        lines += ["KB: received by the page and its service worker (not the browser's own look",
                  "for a new sw.js at a later visit)."]
    else:
        lines.append("KB: received by the page; its service worker's requests were not seen.")
    if any(m.get("no worker") for ms in runs.values() for m in ms):
        lines.append("*: no service worker had taken the page after its first visit.")
    lines.append("")
    sizes = file_sizes(site)
    lines += ["%-40s  %9s  %9s" % ("file", "raw bytes", "gzip -9"), "-" * 40 + "  " + "-" * 9 + "  " + "-" * 9]
    lines += ["%-40s  %9d  %9d" % s for s in sizes]
    lines.append("%-40s  %9d  %9d" % ("all", sum(s[1] for s in sizes), sum(s[2] for s in sizes)))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("site")
    parser.add_argument("--repeats", type=int, default=3)
    a = parser.parse_args()
    site = os.path.abspath(a.site)
    if not os.path.isfile(os.path.join(site, "index.html")):
        print("FAILED: %s has no index.html" % site, file=sys.stderr)
        return 1
    os.environ.pop("QQ_WEB_COMPRESS", None)  # which would make both servers compress
    servers = [serve(site, compress=True), serve(site, compress=False)]
    started = time.monotonic()
    runs = {}
    try:
        for _ in range(a.repeats):
            for server in servers:
                for view in SCREENS:
                    for which, m in session(server, view).items():
                        runs.setdefault((which, view, server.compress), []).append(m)
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        for server in servers:
            server.shutdown()
            server.server_close()
    print("\n".join(report(a.site, runs, a.repeats)))
    print("done in %.0f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
