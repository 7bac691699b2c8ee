#!/bin/bash
# kel's benchmark harness (make bench): times the real kel binary on
# generated and real MetaStock data, runs the micro-benchmarks, and writes
# bench/RESULTS.md.
#   usage: bench/run.sh [build directory]
# The generated data (5 directories x 255 securities x 5,000 quotes, as
# MetaStock directories and as CSV folders) is kept in <build>/bench-data
# and made only when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
kel=$build/kel
shared=${KEL_SHARED_DATA:-$here/../../shared/data}
data=$build/bench-data
work=$build/bench-run
results=$here/RESULTS.md
quotes=5000
repeat=${KEL_BENCH_REPEAT:-7}

[ -x "$kel" ] || { echo "bench: no kel in $build (build first)" >&2; exit 2; }
if [ ! -f "$data/done-5x255x$quotes-csv" ]; then
    rm -rf "$data"
    "$here/gen.sh" "$data" 5 255 "$quotes" "$build/kelconv"
    touch "$data/done-5x255x$quotes-csv"
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
for d in 0 1 2 3 4; do ln -s "$data/d$d" "d$d"; ln -s "$data/csv$d" "csv$d"; done
[ -d "$shared/metastock/m-szalik_metastock-viewer/ASX-MiningA-D" ] &&
    ln -s "$shared/metastock/m-szalik_metastock-viewer/ASX-MiningA-D" asx
[ -d "$shared/metastock/traderjoe1968_metastock/Data/Futures/Cash" ] &&
    ln -s "$shared/metastock/traderjoe1968_metastock/Data/Futures/Cash" cash

cat >floor.kel <<'K'
{ the floor: nothing but opening, reading, decoding and loading }
x := 1;
K
cat >screen.kel <<'K'
{ six indicators over every quote and one report row per security }
r := rsi(14);
s := mov(c, 10, 's');
e := mov(c, 10, 'e');
k := cci(20);
d := adx(14);
m := macd();
sortout(ticker, r, s, e, k, d, m);
K
crossover='fast : array;
slow : array;
fast := mov(c, 5, '"'"'s'"'"');
slow := mov(c, 20, '"'"'s'"'"');
plot ;
stop long when c < (pt_price() * 0.97);
buy when fast > slow and fast[-1] <= slow[-1];
sell when fast < slow and fast[-1] >= slow[-1];'
printf '#profit_test long 10000\n%s\n' "$crossover" >profit.kel
# The same script executed once per security: the full execution that the
# profit test is compared with.
printf '%s\n' "$crossover" >once.kel
# The profit test with a commission and the standard report.
printf '#profit_test long 10000\n#commission 0.1 1\n#report\n%s\n' "$crossover" >costs.kel

# cnf DIRS...: a kel.cnf reading the given directories, MAX_QUOTES 5000
# (DATA_FORMAT from $format, 0 MetaStock unless set).
cnf() {
    echo "DATA_FORMAT ${format:-0}" >kel.cnf
    local slot=0
    for d in "$@"; do
        echo "MSP_DATA_DIR$slot $d" >>kel.cnf
        slot=$((slot + 1))
    done
    echo "MAX_QUOTES $quotes" >>kel.cnf
}

# seconds SCRIPT [LIST]: the best of $repeat runs, in seconds.
seconds() {
    local best="" t0 t1 s
    for ((i = 0; i < repeat; i++)); do
        t0=$(date +%s%N)
        "$kel" "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        s=$(( t1 - t0 ))
        if [ -z "$best" ] || [ "$s" -lt "$best" ]; then best=$s; fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# loaded DIR...: the number of quotes a run loads (at most 5000 a security).
loaded() {
    local total=0 n
    for d in "$@"; do
        n=$("$build/kelconv" list "$d" | awk -v q="$quotes" 'NR > 1 { t += ($NF < q ? $NF : q) } END { print t + 0 }')
        total=$((total + n))
    done
    echo "$total"
}

rate() { awk -v q="$1" -v s="$2" 'BEGIN { printf "%.1f", q / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# above A B FLOOR: (A - FLOOR) / (B - FLOOR), the work each does past reading.
above() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { if (b > f) printf "%.2f", (a - f) / (b - f); else printf "-" }'; }

# interleaved SCRIPT...: the best of $repeat rounds for each script, a round
# running every script once in turn, so that the machine's drift (a shared
# machine speeds up and slows down over minutes) weighs on all of them alike
# and their ratios compare runs made side by side.  Sets best[SCRIPT].
declare -A best
interleaved() {
    local round script t0 t1 ns
    best=()
    for ((round = 0; round < repeat; round++)); do
        for script in "$@"; do
            t0=$(date +%s%N)
            "$kel" "$script" >/dev/null 2>&1
            t1=$(date +%s%N)
            ns=$((t1 - t0))
            if [ -z "${best[$script]:-}" ] || [ "$ns" -lt "${best[$script]}" ]; then best[$script]=$ns; fi
        done
    done
    for script in "$@"; do best[$script]=$(awk -v ns="${best[$script]}" 'BEGIN { printf "%.4f", ns / 1e9 }'); done
}

rows=()
# measure NAME DIR...: floor, screen, one execution and profit test of one data set.
measure() {
    local name=$1
    shift
    cnf "$@"
    local q floor screen once profit
    q=$(loaded "$@")
    interleaved floor screen once profit
    floor=${best[floor]}
    screen=${best[screen]}
    once=${best[once]}
    profit=${best[profit]}
    rows+=("| $name | $q | $floor | $(rate "$q" "$floor") | $screen | $(rate "$q" "$screen") | $(ratio "$screen" "$floor") | $once | $profit | $(ratio "$profit" "$once") | $(above "$profit" "$once" "$floor") | $(ratio "$profit" "$floor") |")
    echo "${rows[-1]}"
}

echo "timing kel (best of $repeat interleaved rounds)"
measure "generated, 5 x 255 x 5,000" d0 d1 d2 d3 d4

# The floor over the CSV copy of the generated data (DATA_FORMAT 2), beside
# the MetaStock floor, the two interleaved.
csv_floor() {
    local round t0 t1 ns ms_best="" csv_best=""
    for ((round = 0; round < repeat; round++)); do
        format=0 cnf d0 d1 d2 d3 d4
        t0=$(date +%s%N); "$kel" floor >/dev/null 2>&1; t1=$(date +%s%N)
        ns=$((t1 - t0)); if [ -z "$ms_best" ] || [ "$ns" -lt "$ms_best" ]; then ms_best=$ns; fi
        format=2 cnf csv0 csv1 csv2 csv3 csv4
        t0=$(date +%s%N); "$kel" floor >/dev/null 2>&1; t1=$(date +%s%N)
        ns=$((t1 - t0)); if [ -z "$csv_best" ] || [ "$ns" -lt "$csv_best" ]; then csv_best=$ns; fi
    done
    ms_floor=$(awk -v ns="$ms_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
    csv_s=$(awk -v ns="$csv_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
}
format=0 cnf d0 d1 d2 d3 d4
generated=$(loaded d0 d1 d2 d3 d4)
csv_floor
echo "floor over the generated data: MetaStock $ms_floor s ($(rate "$generated" "$ms_floor") M quotes/s), CSV $csv_s s ($(rate "$generated" "$csv_s") M quotes/s)"
[ -e asx ] && measure "ASX-MiningA-D (real)" asx
[ -e cash ] && measure "Futures/Cash (real)" cash

# The peer: Tulip Indicators' C library (the C sources the npm registry's
# tulind package carries), built into <build>/peer when missing, computing
# the screen's six indicators over the same quotes (the CSV copy) in memory.
peer=$build/peer/peer_tulip
peer_build() {
    [ -x "$peer" ] && return 0
    if ! command -v npm >/dev/null; then
        command -v apt-get >/dev/null && [ "$(id -u)" = 0 ] &&
            apt-get install -y -q --no-install-recommends npm >/dev/null 2>&1
        command -v npm >/dev/null || { echo "bench: no npm, so no peer (Tulip Indicators) measured" >&2; return 1; }
    fi
    rm -rf "$build/peer" && mkdir -p "$build/peer"
    (cd "$build/peer" && npm pack tulind --silent >/dev/null 2>&1 && tar xzf tulind-*.tgz) ||
        { echo "bench: npm pack tulind failed, so no peer measured" >&2; return 1; }
    local c=$build/peer/package/external
    cc -O2 -I "$c" -o "$peer" "$here/peer_tulip.c" "$c/tiamalgamation.c" -lm ||
        { echo "bench: the peer did not build" >&2; return 1; }
}

# The screen on the best target of the lane kernels and with AVX2 forced
# (KEL_LANES_TARGET=avx2), interleaved with the floor and the peer, over
# the generated data.
best_target=none
if grep -qw avx512bw /proc/cpuinfo && grep -qw avx512vl /proc/cpuinfo && grep -qw avx512dq /proc/cpuinfo; then
    best_target=avx512
elif grep -qw avx2 /proc/cpuinfo; then
    best_target=avx2
fi
targets() {
    local round t0 t1 ns peer_out
    local -A most=()
    for ((round = 0; round < repeat; round++)); do
        for run in floor best avx2; do
            t0=$(date +%s%N)
            case $run in
            floor) "$kel" floor >/dev/null 2>&1 ;;
            best) "$kel" screen >/dev/null 2>&1 ;;
            avx2) KEL_LANES_TARGET=avx2 "$kel" screen >/dev/null 2>&1 ;;
            esac
            t1=$(date +%s%N)
            ns=$((t1 - t0))
            if [ -z "${most[$run]:-}" ] || [ "$ns" -lt "${most[$run]}" ]; then most[$run]=$ns; fi
        done
        if [ -n "$have_peer" ]; then
            peer_out=$("$peer" 3 "$quotes" "$data"/csv[0-4]/*.csv)
            peer_quotes=${peer_out% *}
            if [ -z "$peer_s" ] || awk -v a="${peer_out#* }" -v b="$peer_s" 'BEGIN { exit !(a < b) }'; then peer_s=${peer_out#* }; fi
        fi
    done
    target_floor=$(awk -v ns="${most[floor]}" 'BEGIN { printf "%.4f", ns / 1e9 }')
    target_best=$(awk -v ns="${most[best]}" 'BEGIN { printf "%.4f", ns / 1e9 }')
    target_avx2=$(awk -v ns="${most[avx2]}" 'BEGIN { printf "%.4f", ns / 1e9 }')
}
have_peer=""
peer_build && have_peer=1
peer_s="" peer_quotes=""
cnf d0 d1 d2 d3 d4
targets
echo "screen over the generated data: $best_target (best) $target_best s, avx2 forced $target_avx2 s, floor $target_floor s"
if [ -n "$have_peer" ]; then
    echo "peer (Tulip Indicators, compute only): $peer_s s ($(rate "$peer_quotes" "$peer_s") M quotes/s)"
    peer_line="Tulip Indicators' C library (built from the npm registry's tulind sources with cc -O2),
computing rsi 14, sma 10, ema 10, cci 20, adx 14 and macd 12/26/9 over the same quotes held in
memory as doubles, the computation alone: $peer_s s ($(rate "$peer_quotes" "$peer_s") M quotes/s).  Screen / peer
(rates): $best_target $(ratio "$peer_s" "$target_best"), AVX2 forced $(ratio "$peer_s" "$target_avx2")."
else
    peer_line="The peer (Tulip Indicators) was not measured: no npm, or its sources did not build."
fi

# The screen with every security computed alone, for scale.
cnf d0 d1 d2 d3 d4
alone=$(KEL_ONE_BY_ONE=1 seconds screen)
grouped=$(seconds screen)
echo "screen over the generated data: one security at a time $alone s, in groups $grouped s"

# The literal day-by-day profit test, for scale: ten securities only.
cnf d0
printf 'S0001\nS0002\nS0003\nS0004\nS0005\nS0006\nS0007\nS0008\nS0009\nS0010\n' >ten.tck
literal=$(KEL_LITERAL_PROFIT_TEST=1 repeat=1 seconds profit ten)
fast=$(seconds profit ten)
echo "profit test of ten securities: literal $literal s, near-linear $fast s"

# The profit test with #commission 0.1 1 and #report beside the plain one,
# over the generated data's first directory, interleaved.
cnf d0
interleaved profit costs
plain_profit=${best[profit]}
costs_profit=${best[costs]}
echo "profit test with costs and the report: $costs_profit s, without $plain_profit s ($(ratio "$costs_profit" "$plain_profit")x)"

# 32,767 quotes, the largest history: one security, profit test.
if [ ! -f "$data/done-long" ]; then
    "$here/gen.sh" "$data/long" 1 1 32766 "$build/kelconv" >/dev/null
    touch "$data/done-long"
fi
ln -s "$data/long/d0" long
printf 'MSP_DATA_DIR0 long\nMAX_QUOTES 32767\n' >kel.cnf
longest=$(seconds profit)
echo "profit test over 32,766 quotes: $longest s"

micro=""
for b in "$build"/*_bench; do
    [ -x "$b" ] || continue
    micro+="### $(basename "$b")"$'\n\n```\n'
    micro+=$("$b" --benchmark_min_time=0.2 --benchmark_counters_tabular=true 2>/dev/null | grep -v '^\*\*\*')
    micro+=$'\n```\n\n'
done

{
    echo "# kel benchmark results"
    echo
    echo "Written by \`make bench\` (bench/run.sh) on $(date -u '+%Y-%m-%d %H:%M UTC'), on a machine"
    echo "with $(nproc) cores ($(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)); kel runs on one of them."
    echo "Commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)."
    echo
    echo "Absolute times are noisy (a shared machine): each figure is the best of $repeat rounds, a"
    echo "round running floor, screen, once and profit one after the other, so that each ratio"
    echo "compares runs made side by side.  The ratios are what the harness is for.  Every run"
    echo "is the real \`kel\` binary, output to /dev/null:"
    echo
    echo "- floor: \`kel floor\` with \`x := 1;\` (open, read, decode and load every quote);"
    echo "- screen: \`kel screen\`, rsi(14), mov(c,10,'s'), mov(c,10,'e'), cci(20), adx(14), macd()"
    echo "  and one sortout per security;"
    echo "- once: a 5/20-day crossover rule executed once per security (no \`#profit_test\`);"
    echo "- profit: the same rule under \`#profit_test long 10000\` (the plot pass and one"
    echo "  execution per test day, journal and summaries printed)."
    echo
    echo "MAX_QUOTES is $quotes (securities with more quotes are cut to their last $quotes)."
    echo
    echo "| data | quotes | floor s | floor M q/s | screen s | screen M q/s | screen / floor | once s | profit s | profit / once | (profit - floor) / (once - floor) | profit / floor |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo
    echo "The floor over the CSV copy of the generated data (\`DATA_FORMAT 2\`, the same quotes as"
    echo "CSV files, one per security), interleaved with the MetaStock floor: CSV $csv_s s"
    echo "($(rate "$generated" "$csv_s") M quotes/s), MetaStock $ms_floor s ($(rate "$generated" "$ms_floor") M quotes/s)."
    echo
    echo "The screen over the generated data with every security computed alone"
    echo "(\`KEL_ONE_BY_ONE=1\`, best of $repeat runs) $alone s, with the calls of eight securities"
    echo "computed together in the lanes of the vector registers $grouped s."
    echo
    echo "The screen over the generated data on each target of the lane kernels, interleaved with the"
    echo "floor (best of $repeat rounds): $best_target (the best this processor runs) $target_best s"
    echo "($(rate "$generated" "$target_best") M quotes/s, $(ratio "$target_best" "$target_floor")x the floor), AVX2 forced (\`KEL_LANES_TARGET=avx2\`)"
    echo "$target_avx2 s ($(rate "$generated" "$target_avx2") M quotes/s, $(ratio "$target_avx2" "$target_floor")x the floor); the floor $target_floor s."
    echo "$peer_line"
    echo
    echo "The profit test of ten generated securities of $quotes quotes: day by day as written"
    echo "(\`KEL_LITERAL_PROFIT_TEST=1\`) $literal s, with kel's prefix evaluation $fast s."
    echo "The profit test of one security of 32,766 quotes (the largest history): $longest s."
    echo "The profit test of the generated data's first directory with \`#commission 0.1 1\` and"
    echo "\`#report\`: $costs_profit s, without them $plain_profit s ($(ratio "$costs_profit" "$plain_profit")x)."
    echo
    echo "Targets: screen / floor <= 2; screen >= 20 M quotes/s; profit / once <= 5;"
    echo "(profit - floor) / (once - floor) <= 5 (the work past reading the quotes); CSV floor >= 10 M quotes/s;"
    echo "profit with costs and the report / profit <= 1.2; with AVX2 forced, screen / peer >= 1.5 and"
    echo "screen / floor <= 3."
    echo
    echo "## Micro-benchmarks"
    echo
    echo "ns_per_element: one iteration's time over the number of quotes; ns_per_instruction:"
    echo "the pmachine's time per executed instruction."
    echo
    printf '%s' "$micro"
} >"$results"
echo "wrote $results"
