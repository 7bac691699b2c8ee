#!/bin/bash
# The ticker list editor and the selection builder on a real terminal
# (tmux): a list of three symbols of the bundled sample is marked and saved,
# a selection of RSI(14) and CCI(20) with a condition is built, run over the
# list, sorted by a column and printed to a .LST file, then saved.
# Run as: bash selection_session.sh <bindir> <srcdir>
set -u
kel="$1/kel"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session selection

# A lone Esc: the next key must not follow at once, or the two read as an Alt key.
esc() { keys Escape; sleep 0.5; }

ln -s "$src/samples/data" data
cp "$src/samples/kel.cnf" kel.cnf
start_shell
keys "clear; $kel; echo rc=\$?" Enter
expect "Main Menu" "the main menu did not come up"

# The ticker list: ALFA, BRAV and CHRL (entries 0, 3 and 4 of the sorted list).
keys t
expect "Define or Modify Ticker List" "no ticker list menu"
keys n
expect "Enter Ticker File Name:" "no name prompt"
text MINE
keys Enter
expect "TICKER List Selection Menu" "no selection screen"
pane | grep -q "MINE.TCK" || fail "the file name is not on the list's border"
keys Space Down Down Down Space Down Space F3
expect "Define or Modify Ticker List" "F3 did not go back to the ticker list menu"
wait_file MINE.TCK || fail "MINE.TCK not written"
[ "$(cat MINE.TCK 2>/dev/null)" = $'ALFA\nBRAV\nCHRL' ] || fail "MINE.TCK holds: $(cat MINE.TCK 2>&1)"
esc
expect_gone "Define or Modify Ticker List" "Esc did not close the ticker list menu"

# The selection: F1 RSI(14) titled RSI, F2 CCI(20), condition F1 > 5.
keys b
expect "Build or Run Selection" "no selection menu"
keys n
expect "Enter New Selection Name:" "no selection name prompt"
text SCRN
keys Enter
expect "KEL Selection Creation" "no selection form"
text "RSI(14)"
keys Tab
text RSI
keys Tab
text "CCI(20)"
for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do keys Tab; done
text "F1 > 5"
keys F4
expect "\*\.TCK" "F4 gave no ticker list pick"
keys M Enter
expect "│    1        2        3" "no results heading"
screen=$(pane)
echo "$screen" | grep -q "TICKER        RSI  CCI(20)" || fail "column titles: $screen"
for s in ALFA BRAV CHRL; do echo "$screen" | grep -q "│$s " || fail "no row for $s: $screen"; done

# Sort by RSI, highest first, and print.
keys M-d M-2
sleep 0.3
keys M-p
expect "Enter Print File Name:" "Alt-P gave no print prompt"
text OUT
keys Enter
wait_file OUT.LST || fail "OUT.LST not written"
sleep 0.3
head -2 OUT.LST | diff - <(printf 'TICKER        RSI  CCI(20)\n-------- -------- --------\n') >/dev/null ||
    fail "OUT.LST heading: $(cat OUT.LST 2>&1)"
[ "$(wc -l <OUT.LST)" = 5 ] || fail "OUT.LST should hold the heading and three rows: $(cat OUT.LST 2>&1)"
tail -3 OUT.LST | awk '{ print $2 }' | sort -g -r -c 2>/dev/null || fail "rows not sorted by RSI, highest first: $(cat OUT.LST)"
for s in ALFA BRAV CHRL; do grep -q "^$s " OUT.LST || fail "no row for $s in OUT.LST"; done

# Back to the form, save, and leave.
esc
expect "KEL Selection Creation" "Esc did not go back to the form"
keys F3
wait_file SCRN.SEL || fail "SCRN.SEL not written"
expected=$'F1 : ARRAY;\nF1 = RSI(14);\n{01=RSI      Title for F1}\nF2 : ARRAY;\nF2 = CCI(20);\nC1 = F1 > 5;\nIF (C1) THEN\n\tsortout(ticker,F1,F2);'
[ "$(cat SCRN.SEL 2>/dev/null)" = "$expected" ] || fail "SCRN.SEL holds: $(cat -A SCRN.SEL 2>&1)"
expect_gone "KEL Selection Creation" "F3 did not close the builder"
esc
sleep 0.2
pane | grep -q "Main Menu" && esc
keys q
expect "^rc=0" "kel did not end with 0"

finish "selection session ok"
