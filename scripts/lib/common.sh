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
# knobcellar-names need (fetch-juce unpacks JUCE with dpkg-dev).
knobcellar_build_packages=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev zlib1g-dev libpng-dev libjpeg-dev
)

# Clang and libFuzzer for the fuzzer and the sanitizer builds; llvm gives
# their reports names.
knobcellar_clang_packages=(clang libclang-rt-14-dev llvm)

# What the tests add to the build: GoogleTest, a virtual display for the host
# and editor tests, Lua (and git, for its version check) for the ReaScript
# module's tests, and the fuzz run. xauth: xvfb-run needs it, and Debian's
# xvfb only recommends it. ShellCheck lints the scripts; the CI rehearsal's
# stand-ins zip and unzip with Info-ZIP.
# shellcheck disable=SC2034 # read by the scripts that source this file
knobcellar_test_packages=(libgtest-dev xvfb xauth lua5.4 git shellcheck zip unzip "${knobcellar_clang_packages[@]}")

step() { printf '\n==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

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
# JUCE 8 source package, fetched into the cache on first use.
juce_tree() {
    if [[ -n "${KNOBCELLAR_JUCE_DIR:-}" ]]; then
        echo "$KNOBCELLAR_JUCE_DIR"
    else
        "$knobcellar_root/scripts/lib/fetch-juce"
    fi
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
        step "configuring $dir (JUCE from $juce)"
    fi
    flock "$dir.lock" cmake -S "$knobcellar_root" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DKNOBCELLAR_JUCE_DIR="$juce" "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log" >&2; die "CMake could not configure $dir (log above)."; }
}

# build_targets DIR TARGET...: builds, printing progress.
build_targets() {
    local dir="$1"; shift
    step "building ${*} in $dir (a first build compiles JUCE: several minutes)"
    # One build at a time per folder: scripts may run side by side.
    flock "$dir.lock" cmake --build "$dir" --target "$@" || die "the build failed (errors above)."
}
