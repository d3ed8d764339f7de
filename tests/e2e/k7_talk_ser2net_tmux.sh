#!/usr/bin/env bash
# K7_TALK over tcp:// through ser2net (raw TCP, no banner) to a simulated receiver on a
# pseudo-terminal pair: reports arrive and a query is answered.
set -u
talk=${1:?K7_TALK binary}
sim=${2:?korb_sim binary}
work=$(mktemp -d)
# shellcheck source=terminal_lib.sh
. "$(dirname "$0")/terminal_lib.sh"
check_terminal
command -v ser2net >/dev/null || { echo "SKIP: ser2net is not installed"; exit 77; }
command -v socat >/dev/null || { echo "SKIP: socat is not installed"; exit 77; }

"$sim" --link "$work" --speed 1 >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 50); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator did not start"

# A socat pair stands for the site's cable: ser2net on one end, the receiver's bytes piped in
# from the simulator's port on the other.
socat pty,raw,echo=0,link="$work/ttyA" pty,raw,echo=0,link="$work/ttyB" 2>"$work/sim-socat.out" &
socatpid=$!
for _ in $(seq 50); do [ -e "$work/ttyB" ] && break; sleep 0.1; done
socat "$work/COM1",raw,echo=0 "$work/ttyB",raw,echo=0 2>"$work/sim-bridge.out" &
bridgepid=$!

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/ser2net.yaml" <<YAML
connection: &com1
    accepter: tcp,127.0.0.1,$port
    connector: serialdev,$work/ttyA,9600o81,local
YAML
ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>"$work/sim-ser2net.out" &
serpid=$!
trap 'kill $serpid $bridgepid $socatpid 2>/dev/null; cleanup' EXIT
for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && break
    sleep 0.1
done

new_session t "$work" \
    "env KORB_PORTS=COM1=tcp://127.0.0.1:$port TERM=xterm-256color LANG=C.UTF-8 $launcher -c1; \
     echo EXIT=\$? >$work/exit; sleep 60"
wait_for 'K7_TALK 1\.50 \( for Zorvan K7 \)' || fail "no banner"
wait_for '(SLLA|SXYZ|DLLA|DXYZ|Vel ENU|VelECEF):' 20 || fail "no report over tcp://"
tmux -S "$sock" send-keys -t t 'v'
wait_for 'Application Layer Firmware' 20 || fail "the version query was not answered over tcp://"
echo "K7_TALK over ser2net tcp://: ok"
