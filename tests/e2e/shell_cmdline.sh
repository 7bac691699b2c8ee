#!/bin/bash
# The command line of the real program: usage text and exit codes, and a
# command-line run in a pipe.  Run as: bash shell_cmdline.sh <bindir> <srcdir>
set -u
kel="$1/kel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

usage=$'\nUsage : KEL [-switches] scriptname tickername\n\n\t-c = CGA snow elimination\n\t-b = BIOS screen writing\n\t-m = force monochrome text attributes'

for args in "-x" "a b c" "-d -q s" "-m a b c"; do
    # shellcheck disable=SC2086
    out=$("$kel" $args 2>"$work/err" </dev/null)
    rc=$?
    [ "$rc" = 2 ] || fail "kel $args: exit $rc, wanted 2"
    [ -z "$out" ] || fail "kel $args: wrote to standard output: $out"
    [ "$(cat "$work/err")" = "$usage" ] || fail "kel $args: usage text differs: $(cat -A "$work/err")"
done

# Without names and without a terminal: one line on standard error, exit 1.
"$kel" </dev/null >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 1 ] || fail "kel without names: exit $rc, wanted 1"
[ "$(wc -l <"$work/err")" = 1 ] || fail "kel without names: $(cat "$work/err")"

# A missing ticker list: the system error report, exit 1.
printf 'MSP_DATA_DIR0 %s\n' "$work" >kel.cnf
echo "writeln(ticker);" >s.kel
"$kel" - s nolist >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 1 ] || fail "missing ticker list: exit $rc, wanted 1"
grep -q "Ticker file 'nolist.tck' not found :" "$work/err" || fail "missing ticker list: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "shell command line: all passed"
