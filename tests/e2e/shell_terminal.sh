#!/bin/bash
# A command-line run on a real terminal (tmux): the run windows, the
# messages still readable after exit, the exit code and the terminal
# restored.  Run as: bash shell_terminal.sh <bindir> <srcdir>
set -u
kel="$1/kel"
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed"
    exit 1
fi
work=$(mktemp -d)
session="kel_e2e_$$"
socket="$work/tmux.sock"
cleanup() {
    tmux -S "$socket" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Polls the pane until it shows $1 (a grep pattern) or 10 seconds pass.
wait_for() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        if tmux -S "$socket" capture-pane -t "$session" -p | grep -q -- "$1"; then return 0; fi
        sleep 0.1
    done
    return 1
}

cd "$work"
printf 'MSP_DATA_DIR0 %s\n' "$work" >kel.cnf
echo "writeln(ticker);" >s.kel
tmux -S "$socket" new-session -d -s "$session" -x 80 -y 25 -c "$work" "env -i TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/bin:/bin bash --norc --noprofile"
tmux -S "$socket" send-keys -t "$session" "stty -g >before; $kel s nolist; echo rc=\$?; stty -g >after" Enter
wait_for "^rc=[0-9]" || fail "the run did not end: $(tmux -S "$socket" capture-pane -t "$session" -p)"
screen=$(tmux -S "$socket" capture-pane -t "$session" -p)
echo "$screen" | grep -q "rc=1" || fail "exit code: $screen"
echo "$screen" | grep -q "Ticker file 'nolist.tck' not found :" || fail "message not readable after exit: $screen"
echo "$screen" | head -1 | grep -q "┌" || fail "no message window border on line 1: $screen"
deadline=$((SECONDS + 10))
while [ ! -s after ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
cmp -s before after || fail "terminal settings not restored: $(cat before) / $(cat after)"

# A division by zero on the terminal: the report below the messages, exit
# status the low byte of -0x83, the terminal restored.
data="${3:-$2/../shared/data}/metastock/traderjoe1968_metastock/Data/Futures/Contracts/Dax"
if [ -d "$data" ]; then
    ln -s "$data" dax
    printf 'MSP_DATA_DIR0 dax\n' >kel.cnf
    printf "writeln('first ', ticker);\nx := 0;\ny := 1.0 / x;\n" >zero.kel
    rm -f after
    tmux -S "$socket" send-keys -t "$session" "clear; $kel zero; echo rc=\$?; stty -g >after" Enter
    wait_for "^rc=[0-9]" || fail "the faulting run did not end"
    deadline=$((SECONDS + 10))
    while [ ! -s after ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    screen=$(tmux -S "$socket" capture-pane -t "$session" -p -S -40)
    echo "$screen" | grep -q "rc=125" || fail "division by zero exit code: $screen"
    echo "$screen" | grep -q "^A .ZERO DIVIDE.*Math Error (code 83) has occurred$" || fail "no math report: $screen"
    echo "$screen" | grep -q "first DAX__" || fail "messages lost: $screen"
    cmp -s before after || fail "terminal not restored after the math error"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "shell terminal run: all passed"
