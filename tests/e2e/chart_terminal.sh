#!/bin/bash
# Charts in a real terminal (tmux) with the real binary: View Charts from the
# main menu at 80x25 and in a 120x40 terminal, the keys moving it, a profit
# test's chart after C, -b drawing nothing but ASCII, and the terminal given
# back as it was.
# Run as: bash chart_terminal.sh <bindir> <srcdir>
set -u
export LC_ALL=C.UTF-8
kel="$1/kel"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session chart

ln -s "$src/samples/data" data
cp "$src/samples/demo.tck" demo.tck
cp "$src/samples/profit.kel" profit.kel
printf 'MSP_DATA_DIR0 data\n' >kel.cnf

# Opens the chart of the first security from the main menu.
open_chart() {
    expect "Main Menu" "no main menu"
    keys v
    expect "All securities" "View Charts did not offer its choice"
    keys Enter
    expect "Choose a security to chart" "no security pick"
    keys Enter
    expect "mov(c,20" "no chart"
}
# The chart as the terminal shows it: title, overlay and study names, a
# price scale, dates and the key line, each on its row of kel's screen.
check_chart() {
    local screen
    screen=$(pane)
    echo "$screen" | sed -n 1p | grep -q "1 day" || fail "$1: no title row: $screen"
    echo "$screen" | sed -n 2p | grep -q "mov(c,20,'s') *rsi(14)" || fail "$1: no legend row"
    echo "$screen" | sed -n 3p | grep -Eq "[0-9]+\.[0-9][0-9]$" || fail "$1: no price scale"
    echo "$screen" | sed -n 24p | grep -Eq "^[0-9][0-9]/[0-9][0-9]/[0-9][0-9]" || fail "$1: no date scale"
    local keyline
    keyline=$(echo "$screen" | sed -n 25p | cut -c1-80)
    [ "${keyline:1:9}" = "[F1]=Help" ] || fail "$1: key line '$keyline'"
    # Candles in the price pane: the plot columns left of the scale.
    echo "$screen" | sed -n 3,15p | cut -c1-71 | grep -q "[█▀▄│#=|]" || fail "$1: no candles"
}

# Esc back to the pick, Esc back to the menu, and Quit: one at a time, as
# an Esc followed at once by a letter is an Alt key.
leave_chart() {
    keys Escape
    expect "Choose a security to chart" "Esc did not go back to the pick"
    keys Escape
    expect "Main Menu" "Esc did not go back to the menu"
    keys q
}

start_shell
keys "clear; stty -g >before; $kel; echo rc=\$?; stty -g >after" Enter
open_chart
check_chart "80x25"
first=$(pane | sed -n 1p)
keys PPage
expect_gone "$first" "PgUp did not move the chart"
keys End
expect "$first" "End did not come back to the last quote"
keys +
expect "2 days" "+ did not combine two days a column"
# The title changed with "+" already: N is seen when the symbol goes.
symbol=$(pane | sed -n 1p | awk '{print $1}')
keys L N
expect_gone "^ $symbol " "N did not chart the next security"
leave_chart
expect "^rc=0" "kel did not end with 0"
wait_file after
cmp -s before after || fail "terminal settings not restored"

# A profit test run from the menu, then C: the chart of a security of its
# list with the trades and the equity.
rm -f after
keys "clear; $kel; echo rc=\$?; stty -g >after" Enter
expect "Main Menu" "no main menu for the profit test"
keys r
expect "\*\.KEL" "no script list"
keys p Enter
expect "\*\.TCK" "no ticker list pick"
keys d d Enter
expect "C: charts of the trades" "no offer of a chart after the profit test"
keys c
expect "Choose a security to chart" "C did not offer the test's securities"
keys Enter
expect "Equity from 10000.00" "no equity pane"
pane | sed -n 3,15p | grep -q "[↑↓]" || fail "no trade marked on the first chart: $(pane)"
leave_chart
expect "^rc=0" "kel did not end with 0 after the profit test"
wait_file after
cmp -s before after || fail "terminal settings not restored after the profit test"

# kel started with `$2`, a chart opened and checked, and kel left: the
# terminal as it was before.
chart_session() {
    rm -f after
    keys "clear; $kel $2; echo rc=\$?; stty -g >after" Enter
    open_chart
    check_chart "$1"
    if [ "$1" = "-b" ] && pane | head -25 | LC_ALL=C grep -q '[^ -~]'; then
        fail "-b drew bytes above 127: $(pane | head -25 | LC_ALL=C grep -n '[^ -~]' | head -3)"
    fi
    leave_chart
    expect "^rc=0" "kel did not end with 0 ($1)"
    wait_file after
    cmp -s before after || fail "terminal settings not restored ($1)"
}

# A larger terminal: kel's 80 x 25 screen, the chart filling it.
tm resize-window -t "$session" -x 120 -y 40
chart_session "120x40" ""
# -b: nothing above 127 on the screen.
tm resize-window -t "$session" -x 80 -y 25
chart_session "-b" "-b"

finish "charts on the terminal ok"
