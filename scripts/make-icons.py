#!/usr/bin/env python3
"""Draws the page's icons into FOLDER: icon.svg and the PNGs browsers want
(32 for the tab, 180 for iOS, 192 and 512 for installing).

    make-icons.py FOLDER

A gate's arch under the night sky with a star inside: a few shapes, drawn
by this script both as SVG and, anti-aliased, as PNG, so the two always
agree. Only the standard library; the same script gives the same bytes.
Everything is kept inside the middle 80 % circle, so the icon may also be
masked to a circle or a rounded square.
"""

import math
import os
import struct
import sys
import zlib

UNIT = 512  # the drawing's own size; every PNG is scaled from it
SKY_TOP, SKY_BOTTOM = (0x00, 0x33, 0x66), (0x00, 0x00, 0x00)
SIZES = (32, 180, 192, 512)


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


def svg():
    out = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d">' % (UNIT, UNIT),
           '<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
           '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
           '</linearGradient></defs>' % (hex_colour(SKY_TOP), hex_colour(SKY_BOTTOM)),
           '<rect width="%d" height="%d" fill="url(#sky)"/>' % (UNIT, UNIT)]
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


def raster(size):
    """The icon as `size` rows of RGB bytes."""
    scale = size / UNIT  # pixels per unit
    rows = []
    for py in range(size):
        t = (py + 0.5) / size
        sky = bytes(round(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_BOTTOM))
        rows.append(bytearray(sky * size))
    for kind, colour, g in SHAPES:
        distance = DISTANCE[kind]
        left, top, right, bottom = bounds(kind, g)
        for py in range(max(0, int(top * scale) - 1), min(size, int(bottom * scale) + 2)):
            row = rows[py]
            y = (py + 0.5) / scale
            for px in range(max(0, int(left * scale) - 1), min(size, int(right * scale) + 2)):
                # Coverage from the distance to the edge, in pixels.
                cover = 0.5 - distance((px + 0.5) / scale, y, g) * scale
                if cover <= 0:
                    continue
                cover = min(cover, 1.0)
                for c in range(3):
                    i = 3 * px + c
                    row[i] = round(row[i] + (colour[c] - row[i]) * cover)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(r) for r in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "icon.svg"), "w", encoding="ascii", newline="\n") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(folder, "icon-%d.png" % size), "wb") as f:
            f.write(png(raster(size)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
