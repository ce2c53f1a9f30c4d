#!/usr/bin/env bash
# Rehearses the macOS archive's install.sh and the installer's macOS rules as
# a Mac runs them: install.sh under GNU bash 3.2 with BSD tools' limits,
# codesign, xattr and killall stood in for (tests/tooling/rehearsal), into the
# sandbox's HOME. The program is this machine's build, told to follow macOS
# (KNOBCELLAR_TEST_ONLY_MACOS=1: macOS's folders, signing again, the Audio
# Unit registrar). Small fixture bundles, signed by the codesign stand-in,
# whose seal covers every file in Contents as the real one covers
# Contents/Resources.
#
#   macos_installer_rehearsal.sh PROGRAM   (exit 77: no bash 3.2, skipped)
set -euo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/tooling/rehearsal/sandbox.sh
source "$here/../tooling/rehearsal/sandbox.sh"
sandbox_need_bash32
sandbox_enter macos
export KNOBCELLAR_TEST_ONLY_MACOS=1

fail() { sandbox_fail "$*"; }

# The unpacked archive: both bundles, the tools, the ReaScript files,
# install.sh and the manifest.
package="$SANDBOX/work/Knobcellar-1.0.0-macos"
make_bundle() {
    local b="$package/$1"
    mkdir -p "$b/Contents/MacOS" "$b/Contents/Resources"
    printf 'Mach-O %s %s\n' "$1" "$2" > "$b/Contents/MacOS/Knobcellar"
    printf '<plist>%s</plist>\n' "$1" > "$b/Contents/Info.plist"
    printf '1,Parameter 1\n2,Parameter 2\n' > "$b/Contents/Resources/KnobcellarConfig.csv"
    codesign --force --sign - "$b" 2> /dev/null
}
new_package() {
    rm -rf "$package"
    mkdir -p "$package/bin" "$package/reaper"
    make_bundle Knobcellar.component "$1"
    make_bundle Knobcellar.vst3 "$1"
    printf '#!/bin/sh\necho names\n' > "$package/bin/knobcellar-names"
    chmod 755 "$package/bin/knobcellar-names"
    cp "$program" "$package/bin/knobcellar-install"
    cp "$knobcellar_root"/reaper/* "$package/reaper/"
    cp "$knobcellar_root/resources/install/install.sh" "$package/install.sh"
    "$knobcellar_root/scripts/packaging/write-manifest" "$package"
}
new_package 1
mkdir -p "$HOME/Library/Application Support/REAPER"
components="$HOME/Library/Audio/Plug-Ins/Components"
component="$components/Knobcellar.component"
vst3="$HOME/Library/Audio/Plug-Ins/VST3/Knobcellar.vst3"
names="$component/Contents/Resources/KnobcellarConfig.csv"
scripts="$HOME/Library/Application Support/REAPER/Scripts/Knobcellar/reaper"
: > "$STANDIN_LOG"

# A first install: both bundles in the user's plug-in folders, as shipped.
step 0 bash "$package/install.sh"
expect_output "Installed the plug-in: $component"
expect_output "Installed the plug-in: $vst3"
expect_output "Installed the ReaScript files: $scripts"
# Each bundle reads its own name file: both are named, each with a check
# command that runs as printed (the tool's folder is not on the PATH).
expect_output "Your name file: $names"
expect_output "Your name file: $vst3/Contents/Resources/KnobcellarConfig.csv"
sed -n 's/^Name the parameters in it, then check it with: //p' "$SANDBOX/step.out" > "$SANDBOX/check-lines"
[ "$(grep -c . "$SANDBOX/check-lines")" -eq 2 ] || fail "not one command to check each name file: $(cat "$SANDBOX/step.out")"
while IFS= read -r check_line; do
    [ "$(eval "$check_line")" = names ] || fail "the printed command does not run as printed: $check_line"
done < "$SANDBOX/check-lines"
[ -x "$HOME/.local/bin/knobcellar-names" ] || fail "knobcellar-names is not installed"
cmp -s "$HOME/.local/bin/knobcellar-install" "$program" || fail "knobcellar-install is not installed for uninstalling"
cmp -s "$scripts/knobcellar.lua" "$knobcellar_root/reaper/knobcellar.lua" || fail "the ReaScript module is not installed"
step 0 codesign --verify --deep --strict "$component"
! calls codesign | grep -qv -- '--verify' || fail "a bundle with nothing of the user's was signed again: $(calls codesign)"
expect_calls killall <<'EOF'
killall [-9] [AudioComponentRegistrar]
EOF
# The program unpacked from the download loses its quarantine mark before it runs.
expect_calls xattr <<'EOF'
xattr [-d] [com.apple.quarantine] [@/work/Knobcellar-1.0.0-macos/bin/knobcellar-install]
EOF

# The user edits the name file: the seal breaks, as on a Mac.
printf '1,Master volume\n2\tScene\n' > "$names"
cp "$names" "$SANDBOX/edited.csv"
step fails codesign --verify "$component"

# A new version: the edited file stays, the bundle is signed again and
# verifies, and the registrar is told even when no registrar runs.
new_package 2
: > "$STANDIN_LOG"
export STANDIN_FAIL='killall *'
step 0 bash "$package/install.sh"
unset STANDIN_FAIL
expect_output "Kept your edited name file $names."
cmp -s "$names" "$SANDBOX/edited.csv" || fail "the edited name file was not kept"
grep -q 'Mach-O Knobcellar.component 2' "$component/Contents/MacOS/Knobcellar" || fail "the new component is not installed"
step 0 codesign --verify --deep --strict "$component"
step 0 codesign --verify --deep --strict "$vst3"
calls codesign | grep -q '^codesign \[--force\] \[--sign\] \[-\] \[~/Library/Audio/Plug-Ins/Components/Knobcellar.component\]$' \
    || fail "the component with the kept file was not signed ad hoc: $(calls codesign)"
! calls codesign | grep -v -- '--verify' | grep -q 'VST3' || fail "the VST3, which kept nothing, was signed again"
expect_calls killall <<'EOF'
killall [-9] [AudioComponentRegistrar]
EOF

# codesign refuses to sign again: its own reason is shown, with the command
# that signs it; a later run signs it.
printf '3,Pan\n' >> "$names"
cp "$names" "$SANDBOX/edited.csv"
export STANDIN_FAIL='codesign *--sign*'
step fails bash "$package/install.sh"
unset STANDIN_FAIL
expect_output "codesign: failing as the test asked"
expect_output "codesign --force --sign - '$component'"
cmp -s "$names" "$SANDBOX/edited.csv" || fail "a refused signature lost the edited name file"
step 0 bash "$package/install.sh"
step 0 codesign --verify --deep --strict "$component"

# Killed after a step of an install (the test-only switch; each step in
# installer_faults_test.sh), then run again: the edited file is in the bundle
# and the signature verifies.
new_package 1
n=1
while :; do
    status=0
    (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=$n bash "$package/install.sh" > "$SANDBOX/killed.out" 2>&1) 2> /dev/null || status=$?
    [ $status -eq 0 ] && break
    [ $status -eq 137 ] || { cat "$SANDBOX/killed.out" >&2; fail "killed after step $n: exit status $status"; }
    step 0 bash "$package/install.sh"
    cmp -s "$names" "$SANDBOX/edited.csv" || fail "killed after step $n, then installed: the edited name file is lost"
    step 0 codesign --verify --deep --strict "$component"
    if [ $((n % 2)) -eq 1 ]; then new_package 2; else new_package 1; fi
    n=$((n + 1))
    [ $n -lt 100 ] || fail "still killed after 100 steps"
done
[ $n -gt 3 ] || fail "the install finished before step $n: the test-only kill did not work"
left="$(cd "$HOME" && find . -name '*.knobcellar-new' -o -name '.knobcellar-install*.lock*')"
[ -z "$left" ] || fail "leftovers: $left"

# Uninstall with the command the install printed, the download gone: the
# edited file goes to the kept folder, out of the plug-in folders; the
# registrar is told.
step 0 bash "$package/install.sh"
uninstall_line="$(sed -n 's/^To uninstall: //p' "$SANDBOX/step.out")"
[ -n "$uninstall_line" ] || fail "no uninstall command printed: $(cat "$SANDBOX/step.out")"
rm -rf "$package"
: > "$STANDIN_LOG"
step 0 eval "$uninstall_line"
expect_output "Removed the plug-in $component"
expect_output "Removed the plug-in $vst3"
if [ -e "$component" ] || [ -e "$vst3" ]; then fail "a bundle is still installed"; fi
kept="$HOME/Knobcellar-kept/Knobcellar.component"
cmp -s "$kept/Contents/Resources/KnobcellarConfig.csv" "$SANDBOX/edited.csv" || fail "the edited name file is not in the kept folder: $(cd "$HOME" && find . -type f)"
expect_output "they are now in $kept"
expect_calls killall <<'EOF'
killall [-9] [AudioComponentRegistrar]
EOF
[ ! -e "$scripts/knobcellar.lua" ] || fail "the ReaScript module is still there"
[ ! -e "$HOME/.local/bin/knobcellar-install" ] || fail "the installer's copy is still there"

expect_no_guard
echo "ok: the macOS installer under bash 3.2 (killed after each of its $((n - 1)) steps and recovered)"
