#!/usr/bin/env python3
"""Draws the header picture of the guided tours panel: a 718 x 285 RGBA PNG of layered ridges under a
violet evening sky. Writes assets/images/guided_tours_header.png (or the path given). Deterministic: the
same bytes every run (zlib level 9, no time stamps)."""
import math
import struct
import sys
import zlib

W, H = 718, 285


def clamp(x):
    return max(0, min(255, int(round(x))))


def ridge(x, base, amplitude, phase, freq):
    return base - amplitude * (0.6 * math.sin(x * freq + phase) + 0.4 * math.sin(x * freq * 2.3 + phase * 1.7))


def pixel(x, y):
    t = y / (H - 1)
    # Sky: violet at the top to a warm haze at the horizon.
    r, g, b = 64 + 120 * t, 53 + 60 * t, 137 + 10 * t
    # A low sun at the right.
    d = math.hypot(x - 540, y - 120)
    if d < 34:
        r, g, b = 255, 214, 150
    elif d < 60:
        k = (60 - d) / 26 * 0.6
        r, g, b = r + (255 - r) * k, g + (214 - g) * k, b + (150 - b) * k
    for base, amp, phase, freq, col in (
        (170, 26, 0.4, 0.018, (86, 70, 150)),
        (205, 22, 2.1, 0.026, (58, 48, 112)),
        (245, 18, 4.0, 0.035, (34, 28, 70)),
    ):
        if y >= ridge(x, base, amp, phase, freq):
            r, g, b = col
    return (clamp(r), clamp(g), clamp(b), 255)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/images/guided_tours_header.png"
    rows = [[pixel(x, y) for x in range(W)] for y in range(H)]
    with open(out, "wb") as f:
        f.write(png(W, H, rows))


if __name__ == "__main__":
    main()
