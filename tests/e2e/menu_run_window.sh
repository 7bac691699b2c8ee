#!/bin/bash
# A run from the menu keeps its whole output in the message window: when it
# ends, Home shows its first line, Up, Down, PgUp, PgDn and End move over
# it, any other key closes the window.  A run of 100,000 lines is kept
# whole; of more, the oldest lines go and a marker line says how many.
# Run as: bash menu_run_window.sh <bindir> <srcdir>
set -u
export LC_ALL=C.UTF-8
bin="$1"
kel="$bin/kel"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session menurun

# 40 small securities; four of 25000, 25000, 25000 and 24919 quotes, whose
# run prints 100,000 lines; a fifth of 25000 for more than that.
small_csvs 40
for s in LA:25000 LB:25000 LC:25000 LD:24919 LE:25000; do long_csv ${s%:*} ${s#*:}; done
"$bin/kelconv" import small S*.csv >/dev/null || fail "kelconv import of the small securities failed"
"$bin/kelconv" import big L?.csv >/dev/null || fail "kelconv import of the big securities failed"
printf 'MSP_DATA_DIR0 small\nMSP_DATA_DIR1 big\nMAX_QUOTES 30000\n' >kel.cnf
printf "writeln(ticker, ' first line');\nwriteln(ticker, ' second line ', c);\n" >lines.kel
printf "#profit_test long 10000\nwriteln(ticker, ' ', date);\n" >many.kel
printf 'S%s\n' $(seq -w 1 40) >all.tck
printf 'LA\nLB\nLC\nLD\n' >hundred.tck
printf 'LA\nLB\nLC\nLD\nLE\n' >more.tck
# The profit test's heading holds the time of day.
untimed() { sed -E 's/[0-9]{2}:[0-9]{2}:[0-9]{2}/TIME/'; }
for run in lines:all many:hundred many:more; do
    "$kel" ${run%:*} ${run#*:} 2>&1 | untimed >${run#*:}.pipe
done
[ "$(wc -l <hundred.pipe)" -eq 100000 ] || fail "the long run prints $(wc -l <hundred.pipe) lines, not 100000"

# The inside of the message window, trailing blanks cut.
window() { pane | sed -n 2,21p | sed 's/^│//; s/│$//; s/ *$//' | untimed; }
# Runs script $1 over list $2 from the menu, to the final wait.
menu_run() {
    keys r
    expect "\*\.KEL" "no script list"
    keys "$1" Enter
    expect "\*\.TCK" "no ticker list pick"
    keys "$2" Enter
    e2e_timeout=60 expect "Please press a key to continue" "the run did not end"
}
# The window after key $1 shows lines $2 to $2 + 19 of file $3.
shows_after() {
    keys "$1"
    local deadline=$((SECONDS + e2e_timeout))
    while [ "$(window)" != "$(sed -n "$2,$(($2 + 19))p" "$3")" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ "$(window)" = "$(sed -n "$2,$(($2 + 19))p" "$3")" ] ||
        fail "after $1 the window shows
$(window)
and not lines $2 on of $3"
}

start_shell
keys "$kel; echo rc=\$?" Enter
expect "Main Menu" "no main menu"

# 80 lines: the first one back with Home; one line with Up and Down, a
# window with PgUp and PgDn; End back at the end.
menu_run l a
(cat all.pipe; echo "KEL Run Successful"; echo "Please press a key to continue"; echo) >all.window
pane | sed -n 22p | grep -q "Up Down PgUp PgDn Home End: earlier lines" || fail "no hint on the border: $(pane)"
# The next directory's headers stand over the last security's name.
pane | sed -n 24p | grep -q "^│           TICKER  *Quotes : Script Line    2  40 of 40  *│$" ||
    fail "the status line of the last security: $(pane | sed -n 24p)"
shows_after Home 1 all.window
shows_after Down 2 all.window
shows_after PgDn 22 all.window
shows_after Up 21 all.window
shows_after PgUp 1 all.window
shows_after PgUp 1 all.window
shows_after End 64 all.window
shows_after PgDn 64 all.window
keys Enter
expect "Main Menu" "a key other than the scrolling ones did not close the window"

# 100,000 lines: all of them kept.
menu_run m h
(cat hundred.pipe; echo "KEL Run Successful"; echo "Please press a key to continue"; echo) >hundred.window
shows_after Home 1 hundred.window
shows_after PgDn 21 hundred.window
shows_after End $(($(wc -l <hundred.window) - 19)) hundred.window
keys Escape
expect "Main Menu" "Esc did not close the window"

# More: the marker, then the oldest line kept.
menu_run m m
(cat more.pipe; echo "KEL Run Successful"; echo "Please press a key to continue"; echo) >more.window
kept=$(($(wc -l <more.window) - 20))
gone=$((kept - 100000))
keys Home
expect "\.\.\. $gone earlier lines are gone: the window keeps the last 100000" "no marker line"
(echo "... $gone earlier lines are gone: the window keeps the last 100000"; sed -n "$((gone + 1)),$((gone + 19))p" more.window) >more.top
[ "$(window)" = "$(cat more.top)" ] || fail "the top of the long run shows
$(window)
and not
$(cat more.top)"
keys q
expect "Main Menu" "q did not close the window"
keys q
expect "^rc=0" "kel did not end with 0"
finish "the menu's run window: all passed"
