#!/bin/bash
# A floating-point fault in a buy, sell or stop rule of a profit test whose
# days kel takes from the rules without interpreting them is reported as
# the day-by-day execution as written (KEL_LITERAL_PROFIT_TEST=1) reports
# it: the same journal before it, the same message and line, the same exit.
# Run as: bash rule_faults.sh <bindir> <srcdir>
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

header="Symbol,Name,Date,Open,High,Low,Close,Volume,OpenInterest"
awk -v h="$header" 'BEGIN { print h; for (i = 1; i <= 60; i++) printf "NORM,Norm,2000-%02d-%02d,10,12,9,%d,100,10\n", 1 + int((i - 1) / 28), 1 + (i - 1) % 28, 10 + (i * 7) % 5 }' >NORM.csv
awk -v h="$header" 'BEGIN { print h; for (i = 1; i <= 60; i++) printf "BIG,Big,2000-%02d-%02d,1e30,1.2e30,0.9e30,%de29,100,10\n", 1 + int((i - 1) / 28), 1 + (i - 1) % 28, 10 + (i * 7) % 5 }' >BIG.csv
"$bin/kelconv" import d NORM.csv BIG.csv >/dev/null || fail "kelconv import failed"
printf 'MSP_DATA_DIR0 d\n' >kel.cnf

rules="#profit_test long 10000
x : array;
x := mov(c, 3, 's');
plot;
buy when x > x[-1] and quote_count > 20;
sell when x < x[-1];
"
# A rule without calls dividing by zero on day 40 (computed for all days
# at once), and one with pt_price overflowing once a position is open
# (computed until the next action).
printf '%sstop long when c / (quote_count - 40) < 0;\n' "$rules" >zero.kel
printf '%sstop long when c * pt_price() * 100000000000000000000000000000000000000 > 1;\n' "$rules" >overflow.kel

# Prints what kel printed for the script, but the profit test's clock.
run_kel() {
    "$@" >out 2>&1
    rc=$?
    grep -v "^[[:space:]]*[A-Z][a-z][a-z] [A-Z][a-z][a-z] *[0-9]* [0-9:]* [0-9]*$" out
    return $rc
}

check() {
    local script=$1 rc_wanted=$2 line=$3
    literal=$(KEL_LITERAL_PROFIT_TEST=1 run_kel "$bin/kel" "$script")
    literal_rc=$?
    taken=$(run_kel "$bin/kel" "$script")
    taken_rc=$?
    [ "$literal_rc" = "$rc_wanted" ] || fail "$script as written: exit $literal_rc, wanted $rc_wanted: $literal"
    [ "$taken_rc" = "$literal_rc" ] || fail "$script: exit $taken_rc, $literal_rc as written"
    [ "$taken" = "$literal" ] || fail "$script printed
$taken
and as written
$literal"
    echo "$taken" | grep -q "in KELSL script file $script, line $line\." || fail "$script: not reported on line $line: $taken"
    echo "$taken" | grep -q " Buy " || fail "$script: no trade before the fault: $taken"
}
check zero.kel 125 7
check overflow.kel 124 7

# ChartPro files hold raw floats: a signalling NaN close on day 40.  A rule
# whose condition is the close itself traps in its test, and the report
# names the rule's line, not the line of the rule that acted before it.
mkdir pro
(
    cd pro || exit 1
    float() {
        case $1 in
        9) printf '\x00\x00\x10\x41' ;;
        10) printf '\x00\x00\x20\x41' ;;
        11) printf '\x00\x00\x30\x41' ;;
        snan) printf '\x00\x00\xa0\x7f' ;;
        esac
    }
    for i in $(seq 1 60); do
        close=$((9 + i % 3))
        [ "$i" = 40 ] && close=snan
        printf "\\x$(printf %02x "$i")\\x00"
        float 10; float 11; float 9; float "$close"; float 10; float 10
    done >SNAN.PRO
    printf 'DATA_FORMAT 1\nMSP_DATA_DIR0 .\n' >kel.cnf
    printf '#profit_test long 10000\nsell when c;\nbuy when h > 0;\n' >snan.kel
    check snan.kel 127 2
    exit $failures
) || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "rule faults: all passed"
