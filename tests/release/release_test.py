#!/usr/bin/env python3
"""What scripts/release.sh put in dist/, tried as a player would.

    release_test.py DIST [--again DIST2] [--game GAME] [--only CHECK ...]

files         the release's files, named with CMakeLists.txt's version, and SHA256SUMS over them
reproducible  DIST2 (another run on the same commit, elsewhere, later) holds the same bytes
deb           lintian finds no error; dpkg -i, the installed programs, manual pages and menu
              entry work; dpkg -r leaves nothing behind (as root; refused if qingqiong is installed)
tarball       unpacked in a fresh folder: statically linked (nothing needed), and a seeded game
              played through a pipe, in UTF-8 and in a GBK locale, writes what GAME (the build
              tree's) writes
old-systems   the tarball's programs in a Debian 11 root (debootstrap, kept between runs in
              QQ_OLD_ROOT) and in an empty root holding only them: --version, the seeded game
              in UTF-8 and GBK, the simulator (as root)
hardening     every shipped Linux program is PIE, BIND_NOW, full RELRO, fortified, and its stack
              is not executable
web           the compressed copies are their originals; unpacked, served with them and played
              in headless chromium (tests/web/browser_test.py)
windows       the exe answers --version under wine (WINEPREFIX as the test command sets it), and
              the icon Explorer shows is packaging/qingqiong.ico's, every size of it
"""

import argparse
import concurrent.futures
import fcntl
import gzip
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from command_line_e2e import PipedGame, first_difference, game_env, play_through, stop_started  # noqa: E402
from terminal_e2e import Failure, check  # noqa: E402

SIM_RUN = ["--alloc", "5,5,5,5", "--games", "1000", "--no-progress"]


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"^project\(qingqiong VERSION ([0-9.]+)", f.read(), re.M)
    check(m is not None, "no project(qingqiong VERSION ...) in CMakeLists.txt")
    return m.group(1)


VERSION = project_version()
NAME = "qingqiong-" + VERSION
DEB = "qingqiong_%s_amd64.deb" % VERSION
TARBALL = NAME + "-linux-x86_64.tar.gz"
WEB_ZIP = NAME + "-web.zip"
WIN_ZIP = NAME + "-win64.zip"
SOURCE = NAME + "-source.tar.gz"
ARTIFACTS = [DEB, TARBALL, WEB_ZIP, WIN_ZIP, SOURCE]


def run(args, **kw):
    kw.setdefault("timeout", 300)
    return subprocess.run(args, capture_output=True, text=True, **kw)


def must(args, what, **kw):
    p = run(args, **kw)
    check(p.returncode == 0, "%s: %s exited %d\n%s%s" % (what, " ".join(args), p.returncode, p.stdout[-2000:],
                                                         p.stderr[-2000:]))
    return p.stdout


# ---- files -------------------------------------------------------------------------------


def files(a):
    present = sorted(os.listdir(a.dist))
    check(present == sorted(ARTIFACTS + ["SHA256SUMS"]), "dist holds %s, not the release of %s" % (present, VERSION))
    with open(os.path.join(a.dist, "SHA256SUMS"), encoding="utf-8") as f:
        listed = sorted(line.split()[1].lstrip("*") for line in f if line.strip())
    check(listed == sorted(ARTIFACTS), "SHA256SUMS lists %s" % listed)
    must(["sha256sum", "--check", "--quiet", "SHA256SUMS"], "SHA256SUMS", cwd=a.dist)
    for name in ARTIFACTS:
        print("  %9d  %s" % (os.path.getsize(os.path.join(a.dist, name)), name))


# ---- reproducible -------------------------------------------------------------------------


def ar_members(data):
    """The members of a .deb (an ar archive): name -> bytes."""
    check(data.startswith(b"!<arch>\n"), "not an ar archive")
    out, at = {}, 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name, size = header[:16].decode().strip().rstrip("/"), int(header[48:58])
        out[name] = data[at + 60:at + 60 + size]
        at += 60 + size + size % 2
    return out


def members(name, data):
    """Each member of an archive, down into a .deb's tarballs: path ->
    (metadata, sha256), to name what differs between two builds."""
    out = {}
    if name.endswith(".deb"):
        for member, blob in ar_members(data).items():
            out[member] = ("", hashlib.sha256(blob).hexdigest())
            if ".tar" in member:
                out.update({member + ":" + k: v for k, v in members(member, blob).items()})
    elif name.endswith(".zip"):
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for i in z.infolist():
                out[i.filename] = ((i.date_time, i.external_attr, i.extra), hashlib.sha256(z.read(i)).hexdigest())
    elif ".tar" in name:
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            for i in t.getmembers():
                blob = t.extractfile(i).read() if i.isfile() else b""
                out[i.name] = ((i.mode, i.uid, i.gid, i.mtime), hashlib.sha256(blob).hexdigest())
    return out


def reproducible(a):
    check(a.again is not None, "reproducible needs --again DIST2")
    for name in ARTIFACTS + ["SHA256SUMS"]:
        with open(os.path.join(a.dist, name), "rb") as f:
            one = f.read()
        with open(os.path.join(a.again, name), "rb") as f:
            two = f.read()
        if one == two:
            continue
        ma, mb = members(name, one), members(name, two)
        differ = sorted(k for k in set(ma) | set(mb) if ma.get(k) != mb.get(k))
        raise Failure("%s differs between the two runs from byte %d; members that differ: %s"
                      % (name, first_difference(one, two), differ[:20] or "none (the archive itself)"))
    print("  both runs gave the same bytes for all %d files" % (len(ARTIFACTS) + 1))


# ---- deb ----------------------------------------------------------------------------------


def package_status():
    p = run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", "qingqiong"])
    return p.stdout.strip() if p.returncode == 0 else "not known"


# Several worktrees of this repo may test on one machine: one install at a time.
INSTALL_LOCK = "/tmp/qingqiong-release-test.lock"


def dpkg(args, what):
    """dpkg, waiting up to 5 min for its lock while apt or dpkg runs elsewhere."""
    for _ in range(60):
        p = run(["dpkg"] + args)
        if p.returncode == 0 or "lock" not in p.stderr:
            break
        time.sleep(5)
    check(p.returncode == 0, "%s: dpkg %s exited %d\n%s" % (what, " ".join(args), p.returncode, p.stderr[-2000:]))


# lintian's tags that the package has for a reason (each one here says it).
LINTIAN_EXPLAINED = []


def deb(a):
    path = os.path.join(a.dist, DEB)
    lint = run(["lintian", "--info", "--display-info", "--pedantic", path])
    tags = [line for line in lint.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
    for line in tags:
        print("  lintian " + line)
    unexplained = [t for t in tags if not any(re.search(r, t) for r in LINTIAN_EXPLAINED)]
    check(lint.returncode == 0 and not unexplained,
          "lintian: exit %d, %s\n%s%s" % (lint.returncode, unexplained, lint.stdout[-3000:], lint.stderr[-2000:]))
    if os.geteuid() != 0:
        print("  not root: the package is not installed (dpkg -i needs root)")
        return
    with open(INSTALL_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        install_and_remove(path)


def install_and_remove(path):
    check(package_status() in ("not known", "un", ""),
          "qingqiong is installed on this machine (%s); remove it first (dpkg -r qingqiong)" % package_status())
    fsys = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(fsys)) as t:
        paths = ["/" + os.path.normpath(m.name) for m in t.getmembers() if os.path.normpath(m.name) != "."]
    there_before = {p for p in paths if os.path.lexists(p)}
    dpkg(["-i", path], "installing")
    try:
        version = must(["/usr/games/qingqiong", "--version"], "the installed game", env=game_env())
        check(version == "qingqiong (青穹之约) %s\n" % VERSION, "qingqiong --version: %r" % version)
        report = must(["/usr/games/qingqiong-sim"] + SIM_RUN, "the installed simulator")
        check("1000 games in" in report, "qingqiong-sim did not play its games:\n%s" % report)
        for page, section in (("qingqiong", "6"), ("qingqiong-sim", "1")):
            where = must(["man", "-w", page], "man -w " + page).strip()
            check(where == "/usr/share/man/man%s/%s.%s.gz" % (section, page, section),
                  "man -w %s: %r" % (page, where))
        must(["desktop-file-validate", "/usr/share/applications/qingqiong.desktop"], "the menu entry")
        print("  installed: --version, the simulator, man -w, desktop-file-validate")
    finally:
        dpkg(["-r", "qingqiong"], "removing")
    check(package_status() in ("un", "not known", ""), "after dpkg -r qingqiong is %r" % package_status())
    left = sorted(p for p in paths if os.path.lexists(p) and p not in there_before)
    check(not left, "dpkg -r left %s" % left)
    print("  dpkg -r left nothing of its %d paths" % len(paths))


# ---- tarball ------------------------------------------------------------------------------


def gbk_locale(workdir):
    """LOCPATH and LANG of a zh_CN.GBK locale made here; None if localedef cannot."""
    locales = os.path.join(workdir, "locales")
    os.makedirs(locales)
    p = run(["localedef", "-i", "zh_CN", "-f", "GBK", os.path.join(locales, "zh_CN.GBK")])
    # localedef warns (exit 1) on some glibc data; the locale is there all the same.
    if not os.path.isfile(os.path.join(locales, "zh_CN.GBK", "LC_CTYPE")):
        print("  no zh_CN.GBK locale could be made (Debian's locales package): %s" % p.stderr.strip())
        return None
    return {"LOCPATH": locales, "LC_ALL": "zh_CN.GBK"}


class GbkGame(PipedGame):
    """A game on a GBK locale, its output read as UTF-8 for the waits that
    look for the game's texts; transcript() stays the bytes it wrote."""

    def output(self):
        return self.transcript().decode("gbk", "replace").encode("utf-8")


def tarball(a):
    check(a.game is not None, "tarball needs --game GAME")
    with tempfile.TemporaryDirectory(prefix="qq-tarball-") as workdir:
        with tarfile.open(os.path.join(a.dist, TARBALL)) as t:
            top = NAME + "-linux-x86_64"
            for m in t.getmembers():
                check(m.name == top or m.name.startswith(top + "/"), "%s is outside %s/" % (m.name, top))
                check(m.uid == 0 and m.gid == 0, "%s belongs to %d:%d" % (m.name, m.uid, m.gid))
            t.extractall(workdir)
        folder = os.path.join(workdir, top)
        for program in ("qingqiong", "qingqiong-sim"):
            path = os.path.join(folder, program)
            needed = re.findall(r"NEEDED\s+(\S+)", must(["objdump", "-p", path], "objdump"))
            check(not needed, "%s needs %s: it is not statically linked" % (program, needed))
            versions = sorted(set(re.findall(r"GLIBC_[0-9.]+", must(["objdump", "-T", path], "objdump"))))
            check(not versions, "%s asks for %s" % (program, versions))
        print("  both programs statically linked: no library, no glibc version")
        game = os.path.join(folder, "qingqiong")
        version = must([game, "--version"], "the tarball's game", env=game_env())
        check(version == "qingqiong (青穹之约) %s\n" % VERSION, "--version: %r" % version)
        must([os.path.join(folder, "qingqiong-sim")] + SIM_RUN, "the tarball's simulator")
        with open(os.path.join(folder, "README.txt"), encoding="utf-8") as f:
            readme = f.read()
        check(VERSION in readme and "@" not in readme, "README.txt is not filled in:\n%s" % readme)

        # The same seed and keys: the build tree's game, the tarball's, and
        # the tarball's on a GBK locale, side by side.
        gbk = gbk_locale(workdir)
        games = {"build tree": PipedGame(a.game, workdir, "tree", ["--seed", "20240607"]),
                 "tarball": PipedGame(game, workdir, "tarball", ["--seed", "20240607"])}
        if gbk is not None:
            games["tarball, GBK"] = GbkGame(game, workdir, "gbk", ["--seed", "20240607"], game_env(**gbk))
        with concurrent.futures.ThreadPoolExecutor(len(games)) as pool:
            played = {k: pool.submit(play_through, g) for k, g in games.items()}
            try:
                results = {k: f.result() for k, f in played.items()}
            except BaseException:
                stop_started()
                raise
        for k, g in games.items():
            check(g.proc.wait(timeout=30) == 0, "%s: exit %r, stderr %r" % (k, g.proc.returncode, g.stderr()))
        tree, mine = games["build tree"].transcript(), games["tarball"].transcript()
        check(tree == mine, "the tarball's game wrote another transcript (first difference at byte %d)"
              % first_difference(tree, mine))
        print("  a whole game through a pipe: the same %d bytes as the build tree's (%d days)"
              % (len(tree), results["tarball"][0]))
        if gbk is not None:
            expected = subprocess.run(["iconv", "-f", "UTF-8", "-t", "GBK"], input=tree, capture_output=True,
                                      check=True).stdout
            got = games["tarball, GBK"].transcript()
            check(got == expected, "on zh_CN.GBK the transcript is not the GBK of the UTF-8 one "
                  "(first difference at byte %d: %r)" % (first_difference(got, expected),
                                                         got[first_difference(got, expected):][:40]))
            print("  the same game on zh_CN.GBK: %d bytes of GBK" % len(got))


# ---- old-systems -------------------------------------------------------------------------

# Debian 11 (glibc 2.31, 2021): older than any system the dynamic builds run on.
OLD_SUITE = "bullseye"
OLD_ROOT = os.environ.get("QQ_OLD_ROOT", "/var/cache/qingqiong-test/" + OLD_SUITE)
OLD_MIRROR = os.environ.get("QQ_DEBIAN_MIRROR", "http://deb.debian.org/debian")
SEED = "20240607"
CHROOT = shutil.which("chroot") or "/usr/sbin/chroot"


def old_root():
    """The Debian 11 root, made once (minbase, with its locales package and a
    zh_CN.GBK made by its own localedef) and kept for the next runs."""
    done = os.path.join(OLD_ROOT, ".qq-complete")
    if os.path.exists(done):
        return OLD_ROOT
    check(shutil.which("debootstrap") is not None, "debootstrap not found (Debian: apt-get install debootstrap)")
    os.makedirs(os.path.dirname(OLD_ROOT), exist_ok=True)
    with open(OLD_ROOT + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(done):
            return OLD_ROOT
        fresh = OLD_ROOT + ".new"
        shutil.rmtree(fresh, ignore_errors=True)
        shutil.rmtree(OLD_ROOT, ignore_errors=True)
        must(["debootstrap", "--variant=minbase", "--include=locales", OLD_SUITE, fresh, OLD_MIRROR],
             "debootstrap " + OLD_SUITE, timeout=1800)
        run([CHROOT, fresh, "localedef", "-i", "zh_CN", "-f", "GBK", "/usr/lib/locale/zh_CN.GBK"])
        check(os.path.isfile(os.path.join(fresh, "usr/lib/locale/zh_CN.GBK/LC_CTYPE")),
              "localedef made no zh_CN.GBK in the %s root" % OLD_SUITE)
        os.rename(fresh, OLD_ROOT)
        open(done, "w").close()
    return OLD_ROOT


def tree_transcript(a, workdir):
    game = PipedGame(a.game, workdir, "tree", ["--seed", SEED])
    try:
        play_through(game)
    except BaseException:
        stop_started()
        raise
    check(game.proc.wait(timeout=30) == 0, "the build tree's game: exit %r" % game.proc.returncode)
    return game.transcript()


def in_root(root, label, folder, workdir, tree, keeps):
    """The tarball's programs copied into `root` and run there with chroot."""
    inside = "/qq-release-test-%d" % os.getpid()
    shutil.rmtree(root + inside, ignore_errors=True)
    os.makedirs(root + inside)
    try:
        for program in ("qingqiong", "qingqiong-sim"):
            shutil.copy2(os.path.join(folder, program), root + inside)
        # Nothing of this machine's: only what the root has, and no home when nothing can be kept.
        base = {"TERM": "xterm-256color"}
        if keeps:
            base["XDG_STATE_HOME"] = inside + "/state"
        game = inside + "/qingqiong"
        trace = os.path.join(workdir, label + "-opens.txt")
        version = must([CHROOT, root, game, "--version"], label + ": --version", env={**base, "LC_ALL": "C.UTF-8"})
        check(version == "qingqiong (青穹之约) %s\n" % VERSION, "%s: --version: %r" % (label, version))
        games = {"UTF-8": PipedGame(CHROOT, workdir, label + "-utf8", [root, game, "--seed", SEED],
                                    {**base, "LC_ALL": "C.UTF-8"}),
                 # Traced: a converter or any library loaded at run time would show as a file opened.
                 "GBK": GbkGame("strace", workdir, label + "-gbk",
                                ["-f", "-qq", "-e", "trace=open,openat,execve", "-o", trace, CHROOT, root, game, "--seed",
                                 SEED], {**base, "LC_ALL": "zh_CN.GBK"})}
        with concurrent.futures.ThreadPoolExecutor(len(games)) as pool:
            played = {k: pool.submit(play_through, g) for k, g in games.items()}
            try:
                for f in played.values():
                    f.result()
            except BaseException:
                stop_started()
                raise
        for k, g in games.items():
            check(g.proc.wait(timeout=30) == 0, "%s, %s: exit %r, stderr %r" % (label, k, g.proc.returncode,
                                                                               g.stderr()))
            if not keeps:
                check("HOME is not set" in g.stderr(), "%s, %s: nothing said of keeping nothing: %r"
                      % (label, k, g.stderr()))
        got = games["UTF-8"].transcript()
        check(got == tree, "%s: another transcript (first difference at byte %d)" % (label, first_difference(got,
                                                                                                           tree)))
        expected = subprocess.run(["iconv", "-f", "UTF-8", "-t", "GBK"], input=tree, capture_output=True,
                                  check=True).stdout
        got = games["GBK"].transcript()
        check(got == expected, "%s: on zh_CN.GBK not the GBK of the UTF-8 transcript (first difference at byte "
              "%d)" % (label, first_difference(got, expected)))
        with open(trace, encoding="utf-8", errors="replace") as f:
            traced = f.read()
        # From the game's start on (chroot itself is a dynamic program): a
        # library or a converter module (gconv's are .so files) loaded would
        # be a .so opened; the converters' index (gconv-modules.cache) is
        # data the C library reads as it takes up a GBK locale.
        started = traced.find('execve("%s"' % game)
        check(started >= 0, "%s: the trace shows no start of the game:\n%s" % (label, traced[-2000:]))
        opened = re.findall(r'open(?:at)?\((?:[^,]*, )?"([^"]+)"', traced[started:])
        loaded = sorted({p for p in opened if re.search(r"\.so(\.|$)", p)})
        check(not loaded, "%s: the game on zh_CN.GBK loaded %s" % (label, loaded))
        report = must([CHROOT, root, inside + "/qingqiong-sim"] + SIM_RUN, label + ": the simulator",
                      env={**base, "LC_ALL": "C.UTF-8"})
        check("1000 games in" in report, "%s: qingqiong-sim did not play its games:\n%s" % (label, report))
        print("  %s: --version, the seeded game (%d bytes, and %d of GBK, opening %d files, no library), "
              "1000 simulated games" % (label, len(tree), len(expected), len(set(opened))))
    finally:
        shutil.rmtree(root + inside, ignore_errors=True)


def old_systems(a):
    check(a.game is not None, "old-systems needs --game GAME")
    if os.geteuid() != 0:
        print("  not root: no chroot (the old and the empty root need root)")
        return
    with tempfile.TemporaryDirectory(prefix="qq-old-") as workdir:
        with tarfile.open(os.path.join(a.dist, TARBALL)) as t:
            t.extractall(workdir)
        folder = os.path.join(workdir, NAME + "-linux-x86_64")
        tree = tree_transcript(a, workdir)
        root = old_root()
        libc = must([CHROOT, root, "ldd", "--version"], "the old root's ldd").splitlines()[0]
        in_root(root, "Debian 11 (%s)" % libc.split()[-1], folder, workdir, tree, True)
        empty = os.path.join(workdir, "empty")
        os.makedirs(empty)
        in_root(empty, "an empty root", folder, workdir, tree, False)


# ---- hardening ----------------------------------------------------------------------------

# glibc's message when a fortified call finds an overflow: in a stripped
# static program, what is left to show that the _chk functions are in.
FORTIFY_FAIL = b"buffer overflow detected"


def hardened(path):
    """What of the hardening `path` lacks."""
    lacks = []
    header = must(["readelf", "-h", path], "readelf -h")
    if not re.search(r"Type:\s+DYN", header):
        lacks.append("PIE")
    dynamic = must(["readelf", "-d", path], "readelf -d")
    if not re.search(r"\(FLAGS\)\s+BIND_NOW|Flags:.*\bNOW\b", dynamic):
        lacks.append("BIND_NOW")
    segments = must(["readelf", "-lW", path], "readelf -l")
    if "GNU_RELRO" not in segments:
        lacks.append("RELRO")
    stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", segments)
    if stack is None or "E" in stack.group(1):
        lacks.append("a stack that is not executable")
    symbols = must(["objdump", "-T", path], "objdump -T") if "NEEDED" in dynamic else ""
    if not re.search(r"__\w+_chk\b", symbols) and FORTIFY_FAIL not in open(path, "rb").read():
        lacks.append("fortified calls")
    return lacks


def hardening(a):
    with tempfile.TemporaryDirectory(prefix="qq-hardening-") as workdir:
        with tarfile.open(os.path.join(a.dist, TARBALL)) as t:
            t.extractall(workdir)
        must(["dpkg-deb", "-x", os.path.join(a.dist, DEB), os.path.join(workdir, "deb")], "dpkg-deb -x")
        programs = [os.path.join(workdir, NAME + "-linux-x86_64", p) for p in ("qingqiong", "qingqiong-sim")]
        programs += [os.path.join(workdir, "deb", "usr", "games", p) for p in ("qingqiong", "qingqiong-sim")]
        for path in programs:
            lacks = hardened(path)
            check(not lacks, "%s lacks %s" % (os.path.relpath(path, workdir), ", ".join(lacks)))
        print("  %d programs: PIE, BIND_NOW, RELRO, fortified, no executable stack" % len(programs))


# ---- web ----------------------------------------------------------------------------------


# The files scripts/build-web.sh writes a .gz and a .br beside.
COMPRESSIBLE = re.compile(r"\.(html|js|mjs|css|webmanifest|svg|wasm|txt)$")


def unbrotli(data):
    check(shutil.which("brotli") is not None, "brotli not found (Debian: apt-get install brotli)")
    return subprocess.run(["brotli", "-d", "-c"], input=data, capture_output=True, check=True).stdout


def compressed_copies(z):
    """Every text and wasm file of the page has a .gz and a .br beside it
    (release.sh needs brotli), each its original's very bytes decompressed;
    the service worker lists none of them (a browser asks for the original)."""
    names = set(z.namelist())
    originals = sorted(n for n in names if COMPRESSIBLE.search(n) and n != "README.txt")
    for name in sorted(n for n in names if n.endswith((".gz", ".br"))):
        check(name[:-3] in originals, "%s in the web zip is a copy of nothing the page serves" % name)
    for name in originals:
        original = z.read(name)
        for suffix, decompress in ((".gz", gzip.decompress), (".br", unbrotli)):
            check(name + suffix in names, "the web zip has no %s%s" % (name, suffix))
            check(decompress(z.read(name + suffix)) == original, "%s%s is not %s" % (name, suffix, name))
    worker = z.read("sw.js").decode("utf-8")
    check('"game.wasm"' in worker, "sw.js does not list game.wasm")
    listed = re.findall(r'"([^"]+\.(?:gz|br))"', worker)
    check(not listed, "sw.js lists compressed copies: %s" % listed)
    return len(originals)


def web(a):
    with tempfile.TemporaryDirectory(prefix="qq-web-") as workdir:
        site = os.path.join(workdir, "site")
        with zipfile.ZipFile(os.path.join(a.dist, WEB_ZIP)) as z:
            names = z.namelist()
            check("index.html" in names and "game.wasm" in names and "README.txt" in names,
                  "the web zip holds %s" % names)
            count = compressed_copies(z)
            z.extractall(site)
        print("  %d files of the page with a .gz and a .br beside each, their very bytes decompressed" % count)
        with open(os.path.join(site, "README.txt"), encoding="utf-8") as f:
            readme = f.read()
        check("application/wasm" in readme, "README.txt does not say how to serve game.wasm")
        check("gzip_static" in readme, "README.txt does not say how to serve the .gz and .br copies")
        # Served as a host that sends the compressed copies would.
        must(["/usr/bin/python3", os.path.join(ROOT, "tests", "web", "browser_test.py"), site,
              os.path.join(workdir, "screenshots"), "desktop"], "the unpacked page in chromium", timeout=600,
             env={**os.environ, "QQ_WEB_COMPRESS": "1"})
        print("  the unpacked page, served with its compressed copies, played a whole game in chromium")


# ---- windows ------------------------------------------------------------------------------


RT_ICON, RT_GROUP_ICON = 3, 14
ICON = os.path.join(ROOT, "packaging", "qingqiong.ico")


def pe_resources(exe):
    """The resources of a PE file: (type, name) -> the bytes of its first
    language; a name is a number or a string."""
    check(exe[:2] == b"MZ", "not an exe")
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    check(exe[pe:pe + 4] == b"PE\0\0", "no PE header")
    _, sections, _, _, _, optional, _ = struct.unpack_from("<HHIIIHH", exe, pe + 4)
    magic = struct.unpack_from("<H", exe, pe + 24)[0]
    check(magic in (0x10B, 0x20B), "an optional header of magic %#x" % magic)
    # The data directories, the third of which is the resources'.
    rsrc, _ = struct.unpack_from("<II", exe, pe + 24 + (112 if magic == 0x20B else 96) + 16)
    check(rsrc != 0, "the exe holds no resources (no icon)")
    table = pe + 24 + optional

    def at(rva):
        for i in range(sections):
            _, size, address, raw_size, raw = struct.unpack_from("<8sIIII", exe, table + 40 * i)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise Failure("RVA %#x is in no section of the exe" % rva)
    base = at(rsrc)

    def entries(offset, subdirectories):
        named, ids = struct.unpack_from("<HH", exe, base + offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", exe, base + offset + 16 + 8 * i)
            check(bool(target & 0x80000000) == subdirectories, "the exe's resource tree is damaged")
            if name & 0x80000000:
                length = struct.unpack_from("<H", exe, base + (name & 0x7FFFFFFF))[0]
                start = base + (name & 0x7FFFFFFF) + 2
                name = exe[start:start + 2 * length].decode("utf-16-le")
            yield name, target & 0x7FFFFFFF

    out = {}
    for kind, names in entries(0, True):
        for name, languages in entries(names, True):
            _, leaf = next(entries(languages, False))
            rva, size = struct.unpack_from("<II", exe, base + leaf)
            out[(kind, name)] = exe[at(rva):at(rva) + size]
    return out


def exe_icon(exe):
    """The icon Explorer and the taskbar show for an exe, its first icon
    group: (width, height, bits per pixel, image) for each size."""
    resources = pe_resources(exe)
    groups = [name for kind, name in resources if kind == RT_GROUP_ICON]
    check(groups, "the exe holds no icon (no RT_GROUP_ICON resource)")
    group = resources[(RT_GROUP_ICON, groups[0])]
    reserved, kind, count = struct.unpack_from("<HHH", group)
    check(reserved == 0 and kind == 1 and len(group) == 6 + 14 * count, "the exe's icon group is damaged")
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        image = resources.get((RT_ICON, ident))
        check(image is not None and len(image) == size,
              "the exe's icon group names an icon %d of %d bytes that it does not hold" % (ident, size))
        images.append((width or 256, height or 256, bits, image))
    return images


def ico_images(data):
    """The images of a .ico file, as exe_icon() gives them."""
    _, _, count = struct.unpack_from("<HHH", data)
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return images


def windows(a):
    with tempfile.TemporaryDirectory(prefix="qq-windows-") as workdir:
        with zipfile.ZipFile(os.path.join(a.dist, WIN_ZIP)) as z:
            check(sorted(z.namelist()) == ["README.txt", "qingqiong.exe"], "the zip holds %s" % z.namelist())
            z.extractall(workdir)
            icon = exe_icon(z.read("qingqiong.exe"))
        with open(ICON, "rb") as f:
            want = ico_images(f.read())
        sizes = sorted(w for w, _, _, _ in icon)
        check(icon == want, "the exe's icon (%s px) is not packaging/qingqiong.ico's (%s px)"
              % (sizes, sorted(w for w, _, _, _ in want)))
        check({16, 32, 48, 256} <= set(sizes), "the exe's icon comes in %s px only" % sizes)
        print("  qingqiong.exe's icon: packaging/qingqiong.ico's, %s px" % ", ".join(map(str, sizes)))
        out = must(["wine", os.path.join(workdir, "qingqiong.exe"), "--version"], "qingqiong.exe under wine",
                   timeout=120)
        check(("qingqiong (青穹之约) %s" % VERSION) in out, "qingqiong.exe --version: %r" % out)
        print("  qingqiong.exe --version under wine: %s" % out.strip())


CHECKS = {"files": files, "reproducible": reproducible, "deb": deb, "tarball": tarball,
          "old-systems": old_systems, "hardening": hardening, "web": web, "windows": windows}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dist")
    parser.add_argument("--again", help="the dist/ of a second run on the same commit")
    parser.add_argument("--game", help="the build tree's qingqiong")
    parser.add_argument("--only", action="append", choices=sorted(CHECKS))
    a = parser.parse_args()
    a.dist = os.path.abspath(a.dist)
    failed = 0
    for name in a.only or CHECKS:
        print("release: " + name)
        try:
            CHECKS[name](a)
        except Failure as e:
            print("FAIL (%s): %s" % (name, e), file=sys.stderr)
            failed += 1
    ran = len(a.only or CHECKS)
    print("release: %d passed, %d failed" % (ran - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
