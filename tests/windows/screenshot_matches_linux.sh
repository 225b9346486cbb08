#!/usr/bin/env bash
# Mivor's automation run on the Win32 layer under Wine writes a 1280 x 800 BMP that matches the
# Linux build's on the same display. Usage: screenshot_matches_linux.sh WINE_RUN PREFIX MIVOR_EXE
# LINUX_MIVOR OUT_DIR (a Linux build that is missing skips the comparison, not the Wine run).
set -euo pipefail
wine_run="$1"; prefix="$2"; mivor_exe="$3"; linux_mivor="$4"; out="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ -n "${DISPLAY:-}" ] || { echo "no display: run under scripts/with-display"; exit 77; }
rm -rf "$out" && mkdir -p "$out/windows" "$out/linux"
(cd "$out/windows" && timeout 180 "$wine_run" "$prefix" "$mivor_exe" --qmdev-gui-agent-ui-check)
bmp="$out/windows/qmdev_gui_agent_capture.bmp"
[ -f "$bmp" ] || { echo "the Windows run wrote no screenshot"; exit 1; }
size="$(/usr/bin/python3 -c 'import sys; from PIL import Image; print("%dx%d" % Image.open(sys.argv[1]).size)' "$bmp")"
[ "$size" = 1280x800 ] || { echo "screenshot is $size, not 1280x800"; exit 1; }
if [ ! -x "$linux_mivor" ]; then
  echo "no Linux build at $linux_mivor: size checked only"; exit 0
fi
(cd "$out/linux" && timeout 120 "$linux_mivor" --qmdev-gui-agent-ui-check >/dev/null)
/usr/bin/python3 "$here/compare_screenshots.py" "$bmp" "$out/linux/qmdev_gui_agent_capture.bmp"
