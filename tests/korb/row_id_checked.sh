#!/usr/bin/env bash
# A row named by row_id compiles; a misspelt name is a compile error that says why.
set -u
cxx=${1:?compiler}
root=${2:?source root}
src=$(mktemp --suffix=.cpp)
trap 'rm -f "$src"' EXIT
cat >"$src" <<'CPP'
#include "korb/k_report_table.h"
static_assert(korb::report_row(korb::row_id(ROW_NAME)).code == 0x41);
CPP
compile() { "$cxx" -std=c++20 -fsyntax-only -I"$root" -DROW_NAME="\"$1\"" "$src" 2>&1; }
if ! out=$(compile rpt_0x41); then
    echo "a known row does not compile:"
    echo "$out"
    exit 1
fi
if out=$(compile rpt_0x4l); then
    echo "a misspelt row compiled"
    exit 1
fi
if ! grep -q "no report row has this name" <<<"$out"; then
    echo "a misspelt row failed for another reason:"
    echo "$out"
    exit 1
fi
echo "row names checked at compile time"
