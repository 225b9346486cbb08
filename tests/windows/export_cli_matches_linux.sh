#!/usr/bin/env bash
# qmdev-export.exe under Wine exports from the Windows emulator over loopback (Winsock on both
# sides); python-can reads every BLF and ASC file it wrote, and each file is byte for byte the
# one the Linux build writes from the Linux emulator with the same content.
# Usage: export_cli_matches_linux.sh WINE_RUN PREFIX WIN_BIN LINUX_BIN DUMP_SCRIPT OUT_DIR
set -euo pipefail
wine_run="$1"; prefix="$2"; win_bin="$3"; linux_bin="$4"; dump="$5"; out="$6"
content=(--files 2 --frames 400 --seed 7 --mix can=60,canfd=20,lin=10,gps=10,eth=0 --gps-interval-ms 0)
rm -rf "$out" && mkdir -p "$out"
emu_pid=""
stop_emu() { if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi; emu_pid=""; }
trap stop_emu EXIT

# start_emu RUNNER... : the emulator on a free loopback port; sets $port.
start_emu() {
  local port_file="$out/emu.port"
  rm -f "$port_file"
  "$@" --port 0 --port-file "$port_file" --quiet "${content[@]}" &
  emu_pid=$!
  for _ in $(seq 1 600); do
    if [ -s "$port_file" ] && [ "$(tail -c1 "$port_file" | od -An -c | tr -d ' ')" = '\n' ]; then
      port="$(tr -d '\r\n' <"$port_file")"; return 0
    fi
    sleep 0.1
  done
  echo "the emulator wrote no port"; return 1
}

export_all() {  # OUT_SUBDIR RUNNER... (the runner's own path form for --out is given by the caller)
  local sub="$1"; shift
  for format in blf asc; do
    "$@" --device "127.0.0.1:$port" --files all --format "$format" --quiet --out "$sub"
  done
}

# Windows: the emulator and the exporter are both Windows programs.
start_emu "$wine_run" "$prefix" "$win_bin/qmdev-logger-emu.exe"
mkdir -p "$out/windows"
export_all "Z:$out/windows" "$wine_run" "$prefix" "$win_bin/qmdev-export.exe"
stop_emu

files=$(cd "$out/windows" && ls)
count=$(echo "$files" | grep -cE '\.(blf|asc)$' || true)
[ "$count" -eq 4 ] || { echo "expected 2 BLF and 2 ASC files, got:"; echo "$files"; exit 1; }
for f in "$out/windows"/*.blf "$out/windows"/*.asc; do
  kind="${f##*.}"
  last="$(TZ=UTC /usr/bin/python3 "$dump" "$kind" "$f" | tail -n1)"
  case "$last" in "END "[1-9]*) ;; *) echo "python-can cannot read $f: $last"; exit 1 ;; esac
done

if [ ! -x "$linux_bin/qmdev-export" ]; then
  echo "no Linux build at $linux_bin: python-can check only"; exit 0
fi
start_emu "$linux_bin/qmdev-logger-emu"
mkdir -p "$out/linux"
export_all "$out/linux" "$linux_bin/qmdev-export"
stop_emu
diff -r "$out/linux" "$out/windows" >/dev/null || {
  echo "the Windows exports differ from the Linux ones:"; diff -rq "$out/linux" "$out/windows" || true; exit 1; }
echo "python-can read $count files; each is identical to the Linux build's"
