#!/usr/bin/env bash
# Installs, edits, reinstalls and uninstalls Knobcellar with a temporary
# HOME, the way scripts/build and the release archive's install.sh do, and
# checks the archive and the binaries in it.
#
#   install_test.sh CASE SOURCE_DIR BUILD_DIR HOST_TEST_PROGRAM
set -euo pipefail

case_name="$1"
root="$2"
build="$3"
host="$4"
export LC_ALL=C

built_bundle="$build/Knobcellar_artefacts/Release/VST3/Knobcellar.vst3"
built_tool="$build/tools/knobcellar-names/knobcellar-names"
template="$root/resources/KnobcellarConfig.csv"

work=$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
check() { local what="$1"; shift; "$@" || fail "$what"; }

# A fresh HOME with REAPER's configuration folder, as on a machine where
# REAPER has run once.
new_home() {
    export HOME="$work/home-$1"
    mkdir -p "$HOME/.config/REAPER"
    installed="$HOME/.vst3/Knobcellar.vst3"
    installed_names="$installed/Contents/Resources/KnobcellarConfig.csv"
}

# The host test program loads the bundle where it lies; its names must be
# those that the name file EXPECTED gives.
host_shows_names_of() {
    local bundle="$1" expected="$2" log="$work/host.log"
    if ! KNOBCELLAR_INSTALLED_VST3="$bundle" KNOBCELLAR_EXPECTED_NAMES="$expected" \
            "$host" --gtest_filter='InstalledBundle.*' >"$log" 2>&1 \
        || ! grep -q '^\[  PASSED  \] 1 test' "$log"; then
        cat "$log" >&2
        fail "a host loading $bundle does not show the names of $expected"
    fi
}

edited_names() { printf '1,Master volume\n2\tScene\n\n4,Fader, left\n' > "$1"; }

case "$case_name" in

BuildInstallKeepsEditedNames)
    # What scripts/build's install step does: the archive's layout and
    # manifest, installed by the built program.
    install_from() {
        rm -rf "$work/source"
        mkdir -p "$work/source/bin" "$work/source/reaper"
        cp -R "$1" "$work/source/Knobcellar.vst3"
        cp "$built_tool" "$build/tools/knobcellar-install/knobcellar-install" "$work/source/bin/"
        cp "$root"/reaper/* "$work/source/reaper/"
        "$root/scripts/packaging/write-manifest" "$work/source"
        "$work/source/bin/knobcellar-install" --from "$work/source" > "$work/install.log" 2>&1
    }
    build_install() { install_from "$built_bundle" || { cat "$work/install.log" >&2; fail "the install failed"; }; }
    grep -q 'knobcellar-install" --from' "$root/scripts/build" || fail "scripts/build does not install with knobcellar-install"

    new_home build
    build_install
    check "the shipped name file is installed" cmp -s "$installed_names" "$template"
    check "knobcellar-names is installed" test -x "$HOME/.local/bin/knobcellar-names"
    check "the ReaScript module is installed" cmp -s "$HOME/.config/REAPER/Scripts/Knobcellar/reaper/knobcellar.lua" "$root/reaper/knobcellar.lua"
    host_shows_names_of "$installed" "$template"

    # Unedited: replaced without a word.
    build_install
    check "an unedited file is replaced" cmp -s "$installed_names" "$template"
    grep -q 'Kept' "$work/install.log" && fail "an unedited install reports a kept file: $(cat "$work/install.log")"

    # Edited in both places the plug-in reads: both kept, byte for byte.
    edited_names "$work/edited.csv"
    cp "$work/edited.csv" "$installed_names"
    printf '1,Beside\n' > "$installed/Contents/x86_64-linux/KnobcellarConfig.csv"
    touch -d '2020-01-02 03:04:05' "$installed_names"
    build_install
    check "the edited name file is kept" cmp -s "$installed_names" "$work/edited.csv"
    check "the edited file keeps its time (it is not rewritten)" test "$(stat -c %Y "$installed_names")" = "$(date -d '2020-01-02 03:04:05' +%s)"
    check "the file beside the executable is kept" grep -qx '1,Beside' "$installed/Contents/x86_64-linux/KnobcellarConfig.csv"
    check "the install says it kept the file" grep -q "Kept your edited name file $installed_names" "$work/install.log"
    grep -q 'beside it' "$work/install.log" && fail "reports a changed template that did not change"
    host_shows_names_of "$installed" "$work/edited.csv"

    # A bundle installed before installs kept a record (a plain copy):
    # judged against the known shipped file.
    new_home legacy
    mkdir -p "$HOME/.vst3"
    cp -R "$built_bundle" "$installed"
    build_install
    check "an unedited legacy install is replaced" cmp -s "$installed_names" "$template"
    rm -rf "$installed"
    cp -R "$built_bundle" "$installed"
    cp "$work/edited.csv" "$installed_names"
    build_install
    check "an edited legacy install is kept" cmp -s "$installed_names" "$work/edited.csv"

    # A new shipped template: the kept file is still kept, and the install says the template changed.
    cp -R "$built_bundle" "$work/new-template.vst3"
    printf '1,Parameter one\n' > "$work/new-template.vst3/Contents/Resources/KnobcellarConfig.csv"
    install_from "$work/new-template.vst3"
    check "kept across a template change" cmp -s "$installed_names" "$work/edited.csv"
    check "says in one line that the template changed" test "$(grep -c 'Kept your edited name file.*default is beside it' "$work/install.log")" = 1
    check "the new template is beside the kept file" grep -qx '1,Parameter one' "$installed_names.new"
    ;;

ArchiveInstallAndUninstall)
    archive=$("$root/scripts/packaging/make-archive" "$build" "$work/dist")
    mkdir "$work/unpacked"
    tar -xzf "$archive" -C "$work/unpacked"
    package=$(echo "$work"/unpacked/Knobcellar-*-linux-x86_64)
    check "the archive holds one folder with install.sh" test -x "$package/install.sh"

    new_home archive
    "$package/install.sh" > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.sh failed"; }
    check "install.sh installs the shipped name file" cmp -s "$installed_names" "$template"
    for script in "$root"/reaper/*; do
        check "install.sh installs $(basename "$script") for REAPER" \
            cmp -s "$HOME/.config/REAPER/Scripts/Knobcellar/reaper/$(basename "$script")" "$script"
    done
    host_shows_names_of "$installed" "$template"
    "$HOME/.local/bin/knobcellar-names" --bundle "$installed" > "$work/names.out" 2> "$work/names.err" \
        || fail "the installed knobcellar-names --bundle failed: $(cat "$work/names.err")"
    check "knobcellar-names reads the installed file" grep -q '2048 parameters named from the file' "$work/names.out"

    edited_names "$work/edited.csv"
    cp "$work/edited.csv" "$installed_names"
    "$package/install.sh" > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "the second install failed"; }
    check "a reinstall keeps the edited file" cmp -s "$installed_names" "$work/edited.csv"
    check "and says so" grep -q "Kept your edited name file" "$work/install.log"
    host_shows_names_of "$installed" "$work/edited.csv"
    "$HOME/.local/bin/knobcellar-names" --bundle "$installed" > "$work/names.out" 2> "$work/names.err" || true
    check "knobcellar-names shows the edited names" grep -q 'Master volume' "$work/names.out"

    "$package/install.sh" --uninstall > "$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log" >&2; fail "uninstall failed"; }
    left=$(cd "$HOME" && find . \( -type f -o -type l \) | sort)
    kept=$(echo "$left" | grep -x './Knobcellar-kept/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv' || true)
    [[ -n "$kept" && "$left" == "$kept" ]] || fail "uninstall should leave only the kept name file; left: $left"
    check "the kept file is the edited one" cmp -s "$HOME/$kept" "$work/edited.csv"
    check "uninstall names the kept folder" grep -qF "$HOME/Knobcellar-kept/Knobcellar.vst3" "$work/uninstall.log"
    ;;

ArchiveIsReproducible)
    first=$("$root/scripts/packaging/make-archive" "$build" "$work/first")
    sleep 1   # the second staging gets other file times, which must not show
    second=$("$root/scripts/packaging/make-archive" "$build" "$work/second")
    check "the archive is named Knobcellar-<version>-linux-x86_64.tar.gz" \
        test "$(basename "$first")" = "Knobcellar-$(sed -n 's/^project(Knobcellar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")-linux-x86_64.tar.gz"
    check "two packagings give the same bytes" cmp -s "$first" "$second"
    (cd "$work/first" && sha256sum --quiet -c "$(basename "$first").sha256") || fail "the .sha256 file does not check"

    top=$(basename "$first" .tar.gz)
    listing=$(tar -tzvf "$first")
    echo "$listing" | awk '{ print $2 }' | sort -u | grep -qvx '0/0' && fail "entries not owned by 0/0: $listing"
    check "one time on every entry" test "$(echo "$listing" | awk '{ print $4, $5 }' | sort -u | wc -l)" = 1
    names=$(tar -tzf "$first")
    # Sorted by name, but the manifest last: a download cut short lacks it.
    check "entries sorted by name, the manifest last" test "$names" \
        = "$(echo "$names" | grep -vx "$top/manifest.sha256" | sort; echo "$top/manifest.sha256")"
    for entry in install.sh manifest.sha256 README.md LICENSE THIRD-PARTY-NOTICES SOURCE.txt bin/knobcellar-names bin/knobcellar-install \
                 Knobcellar.vst3/Contents/x86_64-linux/Knobcellar.so \
                 Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv \
                 Knobcellar.vst3/Contents/Resources/moduleinfo.json; do
        echo "$names" | grep -qx "$top/$entry" || fail "the archive lacks $entry"
    done
    for script in "$root"/reaper/*; do
        echo "$names" | grep -qx "$top/reaper/$(basename "$script")" || fail "the archive lacks reaper/$(basename "$script")"
    done
    ;;

BinariesNeedOnlyACommonDesktop)
    archive=$("$root/scripts/packaging/make-archive" "$build" "$work/dist")
    tar -xzf "$archive" -C "$work"
    package=$(echo "$work"/Knobcellar-*-linux-x86_64)
    plugin="$package/Knobcellar.vst3/Contents/x86_64-linux/Knobcellar.so"
    tool="$package/bin/knobcellar-names"
    needed() { objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }' | sort | tr '\n' ' '; }
    runtime=' ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 libstdc++.so.6 libgcc_s.so.1 '
    for lib in $(needed "$plugin"); do
        [[ "$runtime libfreetype.so.6 libfontconfig.so.1 " == *" $lib "* ]] || fail "the plug-in needs $lib (all: $(needed "$plugin"))"
    done
    for lib in $(needed "$tool"); do
        [[ "$runtime" == *" $lib "* ]] || fail "knobcellar-names needs $lib (all: $(needed "$tool"))"
    done
    # The image and compression libraries are inside, and hidden from the host.
    objdump -T "$plugin" | grep -qE ' (png_|jpeg_|inflate|deflate)' && fail "the plug-in exports image or zlib symbols"

    # The README states the oldest glibc, as the symbol versions say.
    oldest=$(objdump -T "$plugin" "$tool" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
    grep -q "glibc $oldest or later" "$root/README.md" || fail "README.md does not say 'glibc $oldest or later' (measured from the binaries)"
    cxx=$(objdump -T "$plugin" "$tool" | grep -o 'GLIBCXX_[0-9.]*' | sort -V | tail -n 1)
    grep -q "\`$cxx\`" "$root/README.md" || fail "README.md does not name $cxx, the newest C++ runtime version the binaries need"
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
