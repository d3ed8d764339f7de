#!/usr/bin/env bash
# Installs the packages with apt on a fresh Debian 12 root made for the purpose and runs every
# program from PATH there: what a user's `apt install ./dist/*.deb` meets. Everything happens
# in a private mount namespace on a tmpfs: this machine's own system is only read (an overlay
# of it lends debootstrap and apt), and all of it is gone when the script ends.
# Needs root and the Debian mirror. Usage: install_in_throwaway_root.sh DIST [MIRROR]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (mount namespaces, chroot)"; exit 77; }
dist=$(cd "$1" && pwd)
mirror=${2:-http://deb.debian.org/debian}
ls "$dist"/*.deb >/dev/null

# The mount point stays on this system's /tmp, empty; it goes when the namespace has ended.
work=$(mktemp -d /tmp/throwaway-root.XXXXXX)
trap 'rmdir "$work"' EXIT
unshare --mount --fork -- bash -euo pipefail -c '
dist=$1 mirror=$2 work=$3
mount --make-rprivate /
mount -t tmpfs -o size=3g tmpfs "$work"
mkdir -p "$work"/{upper,ovwork,host}
# A copy-on-write view of this system: debootstrap is installed there, never here.
mount -t overlay overlay -o lowerdir=/,upperdir="$work/upper",workdir="$work/ovwork" "$work/host"
mount -t proc proc "$work/host/proc"
mount --rbind /dev "$work/host/dev"
chroot "$work/host" apt-get -qq -o DPkg::Lock::Timeout=900 install -y --no-install-recommends \
    debootstrap >/dev/null
echo "== a fresh Debian 12 (minbase) root"
chroot "$work/host" debootstrap --variant=minbase bookworm /srv/fresh "$mirror" >"$work/debootstrap.log" ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
fresh=$work/host/srv/fresh
mount -t proc proc "$fresh/proc"
mount --rbind /dev "$fresh/dev"
cp /etc/resolv.conf "$fresh/etc/resolv.conf"
mkdir -p "$fresh/debs"
cp "$dist"/*.deb "$fresh/debs/"
echo "== apt install ./debs/*.deb"
chroot "$fresh" apt-get -qq update
chroot "$fresh" sh -c "cd / && DEBIAN_FRONTEND=noninteractive apt-get install -y \
    --no-install-recommends ./debs/*.deb" 2>&1 | grep -E "^(Setting up|Unpacking|E:|W:)" | grep -vE "Unpacking lib" || true
echo "== every program from PATH, no display, no terminal"
status=0
for p in korb_sim korb_dump K7_TALK M3_Watch korbd; do
    chroot "$fresh" sh -c "command -v $p" >/dev/null 2>&1 || { [ $p = korbd ] && continue; echo "FAIL: $p not on PATH"; status=1; continue; }
    v=$(chroot "$fresh" env -i PATH=/usr/bin:/bin HOME=/root $p --version </dev/null 2>&1) || { echo "FAIL: $p --version: $v"; status=1; }
    h=$(chroot "$fresh" env -i PATH=/usr/bin:/bin HOME=/root $p --help </dev/null 2>&1) || { echo "FAIL: $p --help: $h"; status=1; }
    echo "$p: $v; --help: $(echo "$h" | head -1)"
done
# The monitor really starts there (on the offscreen platform, a simulated receiver) and runs
# until stopped: its libraries and the platform plugins came with the dependencies.
got=$(chroot "$fresh" sh -c "mkdir -p /tmp/rx && { korb_sim --link /tmp/rx --record /tmp/rx/record >/dev/null & } && sleep 1 &&
    KORB_PORTS=COM1=/tmp/rx/COM1 QT_QPA_PLATFORM=offscreen HOME=/root timeout 5 M3_Watch -c1 -m
    echo \$?; kill %1 2>/dev/null; kill \$(pidof korb_sim) 2>/dev/null; true" 2>&1 | tail -1)
queries=$(grep -c " COM1 in " "$fresh/tmp/rx/record" || true)
if [ "$got" = 124 ] && [ "$queries" -gt 0 ]; then
    echo "M3_Watch -c1 -m ran 5 s on a simulated receiver and sent it $queries writes"
else
    echo "FAIL: M3_Watch on a simulated receiver ended with: $got, $queries writes to it"
    status=1
fi
if chroot "$fresh" dpkg -s korbd >/dev/null 2>&1; then
    echo "korbd user: $(chroot "$fresh" id korbd)"
    chroot "$fresh" id -nG korbd | grep -qw dialout || { echo "FAIL: korbd is not in dialout"; status=1; }
    [ ! -e "$fresh/etc/systemd/system/multi-user.target.wants/korbd.service" ] ||
        { echo "FAIL: the unit was enabled by the install"; status=1; }
    chroot "$fresh" dpkg-query -W -f="\${Conffiles}\n" korbd | grep -q /etc/korbd.conf ||
        { echo "FAIL: /etc/korbd.conf is not a conffile"; status=1; }
    # The service as its unit runs it: user korbd, the installed configuration; a gpsd client
    # greets it. The listener is on a loopback port free right now, not 2947.
    port=$(python3 -c "import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])")
    cat >"$fresh/tmp/korbd_try.sh" <<TRY
korb_sim --link /tmp/rx2 >/dev/null &
sim=\$!
sleep 1
KORB_PORTS=COM1=/tmp/rx2/COM1 korbd --foreground --config /etc/korbd.conf --gpsd 127.0.0.1:$port --http 127.0.0.1:0 2>/tmp/korbd.log &
daemon=\$!
sleep 2
exec 3<>/dev/tcp/127.0.0.1/$port && read -r -t 5 line <&3; echo "\$line"
kill \$daemon \$sim
wait
TRY
    hello=$(chroot "$fresh" runuser -u korbd -- timeout 20 bash /tmp/korbd_try.sh 2>&1) || true
    if grep -q "\"class\":\"VERSION\"" <<<"$hello"; then
        echo "korbd as user korbd greets a gpsd client: $hello"
    else
        echo "FAIL: korbd as user korbd: $hello $(cat "$fresh/tmp/korbd.log" 2>/dev/null)"
        status=1
    fi
fi
if chroot "$fresh" dpkg -s korbd >/dev/null 2>&1; then
    # Removed and installed again, the unit can still be enabled (not left masked).
    chroot "$fresh" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq korbd >/dev/null
    chroot "$fresh" sh -c "cd / && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./debs/korbd_*.deb" >/dev/null 2>&1
    [ ! -e "$fresh/etc/systemd/system/korbd.service" ] && echo "korbd removed and installed again: unit not masked" ||
        { echo "FAIL: korbd.service left masked after remove and install"; status=1; }
fi
echo "== apt purge"
chroot "$fresh" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq korb-tools k7talk m3watch korbd >/dev/null 2>&1 ||
    chroot "$fresh" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq korb-tools k7talk m3watch >/dev/null ||
    { echo "FAIL: purge"; status=1; }
[ ! -e "$fresh/usr/bin/M3_Watch" ] && [ ! -e "$fresh/etc/korbd.conf" ] || { echo "FAIL: files left after purge"; status=1; }
[ $status -eq 0 ] && echo "install_in_throwaway_root: all passed"
exit $status
' bash "$dist" "$mirror" "$work"
