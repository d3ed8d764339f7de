#!/usr/bin/env bash
# K7_TALK -a -c1 in a real terminal against the simulator's receiver behind the wrong line
# settings (its port runs at 4800): the program tries the settings, prints the one it found on
# standard output and in its own window, then runs there and shows the receiver's reports.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
keys() { tmux -S "$sock" send-keys -t t "$@"; }
check_terminal

"$sim" --receivers mismatch --link "$work" --speed 1 >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator did not start"

# Standard output goes through tee into a file as well as to the pane; tee's copy may land on
# the banner's first line after the screen is drawn, so the banner is known by its second.
new_session t "$work" \
    "sh -c 'exec env KORB_PORTS=COM1=$work/COM1 TERM=xterm-256color LANG=C.UTF-8 \
     $launcher -a -c1 | tee $work/stdout'; echo EXIT=\$? >$work/exit; sleep 60"
wait_for 'Receiver monitor and control' 30 || fail "no banner after the detection"
grep -aq 'COM1: receiver found at 4800 8-O-1' "$work/stdout" ||
    fail "the detected settings were not printed on standard output: $(cat -v "$work/stdout" | head -c 300)"
wait_for 'COM1: receiver found at 4800 8-O-1' 5 || fail "the detected settings are not in the window"
# Runs at them: the receiver's reports and its answer to a version request.
wait_for '(SLLA|SXYZ|DLLA|DXYZ|Vel ENU|VelECEF|Health):' 20 || fail "no report at the found settings"
keys v
wait_for 'Application Layer Firmware' 20 || fail "no answer to the version request"

keys Escape
wait_for 'Press ESC to exit program' || fail "no exit prompt"
keys Escape
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -q 'EXIT=0' "$work/exit" 2>/dev/null || fail "Esc Esc did not end with status 0"
echo "K7_TALK -a: ok"
