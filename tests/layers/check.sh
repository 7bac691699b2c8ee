#!/bin/sh
# Fails when a folder of src/ includes a header of a folder above it.
#   check.sh <source dir> <folder>...   the folders from the bottom layer up
# A folder not in the list fails too, so that a new one is given its
# place.  Program entries (*_main.cpp) stand above every layer.
set -eu
src=$1/src
shift
rank() {
  i=0
  for f in "$@"; do
    [ "$f" = "$name" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
status=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [ "$(rank "$@")" -lt 0 ]; then
    echo "src/$name: not in the layers' order (CMakeLists.txt, KEL_SUBSYSTEMS)"
    status=1
  fi
done
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  name=$folder; own=$(rank "$@")
  [ "$own" -lt 0 ] && continue
  for file in "$dir"*.h "$dir"*.cpp; do
    [ -e "$file" ] || continue
    case $file in *_main.cpp) continue ;; esac
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$file" |
      sed 's/^\([0-9]*\):[^"]*"\([^"/]*\)\/.*/\1 \2/' > "${TMPDIR:-/tmp}/layers.$$"
    while read -r line used; do
      name=$used; at=$(rank "$@")
      if [ "$at" -lt 0 ]; then
        echo "src/$folder/$(basename "$file"):$line: includes $used/, which is no layer"
        status=1
      elif [ "$at" -gt "$own" ]; then
        echo "src/$folder/$(basename "$file"):$line: includes $used/, above $folder/"
        status=1
      fi
    done < "${TMPDIR:-/tmp}/layers.$$"
  done
done
rm -f "${TMPDIR:-/tmp}/layers.$$"
[ $status = 0 ] && echo "every folder includes only the folders below it"
exit $status
