"""The automation screenshot of the Windows build against the Linux one: same size, and the
same colours in the header band and the background (patch means, small tolerance for the two
renderers' gradients and font rasterisers).

Usage: compare_screenshots.py WINDOWS.bmp LINUX.bmp
"""
import sys

from PIL import Image

TOLERANCE = 6


def patch_mean(img, x, y, size=8):
    px = [img.getpixel((x + dx, y + dy)) for dx in range(size) for dy in range(size)]
    return tuple(sum(p[c] for p in px) / len(px) for c in range(3))


def main():
    win = Image.open(sys.argv[1]).convert("RGB")
    lin = Image.open(sys.argv[2]).convert("RGB")
    if win.size != lin.size:
        print("sizes differ: windows %s, linux %s" % (win.size, lin.size))
        return 1
    w, h = win.size
    # Header band (between the title and the window buttons) and open background, away from
    # any text or widget.
    points = {
        "header band": [(w // 2, 10), (w // 3, 30)],
        "background": [(w // 2, h // 2), (w - 60, h - 60), (60, h - 60), (w * 3 // 4, h // 3)],
    }
    failed = 0
    for name, spots in points.items():
        for x, y in spots:
            a, b = patch_mean(win, x, y), patch_mean(lin, x, y)
            if max(abs(a[c] - b[c]) for c in range(3)) > TOLERANCE:
                print("%s at (%d, %d): windows %s, linux %s" % (name, x, y, a, b))
                failed += 1
    if failed:
        return 1
    print("same size %dx%d, header band and background match" % (w, h))
    return 0


if __name__ == "__main__":
    sys.exit(main())
