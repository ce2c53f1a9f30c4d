#!/usr/bin/env bash
# Fails when a binary exports a symbol beyond those listed, exports a GNU
# unique symbol (which keeps a library mapped after dlclose), or is marked
# never to be unloaded. A program's copies of its libraries' data (cout,
# tzname: versioned symbols of glibc or the C++ runtime, which those
# libraries use from the program) are not its own and are allowed.
#
#   exported_symbols_test.sh BINARY [ALLOWED_SYMBOL...]
set -euo pipefail

binary="$1"; shift
[[ -f "$binary" ]] || { echo "FAIL: no binary at $binary" >&2; exit 1; }
export LC_ALL=C

# "ADDRESS TYPE NAME" for each defined dynamic symbol; undefined ones (what the
# binary imports) are not listed.
symbols=$(nm -D --defined-only "$binary" | awk 'NF == 3 { print $2, $3 } NF == 2 { print $1, $2 }')
status=0

unique=$(awk '$1 == "u" { print $2 }' <<<"$symbols")
if [[ -n "$unique" ]]; then
    echo "FAIL: $(basename "$binary") exports GNU unique symbols, which pin it in memory: $(tr '\n' ' ' <<<"$unique")" >&2
    status=1
fi

extra=""
while read -r _ name; do
    [[ -n "$name" ]] || continue
    [[ "$name" == *@GLIBC_* || "$name" == *@GLIBCXX_* || "$name" == *@CXXABI_* ]] && continue
    allowed=no
    for each in "$@"; do
        [[ "$name" == "$each" ]] && { allowed=yes; break; }
    done
    [[ $allowed == yes ]] || extra+=" $name"
done <<<"$symbols"
if [[ -n "$extra" ]]; then
    count=$(wc -w <<<"$extra")
    echo "FAIL: $(basename "$binary") exports $count symbols beyond ${*:-nothing}:$extra" >&2
    status=1
fi

if readelf -d "$binary" | grep -q 'NODELETE'; then
    echo "FAIL: $(basename "$binary") is marked NODELETE: dlclose never unloads it" >&2
    status=1
fi

[[ $status -eq 0 ]] && echo "$(basename "$binary") exports only: $(awk '{ print $2 }' <<<"$symbols" | tr '\n' ' ')"
exit $status
