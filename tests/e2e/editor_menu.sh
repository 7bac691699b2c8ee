#!/bin/bash
# The script editor from the menu on a real terminal (tmux): create a script
# with the formula builder, save it with F3, run it from "Run KEL Script"
# over a ticker list.  Run as: bash editor_menu.sh <bindir> <srcdir>
set -u
kel="$1/kel"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session editor

cp -r "$src/samples/data" data
cp "$src/samples/demo.tck" LIST.TCK
printf '\tMSP_DATA_DIR0 = %s/data \n' "$work" >kel.cnf
start_shell
keys "$kel; echo rc=\$?" Enter
expect "Main Menu" "the main menu did not open"

# Edit A KEL Script, Create New, a name.
keys e
expect "Create New" "no script submenu"
keys n
expect "Enter New KEL Script Name" "no name prompt"
keys "mine" Enter
expect -i "Editing .*mine\.kel" "the editor did not open"
pane | grep -q "\[F7\]=Formula Builder" || fail "no key line: $(pane)"

# Insert mode, so that Enter splits the line and opens the next one.
keys IC
text "x : array;"
keys Enter
text "x := "
keys F7
expect "Formula Builder" "F7 showed no list"
for _ in $(seq 24); do keys Down; done
keys Enter
expect "Enter DATA ARRAY NAME" "no first prompt"
keys C Enter
expect "Enter Number of Periods" "no second prompt"
keys 10 Enter
expect "Moving Average Type" "no third prompt"
keys e Enter
expect "x := MOV(C,10,'E')" "the formula was not typed into the line"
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
expect -i "$script" "the script list does not show the new script"
keys m Enter
expect "LIST.TCK" "no ticker list pick"
keys l Enter
expect "KEL Run Successful" "the run did not succeed"
want=$("$kel" "$script" LIST.TCK | head -3)
screen=$(pane)
while IFS= read -r line; do
    echo "$screen" | grep -qF -- "$line" || fail "run output lacks '$line': $screen"
done <<<"$want"
[ -n "$want" ] || fail "the command-line run printed nothing"

keys Enter
expect "Main Menu" "no main menu after the run"
keys q
expect "^rc=" "kel did not quit"
pane | grep -q "rc=0" || fail "exit code: $(pane)"

finish "editor from the menu: all passed"
