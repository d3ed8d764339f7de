#!/usr/bin/env bash
# run_reaped keeps what a script detaches below itself, ends it with the script, and hands
# the script's exit status on.
set -u
reaper=${1:?run_reaped binary}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A daemon the way servers make one: a grandchild whose parent has already gone.
"$reaper" bash -c '
    ( sleep 300 & echo $! >"$0/daemon" )
    sleep 0.3
    echo "$(ps -o ppid= -p "$(cat "$0/daemon")" | tr -d " ")" >"$0/parent"
    echo $PPID >"$0/reaper"
    exit 77' "$work"
status=$?
[ $status -eq 77 ] || fail "the script's status 77 came back as $status"
[ "$(cat "$work/parent")" = "$(cat "$work/reaper")" ] ||
    fail "the detached process was adopted by $(cat "$work/parent"), not by run_reaped"
daemon=$(cat "$work/daemon")
! kill -0 "$daemon" 2>/dev/null || { kill "$daemon"; fail "the detached process outlived the script"; }
echo "run_reaped: ok"
