#!/bin/bash
# The menu on a real terminal (tmux): started without kel.cnf it opens the
# configuration screen; a data directory of the bundled sample is set and
# saved; a script is run from "Run KEL Script" over a ticker list; Quit
# gives the terminal back as it was.  Run as: bash menu_session.sh <bindir> <srcdir>
set -u
kel="$1/kel"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session menu

ln -s "$src/samples/data" data
cp "$src/samples/demo.tck" demo.tck
printf "writeln(ticker, ' ', c);\n" >screen.kel
start_shell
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
wait_file after
cmp -s before after || fail "terminal settings not restored: $(cat before) / $(cat after)"
screen=$(pane)
echo "$screen" | grep -q "before-kel" || fail "the shell's screen did not come back: $screen"
echo "$screen" | grep -q "Main Menu" && fail "the menu is still on the screen: $screen"

finish "menu session ok"
