#!/bin/bash
# The full screen on a real terminal (tmux): the bottom-right cell drawn
# without scrolling, mouse presses choosing menu items and list entries,
# the "too small" message on a resize and the picture again, and mouse
# reporting switched off again on a normal exit and on the math-error exit.
# Run as: bash screen_terminal.sh <bindir> <srcdir>
set -u
export LC_ALL=C.UTF-8
kel="$1/kel"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session screen

# The mouse modes tmux sees the program ask for: "<standard> <sgr>".
mouse_flags() { tm display -p -t "$session" '#{mouse_standard_flag} #{mouse_sgr_flag}'; }
# A left (0) or right (2) press and its release at 0-based screen row $2,
# column $3, as an xterm reports them in SGR form.
click() {
    local report
    for report in $'\e'"[<$1;$(($3 + 1));$(($2 + 1))M" $'\e'"[<$1;$(($3 + 1));$(($2 + 1))m"; do
        keys -H $(printf '%s' "$report" | od -An -tx1)
    done
}

ln -s "$src/samples/data" data
cp "$src/samples/demo.tck" demo.tck
printf 'MSP_DATA_DIR0 data\n' >kel.cnf
printf "writeln(ticker, ' ', c);\n" >screen.kel
printf "x := 0;\ny := 1.0 / x;\n" >zero.kel
start_shell
keys "clear; stty -g >before; $kel; echo rc=\$?; stty -g >after" Enter
expect "Main Menu" "no main menu"

[ "$(mouse_flags)" = "1 1" ] || fail "mouse reporting is not on in the menu: $(mouse_flags)"
screen=$(pane)
last=$(echo "$screen" | sed -n 25p)
[ "${#last}" -eq 80 ] || fail "the key line is not 80 cells wide: '$last'"
[ "${last: -1}" = "░" ] || fail "the bottom-right cell is not drawn: '$last'"
echo "$screen" | sed -n 2p | grep -q "kel .* stock screening" || fail "the screen scrolled: $screen"

# "Run KEL Script" (row 16 from column 25), then the entry "screen.kel"
# (the third of the list, row 6), then the right button as Esc.
click 0 16 27
expect "\*\.KEL" "a press on the item did not choose it"
click 0 6 10
expect "\*\.TCK" "a press on the entry did not pick it"
click 2 0 0
expect "Main Menu" "the right button did not leave the pick"

tm resize-window -t "$session" -x 60 -y 20
expect "please make the window larger" "no message on a small terminal"
pane | grep -q "Main Menu" && fail "the picture is still drawn on a small terminal"
tm resize-window -t "$session" -x 80 -y 25
expect "Main Menu" "the picture did not come back"
keys Down
tm resize-window -t "$session" -x 100 -y 30
expect "Main Menu" "no picture on a larger terminal"

keys q
expect "^rc=0" "kel did not end with 0"
wait_file after
cmp -s before after || fail "terminal settings not restored"
[ "$(mouse_flags)" = "0 0" ] || fail "mouse reporting left on after Quit: $(mouse_flags)"

# A division by zero in a script run from the menu: the math-error exit
# switches the mouse off too.
rm -f after
keys "clear; $kel; echo rc=\$?; stty -g >after" Enter
expect "Main Menu" "no main menu the second time"
keys r
expect "\*\.KEL" "no script list"
keys z Enter
expect "\*\.TCK" "no ticker list pick"
keys d d Enter
expect "^rc=[0-9]" "the faulting run did not end kel"
pane | grep -q "^rc=125" || fail "math-error exit code: $(pane)"
wait_file after
cmp -s before after || fail "terminal settings not restored after the math error"
[ "$(mouse_flags)" = "0 0" ] || fail "mouse reporting left on after the math error: $(mouse_flags)"

finish "screen on the terminal ok"
