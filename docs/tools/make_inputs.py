#!/usr/bin/env python3
"""Writes the guide's inputs into a folder: a line drawing (bright strokes on black), a photo-like
landscape (sky, sun, mountains, lake) and an SVG logo. Made here, so nothing is downloaded.

    make_inputs.py OUT_DIR
"""
import math
import struct
import sys
import zlib
from pathlib import Path

W, H = 960, 540


def write_png(path, width, height, rows):
    """rows: list of bytearrays of RGB bytes."""
    raw = b"".join(b"\0" + bytes(r) for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def line_drawing():
    """A sailing boat under a sun, on waves, with a few birds: 3-pixel white strokes."""
    ink = [bytearray(W) for _ in range(H)]

    def dot(x, y, r=1.6):
        for yy in range(int(y - r), int(y + r) + 1):
            for xx in range(int(x - r), int(x + r) + 1):
                if 0 <= xx < W and 0 <= yy < H and (xx - x) ** 2 + (yy - y) ** 2 <= r * r:
                    ink[yy][xx] = 255

    def polyline(points):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            n = max(1, int(math.hypot(x1 - x0, y1 - y0)))
            for i in range(n + 1):
                dot(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n)

    def arc(cx, cy, r, a0, a1, n=90):
        polyline([(cx + r * math.cos(a0 + (a1 - a0) * i / n), cy + r * math.sin(a0 + (a1 - a0) * i / n))
                  for i in range(n + 1)])

    arc(720, 130, 55, 0, 2 * math.pi)                                   # sun
    for k in range(8):                                                  # its rays
        a = k * math.pi / 4
        polyline([(720 + 72 * math.cos(a), 130 + 72 * math.sin(a)), (720 + 98 * math.cos(a), 130 + 98 * math.sin(a))])
    polyline([(300, 380), (620, 380), (570, 430), (350, 430), (300, 380)])  # hull
    polyline([(460, 380), (460, 120)])                                  # mast
    polyline([(468, 130), (468, 365), (600, 365), (468, 130)])          # main sail
    polyline([(452, 150), (452, 365), (340, 365), (452, 150)])          # jib
    polyline([(460, 120), (490, 128), (460, 136)])                      # pennant
    for row, amp, phase in ((455, 9, 0.0), (490, 7, 1.3), (520, 5, 2.1)):  # waves
        polyline([(x, row + amp * math.sin(x / 38.0 + phase)) for x in range(40, W - 40, 4)])
    for bx, by, s in ((180, 150, 1.0), (240, 115, 0.8), (130, 105, 0.7)):  # birds
        arc(bx - 14 * s, by, 14 * s, math.pi * 1.1, math.pi * 1.9, 20)
        arc(bx + 14 * s, by, 14 * s, math.pi * 1.1, math.pi * 1.9, 20)
    return [bytearray(v for p in row for v in (p, p, p)) for row in ink]


def landscape():
    """Evening sky, sun, two mountain ridges and a lake that mirrors them, with some grain."""
    def ridge(x, base, amp, seed):
        return base - amp * (0.55 * math.sin(x / 97.0 + seed) + 0.3 * math.sin(x / 41.0 + 2 * seed)
                             + 0.15 * math.sin(x / 13.0 + 3 * seed))

    lake = 400
    far = [ridge(x, 300, 70, 1.7) for x in range(W)]
    near = [ridge(x, 360, 55, 4.2) for x in range(W)]
    rows = []
    seed = 12345
    for y in range(H):
        row = bytearray()
        for x in range(W):
            yy = y if y < lake else 2 * lake - y                        # mirror in the lake
            t = yy / lake
            r, g, b = 250 - 120 * t, 170 - 110 * t, 110 + 60 * t       # sky
            if (x - 640) ** 2 + (yy - 250) ** 2 < 48 ** 2:
                r, g, b = 255, 236, 190                                 # sun
            if yy > far[x]:
                r, g, b = 120, 90, 130                                  # far ridge
            if yy > near[x]:
                r, g, b = 45, 40, 60                                    # near ridge
            if y >= lake:
                r, g, b = r * 0.6, g * 0.65, b * 0.8                    # water
                if (y // 3) % 7 == 0:
                    r, g, b = r * 0.8, g * 0.8, b * 0.85                # ripples
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            n = (seed >> 16) % 13 - 6                                   # grain
            row += bytes(max(0, min(255, int(c + n))) for c in (r, g, b))
        rows.append(row)
    return rows


def densify(points, step=3.0):
    """Points every `step` pixels along a polyline: the path signal runs through a path's anchor
    points, so dense anchors give an even beam speed and keep curves round."""
    out = [points[0]]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(1, round(math.hypot(x1 - x0, y1 - y0) / step))
        out += [(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n) for i in range(1, n + 1)]
    return out


def arc_points(cx, cy, rx, ry, a0, a1, n=None):
    n = n or max(8, int(abs(a1 - a0) * max(rx, ry) / 3))
    return [(cx + rx * math.cos(a0 + (a1 - a0) * i / n), cy + ry * math.sin(a0 + (a1 - a0) * i / n))
            for i in range(n + 1)]


def logo_svg():
    """A ring with a wave through it and the name in strokes: polygons and polylines whose points
    are the anchors; the letters sit in a transformed group (shape content, not masks)."""
    def element(kind, points):
        text = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
        return f'<{kind} points="{text}"/>'

    ring = arc_points(480, 200, 130, 130, 0, 2 * math.pi)[:-1]
    wave = [(x, 200 - 55 * math.sin((x - 370) / 220 * 2 * math.pi)) for x in range(370, 591, 3)]
    u = 2 * math.pi
    letters = [  # strokes of P H O S M I R A in a 44 x 70 cell each, left to right
        densify([(0, 70), (0, 0), (24, 0)]) + arc_points(24, 19, 19, 19, -u / 4, u / 4)[1:] + densify([(24, 38), (0, 38)]),
        densify([(58, 70), (58, 0)]), densify([(58, 35), (98, 35)]), densify([(98, 0), (98, 70)]),
        arc_points(134, 35, 22, 35, 0, u),
        arc_points(191, 18, 20, 18, -0.2, -u * 0.75, 40) + arc_points(191, 52, 20, 18, -u / 4, u * 0.45, 40),
        densify([(232, 70), (232, 0), (257, 42), (282, 0), (282, 70)]),
        densify([(302, 0), (302, 70)]),
        densify([(322, 70), (322, 0), (346, 0)]) + arc_points(346, 18, 18, 18, -u / 4, u / 4)[1:] +
        densify([(346, 36), (322, 36), (342, 36), (366, 70)]),
        densify([(380, 70), (402, 0), (424, 70)]), densify([(389, 44), (415, 44)]),
    ]
    body = [element("polygon", ring), element("polyline", wave),
            '<g transform="translate(268 390)">'] + ["  " + element("polyline", p) for p in letters] + ["</g>"]
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="960" height="540" viewBox="0 0 960 540">\n  ' +
            "\n  ".join(body) + "\n</svg>\n")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_png(out / "drawing.png", W, H, line_drawing())
    write_png(out / "photo.png", W, H, landscape())
    (out / "logo.svg").write_text(logo_svg())


if __name__ == "__main__":
    main()
