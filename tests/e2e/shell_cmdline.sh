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

# A script that does not compile: its report, exit 1.
echo "writeln(;" >bad.kel
out=$("$kel" bad 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "bad script: exit $rc, wanted 1"
echo "$out" | grep -q "^##line 1 : " || fail "bad script: $out"

# The report on standard output: its line, the script line with tabs
# expanded, the caret under the offending token; nothing on standard error.
printf 'x := 1;\n\tx := rsii(14);\n' >typo.kel
out=$("$kel" typo 2>"$work/err")
want=$'##line 2 : Unknown function rsii \n    x := rsii(14);\n         ^ rsii is not a built-in function; did you mean rsi?'
[ "$out" = "$want" ] || fail "typo: $(printf '%s' "$out" | cat -A)"
[ ! -s "$work/err" ] || fail "typo: standard error: $(cat "$work/err")"
# A comment left open runs nothing: it is an error.
printf 'writeln(1);\n{ note\n' >open.kel
out=$("$kel" open 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "open comment: exit $rc, wanted 1"
[ "$out" = $'##line 3 : Script ends inside a comment\n{ note\n^ the comment opened on line 2 is never closed' ] ||
    fail "open comment: $(printf '%s' "$out" | cat -A)"
# A warning goes to standard error, once, whatever QUIET_LEVEL; the run goes on.
printf 'if rsii < 70 then writeln(ticker);\n' >warn.kel
"$kel" warn >"$work/out" 2>"$work/err"
[ "$(cat "$work/err")" = "Warning: line 1: rsii is never assigned, it reads as 0" ] ||
    fail "warning: $(cat "$work/err")"
grep -q "Warning" "$work/out" && fail "warning on standard output: $(cat "$work/out")"

# Runs over a real MetaStock directory, when the samples are there.
data="${3:-$2/../shared/data}/metastock/traderjoe1968_metastock/Data/Futures/Contracts/Dax"
if [ -d "$data" ]; then
    ln -s "$data" dax
    printf 'MSP_DATA_DIR0 dax\nQUIET_LEVEL 0\n' >kel.cnf
    printf "writeln(ticker, ' ', quote_count);\n" >s.kel
    printf 'DAX__2000H\nDAX__2001M\n' >two.tck
    out=$("$kel" s two 2>&1)
    rc=$?
    [ "$rc" = 0 ] || fail "run over a list: exit $rc, wanted 0: $out"
    [ "$out" = $'DAX__200   193\nDAX__200   188' ] || fail "run over a list printed: $(printf '%s' "$out" | cat -A)"
    # -d overrides QUIET_LEVEL 0 from kel.cnf: the diagnostics appear.
    out=$("$kel" -d s two 2>&1)
    echo "$out" | grep -q "^Remaining memory is " || fail "-d: no diagnostics: $out"
    # A division by zero: the math report, exit status the low byte of -0x83.
    printf 'x := 0;\ny := 1.0 / x;\n' >zero.kel
    out=$("$kel" zero two 2>/dev/null)
    rc=$?
    [ "$rc" = 125 ] || fail "division by zero: exit $rc, wanted 125"
    [ "$out" = "A 'ZERO DIVIDE"$'\t'" ' Math Error (code 83) has occurred
while processing symbol 'DAX__2000H' in KELSL script file zero.kel, line 2.
KEL cannot continue. Fix the problem and try again." ] || fail "division by zero printed: $out"
else
    echo "sample data missing: runs over real data skipped"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "shell command line: all passed"
