#!/bin/bash
# Writes MetaStock directories of deterministic synthetic quotes for the
# benchmarks: DIRS directories named d0, d1, ... under OUT, each with
# SECURITIES securities of QUOTES daily quotes (weekdays from 1990-01-01),
# imported with kelconv, and beside each its CSV files (csv0, csv1, ...), a
# CSV folder of the same quotes.  The same arguments always give the same
# files.
#   usage: bench/gen.sh OUT [DIRS [SECURITIES [QUOTES [KELCONV]]]]
#   defaults: 5 directories of 255 securities of 5000 quotes, build/kelconv
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: bench/gen.sh OUT [DIRS [SECURITIES [QUOTES [KELCONV]]]]" >&2
    exit 2
fi
out=$1
dirs=${2:-5}
securities=${3:-255}
quotes=${4:-5000}
kelconv=${5:-$(dirname "$0")/../build/kelconv}

number() { [[ "$2" =~ ^[0-9]+$ ]] || { echo "gen.sh: $1 must be a whole number, not '$2'" >&2; exit 2; }; }
number "the directory count" "$dirs"
number "the security count" "$securities"
number "the quote count" "$quotes"
# What a MetaStock directory can hold: 255 securities in MASTER and the
# rest in XMASTER (file numbers up to 65535), a quote file's last record
# number a 16-bit word.
if [ "$dirs" -lt 1 ] || [ "$dirs" -gt 5 ]; then
    echo "gen.sh: $dirs directories asked for; kel reads 1 to 5 (MSP_DATA_DIR0 to MSP_DATA_DIR4)" >&2
    exit 2
fi
if [ "$securities" -lt 1 ] || [ "$securities" -gt 65535 ]; then
    echo "gen.sh: $securities securities asked for; a MetaStock directory holds 1 to 65535" >&2
    exit 2
fi
if [ "$quotes" -lt 2 ] || [ "$quotes" -gt 32766 ]; then
    echo "gen.sh: $quotes quotes asked for; a MetaStock quote file holds 2 to 32766" >&2
    exit 2
fi
[ -x "$kelconv" ] || { echo "gen.sh: no kelconv at $kelconv (build first)" >&2; exit 2; }

walk=$(cat "$(dirname "$0")/../samples/walk.awk")
mkdir -p "$out"
for ((d = 0; d < dirs; d++)); do
    work=$out/csv$d
    rm -rf "$out/d$d" "$work"
    mkdir -p "$work"
    # The random walk of samples/walk.awk, seeded per directory.
    awk -v out="$work" -v dir="$d" -v n="$securities" -v quotes="$quotes" "$walk"'
    BEGIN {
        split("31 28 31 30 31 30 31 31 30 31 30 31", mdays, " ")
        seed = 1990 + 7919 * dir
        for (k = 1; k <= n; k++) {
            sym = sprintf("S%d%03d", dir, k)
            file = out "/" sym ".csv"
            printf "Date,Open,High,Low,Close,Volume,OpenInterest\n" > file
            walk_start()
            y = 1990; m = 1; day = 1; wd = 1   # 1990-01-01 was a Monday
            for (q = 0; q < quotes; ) {
                if (wd <= 5) {
                    walk_day()
                    printf "%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%d,%d\n", \
                        y, m, day, op, high, low, cl, volume, int(volume / 10) > file
                    q++
                }
                wd = wd % 7 + 1
                last = mdays[m] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
                if (++day > last) { day = 1; if (++m > 12) { m = 1; y++ } }
            }
            close(file)
        }
    }'
    "$kelconv" import "$out/d$d" "$work"/*.csv >/dev/null
done
echo "$dirs directories of $securities securities x $quotes quotes in $out (MetaStock d*, CSV csv*)"
