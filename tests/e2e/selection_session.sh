#!/bin/bash
# The ticker list editor and the selection builder on a real terminal
# (tmux): a list of three symbols of the bundled sample is marked and saved,
# a selection of RSI(14) and CCI(20) with a condition is built, run over the
# list, sorted by a column and printed to a .LST file, then saved.
# Run as: bash selection_session.sh <bindir> <srcdir>
set -u
kel="$1/kel"
src="$2"
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed"
    exit 1
fi
work=$(mktemp -d)
session="kel_selection_$$"
socket="$work/tmux.sock"
cleanup() {
    tmux -S "$socket" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pane() { tmux -S "$socket" capture-pane -t "$session" -p; }
keys() { tmux -S "$socket" send-keys -t "$session" "$@"; }
text() { tmux -S "$socket" send-keys -t "$session" -l "$1"; }
# A lone Esc: the next key must not follow at once, or the two read as an Alt key.
esc() { keys Escape; sleep 0.5; }

# Polls the pane until it shows $1 (a grep pattern) or 15 seconds pass.
wait_for() {
    local deadline=$((SECONDS + 15))
    while [ $SECONDS -lt $deadline ]; do
        if pane | grep -q -- "$1"; then return 0; fi
        sleep 0.1
    done
    return 1
}
# Ends the test at once when $1 does not appear.
expect() {
    if ! wait_for "$1"; then
        fail "waited for '$1' in vain: $2"
        pane
        exit 1
    fi
}
# Ends the test at once when $1 does not go away.
expect_gone() {
    local deadline=$((SECONDS + 15))
    while pane | grep -q -- "$1"; do
        if [ $SECONDS -ge $deadline ]; then
            fail "'$1' stayed on the screen: $2"
            pane
            exit 1
        fi
        sleep 0.1
    done
}
# Waits until a file has appeared.
wait_file() {
    local deadline=$((SECONDS + 15))
    while [ ! -e "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ -e "$1" ]
}

cd "$work"
ln -s "$src/samples/data" data
cp "$src/samples/kel.cnf" kel.cnf
tmux -S "$socket" new-session -d -s "$session" -x 80 -y 25 -c "$work" \
    "env -i TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/bin:/bin bash --norc --noprofile"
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

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "selection session ok"
