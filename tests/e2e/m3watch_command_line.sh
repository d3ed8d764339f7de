#!/usr/bin/env bash
# M3_Watch's --help, --version and refused switches, run with no display at all: each answers
# and ends before Qt would look for one.
# Usage: m3watch_command_line.sh M3_WATCH VERSION
set -u
prog=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# run WANT_STATUS ARGS...: runs the program without a display; out/err land in $tmp.
run() {
    local want=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$prog" "$@" \
        >"$tmp/out" 2>"$tmp/err"
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: M3_Watch $*: status $got, expected $want"
        sed 's/^/  stderr: /' "$tmp/err"
        fail=1
        return 1
    fi
}
expect_text() { # FILE TEXT WHAT
    grep -qF -- "$2" "$1" || { echo "FAIL: $3: no '$2' in: $(head -3 "$1")"; fail=1; }
}
expect_empty() { # FILE WHAT
    [ ! -s "$1" ] || { echo "FAIL: $2 printed: $(head -3 "$1")"; fail=1; }
}

for help in --help -h; do
    if run 0 "$help"; then
        expect_text "$tmp/out" "usage: M3_Watch [-c<n>] [-e] [-m] [-d] [-o]" "$help"
        expect_empty "$tmp/err" "$help on standard error"
    fi
done
if run 0 -c3 --version; then
    [ "$(cat "$tmp/out")" = "M3_Watch $version" ] ||
        { echo "FAIL: --version printed '$(cat "$tmp/out")'"; fail=1; }
fi
for bad in -x -c17 -c --verbose; do
    if run 2 -m "$bad"; then
        expect_text "$tmp/err" "'$bad'" "$bad"
        expect_text "$tmp/err" "usage: M3_Watch" "$bad"
        expect_empty "$tmp/out" "$bad on standard output"
    fi
done
# Qt's own options are not refused; the check runs on what is left.
if run 2 -platform offscreen -style=fusion -y; then
    expect_text "$tmp/err" "unknown switch '-y'" "-y after Qt's options"
fi

[ $fail -eq 0 ] && echo "M3_Watch command line: all cases passed"
exit $fail
