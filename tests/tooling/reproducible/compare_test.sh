#!/usr/bin/env bash
# The comparison scripts/check/check-reproducible makes of the suite's archive
# and its rebuild: the same inputs packaged twice pass, and each deliberate
# difference, in a source file, in a built file or in the commit's time, is
# reported by the entry it touches. (The check itself runs from .ci/run.)
#
#   compare_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

root="$1"
build="$2"
export LC_ALL=C
check="$root/scripts/check/check-reproducible"

work=$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-compare-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy of the source tree outside git (so every copy names the same commit,
# "unknown", and takes its time from CMakeLists.txt), and of what
# make-archive takes from the build folder. Outside git make-archive fails in
# CI on purpose, so it runs here without GITHUB_ACTIONS.
copy_source() {
    mkdir -p "$1"
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
}
copy_build() {
    mkdir -p "$1/Knobcellar_artefacts/Release/VST3" "$1/tools/knobcellar-names" "$1/tools/knobcellar-install"
    cp -R "$build/Knobcellar_artefacts/Release/VST3/Knobcellar.vst3" "$1/Knobcellar_artefacts/Release/VST3/"
    cp "$build/tools/knobcellar-names/knobcellar-names" "$1/tools/knobcellar-names/"
    cp "$build/tools/knobcellar-install/knobcellar-install" "$1/tools/knobcellar-install/"
    cp "$build/debian-source-packages.txt" "$1/" 2>/dev/null || true
}

copy_source "$work/source"
copy_build "$work/build"
reference=$(env -u GITHUB_ACTIONS "$work/source/scripts/packaging/make-archive" "$work/build" "$work/reference")
top=$(basename "$reference" .tar.gz)

# case | what the second packaging changes | the line the comparison must print
cases=(
    "same|nothing|"
    "script|a line added to reaper/knobcellar.lua in the source|content differs: $top/reaper/knobcellar.lua"
    "bundle|the name file in the built bundle|content differs: $top/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv"
    "time|the commit's time|modes, owners, times or order differ"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name what expected <<<"$entry"
    source_dir="$work/source"
    build_dir="$work/build"
    case "$name" in
        script)
            source_dir="$work/source-$name"; copy_source "$source_dir"
            echo "-- changed" >> "$source_dir/reaper/knobcellar.lua" ;;
        bundle)
            build_dir="$work/build-$name"; copy_build "$build_dir"
            echo "1,Changed" >> "$build_dir/Knobcellar_artefacts/Release/VST3/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv" ;;
        time)
            source_dir="$work/source-$name"; copy_source "$source_dir"
            touch -d '2001-02-03 04:05:06 UTC' "$source_dir/CMakeLists.txt" ;;
    esac
    second=$(env -u GITHUB_ACTIONS "$source_dir/scripts/packaging/make-archive" "$build_dir" "$work/second-$name")

    status=0
    "$check" --compare "$reference" "$second" >"$work/$name.out" 2>&1 || status=$?
    if [[ -z "$expected" ]]; then
        [[ $status -eq 0 ]] || { cat "$work/$name.out" >&2; fail "$name: two packagings of the same build are reported as different"; }
        continue
    fi
    [[ $status -eq 1 ]] || { cat "$work/$name.out" >&2; fail "$name: changing $what exits $status, not 1"; }
    grep -qF "$expected" "$work/$name.out" || { cat "$work/$name.out" >&2; fail "$name: changing $what is not reported as '$expected'"; }
    # Only the entry changed is named, and the manifest that lists its hash.
    others=$(grep -F 'content differs:' "$work/$name.out" | grep -vF -e "$expected" -e "content differs: $top/manifest.sha256" || true)
    [[ -z "$others" ]] || fail "$name: changing $what reports other entries too: $others"
    echo "$name: reported ($expected)"
done
