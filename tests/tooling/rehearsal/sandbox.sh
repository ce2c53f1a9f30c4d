# shellcheck shell=bash
# A GitHub runner in miniature, for rehearsing the CI and installer scripts:
# a HOME of its own, and a PATH that holds only what that runner has. Source
# it from a test driver (bash 5); the scripts under test run under whatever
# `bash` the PATH gives them.
#
#   sandbox_enter macos     PATH: bash is GNU bash 3.2 (macOS's /bin/bash), the
#                           BSD tools' GNU-only options are refused, tools that
#                           macOS lacks (sha256sum, flock, timeout, nproc, ...)
#                           are missing, and stand-ins answer for codesign,
#                           auval, lipo, ditto, killall, brew, xcrun, sw_vers,
#                           arch, curl, xattr and uname (Darwin)
#   sandbox_enter windows   Git for Windows' bash 5 and GNU tools (runner_tools
#                           below, and nothing else of this machine), with
#                           stand-ins for uname (MINGW64_NT-...), curl, 7z and
#                           sha256sum (binary mode, "HASH *FILE", as on MSYS),
#                           and RUNNER_TEMP='D:\a\_temp' as on GitHub's runner
#
# Stand-ins record each call in $STANDIN_LOG (see standin.sh); `calls` prints
# them with the sandbox's HOME shown as ~ and its root as @.
#
# The macOS shape needs GNU bash 3.2: KNOBCELLAR_BASH32, else tools/bash-3.2
# in KNOBCELLAR_SHARED (default: the folder shared beside the checkout). Without it, sandbox_need_bash32 skips the test
# (exit 77, which ctest reports as skipped) and says why.

rehearsal_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
knobcellar_root="$(cd "$rehearsal_dir/../../.." && pwd)"

# The tools a macOS runner has that the scripts may use, taken from this
# machine (the BSD ones that differ are guarded by stand-ins of the same name).
macos_tools=(
    awk basename cat chmod cksum cmp comm cut dd diff dirname du echo env expr
    false getconf gzip head hostname id kill ls mkdir od perl pgrep printf ps
    pwd python3 readlink realpath rm rmdir shasum sh sort tail tee test touch tr
    true uniq unzip wc which whoami zip git
)
macos_standins=(
    uname sw_vers brew xcrun softwareupdate codesign auval lipo arch ditto killall
    curl sleep cmake ctest find stat date xargs cp mv ln install mktemp grep tar sed xattr
)
# The GNU tools that both Git for Windows (its usr/bin) and GitHub's Ubuntu
# runner have, taken from this machine; nothing else of the machine is on the
# PATH, so a tool that this machine happens to have (Ruby, pandoc, a gem)
# never changes a case's verdict.
runner_tools=(
    awk basename bash cat chmod cksum cmp comm cp cut date dd diff dirname du echo env expr
    false find getconf grep gzip head id install kill ln ls mkdir mktemp mv od perl printf ps
    pwd readlink realpath rm rmdir sed sha256sum shasum sleep sort stat tail tar tee test touch tr
    true uniq unzip wc which xargs git
)
windows_standins=(uname curl 7z cmake ctest sha256sum)

sandbox_fail() { echo "FAIL: $*" >&2; exit 1; }

sandbox_bash32_path() {
    echo "${KNOBCELLAR_BASH32:-${KNOBCELLAR_SHARED:-$knobcellar_root/../shared}/tools/bash-3.2}"
}

sandbox_bash32() {
    local shell
    shell="$(sandbox_bash32_path)"
    [[ -x "$shell" ]] && echo "$shell"
}

sandbox_need_bash32() {
    if ! sandbox_bash32 >/dev/null; then
        echo "SKIPPED: no GNU bash 3.2 at $(sandbox_bash32_path) (set KNOBCELLAR_BASH32 or KNOBCELLAR_SHARED): the macOS rehearsal needs macOS's shell" >&2
        exit 77
    fi
}

# sandbox_link_tools TOOL...: links each tool's file on this machine (not
# bash's builtin of that name) into the sandbox's bin, where no stand-in of
# that name is; without a subshell each, in one call, so a case starts in a
# fraction of a second. A tool this machine lacks skips the case (exit 77).
sandbox_link_tools() {
    local reals=() tool dir real
    for tool in "$@"; do
        [[ -e "$SANDBOX/bin/$tool" ]] && continue
        real=""
        for dir in /usr/bin /bin /usr/sbin; do
            if [[ -x "$dir/$tool" ]]; then real="$dir/$tool"; break; fi
        done
        if [[ -z "$real" ]]; then
            echo "SKIPPED: this machine lacks $tool, which the sandbox takes from it" >&2
            exit 77
        fi
        reals+=("$real")
    done
    [[ ${#reals[@]} -eq 0 ]] || ln -s "${reals[@]}" "$SANDBOX/bin/"
}

# sandbox_enter SHAPE: a fresh sandbox under a temporary folder; sets SANDBOX,
# HOME, PATH, STANDIN_LOG and, for Windows, RUNNER_TEMP. Removed at exit.
sandbox_enter() {
    local shape="$1" tool
    SANDBOX="$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-rehearsal.XXXXXX")"
    trap 'rm -rf "$SANDBOX"' EXIT
    mkdir -p "$SANDBOX/bin" "$SANDBOX/home" "$SANDBOX/work"
    export HOME="$SANDBOX/home"
    export STANDIN_LIB="$rehearsal_dir/standin.sh"
    export STANDIN_LOG="$SANDBOX/calls.log"
    export STANDIN_REAL="/usr/bin /bin /usr/sbin /usr/local/bin"
    unset STANDIN_FAIL GITHUB_STEP_SUMMARY RUNNER_TEMP CMAKE_GENERATOR
    : >"$STANDIN_LOG"
    case "$shape" in
        macos)
            ln -s "${macos_standins[@]/#/$rehearsal_dir/standins/}" "$SANDBOX/bin/"
            ln -s "$(sandbox_bash32)" "$SANDBOX/bin/bash"
            sandbox_link_tools "${macos_tools[@]}"
            export PATH="$SANDBOX/bin"
            export STANDIN_UNAME_S=Darwin STANDIN_UNAME_M="${STANDIN_UNAME_M:-arm64}"
            export TMPDIR="$SANDBOX/tmp"
            mkdir -p "$TMPDIR"
            ;;
        windows)
            for tool in "${windows_standins[@]}"; do
                ln -s "$rehearsal_dir/standins/$tool" "$SANDBOX/bin/$tool"
            done
            sandbox_link_tools "${runner_tools[@]}"
            export PATH="$SANDBOX/bin"
            export STANDIN_UNAME_S=MINGW64_NT-10.0-20348 STANDIN_UNAME_M=x86_64
            # GitHub's Windows runner gives a Windows path; bash takes it as
            # a relative name with backslashes, which is what scripts see there.
            export RUNNER_TEMP='D:\a\_temp'
            ;;
        *) sandbox_fail "unknown sandbox shape $shape" ;;
    esac
    cd "$SANDBOX/work" || sandbox_fail "cannot enter $SANDBOX/work"
}

# calls [TOOL]: the recorded calls (of TOOL), HOME shown as ~ and the
# sandbox's root as @.
calls() {
    local log
    log="$(sed -e "s|$HOME|~|g" -e "s|$SANDBOX|@|g" "$STANDIN_LOG")"
    if [[ $# -gt 0 ]]; then
        grep "^$1 " <<<"$log" || true
    else
        printf '%s\n' "$log"
    fi
}

# expect_calls TOOL <<'EOF' ... EOF: TOOL's calls are exactly these lines.
expect_calls() {
    local expected actual
    expected="$(cat)"
    actual="$(calls "$1")"
    [[ "$actual" == "$expected" ]] || sandbox_fail "$(printf 'calls of %s:\n%s\nexpected:\n%s' "$1" "$actual" "$expected")"
}

# expect_no_guard: no script used an option that macOS's tools lack.
expect_no_guard() {
    ! grep -q '^GUARD ' "$STANDIN_LOG" || sandbox_fail "GNU-only options used: $(grep '^GUARD ' "$STANDIN_LOG")"
}

# step STATUS COMMAND...: runs COMMAND (output in $SANDBOX/step.out) and
# checks that it exits with STATUS ("fails" for any non-zero status).
step() {
    local expected="$1" status=0
    shift
    "$@" >"$SANDBOX/step.out" 2>&1 || status=$?
    if [[ "$expected" == fails && $status -ne 0 ]] || [[ "$expected" == "$status" ]]; then
        return 0
    fi
    sed 's/^/    | /' "$SANDBOX/step.out" >&2
    sandbox_fail "$* exited with $status, expected $expected"
}

# expect_output TEXT: the last step printed TEXT (fixed string).
expect_output() {
    grep -qF -- "$1" "$SANDBOX/step.out" || { sed 's/^/    | /' "$SANDBOX/step.out" >&2; sandbox_fail "the step did not print: $1"; }
}
