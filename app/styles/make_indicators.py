#!/usr/bin/env python3
"""Draws the Carbon style's check box marks (a tick and the dash of a partly
checked box) as PNG files, at 1x and 2x, with nothing but the standard
library. The style sheet draws the box itself; these images are the mark
inside it, on a transparent ground.

    python3 make_indicators.py    # writes the PNG files next to this script
"""
import math
import os
import struct
import zlib

SIZE = 14  # the indicator's content box in the style sheet, in pixels
SAMPLES = 4  # per pixel and axis, for smooth edges

# The mark's colours: white on the blue of a ticked box, grey when disabled.
COLOURS = {"": (0xFF, 0xFF, 0xFF), "-disabled": (0x9A, 0x9A, 0x9A)}

# The strokes, in units of the box (0..1), and their width.
TICK = [(0.18, 0.52), (0.42, 0.76), (0.84, 0.26)]
DASH = [(0.22, 0.5), (0.78, 0.5)]
STROKE = 0.16


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(x, y, size, points):
    """The share of pixel (x, y) the polyline's stroke covers."""
    inside = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = (x + (sx + 0.5) / SAMPLES) / size
            py = (y + (sy + 0.5) / SAMPLES) / size
            near = min(distance_to_segment(px, py, a, b) for a, b in zip(points, points[1:]))
            inside += near <= STROKE / 2
    return inside / (SAMPLES * SAMPLES)


def png(size, points, colour):
    rows = b""
    for y in range(size):
        rows += b"\0"  # no filter
        for x in range(size):
            rows += bytes(colour) + bytes([round(255 * coverage(x, y, size, points))])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, points in (("check", TICK), ("partial", DASH)):
        for suffix, colour in COLOURS.items():
            for scale, tag in ((1, ""), (2, "@2x")):
                with open(os.path.join(here, f"{name}{suffix}{tag}.png"), "wb") as out:
                    out.write(png(SIZE * scale, points, colour))


if __name__ == "__main__":
    main()
