#!/usr/bin/env bash
# Follows the macOS archive's INSTALL.txt as a Mac user would, under macOS's
# shell and tools' limits (tests/tooling/rehearsal): the archive is made by
# scripts/packaging/make-platform-archive from a fixture build folder, unpacked in
# ~/Downloads as Finder does, and every command that INSTALL.txt gives runs
# as printed, in order, in one shell; a path it names must exist. What only a
# Mac has (xattr, TextEdit through open -e) is checked by its path alone. The
# installer is this machine's build, following macOS's rules
# (KNOBCELLAR_TEST_ONLY_MACOS=1).
#
#   macos_install_text_rehearsal.sh PROGRAM   (exit 77: no bash 3.2, skipped)
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/tooling/rehearsal/sandbox.sh
source "$here/../tooling/rehearsal/sandbox.sh"
# shellcheck source=tests/install/install_text.sh
source "$here/install_text.sh"
sandbox_need_bash32
sandbox_enter macos
export KNOBCELLAR_TEST_ONLY_MACOS=1

fail() { sandbox_fail "$*"; }
version="$(sed -n 's/^project(Knobcellar VERSION \([0-9.]*\).*/\1/p' "$knobcellar_root/CMakeLists.txt")"
name="Knobcellar-$version-macos-universal"

# A universal build as the CI's macOS job leaves it; the tool succeeds only
# when --bundle names a folder that exists.
artefacts="$SANDBOX/work/build/Knobcellar_artefacts/Release"
for format in AU/Knobcellar.component VST3/Knobcellar.vst3; do
    mkdir -p "$artefacts/$format/Contents/MacOS" "$artefacts/$format/Contents/Resources"
    printf 'archs: x86_64 arm64\n' > "$artefacts/$format/Contents/MacOS/Knobcellar"
    printf '1,Parameter 1\n2,Parameter 2\n' > "$artefacts/$format/Contents/Resources/KnobcellarConfig.csv"
    codesign --force --sign - "$artefacts/$format" 2> /dev/null
done
mkdir -p "$SANDBOX/work/build/tools/knobcellar-names"
# shellcheck disable=SC2016 # the tool's own arguments
printf '#!/bin/sh\n# archs: x86_64 arm64\n[ "$1" = --bundle ] && [ -d "$2" ]\n' > "$SANDBOX/work/build/tools/knobcellar-names/knobcellar-names"
mkdir -p "$SANDBOX/work/build/tools/knobcellar-install"
cp "$program" "$SANDBOX/work/build/tools/knobcellar-install/knobcellar-install"
step 0 bash "$knobcellar_root/scripts/packaging/make-platform-archive" macos build dist
[ -f "dist/$name.zip" ] || fail "no dist/$name.zip: $(ls dist)"

# The user: the download and its .sha256 in ~/Downloads, unpacked beside them,
# and REAPER's folder in place.
mkdir -p "$HOME/Downloads" "$HOME/Library/Application Support/REAPER"
cp "dist/$name.zip" "dist/$name.zip.sha256" "$HOME/Downloads/"
(cd "$HOME/Downloads" && unzip -q "$name.zip")
install_txt="$HOME/Downloads/$name/INSTALL.txt"
[ -f "$install_txt" ] || fail "the archive has no INSTALL.txt"

# INSTALL.txt's commands, in order, as one shell session
# (tests/install/install_text.sh); what only a Mac has is checked by its path.
session="$SANDBOX/session.sh"
# shellcheck disable=SC2016 # $HOME is the session's to expand
install_text_session '$HOME/Library/Application Support/REAPER' "open -e " "xattr -dr com.apple.quarantine " \
    < "$install_txt" > "$session"
grep -q '^bash install.sh$' "$session" || fail "INSTALL.txt gives no 'bash install.sh': $(cat "$session")"
step 0 bash "$session"
[ ! -e "$HOME/Library/Audio/Plug-Ins/Components/Knobcellar.component" ] || fail "INSTALL.txt's last command did not uninstall"

# What the installer itself prints works as printed too: each bundle's name
# file, and the command that checks it.
step 0 bash "$HOME/Downloads/$name/install.sh"
[ "$(grep -c '^Your name file: ' "$SANDBOX/step.out")" -eq 2 ] || fail "the installer does not name both bundles' name files: $(cat "$SANDBOX/step.out")"
sed -n 's/^Your name file: //p' "$SANDBOX/step.out" > "$SANDBOX/printed"
while IFS= read -r printed; do
    [ -f "$printed" ] || fail "the installer names a name file that is not there: $printed"
done < "$SANDBOX/printed"
sed -n 's/^Name the parameters in it, then check it with: //p' "$SANDBOX/step.out" > "$SANDBOX/printed"
[ "$(grep -c . "$SANDBOX/printed")" -eq 2 ] || fail "the installer does not print a check for each bundle: $(cat "$SANDBOX/step.out")"
while IFS= read -r printed; do
    (cd / && bash -c "$printed") || fail "the installer's printed command fails as printed: $printed"
done < "$SANDBOX/printed"
expect_no_guard
echo "ok: the macOS INSTALL.txt runs as printed"
