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

# A user: PROFILE (a Unix folder) with the usual folders below it; LOCAL
# (a Unix folder, and its Windows name) moves LOCALAPPDATA elsewhere.
user_named() {
    profile="$work/users/$1"
    local_folder="${2:-$profile/AppData/Local}"
    local local_windows="${3:-}"
    [[ -n $local_windows ]] || local_windows=$(windows_path "$local_folder")
    mkdir -p "$profile/AppData/Roaming/REAPER" "$local_folder"
    # (Wine sets these in each process from the registry, over the environment)
    local name value
    for name in USERPROFILE LOCALAPPDATA APPDATA; do
        case $name in
            USERPROFILE)  value=$(windows_path "$profile") ;;
            LOCALAPPDATA) value=$local_windows ;;
            APPDATA)      value=$(windows_path "$profile/AppData/Roaming") ;;
        esac
        LC_ALL=$wine_locale "$wine_run" reg add 'HKCU\Volatile Environment' /v "$name" /d "$value" /f > /dev/null 2>&1 || fail "cannot set $name in Wine's registry"
    done
    bundle="$local_folder/Programs/Common/VST3/Knobcellar.vst3"
    names="$bundle/Contents/x86_64-win/KnobcellarConfig.csv"
    installed_program="$local_folder/Programs/Knobcellar/knobcellar-install.exe"
}

# Every file under the profile (and LOCALAPPDATA, wherever it is), with its hash.
snapshot() { find "$work/users" "$local_folder" -type f -exec sha256sum {} + | sort -u; }

make_version() {
    local dir="$work/v$1" b="$work/v$1/Knobcellar.vst3"
    mkdir -p "$b/Contents/x86_64-win" "$b/Contents/Resources" "$dir/bin" "$dir/reaper"
    printf 'dll %s\n' "$1" > "$b/Contents/x86_64-win/Knobcellar.vst3"
    printf '1,Parameter 1\r\n2,Parameter 2\r\n' > "$b/Contents/x86_64-win/KnobcellarConfig.csv"
    printf '{"version": "%s"}\n' "$1" > "$b/Contents/Resources/moduleinfo.json"
    printf 'names %s\n' "$1" > "$dir/bin/knobcellar-names.exe"
    printf -- '-- module %s\n' "$1" > "$dir/reaper/knobcellar.lua"
    # (KNOBCELLAR_OLD_INSTALLER_EXE: the downloads hold an earlier build's
    # install.exe, which is how the newer rows were shown to fail on it)
    cp "${KNOBCELLAR_OLD_INSTALLER_EXE:-$program}" "$dir/install.exe"
    # (write-manifest runs the program, which needs Wine here)
    LC_ALL=$wine_locale "$wine_run" "$program" --write-manifest "$(windows_path "$dir")" > /dev/null 2>&1 \
        || fail "knobcellar-install --write-manifest failed"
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
    # per-user uninstall key). Its command, started as Settings starts it
    # (CreateProcess of the UninstallString, no shell), the download gone,
    # removes the key, the plug-in and the installed program itself, and
    # keeps the edited name file. The profile's name holds %USERNAME%, which
    # cmd would expand: the folder that names (a decoy) stays untouched. The
    # copy the uninstall ran from is gone after the next run.
    username=$(LC_ALL=$wine_locale "$wine_run" cmd /c echo %USERNAME% 2> /dev/null | tr -d '\r')
    [[ -n $username && $username != %USERNAME% ]] || fail "Wine defines no USERNAME"
    user_named 'Tom %USERNAME% 100%'
    decoy="$work/users/Tom $username 100%/AppData/Local/Programs/Knobcellar/knobcellar-install.exe"
    mkdir -p "$(dirname "$decoy")"; printf 'not yours to delete\r\n' > "$decoy"
    cat > "$work/settings.c" <<'EOF'
/* What Settings > Apps does with an entry's Uninstall (Microsoft's
   "Uninstall Registry Key": UninstallString is the command line that
   uninstalls): CreateProcess of the command as written, no shell. Here it
   waits for the process and returns its exit status; "temp" prints
   GetTempPathW instead (where the uninstall's copy goes). */
#include <windows.h>
#include <stdio.h>
int wmain (int argc, wchar_t** argv)
{
    if (argc > 1 && lstrcmpW (argv[1], L"temp") == 0)
    {
        wchar_t temp[MAX_PATH + 1];
        DWORD n = GetTempPathW (MAX_PATH + 1, temp);
        char utf8[4 * MAX_PATH];
        int bytes = WideCharToMultiByte (CP_UTF8, 0, temp, (int) n, utf8, sizeof utf8, NULL, NULL);
        fwrite (utf8, 1, bytes, stdout);
        return 0;
    }
    wchar_t command[4096];
    DWORD size = sizeof command;
    if (RegGetValueW (HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Knobcellar",
                      L"UninstallString", RRF_RT_REG_SZ, NULL, command, &size) != ERROR_SUCCESS)
        return 90;
    STARTUPINFOW startup = { sizeof startup };
    PROCESS_INFORMATION process;
    if (! CreateProcessW (NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 91;
    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD status = 92;
    GetExitCodeProcess (process.hProcess, &status);
    return (int) status;
}
EOF
    x86_64-w64-mingw32-gcc-posix -municode -o "$work/settings.exe" "$work/settings.c"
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
    mv "$work/v2" "$work/later"; rm -rf "$work/v1"
    run "$work/settings.exe" || { cat "$work/run.log" >&2; fail "the uninstall entry's command failed"; }
    grep -qx "Knobcellar is uninstalled." <(tr -d '\r' < "$work/run.log") || fail "the uninstall does not say it is done: $(cat "$work/run.log")"
    [[ ! -e $bundle ]] || fail "the bundle is still there: $(cat "$work/run.log")"
    grep -rqx $'1,My names\r' "$profile/Knobcellar-kept" || fail "the edited name file is not kept: $(cat "$work/run.log")"
    if "$wine_run" reg query "$key" > /dev/null 2>&1; then fail "the uninstall entry is still there"; fi
    # (the copy removes the installed program once the run it started has ended)
    for _ in $(seq 100); do [[ -e $installed_program ]] || break; sleep 0.2; done
    grep -qx 'not yours to delete' <(tr -d '\r' < "$decoy") || fail "the folder that %USERNAME% expands to was touched"
    [[ ! -e $installed_program ]] || fail "the installed program is still there 20 s after the uninstall: $(cat "$work/run.log")"
    [[ ! -e $(dirname "$installed_program") ]] || fail "the program's folder is left: $(ls -A "$(dirname "$installed_program")")"
    temp=$("$wine_run" "$work/settings.exe" temp)
    copies=$("$wine_run" winepath -u "${temp}Knobcellar-uninstall" 2> /dev/null | tr -d '\r')
    [[ -n $copies ]] || fail "winepath gave no Unix path for ${temp}Knobcellar-uninstall"
    left=$(find "$copies" -type f 2> /dev/null | wc -l)
    run_ok "$work/later/install.exe"
    [[ -z $(find "$copies" -type f 2> /dev/null) ]] || fail "the uninstall's copy is still in $copies after the next run"
    run_ok "$installed_program" --uninstall
    for _ in $(seq 100); do [[ -e $installed_program ]] || break; sleep 0.2; done
    [[ ! -e $installed_program ]] || fail "the installed program's own --uninstall left it: $(cat "$work/run.log")"
    echo "the uninstall entry: written; its command removes it, the plug-in and the program ($left copy in the temporary folder after it, none after the next run)"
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

CutShortDownload)
    # A zip cut short and extracted as far as it goes (an unzipper that reads
    # the entries' own headers, as 7-Zip does when the end of the archive is
    # missing, keeps the entries before the cut whole, the one it was writing
    # cut, and has none after it), or files left out of an extraction: over
    # a good install, refused with the way back, nothing changed. A cut name
    # file or module (configuration, which a user may edit in the download)
    # never replaces the pristine installed one: it goes beside it.
    run_ok "$work/v1/install.exe"
    before=$(snapshot)
    (cd "$work/v2" && find . -type f ! -name install.exe | sed 's|^\./||' | LC_ALL=C sort) > "$work/entries"
    refused() {
        if run "$work/download/install.exe"; then fail "$1: installed: $(cat "$work/run.log")"; fi
        grep -qF "download it again and check it with its .sha256" "$work/run.log" || fail "$1: no way back named: $(cat "$work/run.log")"
        ! grep -q '^Installed' "$work/run.log" || fail "$1: the refusal claims an install: $(cat "$work/run.log")"
        [[ "$(snapshot)" == "$before" ]] || fail "$1: files changed: $(diff <(echo "$before") <(snapshot) | head)"
    }
    while read -r entry; do
        # Cut inside ENTRY: the entries before it whole, it cut, none after it.
        rm -rf "$work/download"; mkdir -p "$work/download"; cp "$work/v2/install.exe" "$work/download/"
        after=0
        while read -r other; do
            if [[ $after == 1 ]]; then continue; fi
            mkdir -p "$work/download/$(dirname "$other")"
            if [[ $other == "$entry" ]]; then
                head -c $(($(wc -c < "$work/v2/$other") / 2)) "$work/v2/$other" > "$work/download/$other"
                after=1
            else
                cp "$work/v2/$other" "$work/download/$other"
            fi
        done < "$work/entries"
        # (a cut before the manifest leaves none, which says so and how to get
        # a whole download; the module, last, cut under a whole manifest is
        # configuration: below)
        [[ $entry == reaper/* ]] || refused "a zip cut inside $entry"
        # ENTRY alone left out of the extraction.
        rm -rf "$work/download"; cp -R "$work/v2" "$work/download"; rm "$work/download/$entry"
        refused "a download without $entry"
        [[ $entry != manifest.sha256 ]] || grep -qF "no manifest.sha256 in" "$work/run.log" || fail "a download without its manifest: not said: $(cat "$work/run.log")"
    done < "$work/entries"
    # The module cut short under a whole manifest (the zip's last entry).
    rm -rf "$work/download"; cp -R "$work/v2" "$work/download"
    module="$profile/AppData/Roaming/REAPER/Scripts/Knobcellar/reaper/knobcellar.lua"
    head -c 5 "$work/v2/reaper/knobcellar.lua" > "$work/download/reaper/knobcellar.lua"
    run_ok "$work/download/install.exe"
    cmp -s "$module" "$work/v1/reaper/knobcellar.lua" || fail "the download's cut module replaced the pristine installed one"
    for says in "Kept the installed $(windows_path "$module") as it was" "$(windows_path "$module").download"; do
        grep -qF "$says" "$work/run.log" || fail "the output does not name both modules: $(cat "$work/run.log")"
    done
    echo "downloads cut inside each of their $(wc -l < "$work/entries") files, or without one: refused, nothing changed; a cut module kept beside"
    ;;

PathOutsideTheBundle)
    # A tampered manifest naming a path out of the bundle (.. up to the
    # profile, Windows' backslashes, a drive, a folder the archive does not
    # ship): refused, the file it names untouched, by the install and by
    # the uninstall after a good one.
    victim="$profile/victim.txt"
    for bad in 'Knobcellar.vst3/../../../../../../victim.txt' 'Knobcellar.vst3\..\..\..\..\..\..\victim.txt' \
               'reaper/../../victim.txt' "$(windows_path "$victim")" 'C:/victim.txt' 'elsewhere/victim.txt'; do
        rm -rf "$profile" "$work/download"; user_named "user"
        run_ok "$work/v1/install.exe"
        printf 'mine\r\n' > "$victim"
        cp -R "$work/v2" "$work/download"
        mkdir -p "$work/download/elsewhere"; printf 'x\r\n' > "$work/download/elsewhere/victim.txt"
        { grep -v '^#' "$work/v2/manifest.sha256"; printf '%s  %s\n' "$(sha256sum < "$work/download/elsewhere/victim.txt" | cut -c 1-64)" "$bad"; } > "$work/download/manifest.sha256"
        before=$(snapshot)
        if run "$work/download/install.exe"; then fail "a manifest naming $bad: installed: $(cat "$work/run.log")"; fi
        grep -qF "the download is incomplete or damaged" "$work/run.log" || fail "a manifest naming $bad: not refused as damaged: $(cat "$work/run.log")"
        [[ "$(snapshot)" == "$before" ]] || fail "a manifest naming $bad changed files: $(diff <(echo "$before") <(snapshot) | head)"
        run_ok "$work/v2/install.exe" --uninstall
        grep -qx $'mine\r' "$victim" || fail "the uninstall after a manifest naming $bad changed $victim"
    done
    echo "paths out of the download's folders: refused, nothing outside touched"
    ;;

ManifestForms)
    # The manifest in the forms Windows users' tools write: Git for Windows'
    # sha256sum, whose default is binary mode (HASH *PATH), saved with CR LF
    # (as a checkout with core.autocrlf, or Notepad, leaves it); and ours
    # with ' *' and CR LF, whose end line still holds. Each installs whole.
    for form in sha256sum-binary-crlf ours-binary-crlf; do
        rm -rf "$work/download"; cp -R "$work/v2" "$work/download"
        if [[ $form == sha256sum-* ]]; then
            (cd "$work/download" && find . -type f ! -name manifest.sha256 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' '\0' | xargs -0 sha256sum -b --) > "$work/m"
        else
            sed 's/^\([0-9a-f]\{64\}\)  /\1 */' "$work/v2/manifest.sha256" > "$work/m"
        fi
        grep -q '^[0-9a-f]\{64\} \*' "$work/m" || fail "$form: no ' *' in the fixture manifest"
        sed 's/$/\r/' "$work/m" > "$work/download/manifest.sha256"
        rm -rf "$profile"; user_named "user"
        run_ok "$work/download/install.exe"
        version_installed 2 || fail "the manifest as $form: no complete install: $(cat "$work/run.log")"
        [[ -f "$profile/AppData/Local/Programs/Knobcellar/knobcellar-names.exe" ]] || fail "the manifest as $form: no knobcellar-names.exe"
        grep -qx -- '-- module 2' "$profile/AppData/Roaming/REAPER/Scripts/Knobcellar/reaper/knobcellar.lua" || fail "the manifest as $form: no module"
    done
    echo "manifests in binary mode with CR LF (Git for Windows' sha256sum -b, ours): installed"
    ;;

UninstallKeptFolderBlocked)
    # %USERPROFILE%\Knobcellar-kept a file: the uninstall removes nothing
    # (the bundle keeps its DLL), says why and what to do; the printed
    # command, run as printed in cmd, mends it, and the uninstall completes.
    run_ok "$work/v1/install.exe"
    printf '1,My names\r\n' > "$names"
    printf 'a file\r\n' > "$profile/Knobcellar-kept"
    before=$(snapshot)
    if run "$work/v1/install.exe" --uninstall; then fail "the uninstall with a file for its kept folder succeeded: $(cat "$work/run.log")"; fi
    [[ "$(snapshot)" == "$before" ]] || fail "the blocked uninstall changed files: $(diff <(echo "$before") <(snapshot) | head)"
    for says in "is a file, not a folder" "Nothing was changed."; do
        grep -qF "$says" "$work/run.log" || fail "a file for the kept folder: the message lacks '$says': $(cat "$work/run.log")"
    done
    remedy=$(grep -o 'move "[^"]*" "[^"]*"' "$work/run.log" | head -n 1 || true)
    [[ -n $remedy ]] || fail "no command that moves the file aside: $(cat "$work/run.log")"
    # (a line of a batch file runs as typed at the prompt; Wine's own quoting of
    # an argument to cmd /c would put backslashes before its quotes)
    printf '%s\r\n' "$remedy" > "$work/remedy.cmd"
    LC_ALL=$wine_locale "$wine_run" cmd /c "$(windows_path "$work/remedy.cmd")" > "$work/remedy.log" 2>&1 || fail "the printed '$remedy' failed: $(cat "$work/remedy.log")"
    [[ -f "$profile/Knobcellar-kept.file" ]] || fail "the printed '$remedy' did not move the file aside"
    run_ok "$work/v1/install.exe" --uninstall
    [[ ! -e $bundle ]] || fail "the uninstall once mended left the bundle: $(cat "$work/run.log")"
    grep -rqx $'1,My names\r' "$profile/Knobcellar-kept" || fail "the edited name file is not kept"
    echo "a file for the kept folder: nothing removed, named with a command that mends it; then uninstalled"
    ;;

UninstallAcrossVolumes)
    # LOCALAPPDATA on another drive (D:, in the prefix's dosdevices) than
    # USERPROFILE, whose Knobcellar-kept receives the user's files: on a
    # file system of its own (/dev/shm, a tmpfs), so that each move is
    # across volumes as on Windows (Wine's rename gives EXDEV). Upgraded and
    # uninstalled, the user's files kept.
    other=$(mktemp -d /dev/shm/knobcellar-volume.XXXXXX)
    trap '"$wineserver" -k 2> /dev/null; kill $(jobs -p) 2> /dev/null || true; rm -rf "$work" "$other"' EXIT
    ln -s "$other" "$WINEPREFIX/dosdevices/d:"
    if [[ $(stat -c %d "$other") == $(stat -c %d "$work") ]]; then
        echo "note: /dev/shm is on the file system of $work here: D: is another drive letter, not another file system"
    fi
    user_named "user" "$other/Local" 'D:\Local'
    run_ok "$work/v1/install.exe"
    version_installed 1 || fail "no install on D:: $(cat "$work/run.log")"
    printf '1,My names\r\n' > "$names"
    mkdir -p "$bundle/Contents/Mine"; printf 'mine\r\n' > "$bundle/Contents/Mine/a file.txt"
    run_ok "$work/v2/install.exe"
    version_installed 2 || fail "no upgrade on D:: $(cat "$work/run.log")"
    run_ok "$work/v2/install.exe" --uninstall
    [[ ! -e $bundle ]] || fail "the uninstall across volumes left the bundle: $(cat "$work/run.log")"
    grep -rqx $'1,My names\r' "$profile/Knobcellar-kept" || fail "the edited name file is not kept: $(cat "$work/run.log")"
    grep -rqx $'mine\r' "$profile/Knobcellar-kept" || fail "the user's file is not kept: $(cat "$work/run.log")"
    [[ -z $(find "$other" -type f) ]] || fail "files left on D:: $(find "$other" -type f)"
    echo "LOCALAPPDATA on another volume: installed, upgraded, uninstalled, the user's files moved across"
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
