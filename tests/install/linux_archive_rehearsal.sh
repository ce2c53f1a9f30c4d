#!/usr/bin/env bash
# Makes the Linux release archive (scripts/packaging/make-archive) from a fixture
# build folder (a tiny plug-in library and tool, compiled here), checks that
# it carries INSTALL.txt for this archive, then follows INSTALL.txt as a user
# would: with a HOME of its own, it runs every command the text gives, as
# printed, and checks every path it names.
#
#   linux_archive_rehearsal.sh PROGRAM  (the built knobcellar-install;
#                                        exit 77 without a C compiler)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tests/install/install_text.sh
source "$root/tests/install/install_text.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
compiler="$(command -v cc || command -v gcc || true)"
[[ -n "$compiler" ]] || { echo "SKIPPED: no C compiler for the fixture binaries" >&2; exit 77; }

program="${1:?the built knobcellar-install is the argument}"
work="$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-linux-archive.XXXXXX")"
trap 'rm -rf "$work"' EXIT
version="$(sed -n 's/^project(Knobcellar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="Knobcellar-$version-linux-x86_64"

# A build folder as scripts/package leaves it, with binaries that need only
# glibc. The tool succeeds only when --bundle names a folder that exists.
build="$work/build"
bundle="$build/Knobcellar_artefacts/Release/VST3/Knobcellar.vst3"
mkdir -p "$bundle/Contents/x86_64-linux" "$bundle/Contents/Resources" "$build/tools/knobcellar-names"
printf '1,Parameter 1\n2,Parameter 2\n' > "$bundle/Contents/Resources/KnobcellarConfig.csv"
printf 'int fixtureEntry (void) { return 0; }\n' > "$work/plugin.c"
"$compiler" -shared -fPIC -o "$bundle/Contents/x86_64-linux/Knobcellar.so" "$work/plugin.c"
cat > "$work/tool.c" <<'EOF'
#include <string.h>
#include <sys/stat.h>
int main (int argc, char** argv)
{
    struct stat s;
    return (argc == 3 && strcmp (argv[1], "--bundle") == 0 && stat (argv[2], &s) == 0 && S_ISDIR (s.st_mode)) ? 0 : 1;
}
EOF
"$compiler" -o "$build/tools/knobcellar-names/knobcellar-names" "$work/tool.c"
mkdir -p "$build/tools/knobcellar-install"
cp "$program" "$build/tools/knobcellar-install/knobcellar-install"

bash "$root/scripts/packaging/make-archive" "$build" "$work/dist" > "$work/make.log" 2>&1 \
    || { cat "$work/make.log" >&2; fail "make-archive failed"; }
archive="$work/dist/$name.tar.gz"
[[ -f "$archive" ]] || fail "no $name.tar.gz"
entries="$(tar -tzf "$archive")"
for entry in INSTALL.txt README.md install.sh; do
    grep -qxF "$name/$entry" <<<"$entries" || fail "the archive lacks $entry: $entries"
done
install_txt="$(tar -xzOf "$archive" "$name/INSTALL.txt")"
! grep -q '@[A-Z]*@' <<<"$install_txt" || fail "INSTALL.txt keeps a placeholder: $(grep '@[A-Z]*@' <<<"$install_txt")"
grep -qF "$name.tar.gz.sha256" <<<"$install_txt" || fail "INSTALL.txt does not name $name.tar.gz.sha256"

# The user: a fresh HOME with REAPER's folder, the download in ~/Downloads,
# and what an earlier version installed in the folder it used for the
# ReaScript files, with a script of the user's beside it that loads it.
export HOME="$work/home"
mkdir -p "$HOME/Downloads" "$HOME/.config/REAPER/Scripts/Knobcellar"
cp "$archive" "$archive.sha256" "$HOME/Downloads/"
old="$HOME/.config/REAPER/Scripts/Knobcellar"
printf -- '-- module 1.0.0\n' > "$old/knobcellar.lua"
printf -- '-- my script, loading the module beside it\n' > "$old/mine.lua"
(cd "$old" && sha256sum knobcellar.lua > .shipped.sha256)

# INSTALL.txt's commands, in order, as one shell session
# (tests/install/install_text.sh).
session="$work/session.sh"
# shellcheck disable=SC2016 # $HOME is the session's to expand
install_text_session '$HOME/.config/REAPER' <<<"$install_txt" > "$session"
[[ "$(grep -c . "$session")" -ge 9 ]] || fail "INSTALL.txt gave fewer commands than expected: $(cat "$session")"
bash "$session" > "$work/session.log" 2>&1 || {
    sed 's/^/    | /' "$work/session.log" >&2
    fail "a command of INSTALL.txt failed as printed (session: $(tr '\n' ';' < "$session"))"
}
[[ ! -e "$HOME/.vst3/Knobcellar.vst3" ]] || fail "INSTALL.txt's last command did not uninstall"
grep -qF "An earlier install put the ReaScript files in $old; they stay there" "$work/session.log" \
    || fail "the install did not say that the earlier ReaScript folder stays: $(cat "$work/session.log")"
cmp -s "$old/mine.lua" <(printf -- '-- my script, loading the module beside it\n') \
    || fail "the user's script in the earlier install's ReaScript folder changed"

# What the installer itself prints to run or open works as printed too: the
# name file's path, and the command that checks it.
(cd "$HOME/Downloads" && "$name/install.sh") > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "the install failed"; }
printed="$(sed -n 's/^Your name file: //p' "$work/install.log")"
[[ -n "$printed" && -f "$printed" ]] || fail "the installer names no name file that exists: $(cat "$work/install.log")"
printed="$(sed -n 's/^Name the parameters in it, then check it with: //p' "$work/install.log")"
[[ -n "$printed" ]] || fail "the installer prints no command that checks the name file: $(cat "$work/install.log")"
(cd / && env PATH=/usr/bin:/bin bash -c "$printed") || fail "the installer's printed command fails as printed: $printed"
echo "ok: the Linux archive carries INSTALL.txt, and its commands run as printed"
