#!/usr/bin/python3
"""Draws the launcher's artwork and writes it as PNG files plus a C++ source embedding them.

Usage: draw_images.py OUT_DIR [FONT_FILE]

Everything is drawn at four times its size and scaled down, which gives smooth edges without
any hand-tuned anti-aliasing. Output is deterministic for a given Pillow version.
"""
import math
import random
import sys

from PIL import Image, ImageDraw, ImageFont

from artwork import CLEAR, SS, canvas, finish, s, write_embedding


ACCENT = (57, 127, 232, 255)
DARK = (61, 61, 61, 255)
LIGHT_BLUE = (205, 222, 252, 255)
RED = (224, 59, 59, 255)
WHITE = (255, 255, 255, 255)
GREEN = (46, 170, 84, 255)

FONT_FILE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"


def font(px):
    return ImageFont.truetype(FONT_FILE, s(px), index=0)


# --- window buttons (120 x 92, the restore pair 60 x 46) -----------------------------------

def button_ground(w, h, hovered, colour):
    img, d = canvas(w, h)
    if hovered:
        d.rectangle([0, 0, s(w), s(h)], fill=colour)
    return img, d


def close_button(hovered):
    w, h = 120, 92
    img, d = button_ground(w, h, hovered, RED)
    ink = WHITE if hovered else DARK
    c, r = (w / 2, h / 2), 15
    for a, b in (((c[0] - r, c[1] - r), (c[0] + r, c[1] + r)), ((c[0] - r, c[1] + r), (c[0] + r, c[1] - r))):
        d.line([s(a[0]), s(a[1]), s(b[0]), s(b[1])], fill=ink, width=s(4))
    return finish(img, w, h)


def maximize_button(hovered):
    w, h = 120, 92
    img, d = button_ground(w, h, hovered, LIGHT_BLUE)
    r = 14
    d.rounded_rectangle([s(w / 2 - r), s(h / 2 - r), s(w / 2 + r), s(h / 2 + r)], radius=s(3),
                        outline=DARK, width=s(4))
    return finish(img, w, h)


def restore_button(hovered):
    w, h = 60, 46
    img, d = button_ground(w, h, hovered, LIGHT_BLUE)
    r = 6
    cx, cy = w / 2, h / 2
    # Back square first (top right), then the front one with its face cleared.
    d.rounded_rectangle([s(cx - r + 3), s(cy - r - 3), s(cx + r + 3), s(cy + r - 3)], radius=s(1.5),
                        outline=DARK, width=s(2))
    ground = LIGHT_BLUE if hovered else CLEAR
    d.rounded_rectangle([s(cx - r - 3), s(cy - r + 3), s(cx + r - 3), s(cy + r + 3)], radius=s(1.5),
                        fill=ground, outline=DARK, width=s(2))
    return finish(img, w, h)


def minimize_button(hovered):
    w, h = 120, 92
    img, d = button_ground(w, h, hovered, LIGHT_BLUE)
    d.rounded_rectangle([s(w / 2 - 15), s(h / 2 - 2), s(w / 2 + 15), s(h / 2 + 2)], radius=s(2), fill=DARK)
    return finish(img, w, h)


# --- small marks (48 x 48) -------------------------------------------------------------------

def check_mark():
    w = h = 48
    img, d = canvas(w, h)
    pts = [(10, 25), (20, 35), (38, 14)]
    d.line([(s(x), s(y)) for x, y in pts], fill=GREEN, width=s(6), joint="curve")
    for x, y in (pts[0], pts[2]):
        d.ellipse([s(x - 3), s(y - 3), s(x + 3), s(y + 3)], fill=GREEN)
    return finish(img, w, h)


def arrow(expanded):
    w = h = 48
    img, d = canvas(w, h)
    if expanded:
        pts = [(12, 17), (36, 17), (24, 32)]
    else:
        pts = [(17, 12), (32, 24), (17, 36)]
    d.polygon([(s(x), s(y)) for x, y in pts], fill=DARK)
    return finish(img, w, h)


# --- app icons (80 x 80) ---------------------------------------------------------------------

def default_app_icon():
    w = h = 80
    img, d = canvas(w, h)
    d.rounded_rectangle([s(2), s(2), s(78), s(78)], radius=s(16), fill=WHITE, outline=(210, 214, 220, 255),
                        width=s(2))
    # A terminal window: title strip, prompt and cursor.
    d.rounded_rectangle([s(14), s(18), s(66), s(62)], radius=s(5), fill=(40, 44, 52, 255))
    d.rounded_rectangle([s(14), s(18), s(66), s(27)], radius=s(5), fill=ACCENT)
    d.rectangle([s(14), s(23), s(66), s(27)], fill=ACCENT)
    d.line([(s(22), s(35)), (s(30), s(42)), (s(22), s(49))], fill=(120, 220, 140, 255), width=s(3))
    d.line([(s(34), s(50)), (s(48), s(50))], fill=WHITE, width=s(3))
    return finish(img, w, h)


def sim_icon():
    w = h = 80
    img, d = canvas(w, h)
    d.rounded_rectangle([s(2), s(2), s(78), s(78)], radius=s(16), fill=(27, 58, 120, 255))
    # A signal trace over a grid: what a real-time simulation would show.
    for i in range(1, 4):
        y = 16 + i * 12
        d.line([(s(12), s(y)), (s(68), s(y))], fill=(60, 95, 160, 255), width=s(1))
    pts = []
    for i in range(57):
        x = 12 + i
        y = 40 - 14 * math.sin(i / 56 * 2 * math.pi * 1.5) * math.exp(-i / 80)
        pts.append((s(x), s(y)))
    d.line(pts, fill=(113, 220, 255, 255), width=s(3), joint="curve")
    d.polygon([(s(56), s(56)), (s(68), s(63)), (s(56), s(70))], fill=WHITE)
    return finish(img, w, h)


# --- logo and splash -------------------------------------------------------------------------

def logo_mark(d, cx, cy, r, colour, ink):
    """A disc with a signal trace across it."""
    d.ellipse([s(cx - r), s(cy - r), s(cx + r), s(cy + r)], fill=colour)
    k = r / 30
    pts = [(-20, 4), (-10, 4), (-5, -12), (2, 14), (8, -4), (12, 4), (20, 4)]
    d.line([(s(cx + x * k), s(cy + y * k)) for x, y in pts], fill=ink, width=s(4.5 * k), joint="curve")


def logo():
    w, h = 240, 84
    img, d = canvas(w, h)
    logo_mark(d, 42, 42, 30, ACCENT, WHITE)
    d.text((s(84), s(42)), "Mivor", font=font(40), fill=(28, 45, 90, 255), anchor="lm")
    return finish(img, w, h)


def splash():
    w, h = 640, 480
    rnd = random.Random(20240601)
    # Dark blue ground, fading towards the bottom.
    img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 255))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / (h - 1)
        c = (int(8 + 10 * t), int(14 + 12 * t), int(38 + 20 * t), 255)
        d.rectangle([0, s(y), s(w), s(y + 1)], fill=c)
    for _ in range(260):
        x, y = rnd.uniform(0, w), rnd.uniform(0, h)
        r = rnd.choice((0.5, 0.5, 0.7, 1.0, 1.4))
        v = rnd.randint(140, 255)
        d.ellipse([s(x - r), s(y - r), s(x + r), s(y + r)], fill=(v, v, min(255, v + 20), 255))
    cx, cy = w / 2, h / 2 - 20
    rings = Image.new("RGBA", img.size, CLEAR)
    rd = ImageDraw.Draw(rings)
    for i, r in enumerate((70, 110, 150, 190, 230)):
        a = 110 - i * 20
        rd.ellipse([s(cx - r), s(cy - r), s(cx + r), s(cy + r)], outline=(90, 150, 255, a), width=s(1.5))
    img.alpha_composite(rings)
    d = ImageDraw.Draw(img)
    logo_mark(d, cx, cy - 30, 26, (113, 170, 255, 255), (12, 20, 48, 255))
    d.text((s(cx), s(cy + 40)), "Mivor", font=font(54), fill=WHITE, anchor="mm")
    d.text((s(cx), s(cy + 86)), "logger workbench", font=font(18), fill=(160, 190, 240, 255), anchor="mm")
    return finish(img, w, h)


IMAGES = [
    # (symbol, file, drawing)
    ("logo", "logo.png", logo),
    ("close_normal", "close_normal.png", lambda: close_button(False)),
    ("close_hovered", "close_hovered.png", lambda: close_button(True)),
    ("maximize_normal", "maximize_normal.png", lambda: maximize_button(False)),
    ("maximize_hovered", "maximize_hovered.png", lambda: maximize_button(True)),
    ("restore_normal", "restore_normal.png", lambda: restore_button(False)),
    ("restore_hovered", "restore_hovered.png", lambda: restore_button(True)),
    ("minimize_normal", "minimize_normal.png", lambda: minimize_button(False)),
    ("minimize_hovered", "minimize_hovered.png", lambda: minimize_button(True)),
    ("check_mark", "check_mark.png", check_mark),
    ("arrow_expanded", "arrow_expanded.png", lambda: arrow(True)),
    ("arrow_collapsed", "arrow_collapsed.png", lambda: arrow(False)),
    ("default_app_icon", "default_app_icon.png", default_app_icon),
    ("splash", "splash.png", splash),
    ("sim_icon", "sim_icon.png", sim_icon),
]


def main():
    global FONT_FILE
    if len(sys.argv) < 2:
        sys.exit("usage: draw_images.py OUT_DIR [FONT_FILE]")
    out = sys.argv[1]
    if len(sys.argv) > 2:
        FONT_FILE = sys.argv[2]
    head = ["// Generated by gui_ui/images/draw_images.py; do not edit.", '#include "gui_ui/images.h"']
    write_embedding(out, "qm_gui_images.cpp", head, "qm_gui_images",
                    [(sym, name, draw()) for sym, name, draw in IMAGES],
                    lambda sym, array: f"const embedded_image {sym}{{{array}, sizeof({array})}};")


if __name__ == "__main__":
    main()
