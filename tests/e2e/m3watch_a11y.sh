#!/usr/bin/env bash
# M3_Watch as a desktop user meets it: on a virtual X server with a session bus and the
# accessibility bus, read through the accessibility interface. With "port-error" as the third
# parameter the displayed port is no serial device: the error box is answered as a user
# would, and the program must then end with status 1. With "signal-TERM" (INT, HUP), and
# "signal-TERM-box", the signal comes while the generic command window (and an error box over
# it) is open: the first signal must end the program, with status 0.
set -u
watch=${1:?M3_Watch binary}
sim=${2:?korb_sim binary}
case=${3:-main-window}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --link "$work" --speed 5 --record "$work/wire.log" >"$work/sim.log" 2>&1 &
sim_pid=$!
pids+=($sim_pid)
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
n=$((40 + RANDOM % 40)) # the first free display from a random start
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
display=":$n"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
# No X server here is this machine's limit, not the monitor's: say so and skip.
[ -e "/tmp/.X11-unix/X$n" ] || { cat "$work/xvfb.log"; echo "SKIP: Xvfb did not start"; exit 77; }

port="$work/COM1"
[ "$case" = port-error ] && port=/dev/null
export DISPLAY=$display KORB_PORTS="COM1=$port" XDG_CONFIG_HOME="$work/config"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
sig= # the signal a signal-* case sends
case "$case" in signal-*) sig=${case#signal-} sig=${sig%-box} ;; esac
dbus-run-session -- bash -c "
    /usr/libexec/at-spi-bus-launcher --launch-immediately >'$work/atspi.log' 2>&1 &
    bus=0
    for _ in \$(seq 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1 && { bus=1; break; }
        sleep 0.1
    done
    if [ \$bus -eq 0 ]; then
        cat '$work/atspi.log'
        echo 'SKIP: the accessibility bus did not start here'
        exit 77
    fi
    # Under an absolute program path beginning with /c, as an installation below /check
    # gives it: the path must not be read as the switch c.
    ( exec -a /check/M3_Watch '$watch' -c1 -d ) >'$work/watch.log' 2>&1 &
    w=\$!
    case '$case' in
    signal-*-box) /usr/bin/python3 '$here/m3watch_a11y.py' open-error-box ;;
    signal-*) /usr/bin/python3 '$here/m3watch_a11y.py' open-window ;;
    *) /usr/bin/python3 '$here/m3watch_a11y.py' '$case' ;;
    esac
    status=\$?
    sig='$sig'
    if [ -n \"\$sig\" ] && [ \$status -eq 0 ]; then
        kill -\$sig \$w
        for _ in \$(seq 100); do kill -0 \$w 2>/dev/null || break; sleep 0.1; done
        if kill -0 \$w 2>/dev/null; then
            echo \"FAIL: SIG\$sig with a second window open did not end the monitor within 10 s\"
            status=1
        else
            wait \$w
            ended=\$?
            if [ \$ended -ne 0 ]; then
                echo \"FAIL: after SIG\$sig the monitor ended with status \$ended, not 0\"
                status=1
            else
                echo \"SIG\$sig with a second window open: the monitor ended with status 0\"
            fi
        fi
    fi
    if [ '$case' = port-error ] && [ \$status -eq 0 ]; then
        for _ in \$(seq 100); do kill -0 \$w 2>/dev/null || break; sleep 0.1; done
        wait \$w
        ended=\$?
        if [ \$ended -ne 1 ]; then
            echo \"FAIL: after the port error the monitor ended with status \$ended, not 1\"
            status=1
        else
            echo 'port error: the monitor ended with status 1'
        fi
    fi
    kill \$w 2>/dev/null
    exit \$status
"
status=$?
# 127 before the monitor was started: dbus-run-session itself could not start a bus.
if [ $status -eq 127 ] && [ ! -e "$work/watch.log" ]; then
    echo "SKIP: no session bus could be started here"
    exit 77
fi
if [ $status -eq 0 ] && [ "$case" = main-window ]; then
    # The command typed through the interface reached the receiver (the record is complete
    # once the simulator has ended).
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    if ! grep -q 'COM1 in.* 10 3C 05 10 03' "$work/wire.log"; then
        echo "FAIL: the generic command 3C 05 never reached the receiver"
        status=1
    fi
fi
if [ $status -ne 0 ] && [ $status -ne 77 ]; then
    echo "---- monitor ----"
    cat "$work/watch.log"
    echo "---- accessibility bus ----"
    cat "$work/atspi.log" 2>/dev/null
    echo "---- simulator ----"
    cat "$work/sim.log"
fi
exit $status
