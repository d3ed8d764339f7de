#!/usr/bin/env bash
# K7_TALK's files in a real terminal against a simulated receiver: a capture to a named file
# that korb_dump decodes, a configuration round trip, the almanac download and upload, and
# Ctrl-C during the capture leaving everything received in the file; then output paths that
# are no regular files: a FIFO nobody reads refused at once, a read FIFO taken as a live
# capture, a link planted at the almanac's side file refused and its target left alone.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
dump=${3:?korb_dump binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
keys() { tmux -S "$sock" send-keys -t t "$@"; sleep 0.3; }

check_terminal

mkdir "$work/links" "$work/run"
"$sim" --link "$work/links" --speed 5 >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -e "$work/links/COM1" ] && break; sleep 0.1; done
[ -e "$work/links/COM1" ] || fail "the simulator did not start"

new_session t "$work/run" \
    "env KORB_PORTS=COM1=$work/links/COM1 TERM=xterm-256color LANG=C.UTF-8 $launcher -c1 -fcap.krb; \
     echo EXIT=\$? >$work/exit; sleep 60"
# -f opens the capture before the screen is set up; the file itself shows it worked.
for _ in $(seq 50); do [ -e "$work/run/cap.krb" ] && break; sleep 0.1; done
[ -e "$work/run/cap.krb" ] || fail "the capture file was not opened"
wait_for '(SLLA|Vel ENU):' 15 || fail "no reports"

# Set the I/O options by hand, then read them back.
keys O; keys 1 Enter; keys 0 Enter; keys '12 02 00 08' Enter
keys O; keys 0 Enter
wait_for 'I/O Options: 12 2 0 8' 20 || fail "the I/O options did not round-trip"

# Almanac from the receiver, then back.
keys '!'; keys y
wait_for 'System data load into GPSALM\.DAT ended\.' 30 || fail "the download did not end"
[ "$(stat -c %s "$work/run/GPSALM.DAT" 2>/dev/null || echo 0)" -gt 1000 ] ||
    fail "GPSALM.DAT is missing or short"
keys '@'; keys y
wait_for 'System data load function ended' 30 || fail "the upload did not end"

keys C-c
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -q 'EXIT=2' "$work/exit" 2>/dev/null || fail "Ctrl-C did not end the program"

# The capture is the received stream: it decodes, and holds many reports.
"$dump" "$work/run/cap.krb" >"$work/cap.jsonl" || fail "korb_dump could not read the capture"
n=$(grep -c '"op":"rpt_' "$work/cap.jsonl")
[ "$n" -ge 10 ] || fail "the capture holds only $n decoded reports"
grep -q '"op":"rpt_0x55"' "$work/cap.jsonl" || fail "the I/O options report is not in the capture"
grep -q '"op":"rpt_0x58"' "$work/cap.jsonl" || fail "the almanac reports are not in the capture"

# A FIFO nobody reads: refused at once, the name asked again; Enter leaves storage off.
mkfifo "$work/run/dead.fifo" "$work/run/live.fifo"
rm -f "$work/exit"
tmux -S "$sock" kill-session -t t
new_session t "$work/run" \
    "env KORB_PORTS=COM1=$work/links/COM1 TERM=xterm-256color LANG=C.UTF-8 $launcher -c1 -fdead.fifo; \
     echo EXIT=\$? >$work/exit; sleep 60"
wait_for 'a FIFO that nobody reads' 10 || fail "a FIFO without a reader was not refused at once"
wait_for 'Enter new output file name' 5 || fail "no new name asked after the refused FIFO"
keys Enter
wait_for 'K7_TALK 1\.50' 10 || fail "the program did not go on after the refused FIFO"
# A link planted at the download's side file is refused; its target stays as it was.
echo precious >"$work/target"
ln -s "$work/target" "$work/run/GPSALM.DAT.partial"
keys '!'; keys y
wait_for "exists and is not a regular file" 10 || fail "the planted link was not refused"
[ "$(cat "$work/target")" = precious ] || fail "the download wrote through the planted link"
keys C-c
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done

# A FIFO with a reader is a live capture: packets reach the reader while the program runs.
cat "$work/run/live.fifo" >"$work/live.out" &
catpid=$!
# The reader must be in its open of the FIFO first, or the capture is refused as nobody's.
for _ in $(seq 50); do
    [ "$(cat "/proc/$catpid/wchan" 2>/dev/null)" = wait_for_partner ] && break
    sleep 0.1
done
rm -f "$work/exit"
tmux -S "$sock" kill-session -t t
new_session t "$work/run" \
    "env KORB_PORTS=COM1=$work/links/COM1 TERM=xterm-256color LANG=C.UTF-8 $launcher -c1 -flive.fifo; \
     echo EXIT=\$? >$work/exit; sleep 60"
wait_for 'K7_TALK 1\.50' 10 || fail "the program did not start with a read FIFO"
for _ in $(seq 40); do [ -s "$work/live.out" ] && break; sleep 0.1; done
[ -s "$work/live.out" ] || fail "nothing reached the FIFO's reader within 4 s"
keys C-c
for _ in $(seq 50); do [ -e "$work/exit" ] && break; sleep 0.1; done
grep -q 'EXIT=2' "$work/exit" 2>/dev/null || fail "Ctrl-C did not end the live capture"
wait "$catpid"
"$dump" "$work/live.out" | grep -q '"op":"rpt_' || fail "the live capture does not decode"
echo "K7_TALK files end to end: ok ($n reports captured)"
