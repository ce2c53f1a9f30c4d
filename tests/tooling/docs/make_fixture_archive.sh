#!/usr/bin/env bash
# Makes a release archive with its maker (scripts/packaging/make-archive or
# make-platform-archive) from a fixture build folder in the shape each CI job
# gives it, as a GitHub Actions job of the repository OWNER/knobcellar runs the
# maker (GITHUB_REPOSITORY and GITHUB_SERVER_URL as Actions sets them), unpacks
# it in WORK and prints the unpacked folder.
#
#   make_fixture_archive.sh ROOT linux|macos|windows WORK PROGRAM
#
# PROGRAM is the built knobcellar-install, which writes the manifest (and is
# the Linux archive's installer).
# macOS's lipo and ditto are stand-ins here: lipo -archs names the
# architectures of a universal binary (as `lipo -archs` prints them, space
# separated), and ditto SOURCE DESTINATION copies a folder as ditto does
# without options. Linux's fixture binaries need a C compiler (exit 77
# without one).
set -euo pipefail
root="${1:?}"; platform="${2:?}"; work="${3:?}"; program="${4:?the built knobcellar-install}"
export KNOBCELLAR_WRITE_MANIFEST_WITH="$program"
build="$work/build"
artefacts="$build/Knobcellar_artefacts/Release"
mkdir -p "$work/standins" "$work/dist" "$work/unpacked"

case "$platform" in
linux)
    compiler="$(command -v cc || command -v gcc || true)"
    [[ -n "$compiler" ]] || { echo "SKIPPED: no C compiler for the fixture binaries" >&2; exit 77; }
    bundle="$artefacts/VST3/Knobcellar.vst3"
    mkdir -p "$bundle/Contents/x86_64-linux" "$bundle/Contents/Resources" "$build/tools/knobcellar-names" "$build/tools/knobcellar-install"
    printf '1,Parameter 1\n' > "$bundle/Contents/Resources/KnobcellarConfig.csv"
    printf 'int fixtureEntry (void) { return 0; }\n' > "$work/plugin.c"
    printf 'int main (void) { return 0; }\n' > "$work/tool.c"
    "$compiler" -shared -fPIC -o "$bundle/Contents/x86_64-linux/Knobcellar.so" "$work/plugin.c"
    "$compiler" -o "$build/tools/knobcellar-names/knobcellar-names" "$work/tool.c"
    cp "$program" "$build/tools/knobcellar-install/knobcellar-install"
    maker=("$root/scripts/packaging/make-archive" "$build" "$work/dist") ;;
macos)
    for format in AU/Knobcellar.component VST3/Knobcellar.vst3; do
        mkdir -p "$artefacts/$format/Contents/MacOS" "$artefacts/$format/Contents/Resources"
        printf 'binary\n' > "$artefacts/$format/Contents/MacOS/Knobcellar"
        printf '1,Parameter 1\n' > "$artefacts/$format/Contents/Resources/KnobcellarConfig.csv"
    done
    mkdir -p "$build/tools/knobcellar-names" "$build/tools/knobcellar-install"
    printf 'binary\n' > "$build/tools/knobcellar-names/knobcellar-names"
    printf 'binary\n' > "$build/tools/knobcellar-install/knobcellar-install"
    printf '#!/bin/sh\necho "x86_64 arm64"\n' > "$work/standins/lipo"
    # shellcheck disable=SC2016 # the stand-in's own arguments, as written
    printf '#!/bin/sh\nexec cp -R "$1" "$2"\n' > "$work/standins/ditto"
    chmod +x "$work/standins/lipo" "$work/standins/ditto"
    maker=("$root/scripts/packaging/make-platform-archive" macos "$build" "$work/dist") ;;
windows)
    mkdir -p "$artefacts/VST3/Knobcellar.vst3/Contents/x86_64-win" "$build/tools/knobcellar-names/Release" "$build/tools/knobcellar-install/Release"
    printf 'dll\n' > "$artefacts/VST3/Knobcellar.vst3/Contents/x86_64-win/Knobcellar.vst3"
    printf '1,Parameter 1\n' > "$artefacts/VST3/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv"
    printf 'exe\n' > "$build/tools/knobcellar-names/Release/knobcellar-names.exe"
    printf 'exe\n' > "$build/tools/knobcellar-install/Release/knobcellar-install.exe"
    maker=("$root/scripts/packaging/make-platform-archive" windows "$build" "$work/dist") ;;
*)
    echo "unknown platform $platform" >&2; exit 2 ;;
esac

archive="$(env -u GITHUB_ACTIONS PATH="$work/standins:$PATH" GITHUB_REPOSITORY=OWNER/knobcellar \
    GITHUB_SERVER_URL=https://github.com "${maker[@]}" 2>"$work/maker.log")" \
    || { cat "$work/maker.log" >&2; exit 1; }
case "$archive" in
    *.tar.gz) tar -xzf "$archive" -C "$work/unpacked" ;;
    *) (cd "$work/unpacked" && cmake -E tar xf "$archive") ;;
esac
name="$(basename "$archive")"
echo "$work/unpacked/${name%%.tar.gz}" | sed 's/\.zip$//'
