#!/usr/bin/env bash
# A C library exports its prefixed functions and nothing else (no C++ runtime instances,
# no typeinfo): check_c_exports.sh LIBRARY PREFIX
set -euo pipefail
lib="$1"
prefix="$2"
others="$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v "^${prefix}" || true)"
if [ -n "$others" ]; then
  echo "$lib exports more than its ${prefix}* functions:"; echo "$others"; exit 1
fi
if ! nm -D --defined-only "$lib" | grep -q " ${prefix}"; then
  echo "$lib exports no ${prefix}* function"; exit 1
fi
