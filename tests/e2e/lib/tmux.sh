# What kel's terminal tests share: a private tmux server in a temporary
# folder, killed with the folder on every exit; keys and text sent to the
# pane; polling of the pane and of files under an overall timeout (no
# fixed sleeps); and the tally of failures.
# Sourced by the tests in the folder above; not a test of its own.
#
# Use:  e2e_session NAME   make the folder ($work) and the names, cd there
#       start_shell        open the 80x25 pane with a clean shell
#       finish "TEXT"      exit 1 with the count of failures, or print TEXT
#       small_csvs N       S01.csv ... SN.csv, 28 quotes each, for kelconv
#       long_csv SYM Q     SYM.csv of Q quotes, for kelconv

# Seconds any one wait may take.
e2e_timeout=15

e2e_session() {
    if ! command -v tmux >/dev/null; then
        echo "tmux is not installed"
        exit 1
    fi
    work=$(mktemp -d)
    session="kel_$1_$$"
    socket="$work/tmux.sock"
    trap e2e_cleanup EXIT
    failures=0
    cd "$work" || exit 1
}
e2e_cleanup() {
    tmux -S "$socket" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
start_shell() {
    tm new-session -d -s "$session" -x 80 -y 25 -c "$work" \
        "env -i TERM=xterm-256color LANG=C.UTF-8 PATH=/usr/bin:/bin bash --norc --noprofile"
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

csv_header="Symbol,Name,Date,Open,High,Low,Close,Volume,OpenInterest"
small_csvs() {
    local i
    for i in $(seq -w 1 "$1"); do
        awk -v h="$csv_header" -v s="S$i" -v k="$i" 'BEGIN { print h; for (d = 1; d <= 28; d++)
            printf "%s,%s,2000-01-%02d,%d,%d,%d,%d,100,10\n", s, s, d, 10 + k, 12 + k + d % 5, 9 + k, 10 + k + d % 7 }' >S$i.csv
    done
}
# From 1920 on, 28 days a month.
long_csv() {
    awk -v h="$csv_header" -v s="$1" -v q="$2" 'BEGIN { print h; n = 0
        for (y = 1920; n < q; y++) for (m = 1; m <= 12 && n < q; m++) for (d = 1; d <= 28 && n < q; d++)
            printf "%s,%s,%d-%02d-%02d,10,12,9,%d,100,10\n", s, s, y, m, d, 10 + ++n % 7 }' >"$1.csv"
}
tm() { tmux -S "$socket" "$@"; }
# The pane as text; further arguments go to capture-pane (-S -40: history too).
pane() { tm capture-pane -t "$session" -p "$@"; }
keys() { tm send-keys -t "$session" "$@"; }
# Types text literally; tmux takes a final ";" as its own separator unless escaped.
text() { tm send-keys -t "$session" -l "${1/%;/\\;}"; }

# Polls the pane until it shows the pattern (the last argument; grep options
# such as -i may come before it).  Returns 1 when the time runs out.
wait_for() {
    local deadline=$((SECONDS + e2e_timeout))
    while [ $SECONDS -lt $deadline ]; do
        if pane | grep -q "${@:1:$#-1}" -- "${@: -1}"; then return 0; fi
        sleep 0.1
    done
    return 1
}
# Polls until the pane no longer shows $1.
wait_gone() {
    local deadline=$((SECONDS + e2e_timeout))
    while [ $SECONDS -lt $deadline ]; do
        if ! pane | grep -q -- "$1"; then return 0; fi
        sleep 0.1
    done
    return 1
}
# Waits until file $1 exists and is not empty.
wait_file() {
    local deadline=$((SECONDS + e2e_timeout))
    while [ ! -s "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ -s "$1" ]
}

# Ends the test at once when the pattern (last but one argument, grep
# options before it) does not appear; the last argument says what went wrong.
expect() {
    if ! wait_for "${@:1:$#-1}"; then
        fail "waited for '${*:$#-1:1}' in vain: ${*: -1}"
        pane
        exit 1
    fi
}
# Ends the test at once when $1 does not go away.
expect_gone() {
    if ! wait_gone "$1"; then
        fail "'$1' stayed on the screen: $2"
        pane
        exit 1
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "$1"
}
