# What kel's terminal tests share: a private tmux server in a temporary
# folder, killed with the folder on every exit; keys and text sent to the
# pane; polling of the pane and of files under an overall timeout (no
# fixed sleeps); and the tally of failures.
# Sourced by the tests in the folder above; not a test of its own.
#
# Use:  e2e_session NAME   make the folder ($work) and the names, cd there
#       start_shell        open the 80x25 pane with a clean shell
#       finish "TEXT"      exit 1 with the count of failures, or print TEXT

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
