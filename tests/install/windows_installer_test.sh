#!/usr/bin/env bash
# The installer's Windows build (MinGW) under Wine, on small fixture
# downloads, in a Wine prefix of the row's own: the Windows behaviour that
# this machine can execute. Each fault is followed by a normal run that must
# end with the user's files intact.
#
#   windows_installer_test.sh CASE SOURCE_DIR PROGRAM_EXE
#
# The user's folders (LOCALAPPDATA, APPDATA, USERPROFILE) are folders of the
# row's own under Wine's Z: drive, set in the prefix's registry.
set -euo pipefail

case_name="$1"
root="$2"
program="$3"
export LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-windows-installer.XXXXXX")
export WINEPREFIX="${WINEPREFIX:-$work/prefix}"
wine_run="$root/scripts/windows/wine-run"
# Wine reads arguments (non-ASCII names) in the locale's encoding.
wine_locale=C.UTF-8
# The user's folders live in the registry's volatile part, which lasts as
# long as the Wine server: one server for the whole row.
wineserver="$(dirname "${KNOBCELLAR_WINE:-/usr/lib/wine/wine64}")/wineserver"
LC_ALL=$wine_locale "$wine_run" cmd /c exit 0 > /dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2> /dev/null; kill $(jobs -p) 2> /dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
windows_path() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }

# A user: PROFILE (a Unix folder) with the usual folders below it.
user_named() {
    profile="$work/users/$1"
    mkdir -p "$profile/AppData/Local" "$profile/AppData/Roaming/REAPER"
    # (Wine sets these in each process from the registry, over the environment)
    local name value
    for name in USERPROFILE LOCALAPPDATA APPDATA; do
        case $name in
            USERPROFILE)  value=$(windows_path "$profile") ;;
            LOCALAPPDATA) value=$(windows_path "$profile/AppData/Local") ;;
            APPDATA)      value=$(windows_path "$profile/AppData/Roaming") ;;
        esac
        LC_ALL=$wine_locale "$wine_run" reg add 'HKCU\Volatile Environment' /v "$name" /d "$value" /f > /dev/null 2>&1 || fail "cannot set $name in Wine's registry"
    done
    bundle="$profile/AppData/Local/Programs/Common/VST3/Knobcellar.vst3"
    names="$bundle/Contents/x86_64-win/KnobcellarConfig.csv"
    installed_program="$profile/AppData/Local/Programs/Knobcellar/knobcellar-install.exe"
}

make_version() {
    local dir="$work/v$1" b="$work/v$1/Knobcellar.vst3"
    mkdir -p "$b/Contents/x86_64-win" "$b/Contents/Resources" "$dir/bin" "$dir/reaper"
    printf 'dll %s\n' "$1" > "$b/Contents/x86_64-win/Knobcellar.vst3"
    printf '1,Parameter 1\r\n2,Parameter 2\r\n' > "$b/Contents/x86_64-win/KnobcellarConfig.csv"
    printf '{"version": "%s"}\n' "$1" > "$b/Contents/Resources/moduleinfo.json"
    printf 'names %s\n' "$1" > "$dir/bin/knobcellar-names.exe"
    printf -- '-- module %s\n' "$1" > "$dir/reaper/knobcellar.lua"
    cp "$program" "$dir/install.exe"
    # (write-manifest runs install.exe, which needs Wine here)
    LC_ALL=$wine_locale "$wine_run" "$dir/install.exe" --write-manifest "$(windows_path "$dir")" > /dev/null 2>&1 \
        || fail "install.exe --write-manifest failed"
}
make_version 1
make_version 2

# run DIR [ARGS...]: the program in DIR (a download's install.exe, as a
# double click starts it, or the installed copy), output in $work/run.log.
run() {
    local exe="$1"; shift
    LC_ALL=$wine_locale "$wine_run" "$exe" "$@" > "$work/run.log" 2>&1 < /dev/null
}
run_ok() { run "$@" || { cat "$work/run.log" >&2; fail "the installer failed: $*"; }; }
version_installed() { grep -qx "dll $1" "$bundle/Contents/x86_64-win/Knobcellar.vst3" && grep -q "\"$1\"" "$bundle/Contents/Resources/moduleinfo.json"; }

user_named "user"
case "$case_name" in

UninstallEntry)
    # Installed for this user alone: the entry in Settings > Apps (the
    # per-user uninstall key); the uninstall from the installed copy, the
    # download gone, removes the key and keeps the edited name file.
    run_ok "$work/v1/install.exe"
    version_installed 1 || fail "version 1 is not installed: $(cat "$work/run.log")"
    key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Knobcellar'
    "$wine_run" reg query "$key" > "$work/reg.log" 2>&1 || { cat "$work/reg.log" >&2; fail "no uninstall entry"; }
    for value in "DisplayName    REG_SZ    Knobcellar" "UninstallString    REG_SZ    \"$(windows_path "$installed_program")\" --uninstall" \
                 "NoModify    REG_DWORD    0x1" "NoRepair    REG_DWORD    0x1" "Publisher" "DisplayVersion" "InstallLocation"; do
        grep -qiF -- "$value" "$work/reg.log" || fail "the uninstall entry lacks $value: $(cat "$work/reg.log")"
    done
    printf '1,My names\r\n' > "$names"
    run_ok "$work/v2/install.exe"
    version_installed 2 || fail "version 2 is not installed"
    grep -qx $'1,My names\r' "$names" || fail "the upgrade replaced the edited name file"
    rm -rf "$work/v1" "$work/v2"
    run_ok "$installed_program" --uninstall
    [[ ! -e $bundle ]] || fail "the bundle is still there: $(cat "$work/run.log")"
    grep -rqx $'1,My names\r' "$profile/Knobcellar-kept" || fail "the edited name file is not kept: $(cat "$work/run.log")"
    if "$wine_run" reg query "$key" > /dev/null 2>&1; then fail "the uninstall entry is still there"; fi
    echo "the uninstall entry: written, and removed by the uninstall of the installed copy"
    ;;

ReadOnlyAttribute)
    # A shipped file with the read-only attribute (a user who protected
    # it): replaced by an upgrade and removed by the uninstall; an edited
    # name file with the attribute is kept, attribute and all.
    run_ok "$work/v1/install.exe"
    printf '1,Protected\r\n' > "$names"
    "$wine_run" cmd /c attrib +r "$(windows_path "$names")" > /dev/null 2>&1
    "$wine_run" cmd /c attrib +r "$(windows_path "$bundle/Contents/Resources/moduleinfo.json")" > /dev/null 2>&1
    "$wine_run" cmd /c attrib "$(windows_path "$bundle/Contents/Resources/moduleinfo.json")" > "$work/attrib.log" 2>&1
    grep -q '^ *R\|R  ' "$work/attrib.log" || echo "note: Wine shows no read-only attribute: $(cat "$work/attrib.log")"
    run_ok "$work/v2/install.exe"
    version_installed 2 || fail "a read-only shipped file stopped the upgrade: $(cat "$work/run.log")"
    grep -qx $'1,Protected\r' "$names" || fail "the protected name file was replaced"
    run_ok "$work/v2/install.exe" --uninstall
    [[ ! -e $bundle ]] || fail "the uninstall left the bundle: $(cat "$work/run.log")"
    grep -rqx $'1,Protected\r' "$profile/Knobcellar-kept" || fail "the protected name file is not kept"
    echo "read-only attributes: shipped files replaced and removed, the user's kept"
    ;;

HeldOpen)
    # Another process holds the DLL open without sharing (a host that loaded
    # it): the upgrade stops before any change, saying what to do; once it
    # is closed, the upgrade goes through.
    run_ok "$work/v1/install.exe"
    cat > "$work/hold.c" <<'EOF'
#include <windows.h>
int wmain (int argc, wchar_t** argv)
{
    HANDLE h = CreateFileW (argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return 1;
    HANDLE ready = CreateFileW (argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    CloseHandle (ready);
    Sleep (60000);
    return 0;
}
EOF
    x86_64-w64-mingw32-gcc-posix -municode -o "$work/hold.exe" "$work/hold.c"
    "$wine_run" "$work/hold.exe" "$(windows_path "$bundle/Contents/x86_64-win/Knobcellar.vst3")" "$(windows_path "$work/held")" > /dev/null 2>&1 &
    holder=$!
    for _ in $(seq 200); do [[ -e $work/held ]] && break; sleep 0.1; done
    [[ -e $work/held ]] || fail "the holder did not open the DLL"
    before=$(cd "$profile" && find . -type f -exec sha256sum {} + | sort)
    if run "$work/v2/install.exe"; then fail "the upgrade went ahead while the DLL was held open: $(cat "$work/run.log")"; fi
    for says in "close REAPER (or your host)" "Nothing was changed."; do
        grep -qF "$says" "$work/run.log" || fail "no clear message for a held DLL: $(cat "$work/run.log")"
    done
    [[ "$(cd "$profile" && find . -type f -exec sha256sum {} + | sort)" == "$before" ]] || fail "the stopped upgrade changed files"
    kill "$holder"; wait "$holder" 2> /dev/null || true
    run_ok "$work/v2/install.exe"
    version_installed 2 || fail "the upgrade after the DLL was closed is not complete"
    echo "a DLL held open: stopped before any change, named; then upgraded"
    ;;

NearMaxPath | NonAsciiUser)
    # A user file whose path nears MAX_PATH (260) deep in the bundle; a user
    # name outside ASCII: upgrades and the uninstall keep every file.
    if [[ $case_name == NonAsciiUser ]]; then user_named "Jürgen Ølsen 山田 ✓"; fi
    run_ok "$work/v1/install.exe"
    deep="$bundle/Contents/Resources"
    # (the file's Windows path, Z: and all, a few characters short of 260)
    while (( 2 + ${#deep} + 30 < 250 )); do deep="$deep/presets"; done
    deep="$deep/$(printf '%*s' $((250 - 2 - ${#deep} - 22)) '' | tr ' ' x)"
    mkdir -p "$deep"
    printf 'deep\r\n' > "$deep/a preset of mine.txt"
    printf '1,Mine\r\n' > "$names"
    run_ok "$work/v2/install.exe"
    version_installed 2 || fail "$case_name: no complete upgrade: $(cat "$work/run.log")"
    [[ -f "$deep/a preset of mine.txt" ]] || fail "$case_name: the deep user file is gone"
    run_ok "$work/v2/install.exe" --uninstall
    [[ ! -e $bundle ]] || fail "$case_name: the bundle is still there"
    found=$(grep -rlx $'deep\r' "$profile/Knobcellar-kept" | head -n 1)
    [[ -n $found ]] || fail "$case_name: the deep user file is not kept: $(cat "$work/run.log")"
    grep -rqx $'1,Mine\r' "$profile/Knobcellar-kept" || fail "$case_name: the name file is not kept"
    echo "$case_name: a user file at $((2 + ${#deep} + 22)) characters (its Windows path) kept through an upgrade and the uninstall"
    ;;

EditedInDownload)
    # The name file edited in the unpacked download (Notepad there), installed,
    # the download deleted, then upgraded: the edit stays.
    cp -R "$work/v1" "$work/download"
    printf '1,Edited in Downloads\r\n' > "$work/download/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv"
    run_ok "$work/download/install.exe"
    grep -qx $'1,Edited in Downloads\r' "$names" || fail "the edit made in the download is not installed"
    rm -rf "$work/download"
    run_ok "$work/v2/install.exe"
    grep -qx $'1,Edited in Downloads\r' "$names" || fail "the upgrade after deleting the download lost the edit: $(cat "$work/run.log")"
    echo "a name file edited in the download: kept through the upgrade"
    ;;

RandomKills)
    # The Wine process killed (SIGKILL: as TerminateProcess) at random
    # moments of an upgrade; then a normal run ends complete, the edited
    # name file kept.
    run_ok "$work/v1/install.exe"
    printf '1,Mine\r\n' > "$names"
    start=$(date +%s%N); run_ok "$work/v2/install.exe"; ms=$((($(date +%s%N) - start) / 1000000 + 20))
    run_ok "$work/v1/install.exe"
    kills=0
    for r in $(seq "${KNOBCELLAR_INSTALL_ROUNDS:-10}"); do
        setsid "$wine_run" "$work/v$((1 + r % 2))/install.exe" > /dev/null 2>&1 < /dev/null &
        pid=$!
        delay=$((RANDOM % ms))
        sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
        kill -KILL -- -"$pid" 2> /dev/null && kills=$((kills + 1))
        wait "$pid" 2> /dev/null || true
        grep -qx $'1,Mine\r' "$names" || fail "round $r: the edited name file is gone"
        run_ok "$work/v2/install.exe"
        version_installed 2 || fail "round $r: no complete version 2 after the kill"
        grep -qx $'1,Mine\r' "$names" || fail "round $r: the edited name file is gone after the recovery"
        [[ -z $(find "$profile" -name '*.knobcellar-new') ]] || fail "round $r: partial files left"
    done
    echo "${KNOBCELLAR_INSTALL_ROUNDS:-10} rounds, $kills killed at random (within $ms ms): recovered each time"
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
