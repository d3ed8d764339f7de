#!/usr/bin/env bash
# K7_TALK -c1 in a real terminal against the simulator's receiver whose line runs at 4800 baud:
# at 9600 only garbage arrives, and the program names the fault in its auto window within
# about six seconds.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
check_terminal

"$sim" --receivers mismatch --link "$work" >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator did not start"

new_session t "$work" \
    "env KORB_PORTS=COM1=$work/COM1 TERM=xterm-256color LANG=C.UTF-8 $launcher -c1; \
     echo EXIT=\$? >$work/exit; sleep 60"
wait_for 'K7_TALK 1\.50' 15 || fail "the program did not start"
start=$SECONDS
wait_for 'COM1: bytes arrive but no packet for 5 s' 10 ||
    fail "the wrong line settings were not named"
echo "named after $((SECONDS - start)) s"
# The line wraps at the 80th column (the space there goes with the wrap).
screen | tr -d ' \n' | grep -q 'for5s-checkspeedandparity(portat96008-O-1)' ||
    fail "the diagnosis does not name the port's line"
tmux -S "$sock" send-keys -t t Escape
sleep 0.3
tmux -S "$sock" send-keys -t t Escape
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -qx 'EXIT=0' "$work/exit" 2>/dev/null || fail "Esc Esc did not end with status 0"
echo "K7_TALK link diagnosis: ok"
