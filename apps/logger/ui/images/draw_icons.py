#!/usr/bin/python3
"""Draws the logger workbench's toolbar icons and writes them as PNG files plus a C++ source
embedding them.

Usage: draw_icons.py OUT_DIR

Each icon is drawn at four times its size and scaled down for smooth edges. Output is
deterministic for a given Pillow version.
"""
import os
import sys

# The drawing helpers are shared with the launcher's artwork.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "gui_ui", "images"))
from artwork import canvas, finish, s, write_embedding  # noqa: E402

ACCENT = (57, 127, 232, 255)
ACCENT_DARK = (30, 88, 180, 255)
PALE = (214, 228, 252, 255)
DARK = (61, 61, 61, 255)
GREY = (150, 153, 157, 255)
GREY_PALE = (222, 224, 227, 255)
GREEN = (46, 170, 84, 255)
RED = (224, 59, 59, 255)
ORANGE = (240, 150, 40, 255)
WHITE = (255, 255, 255, 255)


def box(x0, y0, x1, y1):
    return [s(x0), s(y0), s(x1), s(y1)]


def devices():
    # A logger box with a network link below it.
    px = 72
    img, d = canvas(px, px)
    d.rounded_rectangle(box(10, 10, 62, 44), radius=s(6), fill=ACCENT)
    d.rounded_rectangle(box(15, 15, 57, 32), radius=s(3), fill=PALE)
    for i in range(3):
        x = 20 + i * 9
        d.ellipse(box(x, 36, x + 4, 40), fill=GREEN if i == 0 else WHITE)
    d.rectangle(box(34, 44, 38, 54), fill=DARK)
    d.rectangle(box(12, 54, 60, 58), fill=DARK)
    for x in (12, 56):
        d.rectangle(box(x, 54, x + 4, 64), fill=DARK)
    d.rounded_rectangle(box(30, 56, 42, 66), radius=s(2), fill=ACCENT_DARK)
    return finish(img, px, px)


def bus_icon(wires, label_colour):
    # Nodes hanging off a bus: two lines for CAN, one for LIN.
    px = 128
    img, d = canvas(px, px)
    d.rounded_rectangle(box(6, 6, 122, 122), radius=s(22), fill=PALE)
    ys = [78, 92] if wires == 2 else [86]
    for y in ys:
        d.rectangle(box(14, y - 2, 114, y + 2), fill=DARK)
    for cx in (34, 64, 94):
        d.rounded_rectangle(box(cx - 14, 22, cx + 14, 52), radius=s(5), fill=label_colour)
        d.rounded_rectangle(box(cx - 8, 28, cx + 8, 40), radius=s(2), fill=WHITE)
        top = 52
        for i, y in enumerate(ys):
            x = cx - 5 + i * 10 if wires == 2 else cx
            d.rectangle(box(x - 2, top, x + 2, y), fill=DARK)
            d.ellipse(box(x - 5, y - 5, x + 5, y + 5), fill=DARK)
    # Signal edges along the bottom.
    pts = []
    x = 18
    level = 108
    for i in range(8):
        pts.append((s(x), s(level)))
        x += 6 if i % 2 else 12
        pts.append((s(x), s(level)))
        level = 102 if level == 108 else 108
    d.line(pts, fill=label_colour, width=s(3), joint="curve")
    return finish(img, px, px)


def can():
    return bus_icon(2, ACCENT)


def lin():
    return bus_icon(1, ORANGE)


def logger():
    # A storage drum with a recording dot.
    px = 128
    img, d = canvas(px, px)
    d.rounded_rectangle(box(6, 6, 122, 122), radius=s(22), fill=PALE)
    for i, top in enumerate((26, 52, 78)):
        d.rounded_rectangle(box(22, top, 106, top + 22), radius=s(8),
                            fill=ACCENT if i != 1 else ACCENT_DARK)
        d.rectangle(box(32, top + 9, 70, top + 13), fill=WHITE)
        d.ellipse(box(86, top + 6, 96, top + 16), fill=GREEN if i == 0 else WHITE)
    d.ellipse(box(84, 92, 118, 126), fill=WHITE)
    d.ellipse(box(89, 97, 113, 121), fill=RED)
    return finish(img, px, px)


def gps():
    # A map pin over a grid.
    px = 128
    img, d = canvas(px, px)
    d.rounded_rectangle(box(6, 6, 122, 122), radius=s(22), fill=PALE)
    for v in (32, 64, 96):
        d.line([(s(v), s(14)), (s(v), s(114))], fill=WHITE, width=s(3))
        d.line([(s(14), s(v)), (s(114), s(v))], fill=WHITE, width=s(3))
    cx, cy, r = 64, 50, 28
    d.ellipse(box(cx - r, cy - r, cx + r, cy + r), fill=RED)
    d.polygon([(s(cx - r * 0.82), s(cy + r * 0.55)), (s(cx + r * 0.82), s(cy + r * 0.55)),
               (s(cx), s(112))], fill=RED)
    d.ellipse(box(cx - 11, cy - 11, cx + 11, cy + 11), fill=WHITE)
    d.ellipse(box(48, 106, 80, 116), outline=DARK, width=s(3))
    return finish(img, px, px)


def round_button(ring, face, glyph, glyph_colour):
    px = 200
    img, d = canvas(px, px)
    d.ellipse(box(8, 8, 192, 192), fill=ring)
    d.ellipse(box(22, 22, 178, 178), fill=face)
    if glyph == "play":
        d.polygon([(s(78), s(58)), (s(78), s(142)), (s(146), s(100))], fill=glyph_colour)
    elif glyph == "busy":
        # Play sign with a running arc: a session is open.
        d.polygon([(s(84), s(70)), (s(84), s(130)), (s(132), s(100))], fill=glyph_colour)
        d.arc(box(44, 44, 156, 156), start=200, end=520 - 60, fill=glyph_colour, width=s(10))
    else:
        d.rounded_rectangle(box(66, 66, 134, 134), radius=s(10), fill=glyph_colour)
    return finish(img, px, px)


def start_idle():
    return round_button(GREEN, (232, 247, 237, 255), "play", GREEN)


def start_busy():
    return round_button(GREY, GREY_PALE, "busy", GREY)


def stop_active():
    return round_button(RED, (252, 236, 236, 255), "stop", RED)


def stop_idle():
    return round_button(GREY, GREY_PALE, "stop", GREY)


ICONS = [
    ("devices", devices),
    ("can", can),
    ("lin", lin),
    ("logger", logger),
    ("gps", gps),
    ("start_idle", start_idle),
    ("start_busy", start_busy),
    ("stop_active", stop_active),
    ("stop_idle", stop_idle),
]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: draw_icons.py OUT_DIR")
    out = sys.argv[1]
    head = ["// Generated by apps/logger/ui/images/draw_icons.py; do not edit.", '#include "images/logger_icons.h"']
    write_embedding(out, "logger_icons.cpp", head, "qm_logger",
                    [(name, f"logger_{name}.png", draw()) for name, draw in ICONS],
                    lambda sym, array: f"embedded_image logger_icon_{sym}() {{ return {{{array}, sizeof({array})}}; }}")


if __name__ == "__main__":
    main()
