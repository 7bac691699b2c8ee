#!/bin/bash
# Reports of the market-data modules while the menu is up land in the error
# box, not on the terminal behind the screen: a configured directory that
# does not exist, met when a new ticker list collects its symbols.
# Run as: bash menu_messages.sh <bindir> <srcdir>
set -u
kel="$1/kel"
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed"
    exit 1
fi
work=$(mktemp -d)
session="kel_msg_$$"
socket="$work/tmux.sock"
cleanup() {
    tmux -S "$socket" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
pane() { tmux -S "$socket" capture-pane -t "$session" -p; }
keys() { tmux -S "$socket" send-keys -t "$session" "$@"; }
expect() {
    local deadline=$((SECONDS + 15))
    while [ $SECONDS -lt $deadline ]; do
        if pane | grep -q -- "$1"; then return 0; fi
        sleep 0.1
    done
    echo "FAIL: waited for '$1' in vain: $2"
    pane
    exit 1
}
# Waits until the pane no longer shows $1.
gone() {
    local deadline=$((SECONDS + 15))
    while [ $SECONDS -lt $deadline ]; do
        if ! pane | grep -q -- "$1"; then return 0; fi
        sleep 0.1
    done
    echo "FAIL: '$1' stayed: $2"
    pane
    exit 1
}

cd "$work"
printf 'MSP_DATA_DIR0 %s/nowhere\n' "$work" >kel.cnf
tmux -S "$socket" new-session -d -s "$session" -x 80 -y 25 -c "$work" \
    "env -i TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/bin:/bin bash --norc --noprofile"
keys "$kel; echo rc=\$?" Enter
expect "Main Menu" "no main menu"
keys t
expect "New Ticker List" "no ticker list menu"
keys n
expect "Enter" "no name prompt"
keys abc Enter
expect "\[ Error \]" "no error box for the missing directory"
pane | grep -q "│ MSP directory '$work/nowhere' not found\. │" || { echo "FAIL: box text: $(pane)"; exit 1; }
keys Space
expect "abc.TCK" "no selection screen after the box"
keys Escape
expect "Define or Modify Ticker List" "no ticker list menu after Esc"
keys Escape
gone "Define or Modify Ticker List" "Esc did not close the ticker list menu"
keys q
expect "^rc=0" "kel did not end with 0"
echo "menu messages ok"
