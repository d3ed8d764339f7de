#!/usr/bin/env bash
# The packet library, the platform layer, the form model and the program logic build without
# any toolkit: only qtui/ may include Qt, only the console's terminal back end may use curses.
# Includes run downward only: korb/ at the bottom, then platform/ and ui/, the programs on top.
set -u
root=${1:?source root}
cd "$root" || exit 2
status=0
bad=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/|n?curses|term\.h)' \
    korb rx platform ui watch talk sim tools 2>/dev/null | grep -v '^platform/conio/terminal_' || true)
if [ -n "$bad" ]; then
    echo "toolkit headers outside their layer:"
    echo "$bad"
    status=1
fi

# upward LAYER FORBIDDEN: no file under LAYER includes a header of the FORBIDDEN folders.
upward() {
    local layer=$1 forbidden=$2 found
    found=$(grep -rnE "^\s*#\s*include\s*\"($forbidden)/" "$layer" 2>/dev/null || true)
    if [ -n "$found" ]; then
        echo "$layer/ includes a layer above it:"
        echo "$found"
        status=1
    fi
}
upward korb 'watch|talk|qtui|ui|platform|sim|tools|rx|korbd|gpsd|json'
upward rx 'watch|talk|qtui|ui|platform|sim|tools|korbd'
upward ui 'watch|talk|qtui|korbd'
upward platform 'watch|talk|qtui|korbd'
upward sim 'watch|talk|qtui|ui|platform'
upward tools 'watch|talk|qtui|ui|sim'

[ "$status" -eq 0 ] && echo "layers clean"
exit "$status"
