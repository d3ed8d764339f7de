#!/usr/bin/env bash
# K7_TALK in a real terminal (tmux, 80x25) against a simulated receiver on a pseudo-terminal:
# banner, reports in the auto window, the keystroke list, a query answered in the command
# window, Esc Esc ending with the terminal restored, Ctrl-C ending with the port closed.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
check_terminal

"$sim" --link "$work" --speed 1 >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator did not start"

start_talk() {
    tmux -S "$sock" kill-server 2>/dev/null
    rm -f "$work/exit"
    new_session t "$work" \
        "env KORB_PORTS=COM1=$work/COM1 TERM=xterm-256color LANG=C.UTF-8 $launcher -c1; \
         echo EXIT=\$? >$work/exit; sleep 60"
}

start_talk
wait_for 'K7_TALK 1\.50 \( for Zorvan K7 \)' || fail "no banner"
wait_for '(SLLA|SXYZ|DLLA|DXYZ|Vel ENU|VelECEF):' 15 || fail "no report in the auto window"

tmux -S "$sock" send-keys -t t '?'
wait_for 'Keystroke Command List' || fail "? did not show the keystroke list"
wait_for 'Enter Keystroke:' || fail "no keystroke prompt"
tmux -S "$sock" send-keys -t t Enter # not a table key: back to the main loop

tmux -S "$sock" send-keys -t t 'v'
wait_for 'Application Layer Firmware' 20 || fail "the version query was not answered"

tmux -S "$sock" send-keys -t t Escape
wait_for 'Press ESC to exit program' || fail "no exit prompt"
tmux -S "$sock" send-keys -t t Escape
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -q 'EXIT=0' "$work/exit" 2>/dev/null || fail "Esc Esc did not end with status 0"
[ "$(tmux -S "$sock" display -p -t t '#{alternate_on}')" = "0" ] || fail "terminal not restored"

start_talk
wait_for 'K7_TALK 1\.50' || fail "no banner on the second run"
tmux -S "$sock" send-keys -t t C-c
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -q 'EXIT=2' "$work/exit" 2>/dev/null || fail "Ctrl-C did not end with the signal number"
[ "$(tmux -S "$sock" display -p -t t '#{alternate_on}')" = "0" ] || fail "terminal not restored"
# The port was closed: nothing holds its lock any more.
flock -n "$work/COM1" true || fail "the port is still held after Ctrl-C"
echo "K7_TALK end to end: ok"
