#!/usr/bin/env bash
# K7_TALK -a in a real terminal against the simulator's receiver whose line runs at 4800 baud
# while clients open at 9600: the detected settings are said on standard output before the
# screen is set up, and the program then runs at them (its reports decode), with the
# receiver's own settings left alone.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
check_terminal

"$sim" --receivers mismatch --link "$work" --record "$work/sim.rec" >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator did not start"

new_session t "$work" \
    "env KORB_PORTS=COM1=$work/COM1 TERM=xterm-256color LANG=C.UTF-8 $launcher -a -c1; \
     echo EXIT=\$? >$work/exit; sleep 60"
wait_for 'K7_TALK 1\.50' 30 || fail "the program did not start after detection"
wait_for '(DLLA|SLLA|Vel ENU):' 15 || fail "no decoded report at the detected settings"
tmux -S "$sock" send-keys -t t Escape
sleep 0.3
tmux -S "$sock" send-keys -t t Escape
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -qx 'EXIT=0' "$work/exit" 2>/dev/null || fail "Esc Esc did not end with status 0"
# Back on the terminal's own screen, what detection said before the screen was set up.
wait_for 'COM1: receiver found at 4800 8-O-1' 5 || fail "the detected settings were not reported"
# Detection only listens and asks for health: no set command reached the receiver. The
# simulator writes its record out as it ends.
kill -INT "$simpid"
wait "$simpid"
simpid=""
grep -q ' in 10 26 10 03' "$work/sim.rec" || fail "the record holds no health request"
if grep ' in ' "$work/sim.rec" | grep -Eq ' in 10 (35|BC|8E) '; then
    fail "detection reconfigured the receiver"
fi
echo "K7_TALK line-settings detection: ok"
