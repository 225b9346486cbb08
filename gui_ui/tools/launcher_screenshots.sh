#!/usr/bin/env bash
# Pictures of the launcher root window in each of the nine languages (automation screenshots
# on a private Xvfb display), written as BMP and PNG.
# Usage: gui_ui/tools/launcher_screenshots.sh [BUILD_DIR] [OUT_DIR]
#   BUILD_DIR defaults to build/default, OUT_DIR to BUILD_DIR/launcher_screens.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/default}" && pwd)"
OUT="${2:-$BUILD/launcher_screens}"
BIN="$BUILD/bin/gui_ui_launcher_tests"
[ -x "$BIN" ] || { echo "launcher_screenshots: build gui_ui_launcher_tests in $BUILD first" >&2; exit 1; }
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && QMDEV_UI_SCREENSHOT_DIR="$OUT" "$ROOT/scripts/with-display" "$BIN" \
    --gtest_filter='launcher_test.screenshots_in_every_language')
if command -v convert >/dev/null 2>&1; then
  for f in "$OUT"/launcher_*.bmp; do convert "$f" "${f%.bmp}.png"; done
fi
ls -1 "$OUT"
