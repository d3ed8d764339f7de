#!/usr/bin/env bash
# K7_TALK in a real terminal while its line disappears (the simulator's "line-gone" fault) and
# comes back under the same path: the program keeps running and answers keys, it names the
# cause once, it uses little CPU while the line is gone, and the port dialogue opens the line
# again without a restart.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
keys() { tmux -S "$sock" send-keys -t t "$@"; }
start_sim() { # start_sim OUTPUT [ARGS...]: a simulator whose COM1 appears in $work
    local out=$1
    shift
    "$sim" --link "$work" --speed 1 "$@" >"$work/$out" 2>&1 &
    simpid=$!
    for _ in $(seq 50); do [ -e "$work/COM1" ] && return 0; sleep 0.1; done
    fail "the simulator did not start"
}
stop_sim() {
    kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
    simpid=""
}
# CPU seconds K7_TALK has used (user and system), from /proc.
cpu_seconds() {
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f\n", ($14 + $15) / hz }' "/proc/$talkpid/stat"
}
check_terminal

start_sim sim1.out --fault line-gone=6
# The inner shell records its pid and becomes K7_TALK, so the pid is the program's.
new_session t "$work" \
    "sh -c 'echo \$\$ >$work/talk.pid; exec env KORB_PORTS=COM1=$work/COM1 TERM=xterm-256color \
     LANG=C.UTF-8 $launcher -c1'; echo EXIT=\$? >$work/exit; sleep 60"
wait_for 'K7_TALK 1\.50' || fail "no banner"
talkpid=$(cat "$work/talk.pid")
wait_for '(SLLA|SXYZ|DLLA|DXYZ|Vel ENU|VelECEF):' 15 || fail "no report before the line went"

wait_for 'unplugged' 20 || fail "the line going away was not named"
stop_sim
[ -e "$work/COM1" ] && fail "the simulator left its link behind"

# Gone: the program idles and still answers keys.
before=$(cpu_seconds)
sleep 3
after=$(cpu_seconds)
awk -v a="$before" -v b="$after" 'BEGIN { exit !(b - a < 0.3) }' ||
    fail "K7_TALK used $before..$after CPU seconds in 3 s while the line was gone"
echo "CPU while the line was gone: $before -> $after s in 3 s"
kill -0 "$talkpid" 2>/dev/null || fail "K7_TALK ended when the line went"
keys V
wait_for 'K7_TALK version:' || fail "no answer to a key while the line was gone"

# Back under the same path; the port dialogue opens it again (4800 first, then back to
# 9600 8-odd-1, the line the receiver runs at).
start_sim sim2.out
keys Tab
wait_for 'Change port parameters\?' || fail "no port dialogue"
keys y
wait_for 'Set to 4800 8-none-1\?' || fail "no 4800 question"
keys y
sleep 0.5
keys Tab
wait_for 'Change port parameters\?' || fail "no second port dialogue"
keys y
wait_for 'Set to 9600 8-odd-1\?' || fail "no 9600 question"
keys y
sleep 0.5
keys v
wait_for 'Application Layer Firmware' 20 || fail "the receiver was not heard after the reopen"

keys Escape
wait_for 'Press ESC to exit program' || fail "no exit prompt"
keys Escape
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -q 'EXIT=0' "$work/exit" 2>/dev/null || fail "Esc Esc did not end with status 0"
echo "K7_TALK line gone and back: ok"
