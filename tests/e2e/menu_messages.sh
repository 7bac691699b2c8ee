#!/bin/bash
# Reports of the market-data modules while the menu is up land in the error
# box, not on the terminal behind the screen: a configured directory that
# does not exist, met when a new ticker list collects its symbols.
# Run as: bash menu_messages.sh <bindir> <srcdir>
set -u
kel="$1/kel"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session msg

printf 'MSP_DATA_DIR0 %s/nowhere\n' "$work" >kel.cnf
start_shell
keys "$kel; echo rc=\$?" Enter
expect "Main Menu" "no main menu"
keys t
expect "New Ticker List" "no ticker list menu"
keys n
expect "Enter" "no name prompt"
keys abc Enter
expect "\[ Error \]" "no error box for the missing directory"
pane | grep -q "│ MSP directory '$work/nowhere' not found\. │" || fail "box text: $(pane)"
keys Space
expect "abc.TCK" "no selection screen after the box"
keys Escape
expect "Define or Modify Ticker List" "no ticker list menu after Esc"
keys Escape
expect_gone "Define or Modify Ticker List" "Esc did not close the ticker list menu"
keys q
expect "^rc=0" "kel did not end with 0"
finish "menu messages ok"
