#!/usr/bin/env python3
"""Draws the application's window icon: a 70 x 71 RGBA PNG of three mountain ridges under a sun on a
rounded dark tile. Writes assets/icons/window_icon.png (or the path given). Deterministic: the same
bytes every run (zlib level 9, no time stamps)."""
import math
import struct
import sys
import zlib

W, H = 70, 71


def clamp(x):
    return max(0, min(255, int(round(x))))


def tile_alpha(x, y):
    # A rounded square with a one-pixel soft edge.
    r = 12.0
    cx = min(max(x + 0.5, r), W - r)
    cy = min(max(y + 0.5, r), H - r)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    return max(0.0, min(1.0, r - d + 0.5))


def ridge(x, base, amplitude, phase, freq):
    return base - amplitude * (0.6 * math.sin(x * freq + phase) + 0.4 * math.sin(x * freq * 2.3 + phase * 1.7))


def pixel(x, y):
    a = tile_alpha(x, y)
    if a <= 0:
        return (0, 0, 0, 0)
    t = y / (H - 1)
    # Sky: deep blue to teal.
    r, g, b = 18 + 20 * t, 42 + 70 * t, 74 + 60 * t
    # Sun.
    d = math.hypot(x - 47, y - 20)
    if d < 9:
        r, g, b = 254, 197, 69
    elif d < 12:
        k = (12 - d) / 3
        r, g, b = r + (254 - r) * k * 0.5, g + (197 - g) * k * 0.5, b + (69 - b) * k * 0.5
    # Three ridges, far to near.
    for base, amp, phase, freq, col in (
        (44, 9, 0.4, 0.16, (60, 110, 130)),
        (52, 8, 2.1, 0.21, (84, 160, 140)),
        (60, 6, 4.0, 0.27, (140, 234, 187)),
    ):
        if y >= ridge(x, base, amp, phase, freq):
            shade = 0.85 + 0.15 * math.sin(x * 0.9 + y * 0.3)
            r, g, b = col[0] * shade, col[1] * shade, col[2] * shade
    return (clamp(r), clamp(g), clamp(b), clamp(255 * a))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/icons/window_icon.png"
    rows = [[pixel(x, y) for x in range(W)] for y in range(H)]
    with open(out, "wb") as f:
        f.write(png(W, H, rows))


if __name__ == "__main__":
    main()
