#!/bin/bash
# Rebuilds samples/data: 30 securities of synthetic daily quotes, 2021-2023,
# from a fixed-seed random walk, imported with kelconv.
#   usage: samples/make_data.sh [path/to/kelconv]   (default build/kelconv)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kelconv=${1:-$here/../build/kelconv}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The walk of samples/walk.awk, from a fixed seed: every awk produces the
# same files.
awk -v out="$work" "$(cat "$here/walk.awk")"'
BEGIN {
    n = split("ALFA BRAV CHRL DLTA ECHO FOXT GOLF HOTL INDI JULI KILO LIMA MIKE NOVM OSCR " \
              "PAPA QUBC ROMO SIER TANG UNIF VICT WHIS XRAY YANK ZULU ARC BOLT CRUX DUNE", sym, " ")
    split("31 28 31 30 31 30 31 31 30 31 30 31", mdays, " ")
    seed = 20240101
    for (k = 1; k <= n; k++) {
        file = out "/" sym[k] ".csv"
        printf "Symbol,Name,Date,Open,High,Low,Close,Volume\n" > file
        walk_start()
        wd = 5  # 2021-01-01 was a Friday; weekday 1..7 = Monday..Sunday
        for (y = 2021; y <= 2023; y++)
            for (m = 1; m <= 12; m++) {
                last = mdays[m] + (m == 2 && y % 4 == 0)
                for (d = 1; d <= last; d++) {
                    if (wd <= 5) {
                        walk_day()
                        printf "%s,Synthetic %s,%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%d\n", \
                            sym[k], sym[k], y, m, d, op, high, low, cl, volume > file
                    }
                    wd = wd % 7 + 1
                }
            }
        close(file)
    }
}'
rm -rf "$here/data"
"$kelconv" import "$here/data" "$work"/*.csv >/dev/null
"$kelconv" list "$here/data"
