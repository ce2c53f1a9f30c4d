# shellcheck shell=bash
# Shared by scripts/build, scripts/test and the other scripts: installs what
# the build needs, fetches JUCE and configures a CMake build folder.
# Source it; do not run it.

knobcellar_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# What the development machines keep beside the checkout (GNU bash 3.2 for
# the CI rehearsal, a newer upstream JUCE); a user's clone has none of it.
# shellcheck disable=SC2034 # read by the scripts that source this file
knobcellar_shared="${KNOBCELLAR_SHARED:-$knobcellar_root/../shared}"

# ccache hashes paths below the checkout relative to it, so every clone shares
# one cache.
export CCACHE_BASEDIR="$knobcellar_root"

# Debian packages that building and installing the plug-in and
# knobcellar-names need (fetch-juce unpacks JUCE with dpkg-dev; git fetches
# upstream JUCE where the archive has no Debian source of it). GoogleTest
# too: build/release is always configured with its test programs
# (configure_release_build), though scripts/build does not build them.
knobcellar_build_packages=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev git libgtest-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev zlib1g-dev libpng-dev libjpeg-dev
)

# Clang and libFuzzer for the fuzzer and the sanitizer builds; llvm gives
# their reports names.
knobcellar_clang_packages=(clang libclang-rt-14-dev llvm)

# What the tests add to the build: a virtual display for the host and editor
# tests, Lua for the ReaScript module's tests, and the fuzz run. xauth:
# xvfb-run needs it, and Debian's xvfb only recommends it. ShellCheck lints
# the scripts; the CI rehearsal's stand-ins zip and unzip with Info-ZIP.
# shellcheck disable=SC2034 # read by the scripts that source this file
knobcellar_test_packages=(xvfb xauth lua5.4 shellcheck zip unzip "${knobcellar_clang_packages[@]}")

# The Windows test build (scripts/windows/windows-build): MinGW-w64 with its
# POSIX threads, Wine to run what it builds, GoogleTest's source, which it
# compiles for Windows (libgtest-dev has it in /usr/src/googletest), and the
# locales' sources, from which a row makes the Japanese locale that Wine
# needs for code page 932.
# shellcheck disable=SC2034 # read by the scripts that source this file
knobcellar_windows_packages=(g++-mingw-w64-x86-64-posix wine64 libgtest-dev locales)

step() { printf '\n==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Phases: a script marks its parts with phase_begin NAME ... phase_end (or
# run_phase NAME COMMAND...), and each prints its wall and CPU seconds when
# it ends. The outermost script (the first to call phases_start) prints the
# table of every phase, those of the scripts it runs included, when it exits,
# whether it succeeds or fails; a phase that did not end is marked failed.
# CPU seconds are user plus system time of this shell and of the processes
# it has waited for (compilers, tests), from /proc.
_knobcellar_cpu_ticks() {
    local fields
    read -r -a fields < <(sed 's/^.*) //' "/proc/$$/stat")
    # After the name: utime, stime, cutime and cstime are fields 12 to 15.
    echo $(( fields[11] + fields[12] + fields[13] + fields[14] ))
}
_knobcellar_phase_open=""

_knobcellar_phase_owner=""
_knobcellar_exit_commands=""

# on_exit COMMAND: runs COMMAND (a string for eval) when the script exits,
# before the phases' table; for scripts that source this file instead of
# their own EXIT trap.
on_exit() {
    _knobcellar_exit_commands+="$1"$'\n'
    trap '_knobcellar_exit' EXIT
}

_knobcellar_exit() {
    local status=$?
    eval "$_knobcellar_exit_commands" || true
    case "$_knobcellar_phase_owner" in
        yes) _knobcellar_phases_exit "$status" || true ;;
        no)  _knobcellar_phase_close_failed "$status" || true ;;
    esac
    return "$status"
}

phases_start() {
    [[ -z "$_knobcellar_phase_owner" ]] || return 0
    if [[ -z "${KNOBCELLAR_PHASE_LOG:-}" ]]; then
        KNOBCELLAR_PHASE_LOG="$(mktemp "${TMPDIR:-/tmp}/knobcellar-phases.XXXXXX")"
        export KNOBCELLAR_PHASE_LOG
        export KNOBCELLAR_PHASE_DEPTH=0
        _knobcellar_phase_owner=yes
    else
        export KNOBCELLAR_PHASE_DEPTH=$(( ${KNOBCELLAR_PHASE_DEPTH:-0} + 1 ))
        _knobcellar_phase_owner=no
    fi
    trap '_knobcellar_exit' EXIT
    # Stopped by a signal, the script exits with a status that says so, and
    # the open phase is marked failed.
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

phase_begin() {
    [[ -n "${KNOBCELLAR_PHASE_LOG:-}" ]] || phases_start
    [[ -z "$_knobcellar_phase_open" ]] || phase_end
    _knobcellar_phase_open="$1"
    # Its place in the table: the order in which phases begin.
    echo "$1" >> "$KNOBCELLAR_PHASE_LOG.order"
    _knobcellar_phase_seq="$(wc -l < "$KNOBCELLAR_PHASE_LOG.order")"
    _knobcellar_phase_wall="$EPOCHREALTIME"
    _knobcellar_phase_cpu="$(_knobcellar_cpu_ticks)"
    step "$1"
}

# _knobcellar_phase_record STATUS: appends the open phase to the log.
_knobcellar_phase_record() {
    local status="$1" wall cpu ticks
    ticks="$(getconf CLK_TCK 2>/dev/null || echo 100)"
    wall="$(awk -v a="$_knobcellar_phase_wall" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
    cpu="$(awk -v a="$_knobcellar_phase_cpu" -v b="$(_knobcellar_cpu_ticks)" -v t="$ticks" \
        'BEGIN { printf "%.1f", (b - a) / t }')"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$_knobcellar_phase_seq" "${KNOBCELLAR_PHASE_DEPTH:-0}" \
        "$_knobcellar_phase_open" "$wall" "$cpu" "$status" >> "$KNOBCELLAR_PHASE_LOG"
    printf '==> %s: %s in %s s wall, %s CPU-s\n' "$_knobcellar_phase_open" "$status" "$wall" "$cpu" >&2
    _knobcellar_phase_open=""
}

phase_end() {
    [[ -n "$_knobcellar_phase_open" ]] || return 0
    _knobcellar_phase_record "done"
}

# run_phase NAME COMMAND...: COMMAND as a phase of its own.
run_phase() {
    phase_begin "$1"; shift
    "$@"
    phase_end
}

_knobcellar_phase_close_failed() {
    local status="$1"
    if [[ -n "$_knobcellar_phase_open" ]]; then
        if [[ $status -eq 0 ]]; then _knobcellar_phase_record "done"; else _knobcellar_phase_record FAILED; fi
    fi
}

# The closing table: every phase in the order it began, nested ones indented,
# then the test counts (knobcellar_test_counts) as a plain last line.
_knobcellar_phases_exit() {
    _knobcellar_phase_close_failed "$1"
    if [[ -s "$KNOBCELLAR_PHASE_LOG" ]]; then
        printf '\n==> phases (CPU-s: user + system time of every process of the phase)\n' >&2
        sort -n -k1,1 "$KNOBCELLAR_PHASE_LOG" | awk -F '\t' '
            BEGIN { printf "%-58s %9s %9s  %s\n", "phase", "wall s", "CPU-s", "" }
            { name = sprintf("%*s%s", $2 * 2, "", $3)
              printf "%-58s %9s %9s  %s\n", name, $4, $5, ($6 == "done" ? "" : $6)
              if ($2 == 0) { wall += $4; cpu += $5 } }
            END { printf "%-58s %9.1f %9.1f\n", "all", wall, cpu }' >&2
    fi
    touch "$KNOBCELLAR_PHASE_LOG"
    if [[ -s "$KNOBCELLAR_PHASE_LOG.counts" ]] || awk -F '\t' '$6 != "done" { found = 1 } END { exit !found }' "$KNOBCELLAR_PHASE_LOG"; then
        local passed=0 failed=0 p f
        touch "$KNOBCELLAR_PHASE_LOG.counts"
        while IFS=' ' read -r p f; do
            passed=$(( passed + p )); failed=$(( failed + f ))
        done < <(cut -f 2 "$KNOBCELLAR_PHASE_LOG.counts")
        # When the tests all passed but a step failed (a build, the fuzz
        # run, the sanitizer run), each failed step counts as a failure.
        if [[ $failed -eq 0 ]]; then
            failed="$(awk -F '\t' '$2 == 0 && $6 != "done"' "$KNOBCELLAR_PHASE_LOG" | wc -l)"
        fi
        cut -f 1 "$KNOBCELLAR_PHASE_LOG.counts" | sed 's/^/==> /' >&2
        echo "$passed passed, $failed failed"
    fi
    rm -f "$KNOBCELLAR_PHASE_LOG" "$KNOBCELLAR_PHASE_LOG.order" "$KNOBCELLAR_PHASE_LOG.counts"
}

# record_ctest_summary LABEL LOG: keeps ctest's summary line from LOG
# ("N% tests passed, N tests failed out of N") for the closing lines.
record_ctest_summary() {
    local label="$1" log="$2" line total failed
    line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
    [[ -n "$line" && -n "${KNOBCELLAR_PHASE_LOG:-}" ]] || return 0
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
    printf '%s: %s\t%s %s\n' "$label" "$line" "$(( total - failed ))" "$failed" >> "$KNOBCELLAR_PHASE_LOG.counts"
}

# run_ctest LABEL [CTEST ARGS...]: runs ctest in the current folder and
# keeps its summary for the closing lines.
run_ctest() {
    local label="$1"; shift
    local log status=0
    log="$(mktemp "${TMPDIR:-/tmp}/knobcellar-ctest.XXXXXX")"
    ctest "$@" 2>&1 | tee "$log" || status=$?
    record_ctest_summary "$label" "$log"
    rm -f "$log"
    return "$status"
}

# install_missing_packages PURPOSE PACKAGE...: installs the listed packages
# that are missing, and says which and what for.
install_missing_packages() {
    local purpose="$1"; shift
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0

    step "installing the Debian packages for $purpose: ${missing[*]}"
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        command -v sudo >/dev/null || die "not root and no sudo: install ${missing[*]} with apt-get, then run again."
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q >&2 || die "apt-get update failed; check the network and /etc/apt/sources.list*."
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2 \
        || die "apt-get install ${missing[*]} failed."
}

# Prints the JUCE tree to build with: KNOBCELLAR_JUCE_DIR if set, else Debian's
# JUCE 8 source package, fetched into the cache on first use. Prints nothing
# where the system's archive has no Debian source of JUCE (Ubuntu's): CMake
# then fetches the pinned upstream JUCE, as on macOS and Windows
# (cmake/KnobcellarJuce.cmake).
juce_tree() {
    if [[ -n "${KNOBCELLAR_JUCE_DIR:-}" ]]; then
        echo "$KNOBCELLAR_JUCE_DIR"
        return 0
    fi
    local status=0
    "$knobcellar_root/scripts/fetch/fetch-juce" || status=$?
    if [[ $status -eq 3 ]]; then
        step "this system's archive has no Debian source of JUCE: building with upstream JUCE $(knobcellar_upstream_juce_version), which CMake fetches from GitHub (as on macOS and Windows)"
        return 0
    fi
    return "$status"
}

# The upstream JUCE release that CMake fetches (cmake/KnobcellarJuce.cmake).
knobcellar_upstream_juce_version() {
    sed -n 's/^set(KNOBCELLAR_JUCE_VERSION "\([^"]*\)")$/\1/p' "$knobcellar_root/cmake/KnobcellarJuce.cmake"
}

# commit_time: the checked-out commit's time in seconds since 1970, which
# builds take as their date (SOURCE_DATE_EPOCH); empty outside git. CMake
# takes it when a folder is first configured (cmake/KnobcellarReproducible.cmake).
commit_time() {
    git -C "$knobcellar_root" log -1 --format=%ct 2>/dev/null || true
}

# configure_build DIR [CMAKE ARGS...]: configures DIR as a Release build
# (once; later runs reuse it), after installing the build's packages. Callers
# that build tests or use Clang install those packages first.
configure_build() {
    local dir="$1"; shift
    install_missing_packages "the build" "${knobcellar_build_packages[@]}"
    local juce
    juce="$(juce_tree)" || die "could not get JUCE 8 (see above)."
    if [[ ! -f "$dir/build.ninja" ]]; then
        step "configuring $dir (JUCE from ${juce:-upstream, through FetchContent})"
    fi
    # JUCE builds its helper juceaide (Debug, with -g) while configuring, in
    # each build folder. ccache would put the folder's path into the key of
    # every such object; without it, every folder of every clone that uses
    # the same JUCE tree and compiler reuses the objects of the first (their
    # debug information names that folder, which does not matter for a tool
    # that only runs during the build). Only the configure step runs with
    # this: the build's own objects keep the folder in their keys as usual.
    CCACHE_NOHASHDIR=1 flock "$dir.lock" cmake -S "$knobcellar_root" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DKNOBCELLAR_JUCE_DIR="$juce" "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log" >&2; die "CMake could not configure $dir (log above)."; }
}

# configure_release_build [CMAKE ARGS...]: configures build/release, the
# Release folder that scripts/build, test, package and bench share, always
# with the test suite: whichever of them ran last, ctest there lists every
# test and `cmake --build build/release` rebuilds the test programs.
# shellcheck disable=SC2120 # most callers pass nothing; scripts/package its date
configure_release_build() {
    mkdir -p "$knobcellar_root/build/release"
    configure_build "$knobcellar_root/build/release" -DKNOBCELLAR_BUILD_TESTS=ON "$@"
}

# build_targets DIR TARGET...: builds, printing progress.
build_targets() {
    local dir="$1"; shift
    step "building ${*} in $dir (a first build compiles JUCE: several minutes)"
    # One build at a time per folder: scripts may run side by side. The VST3
    # step loads the plug-in to write moduleinfo.json, and with no DISPLAY
    # JUCE connects to :0.0, which may be a test's Xvfb that is about to stop
    # (Xlib then ends the build step): so point it at a display that never exists.
    local display="${DISPLAY:-:65535}"
    flock "$dir.lock" env DISPLAY="$display" cmake --build "$dir" --target "$@" \
        || die "the build failed (errors above)."
}

# configure_sanitized_build DIR SANITIZERS: configures DIR as the Clang build
# with -fsanitize=SANITIZERS that the sanitizer runs use (scripts/check/sanitized-test);
# the AddressSanitizer folder also holds the name-file fuzz target
# (scripts/fuzz), which alone adds libFuzzer's instrumentation
# (tests/fuzz/CMakeLists.txt), so the suite's objects are the same with or
# without it. RelWithDebInfo, without the link-time optimisation that JUCE
# adds to Release builds (with the sanitizers, that link alone took over half
# an hour on two cores), and at -O1 with line tables only: JUCE's large files
# compile several times faster than at -O2 -g, and reports still name file and
# line. JUCE's helper juceaide, built while configuring, is compiled by the
# system's GCC here too (cmake/KnobcellarJuce.cmake), so the compiler cache
# serves the objects of the first folder that compiled it.
configure_sanitized_build() {
    local dir="$1" sanitizers="$2" fuzzer=OFF host_juce="-O1"
    # The VST3 host test program's own JUCE copy only drives the plug-in, so
    # under AddressSanitizer it goes uninstrumented (instrumented, JUCE's files
    # compile 2.6 times as long); ThreadSanitizer must see every access.
    if [[ "$sanitizers" == "address,undefined" ]]; then
        fuzzer=ON
        host_juce="-O1;-fno-sanitize=all"
    fi
    local flags="-fsanitize=$sanitizers -fno-omit-frame-pointer"
    local cc cxx
    if ! cc="$(command -v clang)" || ! cxx="$(command -v clang++)"; then
        die "Clang is missing (Debian package clang)."
    fi
    mkdir -p "$dir"
    configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitizers" \
        -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=$sanitizers" \
        -DKNOBCELLAR_SANITIZED_PLUGIN=ON \
        -DKNOBCELLAR_BUILD_TESTS=ON -DKNOBCELLAR_BUILD_FUZZER="$fuzzer" \
        -DKNOBCELLAR_HOST_TEST_JUCE_OPTIONS="$host_juce"
}
