#!/usr/bin/env python3
"""Zips a folder's contents, and any further files, at the top of a zip
that depends on nothing but their names and bytes: members sorted, every
one dated SOURCE_DATE_EPOCH (or 1980-01-01), no owners, files 0644 and
folders 0755 (nothing in a web site runs on the host).

    reproducible_zip.py OUT.zip FOLDER [FILE...]
"""

import os
import sys
import time
import zipfile

sys.dont_write_bytecode = True

ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip can hold


def zip_time():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", ZIP_EPOCH))
    return time.gmtime(max(epoch, ZIP_EPOCH))[:6]


def members(folder, extra):
    """(name in the zip, path on disk or None for a folder), sorted by name."""
    found = []
    for top, dirs, files in os.walk(folder):
        rel = os.path.relpath(top, folder)
        for d in dirs:
            found.append((os.path.normpath(os.path.join(rel, d)).replace(os.sep, "/") + "/", None))
        for f in files:
            found.append((os.path.normpath(os.path.join(rel, f)).replace(os.sep, "/"), os.path.join(top, f)))
    for path in extra:
        found.append((os.path.basename(path), path))
    names = [name for name, _ in found]
    twice = sorted(set(n for n in names if names.count(n) > 1))
    if twice:
        raise SystemExit("reproducible_zip.py: two files would be %s" % ", ".join(twice))
    return sorted(found)


def main(argv):
    if len(argv) < 3 or not os.path.isdir(argv[2]):
        raise SystemExit("usage: reproducible_zip.py OUT.zip FOLDER [FILE...]")
    out, folder, extra = argv[1], argv[2], argv[3:]
    when = zip_time()
    with zipfile.ZipFile(out + ".part", "w") as z:
        for name, path in members(folder, extra):
            info = zipfile.ZipInfo(name, when)
            info.create_system = 3  # unix, so the modes below are read
            if path is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
                continue
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main(sys.argv)
