#!/usr/bin/env python3
"""Draws the game's one icon, a gate's arch under the night sky with a star
inside, for everywhere it is shown:

    make-icons.py FOLDER      the page's: icon.svg and the PNGs browsers want
                              (32 for the tab, 180 for iOS, 192 and 512 for
                              installing); scripts/build-web.sh runs it
    make-icons.py --desktop   rewrites packaging/qingqiong.svg, qingqiong-48.png
                              (the menu entry's) and qingqiong.ico (the exe's,
                              16 to 256 px); commit them
    make-icons.py --check     fails if those three are not what it draws now

A few shapes, drawn by this script both as SVG and, anti-aliased, as PNG,
so the two always agree. Only the standard library; the same script gives
the same bytes. The page's icon fills its square with everything inside the
middle 80 % circle, so a browser may mask it to a circle or a rounded
square; the desktop's is the same drawing framed closer in a rounded square
of its own (nothing masks it, and at 16 px every pixel counts).
"""

import math
import os
import struct
import sys
import zlib

UNIT = 512  # the drawing's own size; every PNG is scaled from it
SKY_TOP, SKY_BOTTOM = (0x00, 0x33, 0x66), (0x00, 0x00, 0x00)
PAGE_SIZES = (32, 180, 192, 512)
ICO_SIZES = (16, 32, 48, 256)
# What of the drawing an icon shows: left, top and side of a square of it,
# in drawing units, and the radius of its rounded corners (0: square, opaque).
PAGE = (0, 0, UNIT, 0)
DESKTOP = (64, 64, 384, 64)
PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging")


def star_points(cx, cy, outer, inner):
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = math.pi * i / 5 - math.pi / 2
        points.append((round(cx + r * math.cos(a), 2), round(cy + r * math.sin(a), 2)))
    return points


# (kind, colour, geometry) in drawing order.
ARCH = (256, 352, 176, 136)  # centre x, y, outer and inner radius: the upper half
SHAPES = [
    ("circle", (0xFF, 0xFF, 0xFF), (130, 130, 8)),
    ("circle", (0xFF, 0xFF, 0xFF), (390, 118, 6)),
    ("circle", (0xFF, 0xFF, 0xFF), (420, 232, 7)),
    ("arch", (0x00, 0xFF, 0xFF), ARCH),
    ("rect", (0xC0, 0xC0, 0xC0), (96, 352, 320, 20)),
    ("polygon", (0xFF, 0xFF, 0x00), star_points(256, 292, 58, 24)),
]


def hex_colour(c):
    return "#%02x%02x%02x" % c


def svg(frame):
    left, top, side, corner = frame
    out = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="%g %g %g %g">' % (left, top, side, side),
           '<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
           '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
           '</linearGradient></defs>' % (hex_colour(SKY_TOP), hex_colour(SKY_BOTTOM))]
    square = 'x="%g" y="%g" width="%g" height="%g"' % (left, top, side, side)
    if corner:
        out.append('<clipPath id="frame"><rect %s rx="%g"/></clipPath><g clip-path="url(#frame)">' % (square, corner))
    out.append('<rect %s fill="url(#sky)"/>' % square)
    for kind, colour, g in SHAPES:
        fill = hex_colour(colour)
        if kind == "circle":
            out.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (g + (fill,)))
        elif kind == "arch":
            cx, cy, ro, ri = g
            out.append('<path d="M%g %gA%g %g 0 0 1 %g %gH%gA%g %g 0 0 0 %g %gZ" fill="%s"/>'
                       % (cx - ro, cy, ro, ro, cx + ro, cy, cx + ri, ri, ri, cx - ri, cy, fill))
        elif kind == "rect":
            out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (g + (fill,)))
        else:
            out.append('<polygon points="%s" fill="%s"/>'
                       % (" ".join("%g,%g" % p for p in g), fill))
    if corner:
        out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---- Signed distances (negative inside), in drawing units ---------------------------

def circle_distance(x, y, g):
    cx, cy, r = g
    return ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - r


def arch_distance(x, y, g):
    cx, cy, ro, ri = g
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    ring = abs(d - (ro + ri) / 2) - (ro - ri) / 2
    return max(ring, y - cy)


def rect_distance(x, y, g):
    left, top, w, h = g
    dx = max(left - x, x - (left + w))
    dy = max(top - y, y - (top + h))
    outside = (max(dx, 0) ** 2 + max(dy, 0) ** 2) ** 0.5
    return outside + min(max(dx, dy), 0)


def polygon_distance(x, y, points):
    best = float("inf")
    inside = False
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
        best = min(best, ((x - ax - t * ex) ** 2 + (y - ay - t * ey) ** 2) ** 0.5)
        if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
            inside = not inside
    return -best if inside else best


def rounded_square_distance(x, y, frame):
    left, top, side, corner = frame
    return rect_distance(x, y, (left + corner, top + corner, side - 2 * corner, side - 2 * corner)) - corner


DISTANCE = {"circle": circle_distance, "arch": arch_distance, "rect": rect_distance,
            "polygon": polygon_distance}


def bounds(kind, g):
    if kind == "circle":
        return g[0] - g[2], g[1] - g[2], g[0] + g[2], g[1] + g[2]
    if kind == "arch":
        return g[0] - g[2], g[1] - g[2], g[0] + g[2], g[1]
    if kind == "rect":
        return g[0], g[1], g[0] + g[2], g[1] + g[3]
    xs, ys = [p[0] for p in g], [p[1] for p in g]
    return min(xs), min(ys), max(xs), max(ys)


def raster(size, frame=PAGE):
    """The icon as `size` rows of RGBA bytes, showing `frame` of the drawing."""
    left, top, side, corner = frame
    scale = size / side  # pixels per unit
    rows = []
    for py in range(size):
        t = (py + 0.5) / size
        sky = bytes(round(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_BOTTOM)) + b"\xff"
        rows.append(bytearray(sky * size))
    for kind, colour, g in SHAPES:
        distance = DISTANCE[kind]
        x0, y0, x1, y1 = ((v - o) * scale for v, o in zip(bounds(kind, g), (left, top, left, top)))
        for py in range(max(0, int(y0) - 1), min(size, int(y1) + 2)):
            row = rows[py]
            y = top + (py + 0.5) / scale
            for px in range(max(0, int(x0) - 1), min(size, int(x1) + 2)):
                # Coverage from the distance to the edge, in pixels.
                cover = 0.5 - distance(left + (px + 0.5) / scale, y, g) * scale
                if cover <= 0:
                    continue
                cover = min(cover, 1.0)
                for c in range(3):
                    i = 4 * px + c
                    row[i] = round(row[i] + (colour[c] - row[i]) * cover)
    if corner:
        for py, row in enumerate(rows):
            y = top + (py + 0.5) / scale
            for px in range(size):
                cover = 0.5 - rounded_square_distance(left + (px + 0.5) / scale, y, frame) * scale
                row[4 * px + 3] = round(255 * max(0.0, min(cover, 1.0)))
    return rows


def png(rows, alpha):
    """A PNG of RGBA rows: RGB when `alpha` is false (the rows are opaque)."""
    size = len(rows)
    if alpha:
        raw = b"".join(b"\0" + bytes(r) for r in rows)
    else:
        raw = b"".join(b"\0" + bytes(v for i, v in enumerate(r) if i % 4 != 3) for r in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6 if alpha else 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """An icon image as Windows keeps the small ones: a 32-bit bitmap, rows
    bottom up in BGRA, then the AND mask (1: transparent) older readers use."""
    size = len(rows)
    stride = (size + 31) // 32 * 4
    pixels = b"".join(bytes(r[i + c] for i in range(0, 4 * size, 4) for c in (2, 1, 0, 3)) for r in reversed(rows))
    mask = bytearray()
    for r in reversed(rows):
        line = bytearray(stride)
        for px in range(size):
            if r[4 * px + 3] == 0:
                line[px // 8] |= 0x80 >> (px % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def ico(sizes, frame):
    """A .ico of the icon at `sizes`: bitmaps, and PNG at 256 px (as Windows
    Vista and later read it), which a bitmap would make 260 KB."""
    images = [png(raster(s, frame), True) if s >= 256 else dib(raster(s, frame)) for s in sizes]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for s, image in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def page_files():
    files = {"icon.svg": svg(PAGE).encode("ascii")}
    for size in PAGE_SIZES:
        files["icon-%d.png" % size] = png(raster(size), False)
    return files


def desktop_files():
    return {"qingqiong.svg": svg(DESKTOP).encode("ascii"), "qingqiong-48.png": png(raster(48, DESKTOP), True),
            "qingqiong.ico": ico(ICO_SIZES, DESKTOP)}


def pixels(data):
    """What a PNG of this script shows, whatever zlib compressed it: its
    header and its rows. Anything else is taken as it is."""
    if not data.startswith(b"\x89PNG"):
        return data
    at, shown = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        shown.append((kind, zlib.decompress(body) if kind == b"IDAT" else body))
        at += 12 + length
    return shown


def ico_images(data):
    """The directory entries and the images of a .ico, each PNG as pixels()."""
    _, _, count = struct.unpack("<HHH", data[:6])
    out = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        length, offset = struct.unpack("<II", entry[8:])
        out.append((entry[:8], pixels(data[offset:offset + length])))
    return out


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def check(folder):
    stale = []
    for name, data in desktop_files().items():
        read = ico_images if name.endswith(".ico") else pixels
        try:
            with open(os.path.join(folder, name), "rb") as f:
                same = read(f.read()) == read(data)
        except (OSError, struct.error, zlib.error):  # missing, or damaged
            same = False
        if not same:
            stale.append(name)
    if stale:
        print("make-icons.py: not the icon it draws now (run scripts/make-icons.py --desktop): %s"
              % ", ".join(os.path.normpath(os.path.join(folder, name)) for name in stale), file=sys.stderr)
        return 1
    print("make-icons.py: %s are the icon it draws" % ", ".join(desktop_files()))
    return 0


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "--desktop":
        write(PACKAGING, desktop_files())
    elif sys.argv[1] == "--check":
        return check(PACKAGING)
    elif sys.argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    else:
        write(sys.argv[1], page_files())
    return 0


if __name__ == "__main__":
    sys.exit(main())
