#!/usr/bin/env bash
# The contributor's scripts on a fixture project in the real one's shape
# (fixture/: build/release's targets, the test-suite option, a GoogleTest
# program), with the real scripts/build, package and bench and their
# helpers:
#
#   scripts_test.sh CASE ROOT
#
#   TestLoopAfterEachScript  after scripts/test's configuration and build, and
#                  after each of scripts/build, package and bench, the
#                  commands of CONTRIBUTING.md's "Running one test", run as
#                  printed, rebuild a changed test source and run it: its
#                  new failure shows, a new test is listed (not zero tests,
#                  not the old binary)
#   UpstreamJuceWithoutDebianSource  where the system's archive has no trixie
#                  suite (a private apt configuration naming a local archive
#                  without one), scripts/build says so and configures with
#                  upstream JUCE instead of stopping; an archive that cannot
#                  be reached still stops it
set -euo pipefail

case_name="${1:?usage: scripts_test.sh CASE ROOT}"
source_root="$(cd "${2:?usage: scripts_test.sh CASE ROOT}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-scripts.XXXXXX")"
trap 'rm -rf "$work"' EXIT
root="$work/knobcellar"
export HOME="$work/home" KNOBCELLAR_CACHE="$work/cache"
mkdir -p "$HOME" "$KNOBCELLAR_CACHE"
# Not a phase of the suite that runs this test.
unset KNOBCELLAR_PHASE_LOG KNOBCELLAR_PHASE_DEPTH KNOBCELLAR_JUCE_DIR

# The fixture project with the scripts as they are in the tree. The archive
# maker is a stand-in: the fixture builds no real plug-in to pack.
mkdir -p "$root/scripts/lib" "$root/scripts/fetch" "$root/scripts/packaging" "$root/resources/install" "$root/cmake" "$root/tests/plugin"
cp "$source_root"/scripts/{build,package,bench} "$root/scripts/"
cp "$source_root/scripts/lib/common.sh" "$root/scripts/lib/"
cp "$source_root/scripts/fetch/fetch-juce" "$root/scripts/fetch/"
cp "$source_root/scripts/packaging/write-manifest" "$root/scripts/packaging/"
cp "$source_root/resources/install/install.sh" "$root/resources/install/"
cp "$source_root/cmake/KnobcellarJuce.cmake" "$root/cmake/"
cp -R "$source_root/reaper" "$root/"
cp "$here/fixture/CMakeLists.txt" "$root/"
# The tool and the benchmarks' stand-in: a line of a table, a target line.
# (Written here: every C++ file under tests/ is one that a platform builds.)
cat > "$root/Program.cpp" <<'PROGRAM'
#include <cstdio>

int main()
{
    std::puts ("fixture  1.0");
    std::puts ("target fixture: ok");
}
PROGRAM
# The installer's stand-in: writes an empty manifest (scripts/packaging/write-manifest
# runs it), and copies the bundle it is given into ~/.vst3.
cat > "$root/Installer.cpp" <<'PROGRAM'
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc == 3 && std::string (argv[1]) == "--write-manifest")
        return std::ofstream (fs::path (argv[2]) / "manifest.sha256") ? 0 : 1;
    if (argc != 3 || std::string (argv[1]) != "--from")
        return 2;
    const auto target = fs::path (std::getenv ("HOME")) / ".vst3";
    fs::create_directories (target);
    fs::copy (fs::path (argv[2]) / "Knobcellar.vst3", target / "Knobcellar.vst3",
              fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}
PROGRAM
cat > "$root/scripts/packaging/make-archive" <<'STANDIN'
#!/usr/bin/env bash
mkdir -p "$2" && echo archive > "$2/Knobcellar-1.0.0-linux-x86_64.tar.gz" && echo sum > "$2/Knobcellar-1.0.0-linux-x86_64.tar.gz.sha256"
echo "$2/Knobcellar-1.0.0-linux-x86_64.tar.gz"
STANDIN
chmod +x "$root/scripts/packaging/make-archive"

write_test_source() {
    printf '#include <gtest/gtest.h>\n%s\n' "$1" > "$root/tests/plugin/NameFileReadingTest.cpp"
}

# The code blocks of CONTRIBUTING.md's "## Running one test", one file each.
contributing_blocks() {
    awk -v dir="$work" '
        /^## / && !fenced { inside = ($0 == "## Running one test") }
        /^[[:space:]]*```/ { if (inside && !fenced) { n++ } fenced = !fenced; next }
        inside && fenced { print > (dir "/block" n ".sh") }' "$source_root/CONTRIBUTING.md"
    ls "$work"/block*.sh 2>/dev/null || true
}

# run_block FILE: runs one block's commands as printed, in the project's root,
# one after another; their output in $output, the first failure's status in
# $block_status.
run_block() {
    output="$(cd "$root" && bash -e "$1" 2>&1)" && block_status=0 || block_status=$?
}

case "$case_name" in
TestLoopAfterEachScript)
    mapfile -t blocks < <(contributing_blocks)
    [[ ${#blocks[@]} -ge 2 ]] || fail "CONTRIBUTING.md's \"Running one test\" has ${#blocks[@]} code blocks; expected the ctest loop and the one-program loop"
    grep -q 'ctest .*-R' "${blocks[0]}" || fail "CONTRIBUTING.md's first block runs no ctest -R: $(cat "${blocks[0]}")"

    export KNOBCELLAR_JUCE_DIR="$work/juce-not-read"
    # scripts/test's configuration and build, the way scripts/test makes them.
    write_test_source 'TEST (NameFileReading, Reads) { SUCCEED(); }'
    (
        source "$root/scripts/lib/common.sh"
        configure_release_build
        build_targets "$root/build/release" all
    ) >"$work/test.log" 2>&1 || { cat "$work/test.log" >&2; fail "scripts/test's configuration of the fixture failed"; }
    run_block "${blocks[0]}"
    [[ $block_status -eq 0 ]] || fail "after scripts/test, CONTRIBUTING's commands failed: $output"
    grep -q 'NameFileReading\.Reads' <<<"$output" || fail "after scripts/test, CONTRIBUTING's commands ran no NameFileReading test: $output"

    for script in build package bench; do
        # A contributor's change: the test now fails, and a test is added.
        marker="changed before scripts/$script"
        write_test_source "TEST (NameFileReading, Reads) { ADD_FAILURE() << \"$marker\"; }
TEST (NameFileReading, AddedBefore${script^}) { SUCCEED(); }"
        "$root/scripts/$script" >"$work/$script.log" 2>&1 \
            || { cat "$work/$script.log" >&2; fail "scripts/$script failed on the fixture"; }
        for block in "${blocks[@]}"; do
            run_block "$block"
            [[ $block_status -ne 0 ]] \
                || fail "after scripts/$script, CONTRIBUTING's commands passed a test that now fails (stale binary?): $(cat "$block") => $output"
            grep -qF "$marker" <<<"$output" \
                || fail "after scripts/$script, CONTRIBUTING's commands did not run the changed test: $(cat "$block") => $output"
        done
        listed="$(ctest --test-dir "$root/build/release" -N)"
        grep -q "NameFileReading\.AddedBefore${script^}\$" <<<"$listed" \
            || fail "after scripts/$script and CONTRIBUTING's commands, ctest does not list the added test: $listed"
    done
    ;;

UpstreamJuceWithoutDebianSource)
    # apt's own configuration, moved: a local archive with bookworm only.
    mkdir -p "$work/archive/dists/bookworm" "$work/apt/sources.list.d"
    printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' \
        "$work/apt/sources.list" "$work/apt/sources.list.d/" > "$work/apt/apt.conf"
    export APT_CONFIG="$work/apt/apt.conf"
    echo "deb file:$work/archive bookworm main" > "$work/apt/sources.list"
    write_test_source 'TEST (NameFileReading, Reads) { SUCCEED(); }'

    output="$("$root/scripts/build" 2>&1)" || fail "scripts/build stopped where the archive has no trixie suite: $output"
    grep -qF "has no trixie suite" <<<"$output" || fail "scripts/build did not say that the archive has no trixie suite: $output"
    upstream="$(sed -n 's/^set(KNOBCELLAR_JUCE_VERSION "\([^"]*\)")$/\1/p' "$source_root/cmake/KnobcellarJuce.cmake")"
    grep -qF "building with upstream JUCE $upstream" <<<"$output" || fail "scripts/build did not say it builds with upstream JUCE $upstream: $output"
    ! grep -qF "check the network" <<<"$output" || fail "scripts/build pointed at the network: $output"
    grep -qF "fixture: JUCE tree ''" "$root/build/release.configure.log" \
        || fail "build/release was configured with a JUCE tree, not for CMake's download: $(grep fixture: "$root/build/release.configure.log")"
    [[ -f "$HOME/.vst3/Knobcellar.vst3/Contents/x86_64-linux/Knobcellar.so" ]] || fail "scripts/build installed no bundle: $output"

    # An archive that cannot be reached is no reason to leave Debian's JUCE.
    rm -rf "$root/build" "$KNOBCELLAR_CACHE"
    echo "deb http://127.0.0.1:9/debian bookworm main" > "$work/apt/sources.list"
    if output="$("$root/scripts/build" 2>&1)"; then
        fail "scripts/build went on without Debian's JUCE when the archive could not be reached: $output"
    fi
    ! grep -qF "upstream JUCE" <<<"$output" || fail "scripts/build took upstream JUCE when the archive could not be reached: $output"
    grep -qF "check the network" <<<"$output" || fail "scripts/build did not point at the network when the archive could not be reached: $output"
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
