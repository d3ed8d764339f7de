# Shared by the K7_TALK terminal scripts (sourced): a private tmux server on a socket in the
# script's scratch folder, reading the screen, a first check that the terminal itself works on
# this machine, and the clean-up and failure report.  Needs: work (the scratch folder), talk
# (the program).  Sets: sock, simpid (the script's running simulator, if any), launcher.
sock="$work/tmux.sock"
simpid=""

# The scripts start K7_TALK through this launcher, under a program path beginning with /c as
# an installation below /check gives it: the path must never be read as the port option.
launcher="$work/k7_talk"
printf '#!/bin/bash\nexec -a /check/K7_TALK %q "$@"\n' "$talk" >"$launcher"
chmod +x "$launcher"

# The tmux server and the simulator end with the script; KEEP_WORK=1 keeps the folder.
cleanup() {
    tmux -S "$sock" kill-server 2>/dev/null
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
    if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# fail REASON: the reason, then what the screen, tmux and the simulators said.
fail() {
    echo "FAIL: $*"
    echo "---- screen ----"
    screen
    echo "---- tmux ----"
    cat "$work/tmux.err" 2>/dev/null
    echo "---- simulator ----"
    cat "$work"/sim*.out 2>/dev/null
    exit 1
}

# screen: what the pane shows now.
screen() { tmux -S "$sock" capture-pane -p -t "${1:-t}" 2>/dev/null; }

# wait_for PATTERN [SECONDS]: the pane shows PATTERN (extended regex) within the time.
wait_for() {
    local deadline=$((SECONDS + ${2:-20}))
    while [ $SECONDS -lt $deadline ]; do
        screen | grep -Eq -- "$1" && return 0
        sleep 0.2
    done
    return 1
}

# new_session NAME DIR COMMAND: a detached 80x25 session, no user configuration read. A
# server that is still going away after kill-server can refuse the first try.
new_session() {
    local try
    for try in 1 2 3; do
        tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -s "$1" -c "$2" "$3" \
            2>>"$work/tmux.err" && return 0
        sleep 0.5
    done
    return 1
}

# check_terminal: if tmux cannot run a program here at all, that is the machine's limit and
# not K7_TALK's: say so and skip (exit 77) instead of failing on a screen that never came.
check_terminal() {
    if ! new_session probe "$work" 'echo terminal-ready; sleep 30'; then
        echo "SKIP: tmux cannot start a session here: $(cat "$work/tmux.err")"
        exit 77
    fi
    local deadline=$((SECONDS + 10))
    until screen probe | grep -q terminal-ready; do
        if [ $SECONDS -ge $deadline ]; then
            echo "SKIP: tmux started but ran no program here: $(cat "$work/tmux.err")"
            exit 77
        fi
        sleep 0.2
    done
    tmux -S "$sock" kill-server 2>/dev/null
}
