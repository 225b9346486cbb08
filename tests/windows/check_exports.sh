#!/usr/bin/env bash
# The Windows DLLs export by name exactly their C interfaces, Mivor imports exactly five host
# exports, and nothing needs a DLL beyond Windows' own and ours (static C and C++ runtimes).
# Usage: check_exports.sh BIN_DIR
set -euo pipefail
bin="$1"
objdump=x86_64-w64-mingw32-objdump
status=0
exports() {
  "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && $NF != "Table" {print $NF}' | LC_ALL=C sort
}
imports_from() {  # the names a binary imports from one DLL
  "$objdump" -p "$1" | awk -v dll="$2" '
    /DLL Name:/ {cur = $3; next}
    cur == dll && /^\t[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ {print $NF}' | LC_ALL=C sort
}
expect() {  # label, expected list, actual list
  if [ "$2" != "$3" ]; then
    echo "$1 differ:"; diff <(echo "$2") <(echo "$3") || true; status=1
  fi
}
expect "exports of libQMDevGui.dll" "$(printf '%s\n' qmdev_gui_app_define_cnt qmdev_gui_app_define_name \
  qmdev_gui_app_run qmdev_gui_app_run_cnt qmdev_gui_apps_stop qmdev_gui_is_closed qmdev_gui_manually_init \
  qmdev_gui_manually_link_corvane qmdev_gui_register_client qmdev_gui_request_terminate \
  qmdev_gui_set_init_info qmdev_gui_terminate qmdev_gui_unregister_client)" "$(exports "$bin/libQMDevGui.dll")"
expect "exports of libQMDevGuiSrc.dll" "$(printf '%s\n' qmdev_gui_src_get_cn_font qmdev_gui_src_get_fa_brands_400 \
  qmdev_gui_src_get_fa_regular_400 qmdev_gui_src_get_fa_solid_900 qmdev_gui_src_get_jp_font \
  qmdev_gui_src_get_kr_font qmdev_gui_src_get_tw_font)" "$(exports "$bin/libQMDevGuiSrc.dll")"
expect "exports of libFramelog.dll" "$(printf '%s\n' blf_write_can blf_write_can_fd blf_write_end blf_write_gps \
  blf_write_lin blf_write_start_w_timestamp)" "$(exports "$bin/libFramelog.dll")"
if [ -f "$bin/libQMDevBase.dll" ]; then
  got="$(exports "$bin/libQMDevBase.dll")"
  if [ -z "$got" ] || echo "$got" | grep -qv '^qmdev_api_'; then
    echo "libQMDevBase.dll exports more than the qmdev_api_ operations:"; echo "$got"; status=1
  fi
fi
expect "imports of Mivor.exe from libQMDevGui.dll" "$(printf '%s\n' qmdev_gui_app_define_cnt qmdev_gui_app_define_name \
  qmdev_gui_app_run qmdev_gui_is_closed qmdev_gui_set_init_info)" "$(imports_from "$bin/Mivor.exe" libQMDevGui.dll)"
if ! "$objdump" -p "$bin/Mivor.exe" | grep 'Subsystem' | grep -q '(Windows GUI)'; then
  echo "Mivor.exe is not a program of the GUI subsystem"; status=1
fi
for f in "$bin"/*.dll "$bin"/Mivor.exe "$bin"/qmdev-logger-emu.exe; do
  [ -f "$f" ] || continue
  extra="$("$objdump" -p "$f" | awk '/DLL Name:/ {print $3}' | grep -viE \
    '^(kernel32|user32|gdi32|shell32|advapi32|ole32|msvcrt|ws2_32|iphlpapi|d3d11|dxgi|dwmapi|imm32|d3dcompiler_47|libQMDevGui|libQMDevGuiSrc|libQMDevBase|libFramelog)\.dll$' || true)"
  if [ -n "$extra" ]; then echo "$(basename "$f") needs DLLs Windows does not have: $extra"; status=1; fi
done
exit $status
