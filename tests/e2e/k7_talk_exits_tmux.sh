#!/usr/bin/env bash
# K7_TALK's ways in and out on a real terminal (tmux) against a simulated receiver: the command
# line read before the terminal is touched (--help, --version, syntax errors in a 24-line
# pane), port paths reported escaped and with their real cause, idling without a polling
# loop, the keys a raw terminal passes on (Ctrl-Z, Ctrl-\, Ctrl-S), SIGHUP ending the program
# with the capture written and the terminal as it was, the capture written while it runs, and
# -f alone asking the receiver for its time.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
keys() { tmux -S "$sock" send-keys -t t "$@"; sleep 0.3; }
check_terminal

# ---- The command line alone: no terminal, no port ------------------------------------------
out=$("$launcher" --help </dev/null 2>&1)
[ $? -eq 0 ] || fail "--help did not end with status 0"
grep -q 'K7_TALK -c<n> -f<filename>' <<<"$out" || fail "--help did not print the usage: $out"
out=$("$launcher" --version </dev/null 2>&1)
[ $? -eq 0 ] && grep -Eq '^K7_TALK [0-9]+\.[0-9]+' <<<"$out" || fail "--version said: $out"
"$launcher" -c7 </dev/null >"$work/usage.out" 2>&1
[ $? -eq 2 ] || fail "a syntax error did not end with status 2"
grep -q 'Syntax error. Correct Syntax:' "$work/usage.out" || fail "no usage text: $(cat "$work/usage.out")"

# A syntax error in a terminal too small for the screen still gives the usage text.
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 24 -s small -c "$work" \
    "TERM=xterm-256color $launcher -q; echo EXIT=\$? >$work/small.exit; sleep 30" 2>>"$work/tmux.err"
for _ in $(seq 50); do [ -e "$work/small.exit" ] && break; sleep 0.1; done
grep -q 'EXIT=2' "$work/small.exit" 2>/dev/null || fail "24 lines: not status 2"
wait_for 'Syntax error' 5 small || true
screen small | grep -q 'Syntax error. Correct Syntax:' || fail "24 lines: no usage text"
tmux -S "$sock" kill-session -t small

# A port path with control bytes is reported escaped, never raw to the terminal; a path too
# long for the port map is reported as such, not as a missing device.
bad_port() { # NAME KORB_PORTS
    rm -f "$work/$1.err" "$work/$1.exit"
    tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -s "$1" -c "$work" \
        "env KORB_PORTS=\"\$(cat $work/$1.ports)\" TERM=xterm-256color $launcher -c1 2>$work/$1.err; \
         echo EXIT=\$? >$work/$1.exit; sleep 30" 2>>"$work/tmux.err"
    for _ in $(seq 50); do [ -e "$work/$1.exit" ] && break; sleep 0.1; done
    grep -qx 'EXIT=1' "$work/$1.exit" 2>/dev/null || fail "$1: not status 1"
    tmux -S "$sock" kill-session -t "$1"
}
printf 'COM1=/tmp/\033[31mred\a' >"$work/escape.ports"
bad_port escape
grep -q $'\033' "$work/escape.err" && fail "the port path reached the terminal raw: $(cat -v "$work/escape.err")"
grep -qF '/tmp/\x1B[31mred\x07: no such device' "$work/escape.err" ||
    fail "the port path was not shown escaped: $(cat -v "$work/escape.err")"
printf 'COM1=/%0300d' 0 >"$work/long.ports"
bad_port long
grep -q 'device path too long' "$work/long.err" || fail "a too long path was not named: $(cat "$work/long.err")"

# ---- Against the simulator -----------------------------------------------------------------
mkdir "$work/links" "$work/run"
"$sim" --link "$work/links" >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -e "$work/links/COM1" ] && break; sleep 0.1; done
[ -e "$work/links/COM1" ] || fail "the simulator did not start"

# start_talk ARGS: K7_TALK in a shell that keeps the terminal's settings before and after.
start_talk() {
    tmux -S "$sock" kill-session -t t 2>/dev/null
    rm -f "$work/exit"
    new_session t "$work/run" \
        "before=\$(stty -g); env KORB_PORTS=COM1=$work/links/COM1 TERM=xterm-256color \
         $launcher $*; echo EXIT=\$? >$work/exit.tmp; \
         [ \"\$(stty -g)\" = \"\$before\" ] && echo RESTORED >>$work/exit.tmp; \
         mv $work/exit.tmp $work/exit; sleep 60"
    wait_for 'K7_TALK 1\.50' 10 || fail "no banner ($*)"
}
# This pane's K7_TALK, never another test's running beside it.
talk_pid() { pgrep -P "$(tmux -S "$sock" display -p -t t '#{pane_pid}')" -f K7_TALK || true; }
ended_with() {
    for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
    grep -qx "EXIT=$1" "$work/exit" 2>/dev/null || fail "$2: not status $1 ($(cat "$work/exit" 2>/dev/null))"
    grep -q RESTORED "$work/exit" || fail "$2: the terminal settings were not restored"
}

# -f alone asks for the time at once, so that hourly files can start: the simulator sends its
# time report 0x41 only when asked.
start_talk -c1 -f
wait_for 'GPS time:' 10 || fail "-f alone did not ask for the time"

# Raw terminal: Ctrl-Z, Ctrl-\ and Ctrl-S are keys; the program neither stops, dies nor freezes.
pid=$(talk_pid)
[ -n "$pid" ] || fail "no K7_TALK process"
keys C-z
wait_for 'Keystroke Unknown' 5 || fail "Ctrl-Z did not reach the program as a key"
[ "$(awk '{print $3}' "/proc/$pid/stat")" != T ] || fail "Ctrl-Z stopped the program"
keys 'C-\'
keys C-s
kill -0 "$pid" 2>/dev/null || fail "Ctrl-\\ ended the program"
keys v
wait_for 'Application Layer Firmware' 10 || fail "after Ctrl-S the program no longer answers"
# Idle with the receiver sending once a second, it sleeps between bytes, keys and duties: a
# few wake-ups a second over all its threads, not a polling loop's thousand.
slices() { cat /proc/"$pid"/task/*/schedstat | awk '{n += $3} END {print n}'; }
s0=$(slices); sleep 4; s1=$(slices)
[ $((s1 - s0)) -lt 100 ] || fail "$((s1 - s0)) wake-ups in 4 s of idling"
keys C-c
ended_with 2 "Ctrl-C"

# The capture reaches the file while the program runs; SIGHUP (terminal gone) ends it the
# normal way: everything received is in the file and the terminal is as it was.
start_talk -c1 -fcap.krb
sleep 3
size=$(stat -c %s "$work/run/cap.krb" 2>/dev/null || echo 0)
[ "$size" -gt 0 ] || fail "after 3 s the running capture is still empty"
pid=$(talk_pid)
kill -HUP "$pid"
ended_with 1 "SIGHUP"
[ "$(stat -c %s "$work/run/cap.krb")" -ge "$size" ] || fail "SIGHUP lost the capture"

# The terminal itself closing (the pane killed: its line hangs up) ends the program too, with
# the capture kept; it neither lingers nor spins on the dead keyboard.
start_talk -c1 -fcap2.krb
sleep 2
pid=$(talk_pid)
tmux -S "$sock" kill-session -t t
for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "K7_TALK lives on after its terminal closed"
[ "$(stat -c %s "$work/run/cap2.krb" 2>/dev/null || echo 0)" -gt 0 ] ||
    fail "closing the terminal lost the capture"
echo "K7_TALK ways in and out: ok (capture $size bytes after 3 s)"
