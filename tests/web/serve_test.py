#!/usr/bin/env python3
"""browser_test.serve(): what the pages' tests are served, with and without
the precompressed copies: which copy an Accept-Encoding gets, with the
original's type and Vary, and never a copy older than its original.

    serve_test.py

Needs Debian's python3-websocket, as browser_test.py does (run it with
/usr/bin/python3).
"""

import gzip
import os
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from browser_test import serve  # noqa: E402

FILES = {"index.html": b"<!doctype html>\n" * 40, "game.wasm": b"\0asm" + bytes(range(256)) * 8,
         "icons/icon.png": b"\x89PNG not compressed", "stale.html": b"changed since its copies"}
BR = b"pretend brotli"  # a test server sends a file's bytes; none decodes them

# path, Accept-Encoding, compress -> Content-Encoding, Content-Type, Vary
CASES = [
    ("/game.wasm", "gzip, deflate, br", True, "br", "application/wasm", "Accept-Encoding"),
    ("/game.wasm", "gzip", True, "gzip", "application/wasm", "Accept-Encoding"),
    ("/game.wasm", "br;q=0, gzip;q=0.5", True, "gzip", "application/wasm", "Accept-Encoding"),
    ("/game.wasm", "*", True, "br", "application/wasm", "Accept-Encoding"),
    ("/game.wasm", "br;q=0, *", True, "gzip", "application/wasm", "Accept-Encoding"),
    ("/game.wasm", "", True, None, "application/wasm", "Accept-Encoding"),
    ("/game.wasm", "deflate", True, None, "application/wasm", "Accept-Encoding"),
    ("/game.wasm", "gzip, br", False, None, "application/wasm", None),
    ("/", "gzip", True, "gzip", "text/html", "Accept-Encoding"),
    ("/index.html?seed=3", "br", True, "br", "text/html", "Accept-Encoding"),
    ("/icons/icon.png", "gzip, br", True, None, "image/png", None),
    ("/stale.html", "gzip, br", True, None, "text/html", None),
]


def fixture(folder):
    for name, data in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        if not name.endswith(".png"):
            with open(os.path.join(folder, name + ".gz"), "wb") as f:
                f.write(gzip.compress(data, mtime=0))
            with open(os.path.join(folder, name + ".br"), "wb") as f:
                f.write(BR)
    # Copies made before their original last changed.
    with open(os.path.join(folder, "stale.html.gz"), "wb") as f:
        f.write(gzip.compress(b"as it was"))
    then = time.time() - 60
    for suffix in (".gz", ".br"):
        os.utime(os.path.join(folder, "stale.html" + suffix), (then, then))


def main():
    os.environ.pop("QQ_WEB_COMPRESS", None)  # which would make both servers compress
    failed = 0
    with tempfile.TemporaryDirectory(prefix="qq-serve-") as folder:
        fixture(folder)
        servers = {compress: serve(folder, compress) for compress in (False, True)}
        try:
            for path, accept, compress, coding, ctype, vary in CASES:
                url = "http://127.0.0.1:%d%s" % (servers[compress].server_address[1], path)
                with urllib.request.urlopen(urllib.request.Request(url, headers={"Accept-Encoding": accept})) as r:
                    body, headers = r.read(), r.headers
                original = FILES[path.split("?")[0].lstrip("/") or "index.html"]
                want = {"gzip": gzip.compress(original, mtime=0), "br": BR}.get(coding, original)
                got = (headers.get("Content-Encoding"), headers.get_content_type(), headers.get("Vary"))
                ok = got == (coding, ctype, vary) and body == want and int(headers["Content-Length"]) == len(want)
                failed += not ok
                print("%s %s, Accept-Encoding %r%s: %s" % ("ok  " if ok else "FAIL", path, accept,
                                                          "" if compress else " (not compressing)",
                                                          got if ok else "want %r, got %r and %d bytes%s"
                                                          % ((coding, ctype, vary), got, len(body),
                                                             "" if body == want else " of the wrong file")))
            asked = servers[True].asked
            if asked != [c[0] for c in CASES if c[2]]:
                failed += 1
                print("FAIL the compressing server lists %r as asked for" % asked)
        finally:
            for server in servers.values():
                server.shutdown()
                server.server_close()
    print("%d passed, %d failed" % (len(CASES) + 1 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
