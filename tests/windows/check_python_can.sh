#!/usr/bin/env bash
# python-can (the system Python's) reads every file the Windows writers wrote exactly as the
# lines written beside it say. Usage: check_python_can.sh DIR DUMP_SCRIPT
set -euo pipefail
dir="$1"
dump="$2"
checked=0
while IFS= read -r -d '' expected; do
  file="${expected%.expected}"
  kind="${file##*.}"
  if ! diff -u "$expected" <(TZ=UTC /usr/bin/python3 "$dump" "$kind" "$file"); then
    echo "python-can reads $file differently"; exit 1
  fi
  checked=$((checked + 1))
done < <(find "$dir" -name '*.expected' -print0)
[ "$checked" -ge 2 ] || { echo "expected an ASC and a BLF file in $dir, found $checked"; exit 1; }
echo "python-can read $checked files"
