#!/bin/bash
# A command-line run on a real terminal (tmux, 80x25): every message lands
# in the terminal's scrollback exactly as a pipe run prints it; only the
# status line is drawn, on the bottom row, outside the scrolling rows; keys
# pause the run and Ctrl-C breaks it; at the end, after Ctrl-C, SIGTERM, a
# fault and a math error the status line is gone and the terminal scrolls
# whole again.
# Run as: bash run_scrollback.sh <bindir> <srcdir>
set -u
export LC_ALL=C.UTF-8
bin="$1"
kel="$bin/kel"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session scroll

# 40 small securities in small/, five of 25000 quotes in big/.
small_csvs 40
for s in LA LB LC LD LE; do long_csv $s 25000; done
mkdir small big
"$bin/kelconv" import small/data S*.csv >/dev/null || fail "kelconv import of the small securities failed"
"$bin/kelconv" import big/data L?.csv >/dev/null || fail "kelconv import of the big securities failed"
printf 'MSP_DATA_DIR0 data\n' >small/kel.cnf
printf 'MSP_DATA_DIR0 data\nMAX_QUOTES 30000\n' >big/kel.cnf
cp "$src/samples/report.kel" small/
printf "writeln(ticker, ' first line');\nwriteln(ticker, ' second line ', c);\n" >small/lines.kel
printf "x := 0;\nwriteln(ticker, ' before');\nif ticker = 'S03' then y := 1.0 / x;\n" >small/zero.kel
printf "#profit_test long 10000\nwriteln(ticker, ' ', date);\n" >big/many.kel

# "./r FOLDER ARGS" runs kel with ARGS in FOLDER, keeping the terminal
# settings before and after, and prints "rc=" with kel's exit status.
printf '#!/bin/bash\ncd "$1" && shift\nstty -g >../before\n"%s" "$@"\nrc=$?\nstty -g >../after\necho "rc=$rc"\n' \
    "$kel" >r
chmod +x r

region() { tm display -p -t "$session" '#{scroll_region_upper} #{scroll_region_lower}'; }
# A clear screen and history, the prompt alone on it.
clear_terminal() {
    keys "clear" Enter
    local deadline=$((SECONDS + e2e_timeout))
    while [ "$(pane | grep -c .)" != 1 ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    tm clear-history -t "$session"
}
run_on_terminal() {
    clear_terminal
    rm -f after
    keys "./r $*" Enter
}
# What the terminal holds, history and screen, between the command line
# of run_on_terminal and "rc=".
run_output() {
    pane -S - | sed -n '\|^bash-[0-9.]*# \./r |,/^rc=/p' | sed '1d;$d'
}

start_shell

# Every line of the run, in the order a pipe gets them, the status line
# nowhere among them, the prompt below.
for script in report lines; do
    (cd small && "$kel" $script >../$script.pipe 2>&1)
    run_on_terminal small $script
    expect "^rc=0" "the run of $script did not end with 0"
    wait_file after
    got=$(run_output)
    [ "$got" = "$(cat $script.pipe)" ] || fail "$script: the terminal holds
$got
where a pipe run prints
$(cat $script.pipe)"
    [ "$(echo "$got" | wc -l)" -gt 25 ] || fail "$script: too few lines to fill the screen: $got"
    cmp -s before after || fail "$script: terminal settings not restored"
    [ "$(region)" = "0 24" ] || fail "$script: the scroll region is left at $(region)"
done
[ "$(wc -l <report.pipe)" -eq 41 ] || fail "the report is not 41 lines: $(cat report.pipe)"

# The same on a terminal smaller than the menu's 80 x 25, and on one whose
# type kel does not know (a plain run there).
tm resize-window -t "$session" -x 60 -y 10
run_on_terminal small lines
expect "^rc=0" "the run on a small terminal did not end with 0"
[ "$(run_output)" = "$(cat lines.pipe)" ] || fail "a small terminal holds $(run_output)"
tm resize-window -t "$session" -x 80 -y 25
clear_terminal
keys "TERM=nonesuch ./r small lines" Enter
expect "^rc=0" "the run on an unknown terminal did not end with 0"
got=$(pane -S - | sed -n '\|^bash-[0-9.]*# TERM=|,/^rc=/p' | sed '1d;$d')
[ "$got" = "$(cat lines.pipe)" ] || fail "an unknown terminal holds $got"

# While a run goes: the status line on the bottom row, the rows above
# scrolling; a key pauses, Ctrl-C breaks.
status_row() { pane | sed -n 25p; }
paused() {
    expect "TICKER" "no status line"
    keys x
    wait_for "Paused-press a key" && return 0
    fail "a key did not pause the run: $(pane)"
    return 1
}
run_on_terminal big many
if paused; then
    status_row | grep -q "^Computing  TICKER L[A-E]       25000 Quotes : Script Line  *[0-9]*  Paused-press a key$" ||
        fail "status line: '$(status_row)'"
    [ "$(region)" = "0 23" ] || fail "the rows above the status line do not scroll alone: $(region)"
    keys C-c
    expect "^rc=1" "Ctrl-C did not end the run with 1"
    pane -S - | grep -q "^##line [0-9]* : BREAK hit$" || fail "no BREAK hit: $(pane)"
    pane | grep -q "Paused-press a key" && fail "the status line stayed after Ctrl-C: $(pane)"
    wait_file after
    cmp -s before after || fail "terminal settings not restored after Ctrl-C"
    [ "$(region)" = "0 24" ] || fail "the scroll region is left at $(region) after Ctrl-C"
fi

# SIGTERM, and a fault (SIGABRT stands for one: the sanitizer builds keep
# the others), while paused.
for signal in TERM:143 ABRT:134; do
    clear_terminal
    rm -f after kel.pid
    keys "cd big; bash -c 'echo \$\$ >../kel.pid; exec $kel many'; echo rc=\$?; stty -g >../after; cd .." Enter
    paused || continue
    kill -${signal%:*} "$(cat kel.pid)"
    expect "^rc=${signal#*:}" "SIG${signal%:*} did not end kel"
    pane | grep -q "Paused-press a key" && fail "the status line stayed after SIG${signal%:*}: $(pane)"
    wait_file after
    cmp -s before after || fail "terminal settings not restored after SIG${signal%:*}"
    [ "$(region)" = "0 24" ] || fail "the scroll region is left at $(region) after SIG${signal%:*}"
done

# A math error: the messages before it and the report below them.
run_on_terminal small zero
expect "^rc=125" "division by zero did not end with 125"
got=$(pane -S -)
echo "$got" | grep -q "^S02  *before$" || fail "messages before the math error lost: $got"
echo "$got" | grep -q "^A .ZERO DIVIDE.*Math Error (code 83) has occurred$" || fail "no math report: $got"
wait_file after
cmp -s before after || fail "terminal settings not restored after the math error"
[ "$(region)" = "0 24" ] || fail "the scroll region is left at $(region) after the math error"

finish "command-line run on a terminal: all passed"
