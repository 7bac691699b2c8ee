#!/bin/bash
# A folder of the real OHLCV files (with and without a header, close-only,
# newest first) read by kel as a CSV folder prints what kel prints over the
# MetaStock directory kelconv makes of the same files; kelconv lists the
# 462 securities of a directory with an XMASTER.
# Run as: bash csv_folder.sh <bindir> <srcdir> <shared data>
set -u
bin="$1"
shared="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -d "$shared/ohlcv" ] || { echo "no shared data: skipped"; exit 0; }
cd "$work"

mkdir csv
for f in "$shared"/ohlcv/*/*.csv; do
    name=$(basename "$f" .csv)
    case $(basename "$(dirname "$f")") in
        r-cran-timeseries) name=${name}_TS ;;
        debian-matplotlib) [ "$name" = MSFT ] && name=MSFT_MPL ;;
    esac
    cp "$f" "csv/$name.csv"
done
tail -n +2 "$shared/ohlcv/debian-matplotlib/GOOG.csv" >csv/GOOG_NOHEAD.txt
{ head -1 "$shared/ohlcv/r-cran-timeseries/MSFT.csv"; tail -n +2 "$shared/ohlcv/r-cran-timeseries/MSFT.csv" | tac; } >csv/MSFT_NEWEST.Prn
# In the order of their symbols, as the CSV folder delivers them.
mapfile -t files < <(cd csv && for f in *; do printf '%s\t%s\n' "${f%.*}" "$f"; done |
    LC_ALL=C sort -t "$(printf '\t')" -k1,1 | cut -f2)
"$bin/kelconv" import ms "${files[@]/#/csv/}" >/dev/null 2>import.err || fail "kelconv import: $(cat import.err)"

cat >screen.kel <<'K'
r := rsi(14);
s := mov(c, 10, 's');
e := mov(c, 10, 'e');
k := cci(20);
d := adx(14);
m := macd();
writeln(ticker, ' ', fullname, quote_count, c, r, s, e, k, d, m, o[1], h[1], l[1], v[1]);
sortout(ticker, r, k);
if last_ticker then begin sorton(2, 'd'); sortprint('%s %8.3f %8.3f\n'); end;
K
printf 'DATA_FORMAT 0\nMSP_DATA_DIR0 ms\nMAX_QUOTES 5000\n' >kel.cnf
"$bin/kel" screen >ms.out 2>ms.err || fail "kel over the MetaStock directory: $(cat ms.err)"
printf 'DATA_FORMAT 2\nMSP_DATA_DIR0 csv\nMAX_QUOTES 5000\n' >kel.cnf
"$bin/kel" screen >csv.out 2>csv.err || fail "kel over the CSV folder: $(cat csv.err)"
[ "$(grep -c '^[A-Z]' csv.out)" -ge 76 ] || fail "the CSV folder run printed too little: $(head csv.out)"
cmp -s ms.out csv.out || fail "the two runs differ: $(diff ms.out csv.out | head -5)"
[ -s csv.err ] && fail "the CSV folder run complained: $(cat csv.err)"

# A folder without CSV files says so; a missing one ends the run.
mkdir empty
printf 'DATA_FORMAT 2\nMSP_DATA_DIR0 empty\n' >kel.cnf
out=$("$bin/kel" screen 2>&1)
[ "$out" = "No CSV (.csv, .txt, .prn) files in empty" ] || fail "folder without CSV files: $out"
printf 'DATA_FORMAT 2\nMSP_DATA_DIR0 gone\n' >kel.cnf
out=$("$bin/kel" screen 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "missing CSV folder: exit $rc, wanted 1"
[ "$out" = "MSP directory 'gone' not found." ] || fail "missing CSV folder: $out"

ok="$shared/metastock/okomarov_metastockread/sampleData"
if [ -d "$ok" ]; then
    n=$("$bin/kelconv" list "$ok" | tail -n +2 | wc -l)
    [ "$n" = 462 ] || fail "kelconv list of the XMASTER sample: $n securities, wanted 462"
    # fullname: EMASTER's long name whole, short names padded to 16, and
    # XMASTER's securities among them.
    ln -s "$ok" ok
    printf 'MSP_DATA_DIR0 ok\nMAX_QUOTES 200\n' >kel.cnf
    printf 'ASR\nFNM\nRCF\nTMEAZA\n' >names.tck
    echo "writeln(ticker, '|', fullname, '|', quote_count);" >names.kel
    want=$'ASR     |A.S. ROMA       |  127\nFNM     |FERROVIE NORD MILANO|  132\nRCF     |RCF GROUP       |  131\nTMEAZA  |TMEAZA          |   14'
    got=$("$bin/kel" names names 2>&1)
    [ "$got" = "$want" ] || fail "fullname over the XMASTER sample: $got"
    n=$("$bin/kel" names 2>/dev/null | wc -l)
    [ "$n" = 462 ] || fail "a run over the XMASTER sample: $n securities, wanted 462"
fi
exit $((failures > 0))
