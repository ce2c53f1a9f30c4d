#!/usr/bin/env bash
# Rehearses scripts/packaging/make-platform-archive as the CI's macOS job (bash 3.2,
# BSD tools, ditto) or Windows job (Git for Windows' bash, 7-Zip) runs it, on
# a fixture build folder shaped as each job's build gives it.
#
#   platform_archive_rehearsal.sh macos|windows PROGRAM   (macos: exit 77 without bash 3.2)
#
# PROGRAM, the built knobcellar-install, writes the manifest (the fixture
# programs are text a real runner's would not be).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/tooling/rehearsal/sandbox.sh
source "$here/../tooling/rehearsal/sandbox.sh"
shape="$1"
program="${2:?the built knobcellar-install is the second argument}"
[ "$shape" != macos ] || sandbox_need_bash32
sandbox_enter "$shape"
export KNOBCELLAR_WRITE_MANIFEST_WITH="$program"

fail() { sandbox_fail "$*"; }
version="$(sed -n 's/^project(Knobcellar VERSION \([0-9.]*\).*/\1/p' "$knobcellar_root/CMakeLists.txt")"
build="$SANDBOX/work/build"
artefacts="$build/Knobcellar_artefacts/Release"

if [ "$shape" = macos ]; then
    # Ninja's layout; the executables carry the line the lipo stand-in reads.
    for format in AU/Knobcellar.component VST3/Knobcellar.vst3; do
        mkdir -p "$artefacts/$format/Contents/MacOS" "$artefacts/$format/Contents/Resources"
        printf 'archs: x86_64\n' > "$artefacts/$format/Contents/MacOS/Knobcellar"
        printf '1,Parameter 1\n' > "$artefacts/$format/Contents/Resources/KnobcellarConfig.csv"
    done
    mkdir -p "$build/tools/knobcellar-names" "$build/tools/knobcellar-install"
    printf 'archs: x86_64\n' > "$build/tools/knobcellar-names/knobcellar-names"
    printf 'archs: x86_64\n' > "$build/tools/knobcellar-install/knobcellar-install"
    name="Knobcellar-$version-macos-x86_64"
    expected="Knobcellar.component/Contents/MacOS/Knobcellar Knobcellar.component/Contents/Resources/KnobcellarConfig.csv
Knobcellar.vst3/Contents/MacOS/Knobcellar bin/knobcellar-names bin/knobcellar-install install.sh manifest.sha256"
else
    # Visual Studio's layout: the tool under Release/.
    mkdir -p "$artefacts/VST3/Knobcellar.vst3/Contents/x86_64-win" "$artefacts/VST3/Knobcellar.vst3/Contents/Resources"
    printf 'dll\n' > "$artefacts/VST3/Knobcellar.vst3/Contents/x86_64-win/Knobcellar.vst3"
    printf '1,Parameter 1\n' > "$artefacts/VST3/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv"
    mkdir -p "$build/tools/knobcellar-names/Release" "$build/tools/knobcellar-install/Release"
    printf 'exe\n' > "$build/tools/knobcellar-names/Release/knobcellar-names.exe"
    printf 'installer exe\n' > "$build/tools/knobcellar-install/Release/knobcellar-install.exe"
    name="Knobcellar-$version-windows-x86_64"
    expected="Knobcellar.vst3/Contents/x86_64-win/Knobcellar.vst3 Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv
bin/knobcellar-names.exe install.exe manifest.sha256"
fi

step 0 bash "$knobcellar_root/scripts/packaging/make-platform-archive" "$shape" build dist
expect_output "dist/$name.zip"
[ -f "dist/$name.zip" ] || fail "no dist/$name.zip"
(cd dist && shasum -a 256 -c "$name.zip.sha256" > /dev/null) || fail "the .sha256 file does not check: $(cat "dist/$name.zip.sha256")"
entries="$(unzip -Z1 "dist/$name.zip")"
for entry in $expected README.md INSTALL.txt LICENSE THIRD-PARTY-NOTICES SOURCE.txt; do
    grep -qxF "$name/$entry" <<<"$entries" || fail "the archive lacks $entry: $entries"
done
for script in "$knobcellar_root"/reaper/*; do
    grep -qxF "$name/reaper/${script##*/}" <<<"$entries" || fail "the archive lacks reaper/${script##*/}"
done
mkdir unpacked
unzip -q "dist/$name.zip" -d unpacked
# INSTALL.txt: this system's steps, naming this archive, nothing left to fill in.
install_txt="unpacked/$name/INSTALL.txt"
! grep -q '@[A-Z]*@' "$install_txt" || fail "INSTALL.txt keeps a placeholder: $(grep '@[A-Z]*@' "$install_txt")"
grep -qF "$name.zip.sha256" "$install_txt" || fail "INSTALL.txt does not name $name.zip.sha256"
if [ "$shape" = macos ]; then
    grep -qxF '     bash install.sh' "$install_txt" || fail "INSTALL.txt does not give 'bash install.sh'"
    [ "$(grep -c $'\r' "$install_txt")" -eq 0 ] || fail "the macOS INSTALL.txt has CR line ends"
else
    grep -qF 'double-click' "$install_txt" || fail "INSTALL.txt does not say to double-click install.exe"
    grep -qF 'install.exe' "$install_txt" || fail "INSTALL.txt does not name install.exe"
    [ "$(grep -vc $'\r$' "$install_txt")" -eq 0 ] || fail "a line of the Windows INSTALL.txt lacks its CR"
fi
if [ "$shape" = macos ]; then
    cmp -s unpacked/"$name"/install.sh "$knobcellar_root/resources/install/install.sh" || fail "install.sh is not resources/install/install.sh"
    grep -q -- '-c' <<<"$(calls ditto)" || fail "the archive was not made with ditto: $(calls)"
else
    grep -qx 'installer exe' unpacked/"$name"/install.exe || fail "install.exe is not the built knobcellar-install.exe"
    ! grep -qi 'ps1' unpacked/"$name"/INSTALL.txt || fail "INSTALL.txt still names a PowerShell script"
    [ -n "$(calls 7z)" ] || fail "the archive was not made with 7-Zip: $(calls)"
fi
# The manifest lists each shipped file with its hash, as the unpacked folder holds it.
(cd unpacked/"$name" && shasum -a 256 -c manifest.sha256 > /dev/null) || fail "manifest.sha256 does not match the archive's files"
# The installer installs what the manifest lists: the module and the actions beside it.
for script in "$knobcellar_root"/reaper/*; do
    cut -c 67- unpacked/"$name"/manifest.sha256 | grep -qxF "reaper/${script##*/}" \
        || fail "the manifest does not list reaper/${script##*/}"
done
[ ! -e "dist/.$name.staging" ] || fail "the staging folder is left"

# A build without the tool stops with a message.
rm -rf "$build/tools"
step fails bash "$knobcellar_root/scripts/packaging/make-platform-archive" "$shape" build dist
expect_output "no built knobcellar-names"

expect_no_guard
echo "ok: the $shape archive"
