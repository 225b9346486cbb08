#!/usr/bin/env bash
# The shared library exports exactly the thirteen functions; the launcher imports exactly five.
set -euo pipefail
lib="$1"
exe="$2"
expected_lib="qmdev_gui_app_define_cnt
qmdev_gui_app_define_name
qmdev_gui_app_run
qmdev_gui_app_run_cnt
qmdev_gui_apps_stop
qmdev_gui_is_closed
qmdev_gui_manually_init
qmdev_gui_manually_link_corvane
qmdev_gui_register_client
qmdev_gui_request_terminate
qmdev_gui_set_init_info
qmdev_gui_terminate
qmdev_gui_unregister_client"
expected_exe="qmdev_gui_app_define_cnt
qmdev_gui_app_define_name
qmdev_gui_app_run
qmdev_gui_is_closed
qmdev_gui_set_init_info"
# Every exported function (T/t text, W/w weak, i indirect), whatever its name.
got_lib="$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwi]$/ {print $3}' | LC_ALL=C sort)"
got_exe="$(nm -D --undefined-only "$exe" | awk '{print $NF}' | grep '^qmdev_gui_' | sed 's/@.*//' | LC_ALL=C sort)"
status=0
if [ "$got_lib" != "$expected_lib" ]; then
  echo "exported functions of $lib differ:"; diff <(echo "$expected_lib") <(echo "$got_lib") || true; status=1
fi
if [ "$got_exe" != "$expected_exe" ]; then
  echo "imports of $exe differ:"; diff <(echo "$expected_exe") <(echo "$got_exe") || true; status=1
fi
# Mivor binds the library at load time.
if ! readelf -d "$exe" | grep -q 'NEEDED.*libQMDevGui.so'; then
  echo "$exe does not load libQMDevGui.so at start"; status=1
fi
exit $status
