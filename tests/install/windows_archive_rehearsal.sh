#!/usr/bin/env bash
# The Windows release archive as the Windows job makes it, then installed as
# a user installs it. The job's checkout is Git for Windows' default
# (core.autocrlf=true) and its tools are MSYS's (sha256sum reads in binary
# mode and writes "HASH *FILE"); scripts/packaging/make-platform-archive runs
# in the rehearsal's Windows sandbox on such a clone of this tree, with a
# build folder in Visual Studio's layout that holds the MinGW programs. The
# zip is then unpacked and installed under Wine from the unpacked folder:
# install, an edit of the name file, the upgrade, the uninstall.
#
#   windows_archive_rehearsal.sh INSTALLER_EXE NAMES_EXE
#
# Text files: the clone's must have LF (.gitattributes), and the archive's
# get theirs from the archive maker even from a checkout with CR LF:
# INSTALL.txt, README.md and the licences CR LF once, the ReaScript files LF
# and byte for byte the repository's (as ReaPack serves them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/tooling/rehearsal/sandbox.sh
source "$here/../tooling/rehearsal/sandbox.sh"
installer="$(realpath "$1")"
names_tool="$(realpath "$2")"
machine_path="$PATH"
sandbox_enter windows
fail() { sandbox_fail "$*"; }

# The checkout, as the Windows job's: this tree (uncommitted changes too) cloned with autocrlf.
checkout="$SANDBOX/checkout"
commit="$(git -C "$knobcellar_root" stash create)"
git -c core.autocrlf=true clone -q --no-checkout "$knobcellar_root" "$checkout"
git -C "$checkout" -c core.autocrlf=true checkout -q "${commit:-HEAD}"
for text in README.md LICENSE resources/install/windows.txt "reaper/knobcellar.lua"; do
    ! grep -q $'\r' "$checkout/$text" || fail "the autocrlf checkout gave $text CR LF line ends (.gitattributes)"
done
# What a checkout that ignored .gitattributes would hold: every text input with CR LF.
for text in README.md LICENSE THIRD-PARTY-NOTICES resources/install/windows.txt "$checkout"/reaper/*; do
    text="${text#"$checkout"/}"
    sed 's/$/\r/' "$checkout/$text" > "$SANDBOX/crlf" && mv "$SANDBOX/crlf" "$checkout/$text"
done

# The build folder, in Visual Studio's layout.
artefacts="$SANDBOX/work/build/Knobcellar_artefacts/Release/VST3/Knobcellar.vst3/Contents"
mkdir -p "$artefacts/x86_64-win" "$artefacts/Resources" build/tools/knobcellar-names/Release build/tools/knobcellar-install/Release
printf 'dll\n' > "$artefacts/x86_64-win/Knobcellar.vst3"
printf '1,Parameter 1\r\n2,Parameter 2\r\n' > "$artefacts/x86_64-win/KnobcellarConfig.csv"
cp "$names_tool" build/tools/knobcellar-names/Release/knobcellar-names.exe
cp "$installer" build/tools/knobcellar-install/Release/knobcellar-install.exe

# Wine, with a server for the whole run (the user's folders are in the
# registry's volatile part); the archive maker's write-manifest runs the
# Windows installer through it, as the job runs it natively.
# Wine stands for Windows itself, so it runs with this machine's tools (the
# sandbox's PATH has only the runner's).
wine_run="$SANDBOX/wine-run"
printf '#!/bin/sh\nPATH="%s" exec "%s" "$@"\n' "$machine_path" "$knobcellar_root/scripts/windows/wine-run" > "$wine_run"
chmod +x "$wine_run"
wineserver="$(dirname "${KNOBCELLAR_WINE:-/usr/lib/wine/wine64}")/wineserver"
export WINEPREFIX="$SANDBOX/prefix" LC_ALL=C.UTF-8
"$wine_run" cmd /c exit 0 > /dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2> /dev/null; rm -rf "$SANDBOX"' EXIT
windows_path() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
# shellcheck disable=SC2016 # the wrapper expands $2 when it runs
printf '#!/bin/sh\nexec "%s" "%s" --write-manifest "Z:$(printf %%s "$2" | tr / \\\\)"\n' "$wine_run" "$installer" > "$SANDBOX/write-manifest-with"
chmod 755 "$SANDBOX/write-manifest-with"
export KNOBCELLAR_WRITE_MANIFEST_WITH="$SANDBOX/write-manifest-with"

step 0 bash "$checkout/scripts/packaging/make-platform-archive" windows build dist
archive="$(sed -n '$p' "$SANDBOX/step.out")"
name="$(basename "$archive" .zip)"
[ -f "$archive" ] || fail "no archive: $(cat "$SANDBOX/step.out")"
(cd dist && sha256sum -c "$name.zip.sha256" > /dev/null) || fail "the .sha256 file does not check: $(cat "dist/$name.zip.sha256")"
# The form the project writes on every runner, not MSYS's "HASH *NAME".
grep -qxE "[0-9a-f]{64}  $name\.zip" "dist/$name.zip.sha256" || fail "the .sha256 file is not \"HASH  NAME\": $(cat "dist/$name.zip.sha256")"
mkdir unpacked
unzip -q "$archive" -d unpacked
top="unpacked/$name"

# Line ends: CR LF exactly once on every line of Windows' text files.
for text in INSTALL.txt README.md LICENSE THIRD-PARTY-NOTICES SOURCE.txt; do
    [ "$(grep -c $'\r\r' "$top/$text")" -eq 0 ] || fail "$text has lines ending CR CR LF"
    [ "$(grep -vc $'\r$' "$top/$text")" -eq 0 ] || fail "a line of $text lacks its CR"
done
for script in "$top"/reaper/*; do
    cmp -s "$script" <(git -C "$knobcellar_root" show "${commit:-HEAD}:reaper/${script##*/}") ||
        fail "reaper/${script##*/} in the archive is not the repository's file (ReaPack's copy)"
done

# Installed under Wine from the unpacked folder, by a user whose name has a space.
profile="$SANDBOX/users/Ana Lima"
mkdir -p "$profile/AppData/Local" "$profile/AppData/Roaming/REAPER"
"$wine_run" reg add 'HKCU\Volatile Environment' /v USERPROFILE /d "$(windows_path "$profile")" /f > /dev/null 2>&1
"$wine_run" reg add 'HKCU\Volatile Environment' /v LOCALAPPDATA /d "$(windows_path "$profile/AppData/Local")" /f > /dev/null 2>&1
"$wine_run" reg add 'HKCU\Volatile Environment' /v APPDATA /d "$(windows_path "$profile/AppData/Roaming")" /f > /dev/null 2>&1
names="$profile/AppData/Local/Programs/Common/VST3/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv"
run() { "$wine_run" "$@" > "$SANDBOX/run.log" 2>&1 < /dev/null || { cat "$SANDBOX/run.log" >&2; fail "failed under Wine: $*"; }; }

run "$top/install.exe"
[ -f "$names" ] || fail "the install put no name file in place: $(cat "$SANDBOX/run.log")"
cmp -s "$names" "$top/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv" || fail "the installed name file is not the archive's"
[ -f "$profile/AppData/Roaming/REAPER/Scripts/Knobcellar/reaper/knobcellar.lua" ] || fail "the ReaScript module is not installed: $(cat "$SANDBOX/run.log")"
printf '1,Mine\r\n' > "$names"
run "$top/install.exe"
grep -qx $'1,Mine\r' "$names" || fail "the upgrade replaced the edited name file"
run "$profile/AppData/Local/Programs/Knobcellar/knobcellar-install.exe" --uninstall
[ ! -e "$profile/AppData/Local/Programs/Common/VST3/Knobcellar.vst3" ] || fail "the uninstall left the bundle: $(cat "$SANDBOX/run.log")"
grep -rqx $'1,Mine\r' "$profile/Knobcellar-kept" || fail "the edited name file is not kept"
echo "ok: the Windows archive from an autocrlf checkout with MSYS's sha256sum: text files with their platforms' line ends; installed, upgraded and uninstalled under Wine from the unpacked folder"
