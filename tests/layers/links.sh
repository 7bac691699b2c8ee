#!/bin/sh
# Fails when a subsystem library needs a symbol that only a library above
# it defines, so that the libraries link in their order with no group.
#   links.sh <nm> <library>...   the libraries from the bottom layer up
set -eu
nm=$1
shift
defined=${TMPDIR:-/tmp}/links.$$.defined
needed=${TMPDIR:-/tmp}/links.$$.needed
trap 'rm -f "$defined" "$needed" "$needed.out"' EXIT
: > "$defined"
: > "$needed"
rank=0
for lib in "$@"; do
  name=$(basename "$lib" .a)
  "$nm" -g --defined-only "$lib" | awk -v r=$rank -v n="$name" 'NF == 3 && $2 != "U" { print $3, r, n }' >> "$defined"
  "$nm" -g -u "$lib" | awk -v r=$rank -v n="$name" 'NF == 2 && $1 == "U" { print $2, r, n }' >> "$needed"
  rank=$((rank + 1))
done
# A symbol is placed at the lowest library that defines it (inline
# functions and templates are defined weakly in several).
if ! awk 'NR == FNR { if (!($1 in at) || $2 < at[$1]) { at[$1] = $2; lib[$1] = $3 } next }
          ($1 in at) && at[$1] > $2 { print $3 " needs " $1 " of " lib[$1]; bad = 1 }
          END { exit bad }' "$defined" "$needed" > "$needed.out"; then
  c++filt < "$needed.out" | sort -u
  exit 1
fi
echo "every library needs only the libraries below it"
