# Sourced by the drivers in tests/tooling/portability. Each keeps its cases in the
# array `cases`, one "NAME|FIELD|..." string a case, and calls
#   select_case "$@"
# which prints the names and exits for --list, or sets `name` and `entry` (the
# case's string) for the case named, and exits 2 for an unknown one.
# shellcheck shell=bash disable=SC2154 # cases is the driver's
select_case() {
    local c
    if [[ "${1:-}" == --list ]]; then
        for c in "${cases[@]}"; do echo "${c%%|*}"; done
        exit 0
    fi
    name="${1:?usage: $(basename "$0") CASE | --list}"
    entry=""
    for c in "${cases[@]}"; do
        [[ "${c%%|*}" == "$name" ]] && entry="$c"
    done
    [[ -n "$entry" ]] || { echo "no case $name" >&2; exit 2; }
}
