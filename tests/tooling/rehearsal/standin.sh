# shellcheck shell=bash
# Sourced by every stand-in in standins/: records the call and fails when the
# test asks it to. Runs under macOS's bash 3.2 as well as bash 5.
#
#   STANDIN_LOG   file that each call appends one line to:
#                 TOOL [ARG] [ARG] ...   (newlines in an argument shown as \n)
#   STANDIN_FAIL  glob patterns, one a line, matched against that line: a call
#                 that matches fails with exit status 1 after it is recorded.
#   STANDIN_REAL  folders where the real tools are (for guards and pass-through).

standin_tool="${0##*/}"

standin_line() {
    local line="$standin_tool" arg
    for arg in "$@"; do
        line="$line [${arg//$'\n'/\\n}]"
    done
    printf '%s\n' "$line"
}

# Records the call; exits 1 when STANDIN_FAIL matches it.
standin_call() {
    local line pattern
    line="$(standin_line "$@")"
    printf '%s\n' "$line" >>"${STANDIN_LOG:?stand-ins need STANDIN_LOG}"
    [ -n "${STANDIN_FAIL:-}" ] || return 0
    while IFS= read -r pattern; do
        [ -n "$pattern" ] || continue
        # shellcheck disable=SC2053 # the pattern is a glob on purpose
        if [[ "$line" == $pattern ]]; then
            echo "$standin_tool: failing as the test asked ($pattern)" >&2
            exit 1
        fi
    done <<<"$STANDIN_FAIL"
}

# How many times TOOL has been called so far (this call included).
standin_count() {
    grep -c "^$1 " "$STANDIN_LOG" || true
}

# The real tool of that name, outside the sandbox.
standin_real() {
    local dir
    for dir in ${STANDIN_REAL:-/usr/bin /bin /usr/local/bin}; do
        [ -x "$dir/$1" ] && { echo "$dir/$1"; return 0; }
    done
    echo "standin: no real $1" >&2
    exit 127
}

# Guards: a GNU-only option that macOS's BSD tool lacks fails loudly.
standin_refuse() {
    echo "$standin_tool: '$1' is GNU-only: macOS's $standin_tool has no such option" >&2
    printf 'GUARD %s\n' "$(standin_line "$@")" >>"${STANDIN_LOG:?}"
    exit 2
}
