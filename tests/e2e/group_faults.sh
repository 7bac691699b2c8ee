#!/bin/bash
# A floating-point fault in a call that kel computes for a group of
# securities together is reported on that call's line and for that
# security, as when every security is computed alone (KEL_ONE_BY_ONE=1).
# Run as: bash group_faults.sh <bindir> <srcdir>
set -u
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Two securities of ordinary prices, then one whose closes overflow the
# averages' floats; the first is computed alone, the others as a group.
header="Symbol,Name,Date,Open,High,Low,Close,Volume,OpenInterest"
for s in SMALL MID; do
    awk -v h="$header" -v s=$s 'BEGIN { print h; for (i = 1; i <= 28; i++) printf "%s,%s,2000-01-%02d,10,12,9,%d,100,10\n", s, s, i, 10 + i % 3 }' >$s.csv
done
awk -v h="$header" 'BEGIN { print h; for (i = 1; i <= 28; i++) printf "BIG,Big,2000-01-%02d,1e38,1.2e38,0.9e38,%s,100,10\n", i, (i % 2 ? "1e38" : "1.1e38") }' >BIG.csv
"$bin/kelconv" import d SMALL.csv MID.csv BIG.csv >/dev/null || fail "kelconv import failed"
printf 'MSP_DATA_DIR0 d\n' >kel.cnf
printf "r := rsi(5);\nk := macd();\ns := mov(c, 10, 's');\ne := mov(c, 3, 'e');\nwriteln(ticker, r, k, s, e);\n" >screen.kel

alone=$(KEL_ONE_BY_ONE=1 "$bin/kel" screen 2>&1)
alone_rc=$?
grouped=$("$bin/kel" screen 2>&1)
grouped_rc=$?
[ "$alone_rc" = 124 ] || fail "alone: exit $alone_rc, wanted 124 (an overflow): $alone"
[ "$grouped_rc" = "$alone_rc" ] || fail "exit $grouped_rc grouped, $alone_rc alone"
[ "$grouped" = "$alone" ] || fail "grouped printed
$grouped
and alone
$alone"
echo "$grouped" | grep -q "^while processing symbol 'BIG' in KELSL script file screen.kel, line" ||
    fail "the overflow is not reported for BIG: $grouped"
echo "$grouped" | grep -q "^MID " || fail "the group's first member printed nothing: $grouped"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "group faults: all passed"
