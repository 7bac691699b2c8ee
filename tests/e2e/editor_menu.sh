#!/bin/bash
# The script editor from the menu on a real terminal (tmux): create a script
# with the formula builder, save it with F3, run it from "Run KEL Script"
# over a ticker list.  Run as: bash editor_menu.sh <bindir> <srcdir>
set -u
kel="$1/kel"
src="$2"
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed"
    exit 1
fi
work=$(mktemp -d)
session="kel_editor_$$"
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
# Types text literally; tmux takes a final ";" as its own separator unless escaped.
text() { tmux -S "$socket" send-keys -t "$session" -l "${1/%;/\\;}"; }

# Polls the pane until it shows $1 (a grep pattern) or 10 seconds pass.
wait_for() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        if pane | grep -q "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}
# Polls until the pane no longer shows $1.
wait_gone() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        if ! pane | grep -q -- "$1"; then return 0; fi
        sleep 0.1
    done
    return 1
}
step() {
    local what="${*: -1}"
    wait_for "${@:1:$#-1}" || { fail "$what: $(pane)"; exit_now; }
}
exit_now() {
    echo "$failures failure(s)"
    exit 1
}

cd "$work"
cp -r "$src/samples/data" data
cp "$src/samples/demo.tck" LIST.TCK
printf '\tMSP_DATA_DIR0 = %s/data \n' "$work" >kel.cnf
tmux -S "$socket" new-session -d -s "$session" -x 80 -y 25 -c "$work" \
    "env -i TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/bin:/bin bash --norc --noprofile"
keys "$kel; echo rc=\$?" Enter
step "Main Menu" "the main menu did not open"

# Edit A KEL Script, Create New, a name.
keys e
step "Create New" "no script submenu"
keys n
step "Enter New KEL Script Name" "no name prompt"
keys "mine" Enter
step -i "Editing .*mine\.kel" "the editor did not open"
pane | grep -q "\[F7\]=Formula Builder" || fail "no key line: $(pane)"

# Insert mode, so that Enter splits the line and opens the next one.
keys IC
text "x : array;"
keys Enter
text "x := "
keys F7
step "Formula Builder" "F7 showed no list"
for _ in $(seq 24); do keys Down; done
keys Enter
step "Enter DATA ARRAY NAME" "no first prompt"
keys C Enter
step "Enter Number of Periods" "no second prompt"
keys 10 Enter
step "Moving Average Type" "no third prompt"
keys e Enter
step "x := MOV(C,10,'E')" "the formula was not typed into the line"
text ";"
keys Enter
text "writeln(ticker, ' ', x[0]);"
keys F3
wait_gone "Editing" || fail "F3 did not close the editor: $(pane)"
script=$(ls | grep -i '^mine\.kel$')
expected=$'x : array;\nx := MOV(C,10,\'E\');\nwriteln(ticker, \' \', x[0]);'
[ -n "$script" ] && [ "$(cat "$script")" = "$expected" ] || fail "saved script: $(ls; cat -A "$script")"

# Run KEL Script: the script, then the ticker list.
keys Escape
wait_gone "Create New" || fail "the submenu did not close: $(pane)"
keys r
step -i "$script" "the script list does not show the new script"
keys m Enter
step "LIST.TCK" "no ticker list pick"
keys l Enter
step "KEL Run Successful" "the run did not succeed"
want=$("$kel" "$script" LIST.TCK | head -3)
screen=$(pane)
while IFS= read -r line; do
    echo "$screen" | grep -qF -- "$line" || fail "run output lacks '$line': $screen"
done <<<"$want"
[ -n "$want" ] || fail "the command-line run printed nothing"

keys Enter
step "Main Menu" "no main menu after the run"
keys q
step "^rc=" "kel did not quit"
pane | grep -q "rc=0" || fail "exit code: $(pane)"

if [ "$failures" -ne 0 ]; then
    exit_now
fi
echo "editor from the menu: all passed"
