#!/usr/bin/env bash
# The commands that the README, INSTALL.txt and the installer print, run as
# printed under Wine by a user whose profile is "José Ølsen 山田", in an ANSI
# code page that is not UTF-8: 1252 (a Western Windows) or 932 (a Japanese
# one, where Windows maps é to e). A console's screen is read back by a
# Windows program of the test's own (Wine gives a program started on a
# terminal a console); a pipe's bytes are read as they are.
#
#   windows_printed_commands_test.sh 1252|932 SOURCE_DIR INSTALLER_EXE NAMES_EXE
#
# 932 needs a Japanese locale for Wine: made here with localedef (LOCPATH),
# or the row skips (exit 77).
set -euo pipefail

code_page="$1"
root="$2"
installer="$3"
names_tool="$4"
work=$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-printed-commands.XXXXXX")
export WINEPREFIX="$work/prefix"
wine_run="$root/scripts/windows/wine-run"
wineserver="$(dirname "${KNOBCELLAR_WINE:-/usr/lib/wine/wine64}")/wineserver"
fail() { echo "FAIL ($code_page): $*" >&2; exit 1; }

# Wine takes its ANSI code page from the locale's language, and arguments
# from the terminal in the locale's encoding: UTF-8 in both cases.
case "$code_page" in
    1252) export LC_ALL=C.UTF-8 ;;
    932)
        mkdir -p "$work/locale"
        if ! localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" > /dev/null 2>&1; then
            echo "SKIPPED: no ja_JP locale source for localedef here, so Wine cannot run in code page 932"
            rm -rf "$work"
            exit 77
        fi
        export LOCPATH="$work/locale"
        export LC_ALL=ja_JP.UTF-8 ;;
    *) fail "unknown code page" ;;
esac

# One Wine server for the row: the user's folders are in the registry's
# volatile part, which lasts as long as it does.
"$wine_run" cmd /c exit 0 > /dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2> /dev/null; rm -rf "$work"' EXIT
windows_path() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }

user="José Ølsen 山田"
profile="$work/users/$user"
mkdir -p "$profile/AppData/Local" "$profile/AppData/Roaming/REAPER"
for name in USERPROFILE LOCALAPPDATA APPDATA; do
    case $name in
        USERPROFILE)  value=$(windows_path "$profile") ;;
        LOCALAPPDATA) value=$(windows_path "$profile/AppData/Local") ;;
        APPDATA)      value=$(windows_path "$profile/AppData/Roaming") ;;
    esac
    "$wine_run" reg add 'HKCU\Volatile Environment' /v "$name" /d "$value" /f > /dev/null 2>&1 || fail "cannot set $name in Wine's registry"
done
local_app_data=$(windows_path "$profile/AppData/Local")
bundle="$local_app_data\\Programs\\Common\\VST3\\Knobcellar.vst3"

# The unpacked download: the real programs, a bundle whose name file names
# parameters outside ASCII too.
download="$work/Knobcellar-windows-x86_64"
mkdir -p "$download/Knobcellar.vst3/Contents/x86_64-win" "$download/bin" "$download/reaper"
printf 'dll\n' > "$download/Knobcellar.vst3/Contents/x86_64-win/Knobcellar.vst3"
printf '1,Größe\r\n2,音量\r\n3,Level' > "$download/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv"
printf -- '-- module\n' > "$download/reaper/knobcellar.lua"
cp "$names_tool" "$download/bin/knobcellar-names.exe"
cp "$installer" "$download/install.exe"
# (write-manifest runs install.exe, which needs Wine here)
"$wine_run" "$download/install.exe" --write-manifest "$(windows_path "$download")" > /dev/null 2>&1 || fail "install.exe --write-manifest failed"

# The screen reader: runs the command line in FILE (UTF-8) on this console,
# then writes the console's code pages and its screen, as UTF-8, to OUT.
cat > "$work/screen.c" <<'CODE'
#include <windows.h>
#include <stdio.h>
int wmain (int argc, wchar_t** argv)
{
    static char utf8[8192];
    static wchar_t line[4096], row[1024];
    FILE* in = _wfopen (argv[2], L"rb");
    size_t size = in ? fread (utf8, 1, sizeof utf8 - 1, in) : 0;
    if (in) fclose (in);
    MultiByteToWideChar (CP_UTF8, 0, utf8, (int) size + 1, line, 4096);
    STARTUPINFOW startup = { sizeof startup };
    PROCESS_INFORMATION process;
    if (argc < 3 || ! CreateProcessW (NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 125;
    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess (process.hProcess, &status);
    HANDLE console = CreateFileW (L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (! GetConsoleScreenBufferInfo (console, &info)) return 124;
    FILE* out = _wfopen (argv[1], L"wb");
    fprintf (out, "ANSI code page %u, console code page %u\n", GetACP(), GetConsoleOutputCP());
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y)
    {
        DWORD n = 0;
        COORD at = { 0, y };
        ReadConsoleOutputCharacterW (console, row, info.dwSize.X < 1024 ? info.dwSize.X : 1024, at, &n);
        while (n > 0 && row[n - 1] == L' ') --n;
        int bytes = WideCharToMultiByte (CP_UTF8, 0, row, (int) n, utf8, sizeof utf8, NULL, NULL);
        fwrite (utf8, 1, bytes, out);
        fputc ('\n', out);
    }
    fclose (out);
    return (int) status;
}
CODE
x86_64-w64-mingw32-gcc-posix -municode -o "$work/screen.exe" "$work/screen.c"

# on_console COMMAND_LINE: runs it as a console window would, the screen in
# $work/screen.txt; the exit status is the command's.
on_console() {
    printf '%s' "$1" > "$work/command.txt"
    rm -f "$work/screen.txt"
    local status=0
    script -qec "stty cols 400 rows 100; '$wine_run' '$work/screen.exe' '$(windows_path "$work/screen.txt")' '$(windows_path "$work/command.txt")'" /dev/null > /dev/null 2>&1 < /dev/null || status=$?
    [[ -f $work/screen.txt ]] || fail "no screen read back for: $1"
    grep -q "^ANSI code page $code_page," "$work/screen.txt" || fail "Wine did not run in code page $code_page: $(head -n 1 "$work/screen.txt")"
    return $status
}
shows() { grep -qF -- "$1" "$work/screen.txt" || { cat "$work/screen.txt" >&2; fail "the console does not show: $1"; }; }
# A command the way cmd runs a line typed at its prompt (/S: the line as it is).
typed() { printf 'cmd.exe /s /c "%s"' "$1"; }
# The README's PowerShell line as PowerShell runs it: $env:NAME expanded, & dropped.
# shellcheck disable=SC2016 # PowerShell's $env:, not the shell's
from_powershell() { sed -e 's/^& //' -e 's/\$env:\([A-Za-z]*\)/%\1%/g' <<<"$1"; }

# The double click: install.exe from the unpacked folder, on a console of its own.
on_console "\"$(windows_path "$download/install.exe")\"" || { cat "$work/screen.txt" >&2; fail "the install failed"; }
shows "Installed the plug-in: $bundle"
cp "$work/screen.txt" "$work/install-screen.txt"
[[ -f "$profile/AppData/Local/Programs/Common/VST3/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv" ]] || fail "nothing installed under $user"

# What the installer printed, run as printed.
check=$(sed -n 's/^Name the parameters in it, then check it with: //p' "$work/install-screen.txt")
[[ -n $check ]] || fail "the installer printed no command to check the name file"
on_console "$(typed "$check")" || { cat "$work/screen.txt" >&2; fail "the printed check command failed: $check"; }
shows "Bundle: $bundle (VST3 for Windows)"
shows "   1  param0     Größe"
shows "   2  param1     音量"

# The README's and INSTALL.txt's line, as PowerShell passes it on.
for text in "$root/README.md" "$root/resources/install/windows.txt"; do
    # shellcheck disable=SC2016 # PowerShell's $env:, not the shell's
    line=$(grep -o '& "$env:LOCALAPPDATA\\Programs\\Knobcellar\\knobcellar-names.exe" --bundle "[^"]*"' "$text" | head -n 1)
    [[ -n $line ]] || fail "no knobcellar-names command in $text"
    on_console "$(typed "$(from_powershell "$line")")" || { cat "$work/screen.txt" >&2; fail "${text##*/}'s command failed"; }
    shows "Bundle: $bundle (VST3 for Windows)"
done

# Into a pipe: UTF-8.
"$wine_run" "$profile/AppData/Local/Programs/Knobcellar/knobcellar-names.exe" --bundle "$bundle" > "$work/pipe.txt" 2>&1 < /dev/null \
    || { cat "$work/pipe.txt" >&2; fail "knobcellar-names into a pipe failed"; }
grep -qF "Bundle: $bundle (VST3 for Windows)" "$work/pipe.txt" || fail "the pipe did not get UTF-8: $(head -n 1 "$work/pipe.txt" | od -c | head -n 3)"

# The uninstall the installer printed, with an edited name file to keep.
printf '1,Meine Größe\r\n' > "$profile/AppData/Local/Programs/Common/VST3/Knobcellar.vst3/Contents/x86_64-win/KnobcellarConfig.csv"
uninstall=$(sed -n 's/^To uninstall: .*, or run //p' "$work/install-screen.txt")
[[ -n $uninstall ]] || { cat "$work/install-screen.txt" >&2; fail "the installer printed no uninstall command"; }
on_console "$(typed "$uninstall")" || { cat "$work/screen.txt" >&2; fail "the printed uninstall command failed: $uninstall"; }
shows "Knobcellar is uninstalled."
shows "$(windows_path "$profile")\\Knobcellar-kept"
grep -rqx $'1,Meine Größe\r' "$profile/Knobcellar-kept" || fail "the edited name file is not kept"
echo "ok: code page $code_page, profile \"$user\": the installer's, README's and INSTALL.txt's commands run as printed; the console and a pipe show every name as written"
