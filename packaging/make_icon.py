#!/usr/bin/env python3
"""Draws the game's icon, a sun rising under the azure vault of 青穹, as
packaging/qingqiong.svg and packaging/qingqiong-48.png from one list of
shapes, so the two cannot drift apart. Pure Python: no rasteriser needed.

    packaging/make_icon.py        (rewrites both files; commit them)
"""

import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True

SIZE = 64  # the drawing's own units
CORNER = 12
# (kind, colour, geometry), painted in order, all clipped to the rounded square.
SHAPES = [
    ("rect", "#2b6cb0", (0, 0, 64, 64)),  # the sky
    ("ring", "#90cdf4", (32, 60, 25, 31)),  # the vault: centre x, y, inner and outer radius
    ("circle", "#f6e05e", (32, 44, 9)),  # the sun
    ("rect", "#1a365d", (0, 48, 64, 16)),  # the ground it rises from
    ("rect", "#f7fafc", (12, 53, 22, 3)),  # a line of text on the ground
    ("rect", "#f7fafc", (38, 53, 8, 3)),
]


def svg():
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % ((SIZE,) * 4),
        '<clipPath id="c"><rect width="%d" height="%d" rx="%d"/></clipPath>' % (SIZE, SIZE, CORNER),
        '<g clip-path="url(#c)">',
    ]
    for kind, colour, g in SHAPES:
        if kind == "rect":
            parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (g + (colour,)))
        elif kind == "circle":
            parts.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (g + (colour,)))
        else:
            cx, cy, inner, outer = g
            parts.append('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-width="%g"/>'
                         % (cx, cy, (inner + outer) / 2, colour, outer - inner))
    parts += ["</g>", "</svg>", ""]
    return "\n".join(parts)


def inside(kind, g, x, y):
    if kind == "rect":
        return g[0] <= x < g[0] + g[2] and g[1] <= y < g[1] + g[3]
    d2 = (x - g[0]) ** 2 + (y - g[1]) ** 2
    if kind == "circle":
        return d2 <= g[2] ** 2
    return g[2] ** 2 <= d2 <= g[3] ** 2


def in_rounded_square(x, y):
    cx = min(max(x, CORNER), SIZE - CORNER)
    cy = min(max(y, CORNER), SIZE - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def colour_at(x, y):
    """RGBA of one sample point, in drawing units."""
    if not in_rounded_square(x, y):
        return (0, 0, 0, 0)
    rgb = (0, 0, 0)
    for kind, colour, g in SHAPES:
        if inside(kind, g, x, y):
            rgb = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return rgb + (255,)


def png(pixels, samples=4):
    """The icon at pixels x pixels, each pixel the mean of samples^2 points."""
    scale = SIZE / pixels
    rows = []
    for py in range(pixels):
        row = bytearray([0])  # filter: none
        for px in range(pixels):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale)
                    for i in range(3):
                        acc[i] += c[i] * c[3]  # premultiplied, so edges do not darken
                    acc[3] += c[3]
            alpha = acc[3] / samples ** 2
            row += bytes(round(acc[i] / acc[3]) if acc[3] else 0 for i in range(3)) + bytes([round(alpha)])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", pixels, pixels, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "qingqiong.svg"), "w", encoding="utf-8", newline="\n") as f:
        f.write(svg())
    with open(os.path.join(here, "qingqiong-48.png"), "wb") as f:
        f.write(png(48))


if __name__ == "__main__":
    main()
