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

usage=$'\nUsage : KEL [-switches] scriptname tickername\n\n\t-c = CGA snow elimination\n\t-b = BIOS screen writing\n\t-m = force monochrome text attributes\n\t-d = diagnostics (QUIET_LEVEL 2)'

for args in "-x" "a b c" "-d -q s" "-m a b c"; do
    # shellcheck disable=SC2086
    out=$("$kel" $args 2>"$work/err" </dev/null)
    rc=$?
    [ "$rc" = 2 ] || fail "kel $args: exit $rc, wanted 2"
    [ -z "$out" ] || fail "kel $args: wrote to standard output: $out"
    [ "$(cat "$work/err")" = "$usage" ] || fail "kel $args: usage text differs: $(cat -A "$work/err")"
done

# Asked for, the usage goes to standard output and kel ends well; nothing runs.
for args in "--help" "-h" "-mh s"; do
    # shellcheck disable=SC2086
    out=$("$kel" $args 2>"$work/err" </dev/null)
    rc=$?
    [ "$rc" = 0 ] || fail "kel $args: exit $rc, wanted 0"
    [ -s "$work/err" ] && fail "kel $args: wrote to standard error: $(cat "$work/err")"
    [ "$out" = "${usage#$'\n'}" ] || fail "kel $args: usage text differs: $(printf '%s' "$out" | cat -A)"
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

# A ticker list or a MASTER that is no file: reported as unreadable, exit 1.
mkdir adir.tck
"$kel" s adir.tck >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 1 ] || fail "list that is a directory: exit $rc, wanted 1"
[ "$(cat "$work/err")" = "Ticker file 'adir.tck' not found :: Is a directory" ] ||
    fail "list that is a directory: $(cat "$work/err")"
ln -s /dev/zero zero.tck
timeout 10 "$kel" s zero.tck >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 1 ] || fail "list that is a device: exit $rc, wanted 1"
[ "$(cat "$work/err")" = "Ticker file 'zero.tck' not found :: Not a regular file" ] ||
    fail "list that is a device: $(cat "$work/err")"
mkdir -p msdir/MASTER
printf 'MSP_DATA_DIR0 msdir\n' >kel.cnf
out=$(timeout 10 "$kel" s 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "MASTER that is a directory: exit $rc, wanted 1"
[ "$out" = "MSP directory 'msdir' not found." ] || fail "MASTER that is a directory: $out"
rmdir msdir/MASTER
out=$("$kel" s 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "directory without MASTER: exit $rc, wanted 1"
[ "$out" = "No MetaStock (MASTER) file in msdir" ] || fail "directory without MASTER: $out"
printf 'DATA_FORMAT 1\nMSP_DATA_DIR0 msdir\n' >kel.cnf
out=$("$kel" s 2>&1)
rc=$?
[ "$rc" = 0 ] || fail "directory without .PRO files: exit $rc, wanted 0"
[ "$out" = "No ChartPro (.PRO) files in msdir" ] || fail "directory without .PRO files: $out"
rm kel.cnf
out=$("$kel" s 2>&1)
[ "$out" = "No kel.cnf in the current directory (data directories are set there: MSP_DATA_DIR0 = path)" ] ||
    fail "no kel.cnf: $out"

# The bundled sample: the plan of a run over a ticker list.
cp "$2/samples/kel.cnf" kel.cnf
ln -s "$2/samples/data" data
printf "if last_ticker then writeln(ticker, ' last') else writeln(ticker);\n" >names.kel
# A list, what the run prints over it (exit 0 each time).
run_list() {
    printf "$2" >list.tck
    out=$("$kel" names list 2>&1)
    rc=$?
    [ "$rc" = 0 ] || fail "$1: exit $rc, wanted 0"
    [ "$out" = "$3" ] || fail "$1: $out"
}
run_list "list with a mistyped symbol" 'ALFA\nBRAV\nBRAVO\n' \
    $'Ticker BRAVO not found in the data directories\nALFA    \nBRAV     last'
run_list "list of unknown symbols" 'alfa\nNOPE\n' \
    $'Ticker alfa not found in the data directories\nTicker NOPE not found in the data directories'
printf '\n   \n\n' >blank.tck
out=$("$kel" names blank 2>&1)
[ "$(printf '%s\n' "$out" | wc -l)" = 30 ] && [ "$(printf '%s\n' "$out" | tail -1)" = "ZULU     last" ] ||
    fail "list of blank lines (every security): $out"
rm data
printf 'MSP_DATA_DIR0 %s\n' "$work" >kel.cnf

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

# Five real directories, the last one's last securities without a data file
# (and one of intraday quotes): the report and the run summary still print.
meta="${3:-$2/../shared/data}/metastock"
if [ -d "$meta/gityoav_metastock2pd/data" ] && [ -d "$meta/okomarov_metastockread/sampleData/Intraday" ]; then
    mkdir five && cd five || exit 1
    ln -s "$meta/traderjoe1968_metastock/Data/Futures/Contracts/Dax" d0
    ln -s "$meta/m-szalik_metastock-viewer/ASX-MiningA-D" d1
    ln -s "$meta/okomarov_metastockread/sampleData" d2
    ln -s "$meta/okomarov_metastockread/sampleData/Intraday" d3
    ln -s "$meta/gityoav_metastock2pd/data" d4
    printf 'MAX_QUOTES 1000\nMSP_DATA_DIR0 d0\nMSP_DATA_DIR1 d1\nMSP_DATA_DIR2 d2\nMSP_DATA_DIR3 d3\nMSP_DATA_DIR4 d4\n' >kel.cnf
    out=$("$kel" "$2/samples/report.kel" 2>"$work/err")
    rc=$?
    [ "$rc" = 0 ] || fail "five directories, report: exit $rc, wanted 0"
    echo "$out" | grep -q "^Ticker        Close  Momentum  50-day high$" || fail "five directories: no report"
    [ "$(echo "$out" | grep -c '^FIB30 holds intraday quotes (8 fields)..skipping$')" = 1 ] ||
        fail "five directories: intraday security not reported: $out"
    [ "$(grep -c '^Unable to open d4/F.*DAT for symbol' "$work/err")" = 127 ] ||
        fail "five directories: missing data files not reported once each: $(head "$work/err")"
    out=$("$kel" "$2/samples/profit.kel" 2>/dev/null)
    echo "$out" | grep -q "Summary for ALL SYMBOLS" || fail "five directories: no run summary"
    cd ..
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "shell command line: all passed"
