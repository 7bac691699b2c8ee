#!/bin/bash
# The menu on a real terminal (tmux): started without kel.cnf it opens the
# configuration screen; a data directory of the bundled sample is set and
# saved; a script is run from "Run KEL Script" over a ticker list; Quit
# gives the terminal back as it was.  Run as: bash menu_session.sh <bindir> <srcdir>
set -u
kel="$1/kel"
src="$2"
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed"
    exit 1
fi
work=$(mktemp -d)
session="kel_menu_$$"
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

cd "$work"
ln -s "$src/samples/data" data
cp "$src/samples/demo.tck" demo.tck
printf "writeln(ticker, ' ', c);\n" >screen.kel
tmux -S "$socket" new-session -d -s "$session" -x 80 -y 25 -c "$work" \
    "env -i TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/bin:/bin bash --norc --noprofile"
keys "clear; echo before-kel; stty -g >before; $kel; echo rc=\$?; stty -g >after" Enter

expect "KEL Configuration and Setup" "no configuration screen without kel.cnf"
pane | grep -q "1st DATA DIRECTORY" || fail "no directory fields"
keys "data"
keys F3
expect "Main Menu" "F3 did not return to the main menu"
grep -q "MSP_DATA_DIR0 = data" kel.cnf 2>/dev/null || fail "kel.cnf not written: $(cat kel.cnf 2>&1)"

keys r
expect "\*\.KEL" "no script list"
keys s Enter
expect "\*\.TCK" "no ticker list pick"
keys d d Enter
expect "KEL Run Successful" "the run did not succeed"
screen=$(pane)
echo "$screen" | grep -q "ALFA" || fail "no output of the script: $screen"
echo "$screen" | grep -q "Please press a key to continue" || fail "no final wait: $screen"
keys Space
expect "Main Menu" "no main menu after the run"
keys q
expect "^rc=0" "kel did not end with 0"
deadline=$((SECONDS + 10))
while [ ! -s after ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
cmp -s before after || fail "terminal settings not restored: $(cat before) / $(cat after)"
screen=$(pane)
echo "$screen" | grep -q "before-kel" || fail "the shell's screen did not come back: $screen"
echo "$screen" | grep -q "Main Menu" && fail "the menu is still on the screen: $screen"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "menu session ok"
