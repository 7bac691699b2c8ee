#!/bin/bash
# The editor's keys on a real terminal (tmux): a new script typed line after
# line with Enter (no Insert key) saves as those lines; Esc after a change
# asks whether to save, and N leaves the file as it was.  Then, under -m,
# the ticker list editor's bar shows reversed.
# Run as: bash editor_keys.sh <bindir> <srcdir>
set -u
kel="$1/kel"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session editor_keys

# A lone Esc: the next key must not follow at once, or the two read as an Alt key.
esc() { keys Escape; sleep 0.5; }

ln -s "$src/samples/data" data
cp "$src/samples/kel.cnf" kel.cnf
cp "$src/samples/demo.tck" LIST.TCK
start_shell
keys "clear; $kel; echo rc=\$?" Enter
expect "Main Menu" "the main menu did not open"

# A new script, three lines with Enter between them.
keys e
expect "Create New" "no script submenu"
keys n
expect "Enter New KEL Script Name" "no name prompt"
keys "three" Enter
expect -i "Editing .*three\.kel" "the editor did not open"
pane | grep -q "OVR" || fail "the key line does not show the typing mode: $(pane)"
text "x : integer;"
keys Enter
text "x := 1;"
keys Enter
text "writeln(x);"
keys F3
wait_gone "Editing" || fail "F3 did not close the editor: $(pane)"
script=$(ls | grep -i '^three\.kel$')
expected=$'x : integer;\nx := 1;\nwriteln(x);'
[ -n "$script" ] && [ "$(cat "$script")" = "$expected" ] || fail "saved script: $(ls; cat -A "$script")"

# Open it again, change it, Esc: the question; Esc goes back to the text,
# then Esc and N leave the file as it was.
keys o
expect -i "three\.kel" "the script list does not show the script"
keys t Enter
expect -i "Editing .*three\.kel" "the editor did not open the script"
text "ZZ"
expect "ZZ: integer;" "the typed text is not on the line (typed over it)"
esc
expect -i "Save changes to .*three\.kel? (Y/N)" "Esc after a change did not ask"
esc
wait_gone "Save changes" || fail "Esc did not go back to the text: $(pane)"
pane | grep -q "ZZ: integer;" || fail "the change is gone after going back: $(pane)"
keys Insert
expect "INS" "Insert did not show INS"
esc
expect "Save changes to" "the second Esc did not ask"
keys n
wait_gone "Editing" || fail "N did not close the editor: $(pane)"
[ "$(cat "$script")" = "$expected" ] || fail "N changed the file: $(cat -A "$script")"

esc
wait_gone "Create New" || fail "the submenu did not close: $(pane)"
keys q
expect "^rc=" "kel did not quit"
pane | grep -q "rc=0" || fail "exit code: $(pane)"

# Under -m the ticker list editor's bar is reversed on its row only.
keys "clear; $kel -m; echo rc=\$?" Enter
expect "Main Menu" "the main menu did not open under -m"
keys t
expect "Define or Modify Ticker List" "no ticker list menu"
keys o
expect "LIST.TCK" "no ticker list pick"
keys l Enter
expect "TICKER List Selection Menu" "no selection screen"
keys Down
sleep 0.3
# The list is ALFA ARC BOLT BRAV ...; the bar on ARC, the listed ALFA and BRAV marked (bold).
screen=$(pane -e)
[ "$(grep -c $'\e\\[7m' <<<"$screen")" = 1 ] && grep -q $'\e\\[7m ARC ' <<<"$screen" ||
    fail "under -m the bar is not reversed on its row alone: $(cat -v <<<"$screen" | sed -n 4,8p)"
grep -q $'\e\\[1m ALFA ' <<<"$screen" && grep -q $'\e\\[1m BRAV ' <<<"$screen" ||
    fail "under -m the marked tickers are not bold: $(cat -v <<<"$screen" | sed -n 4,8p)"
keys F3
expect "Define or Modify Ticker List" "F3 did not close the selection screen"
esc
wait_gone "Define or Modify Ticker List" || fail "Esc did not close the ticker list menu"
keys q
expect "^rc=" "kel -m did not quit"

finish "editor keys and the -m bar: all passed"
