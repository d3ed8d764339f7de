#!/usr/bin/env bash
# Every C++ source is formatted with the project's .clang-format.
set -u
root=${1:?source root}
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format not installed"; exit 1; }
files=$(find korb rx platform ui talk sim tools qtui watch tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null)
out=$(clang-format --dry-run -Werror $files 2>&1 | grep -E '^[^ ].*: (warning|error):' | cut -d: -f1 | sort -u)
if [ -n "$out" ]; then
    echo "not formatted (run clang-format -i):"
    echo "$out"
    exit 1
fi
echo "formatting clean"
