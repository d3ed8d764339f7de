#!/usr/bin/env bash
# scripts/demo as a new user meets it on a machine without a display: the monitor on a
# virtual display that only the cookie's holder may use, under a window manager, every port
# monitored, a VNC server that wants this run's password; and a Ctrl-C in the terminal ends
# it all without an X11 error.
set -u
root=${1:?source tree}
build=${2:?build tree}
work=$(mktemp -d)
demo=
cleanup() {
    [ -n "$demo" ] && kill -TERM -- "-$demo" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "---- demo ----"
    cat "$work/out"
    exit 1
}
command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb"; exit 77; }

# In a session of its own, as in a terminal: the Ctrl-C below goes to its whole group.
setsid env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY KORB_BUILD_DIR="$build" TMPDIR="$work" \
    "$root/scripts/demo" >"$work/out" 2>&1 &
demo=$!
for _ in $(seq 300); do grep -q 'starting M3_Watch' "$work/out" && break; sleep 0.1; done
grep -q 'starting M3_Watch' "$work/out" || fail "the demo did not start the monitor"

display=$(sed -n 's/.*the monitor runs on \(:[0-9]*\) .*/\1/p' "$work/out")
password=$(sed -n 's/^demo: VNC password for this run: //p' "$work/out")
port=$(sed -n 's/.*connect a VNC viewer to localhost:\([0-9]*\).*/\1/p' "$work/out")
run=$(ls -d "$work"/m3watch-demo.* 2>/dev/null | head -n 1)
[ -n "$display" ] && [ -n "$password" ] && [ -n "$port" ] && [ -d "$run" ] ||
    fail "display, password, port or run folder missing"
[ "$(grep -c "$password" "$work/out")" -eq 1 ] || fail "the password is printed more than once"

# Private folders, a 0600 password file.
for d in "$run" "$run/x11" "$run/vnc"; do
    [ "$(stat -c %a "$d")" = 700 ] || fail "$d is not private: $(stat -c %a "$d")"
done
[ "$(stat -c %a "$run/vnc/password")" = 600 ] || fail "the password file is not 0600"
[ "$(head -n 1 "$run/vnc/password")" = "$password" ] || fail "stored password differs"

# The display: refused without the cookie, served with it.
if XAUTHORITY=/dev/null xdpyinfo -display "$display" >/dev/null 2>&1; then
    fail "the display serves a client without the cookie"
fi
XAUTHORITY="$run/x11/Xauthority" xdpyinfo -display "$display" >/dev/null 2>&1 ||
    fail "the display refuses the cookie's holder"

# A window manager frames the monitor's window.
export DISPLAY=$display XAUTHORITY="$run/x11/Xauthority"
framed=
for _ in $(seq 400); do
    if xprop -name K7_Watch _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
        framed=1
        break
    fi
    sleep 0.1
done
[ -n "$framed" ] || fail "the monitor's window has no frame: no window manager"

# Every port monitored: the monitor holds all four simulated lines open.
monitor=$(pgrep -P "$demo" -x M3_Watch | head -n 1)
[ -n "$monitor" ] || fail "no M3_Watch below the demo"
for n in 1 2 3 4; do
    line=$(readlink -f "$run/COM$n")
    ls -l "/proc/$monitor/fd" 2>/dev/null | grep -q -- "-> $line\$" ||
        fail "COM$n ($line) is not open in the monitor"
done

# The VNC server asks for a password: VNC authentication (2) only, never none (1).
python3 - "$port" <<'EOF' || fail "the VNC server offers a connection without a password"
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
version = s.recv(12)
s.sendall(b"RFB 003.008\n")
count = s.recv(1)[0]
types = list(s.recv(count))
print("VNC security types:", types)
sys.exit(0 if count > 0 and 1 not in types and 2 in types else 1)
EOF

# Ctrl-C in the terminal: the monitor goes before its X server, so no X11 error.
kill -INT -- "-$demo"
for _ in $(seq 150); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
kill -0 "$demo" 2>/dev/null && fail "the demo did not end on Ctrl-C"
wait "$demo" 2>/dev/null
demo=
if grep -qiE 'x11|xcb|xio|connection broke|fatal' "$work/out"; then
    fail "an X11 error at the end"
fi
[ -e "/tmp/.X11-unix/X${display#:}" ] && fail "the X server outlived the demo"
[ -d "$run" ] && fail "the run folder was left behind"
echo "demo: cookie, window manager, four ports, VNC password, clean end"
exit 0
