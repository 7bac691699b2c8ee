#!/bin/bash
# A command-line run on a real terminal (tmux): no windows, the messages
# still readable after exit, the exit code and the terminal restored.
# Run as: bash shell_terminal.sh <bindir> <srcdir>
set -u
kel="$1/kel"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session shell

printf 'MSP_DATA_DIR0 %s\n' "$work" >kel.cnf
echo "writeln(ticker);" >s.kel
start_shell
keys "stty -g >before; $kel s nolist; echo rc=\$?; stty -g >after" Enter
wait_for "^rc=[0-9]" || fail "the run did not end: $(pane)"
screen=$(pane)
echo "$screen" | grep -q "rc=1" || fail "exit code: $screen"
echo "$screen" | grep -q "Ticker file 'nolist.tck' not found :" || fail "message not readable after exit: $screen"
echo "$screen" | grep -q "[┌└]" && fail "a window is drawn for a command-line run: $screen"
wait_file after
cmp -s before after || fail "terminal settings not restored: $(cat before) / $(cat after)"

# A division by zero on the terminal: the report below the messages, exit
# status the low byte of -0x83, the terminal restored.
data="${3:-$2/../shared/data}/metastock/traderjoe1968_metastock/Data/Futures/Contracts/Dax"
if [ -d "$data" ]; then
    ln -s "$data" dax
    printf 'MSP_DATA_DIR0 dax\n' >kel.cnf
    printf "writeln('first ', ticker);\nx := 0;\ny := 1.0 / x;\n" >zero.kel
    rm -f after
    keys "clear; $kel zero; echo rc=\$?; stty -g >after" Enter
    wait_for "^rc=[0-9]" || fail "the faulting run did not end"
    wait_file after
    screen=$(pane -S -40)
    echo "$screen" | grep -q "rc=125" || fail "division by zero exit code: $screen"
    echo "$screen" | grep -q "^A .ZERO DIVIDE.*Math Error (code 83) has occurred$" || fail "no math report: $screen"
    echo "$screen" | grep -q "first DAX__" || fail "messages lost: $screen"
    cmp -s before after || fail "terminal not restored after the math error"
fi

finish "shell terminal run: all passed"
