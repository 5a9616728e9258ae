#!/usr/bin/env python3
"""Draws the TAVREL mark (a green shield with a white T) and writes the
packaging icons, the Windows icon and the 16x16 RGBA default window icon.
Run by hand when the mark changes; its outputs are committed."""
import math
import os
import struct
import sys
import zlib

GREEN = (22, 163, 74)
WHITE = (255, 255, 255)


def coverage(x, y, size):
    """Returns (shield_alpha, letter_alpha) for the pixel centre (x, y) in [0,1]."""
    u, v = x / size, y / size
    # Shield: rounded top, pointed bottom.
    inside = 0.0
    if 0.12 <= u <= 0.88 and 0.08 <= v <= 0.62:
        inside = 1.0
    elif v > 0.62:
        half = 0.38 * max(0.0, (0.95 - v) / 0.33)
        if abs(u - 0.5) <= half:
            inside = 1.0
    letter = 0.0
    if 0.26 <= u <= 0.74 and 0.20 <= v <= 0.32:
        letter = 1.0
    if 0.43 <= u <= 0.57 and 0.20 <= v <= 0.72:
        letter = 1.0
    return inside, letter * inside


def render(size):
    ss = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            a_s = a_l = 0.0
            for sy in range(ss):
                for sx in range(ss):
                    s, l = coverage(px + (sx + 0.5) / ss, py + (sy + 0.5) / ss, size)
                    a_s += s
                    a_l += l
            a_s /= ss * ss
            a_l /= ss * ss
            if a_s <= 0:
                row += bytes((0, 0, 0, 0))
                continue
            t = a_l / a_s
            rgb = [round(GREEN[i] * (1 - t) + WHITE[i] * t) for i in range(3)]
            row += bytes(rgb + [round(255 * a_s)])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows, size):
    """32-bit BGRA device-independent bitmap as stored in .ico files (bottom-up, with AND mask)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            pixels += bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def main(root):
    icons = os.path.join(root, "icons", "tavrel")
    os.makedirs(icons, exist_ok=True)
    for size in (32, 144, 512):
        with open(os.path.join(icons, f"icon-{size}x{size}.png"), "wb") as f:
            f.write(png(render(size), size))
    with open(os.path.join(icons, "icon.ico"), "wb") as f:
        f.write(ico([(s, dib(render(s), s)) for s in (16, 32, 48)]))
    rows = render(16)
    rgba = b"".join(rows)
    assert len(rgba) == 1024
    with open(os.path.join(root, "src", "lib", "default_icon.inc"), "w") as f:
        f.write("// 16x16 RGBA window icon, written by tools/icons/make_icons.py\n")
        for i in range(0, len(rgba), 16):
            f.write(", ".join(f"0x{b:02x}" for b in rgba[i:i + 16]) + ",\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
