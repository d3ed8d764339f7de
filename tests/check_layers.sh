#!/usr/bin/env bash
# The packet library, the platform layer, the form model and the program logic build without
# any toolkit: only qtui/ may include Qt, only the console's terminal back end may use curses.
set -u
root=${1:?source root}
cd "$root" || exit 2
bad=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/|n?curses|term\.h)' \
    korb rx platform ui watch talk sim tools 2>/dev/null | grep -v '^platform/conio/terminal_' || true)
if [ -n "$bad" ]; then
    echo "toolkit headers outside their layer:"
    echo "$bad"
    exit 1
fi
echo "layers clean"
