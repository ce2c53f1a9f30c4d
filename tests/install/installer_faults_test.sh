#!/usr/bin/env bash
# The installer (tools/knobcellar-install, run through the archive's
# install.sh) under faults, on small fixture downloads and a temporary HOME:
# each fault is followed by a normal run, which must end with every file the
# user wrote intact and a complete bundle (or, after an uninstall, with the
# user's files in the kept folder and nothing else).
#
#   installer_faults_test.sh CASE SOURCE_DIR PROGRAM
#
# PROGRAM is the built knobcellar-install. KNOBCELLAR_OLD_INSTALLER=FILE runs
# the rows that call run() against an installer of before the manifest
# (resources/install/install.sh of then), to show that they find its faults.
# KNOBCELLAR_INSTALL_ROUNDS changes the 100 rounds of
# the concurrent cases (the editors' lock files and two machines take half as
# many, the random kills a quarter for each of install and uninstall).
set -euo pipefail

case_name="$1"
root="$2"
program="${3:?the built knobcellar-install is the third argument}"
rounds="${KNOBCELLAR_INSTALL_ROUNDS:-100}"
export LC_ALL=C

work=$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-installer-faults.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The fixture releases' configuration files count as released ones, as the
# real releases' do (the program knows their bytes).
export KNOBCELLAR_TEST_ONLY_RELEASED="$work/released"

# Two versions of a small bundle. The second changes the executable and a
# resource, and starts to ship Contents/Resources/notes.txt, where the user
# keeps a file of their own.
make_version() {
    local dir="$work/v$1" b="$work/v$1/Knobcellar.vst3"
    mkdir -p "$b/Contents/x86_64-linux" "$b/Contents/Resources" "$dir/bin" "$dir/reaper"
    printf 'plug-in %s\n' "$1" > "$b/Contents/x86_64-linux/Knobcellar.so"
    printf '{"version": "%s"}\n' "$1" > "$b/Contents/Resources/moduleinfo.json"
    printf '1,Parameter 1\n2,Parameter 2\n' > "$b/Contents/Resources/KnobcellarConfig.csv"
    [[ $1 == 1 ]] || printf 'shipped notes\n' > "$b/Contents/Resources/notes.txt"
    printf '#!/bin/sh\necho names %s\n' "$1" > "$dir/bin/knobcellar-names"
    chmod 755 "$dir/bin/knobcellar-names"
    printf -- '-- module %s\n' "$1" > "$dir/reaper/knobcellar.lua"
    printf -- '-- example %s\n' "$1" > "$dir/reaper/Knobcellar - Example.lua"
    cp "$program" "$dir/bin/knobcellar-install"
    cp "${KNOBCELLAR_OLD_INSTALLER:-$root/resources/install/install.sh}" "$dir/install.sh"
    "$root/scripts/packaging/write-manifest" "$dir"
    (cd "$dir" && sha256sum Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv reaper/*) | sed 's|  .*/|  |' >> "$work/released"
}
make_version 1
make_version 2
# The shell a user starts install.sh with (the old one needed bash).
shell="sh"
[[ -z ${KNOBCELLAR_OLD_INSTALLER:-} ]] || shell=bash

# Runs the installer as a user would (AS_USER runs it with file modes binding
# root too); prints its output into $work/run.log. Returns its status.
run() {
    local version="$1"; shift
    ${as_user:-} "${installer_shell:-$shell}" "$work/v$version/install.sh" "$@" > "$work/run.log" 2>&1
}
run_ok() { run "$@" || { cat "$work/run.log" >&2; fail "the installer failed: $*"; }; }

new_home() {
    export HOME="$work/$1"
    rm -rf "$HOME"
    mkdir -p "$HOME/.config/REAPER"
    bundle="$HOME/.vst3/Knobcellar.vst3"
    scripts="$HOME/.config/REAPER/Scripts/Knobcellar/reaper"
}

# What the user wrote, in an installed version 1: an edited name file, a name
# file beside the executable, notes at the path version 2 starts to ship, a
# folder of their own, a changed ReaScript file. $work/user lists them.
user_writes() {
    local tag="${1:-}"
    printf '1,Master volume%s\n2\tScene\n' "$tag" > "$bundle/Contents/Resources/KnobcellarConfig.csv"
    printf '1,Beside%s\n' "$tag" > "$bundle/Contents/x86_64-linux/KnobcellarConfig.csv"
    printf 'my own notes%s\n' "$tag" > "$bundle/Contents/Resources/notes.txt"
    mkdir -p "$bundle/Contents/Mine"
    printf 'mine%s\n' "$tag" > "$bundle/Contents/Mine/a file.txt"
    printf -- '-- my change%s\n' "$tag" >> "$scripts/knobcellar.lua"
    : > "$work/user"
    local f
    for f in "$bundle/Contents/Resources/KnobcellarConfig.csv" "$bundle/Contents/x86_64-linux/KnobcellarConfig.csv" \
             "$bundle/Contents/Resources/notes.txt" "$bundle/Contents/Mine/a file.txt"; do
        cp "$f" "$work/user.$(wc -l < "$work/user")"
        printf '%s\t%s\n' "${f#"$bundle/"}" "$work/user.$(wc -l < "$work/user")" >> "$work/user"
    done
    cp "$scripts/knobcellar.lua" "$work/user-script"
}

# Every user file (and the changed script) holds its bytes somewhere in HOME.
user_files_somewhere() {
    local path copy hashes
    # (sha256sum marks a line whose file name it escaped with a backslash)
    hashes=$(find "$HOME" -type f -exec sha256sum {} + | sed 's/^\\//' | cut -c 1-64)
    while IFS=$'\t' read -r path copy; do
        grep -qx "$(sha256sum < "$copy" | cut -c 1-64)" <<< "$hashes" || fail "$1: the user's $path is gone ($(cat "$copy"))"
    done < "$work/user"
    grep -qx "$(sha256sum < "$work/user-script" | cut -c 1-64)" <<< "$hashes" || fail "$1: the user's changed ReaScript file is gone"
}

# A complete version VERSION at PATH (the user's name file in place of the shipped one).
complete_bundle() {
    local dir="$1" version="$2" f
    for f in Contents/x86_64-linux/Knobcellar.so Contents/Resources/moduleinfo.json; do
        cmp -s "$dir/$f" "$work/v$version/Knobcellar.vst3/$f" || return 1
    done
    [[ -f "$dir/Contents/Resources/KnobcellarConfig.csv" ]]
}

# count_a_loss ROUND: after runs at once, the round's edited name file must
# be in a complete bundle of either version; else the round counts as lost
# (and the next round starts from an empty bundle folder).
count_a_loss() {
    if ! grep -qx "1,Round $1" "$bundle/Contents/Resources/KnobcellarConfig.csv" 2>/dev/null \
        || ! { complete_bundle "$bundle" 1 || complete_bundle "$bundle" 2; }; then
        lost=$((lost + 1))
        echo "round $1: lost: $(cd "$HOME/.vst3" && find . | sort | tr '\n' ' ')" >&2
        mkdir -p "$bundle/Contents/Resources"
    fi
}

# recovered_after_a_kill ACTION WHAT: after a killed install a complete
# bundle stands somewhere (installed, or in a run's staging); then a normal
# run of ACTION (install or uninstall) leaves everything intact.
recovered_after_a_kill() {
    local action="$1" what="$2" f
    if [[ $action == install ]]; then
        # Each shipped file is replaced by a rename: whole, of either version.
        for f in Contents/x86_64-linux/Knobcellar.so Contents/Resources/moduleinfo.json; do
            cmp -s "$bundle/$f" "$work/v1/Knobcellar.vst3/$f" || cmp -s "$bundle/$f" "$work/v2/Knobcellar.vst3/$f" \
                || fail "$what: $f is neither version's: $(cat "$bundle/$f" 2>&1)"
        done
        [[ -f $bundle/Contents/Resources/KnobcellarConfig.csv ]] || fail "$what: no name file"
        run_ok 2
        installed_intact "$what, then installed"
    else
        run_ok 2 --uninstall
        uninstalled_intact "$what, then uninstalled"
    fi
}

no_leftovers() {
    local left
    left=$(cd "$HOME" && find . -path ./Knobcellar-kept -prune -o -name '*.txn-*' -print -o -name '.knobcellar-install*.lock*' -print -o -name '*.installing' -print -o -name '*.knobcellar-new' -print | head -n 5)
    [[ -z "$left" ]] || fail "$1: leftovers of a run: $left"
}

# After an install of version 2: a complete bundle holding every user file.
installed_intact() {
    local what="$1" path copy yours f
    complete_bundle "$bundle" 2 || fail "$what: no complete version 2 at $bundle: $(cd "$HOME" && find . | sort)"
    cmp -s "$bundle/Contents/Resources/notes.txt" "$work/v2/Knobcellar.vst3/Contents/Resources/notes.txt" \
        || fail "$what: the shipped notes.txt is not installed"
    while IFS=$'\t' read -r path copy; do
        if [[ $path == Contents/Resources/notes.txt ]]; then
            yours=$(echo "$bundle/Contents/Resources/notes.txt.yours"*)
            cmp -s "$yours" "$copy" || fail "$what: the user's notes.txt is not kept beside the shipped one: $(ls "$bundle/Contents/Resources")"
        else
            cmp -s "$bundle/$path" "$copy" || fail "$what: the user's $path is not kept in the bundle"
        fi
    done < "$work/user"
    # The changed module stays where scripts load it; the new one is beside it.
    cmp -s "$scripts/knobcellar.lua" "$work/user-script" || fail "$what: the changed ReaScript module is not where it was"
    local new_module=false
    for f in "$scripts"/knobcellar.lua.new*; do cmp -s "$f" "$work/v2/reaper/knobcellar.lua" && new_module=true; done
    $new_module || fail "$what: the new ReaScript module is not beside the changed one: $(ls "$scripts")"
    cmp -s "$scripts/Knobcellar - Example.lua" "$work/v2/reaper/Knobcellar - Example.lua" || fail "$what: the new example is not installed"
    cmp -s "$HOME/.local/bin/knobcellar-names" "$work/v2/bin/knobcellar-names" || fail "$what: knobcellar-names is not the new one"
    cmp -s "$HOME/.local/bin/knobcellar-install" "$program" || fail "$what: knobcellar-install is not installed"
    no_leftovers "$what"
}

# After an uninstall: each user file in a kept folder, nothing else of ours.
uninstalled_intact() {
    local what="$1" path copy found k
    [[ ! -e $bundle ]] || fail "$what: the bundle is still there"
    while IFS=$'\t' read -r path copy; do
        found=false
        # (notes.txt is kept as notes.txt.yours-DATE once version 2 ships one)
        for k in "$HOME"/Knobcellar-kept/Knobcellar.vst3*/"$path" "$HOME"/Knobcellar-kept/Knobcellar.vst3*/"$path".yours*; do
            cmp -s "$k" "$copy" && found=true
        done
        $found || fail "$what: the user's $path is not in a kept folder: $(cd "$HOME" && find . | sort)"
    done < "$work/user"
    [[ ! -e $HOME/.local/bin/knobcellar-names && ! -e $HOME/.local/bin/knobcellar-install && ! -e $HOME/.vst3/.Knobcellar.vst3.shipped.sha256 ]] \
        || fail "$what: the tools or the record are still there"
    [[ -z $(ls -A "$HOME/.vst3") ]] || fail "$what: the plug-in folder still holds $(ls -A "$HOME/.vst3")"
    [[ ! -e $scripts/Knobcellar\ -\ Example.lua ]] || fail "$what: the shipped example is still there"
    no_leftovers "$what"
}

# Installs version 1 and lets the user write (a copy of the first such HOME).
installed_v1_with_user_files() {
    new_home "$1"
    if [[ -z ${2:-} && -d $work/template-home ]]; then
        rm -rf "$HOME"
        cp -a "$work/template-home" "$HOME"
        return
    fi
    run_ok 1
    user_writes "${2:-}"
    [[ -n ${2:-} ]] || cp -a "$HOME" "$work/template-home"
}

# A listing of everything under HOME with modes and contents.
snapshot() { (cd "$HOME" && find . -printf '%M %p\n' | sort && find . -type f -exec sha256sum {} + | sort); }

case "$case_name" in

KilledAtEveryStep)
    # KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=N: the installer kills itself with
    # SIGKILL after its Nth change on disk. After each kill a complete bundle
    # (old or new) exists and the user's files are somewhere; the next normal
    # run ends intact.
    for action in install uninstall; do
        n=1
        while :; do
            installed_v1_with_user_files "killed-$action-$n"
            status=0
            # (in a subshell, quiet: bash reports each kill)
            if [[ $action == install ]]; then
                (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=$n run 2) 2> /dev/null || status=$?
            else
                (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=$n run 2 --uninstall) 2> /dev/null || status=$?
            fi
            [[ $status == 0 ]] && break
            [[ $status == 137 ]] || { cat "$work/run.log" >&2; fail "$action killed after step $n exited with $status"; }
            user_files_somewhere "$action killed after step $n"
            recovered_after_a_kill "$action" "$action killed after step $n"
            n=$((n + 1))
            [[ $n -lt 200 ]] || fail "$action: still killed after 200 steps"
        done
        [[ $n -gt 5 ]] || fail "$action finished after $((n - 1)) steps: the test-only kill did not work"
        [[ $action == install ]] && installed_intact "the install that was not killed"
        [[ $action == uninstall ]] && uninstalled_intact "the uninstall that was not killed"
        echo "$action: killed after each of its $((n - 1)) steps, each time recovered by the next run"
    done
    # An upgrade killed after each step, then the download of the version it
    # replaces run again: that run finds files in place, and what the killed
    # one wrote beside them goes too.
    n=1
    while :; do
        installed_v1_with_user_files "killed-back-$n"
        status=0
        (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=$n run 2) 2> /dev/null || status=$?
        [[ $status == 0 ]] && break
        [[ $status == 137 ]] || { cat "$work/run.log" >&2; fail "install killed after step $n exited with $status"; }
        run_ok 1
        user_files_somewhere "install killed after step $n, then version 1 again"
        complete_bundle "$bundle" 1 || fail "install killed after step $n, then version 1 again: no complete version 1: $(cd "$HOME" && find . | sort)"
        no_leftovers "install killed after step $n, then version 1 again"
        n=$((n + 1))
        [[ $n -lt 200 ]] || fail "still killed after 200 steps"
    done
    echo "install killed after each of its $((n - 1)) steps, then the earlier version again: nothing of the killed run left"
    ;;

TwoAtOnce | ThreeAtOnce)
    # Installs at once into one HOME, alternating the versions so that each
    # one replaces the bundle; the user edits the name file before each round.
    at_once=2
    [[ $case_name == ThreeAtOnce ]] && at_once=3
    installed_v1_with_user_files "at-once"
    lost=0
    for ((r = 1; r <= rounds; r++)); do
        printf '1,Round %s\n' "$r" > "$bundle/Contents/Resources/KnobcellarConfig.csv"
        pids=()
        for ((i = 0; i < at_once; i++)); do
            ${as_user:-} "$shell" "$work/v$((1 + (r + i) % 2))/install.sh" > "$work/run.$i.log" 2>&1 &
            pids+=($!)
        done
        for ((i = 0; i < at_once; i++)); do st=0; wait "${pids[i]}" || st=$?; [[ $st == 0 ]] || { cat "$work/run.$i.log" >&2; fail "round $r: install $i failed (exit $st)"; }; done
        count_a_loss "$r"
    done
    [[ $lost == 0 ]] || fail "$lost of $rounds rounds of $at_once installs at once lost the name file or the bundle"
    no_leftovers "after $rounds rounds"
    echo "$rounds rounds of $at_once installs at once: no loss"
    ;;

UserFileAtNewlyShippedPath)
    installed_v1_with_user_files "new-path"
    run_ok 2
    installed_intact "an upgrade that ships notes.txt"
    yours=$(echo "$bundle/Contents/Resources/notes.txt.yours"*)
    grep -qF "it is now $yours" "$work/run.log" || fail "the installer does not say where the user's notes.txt went: $(cat "$work/run.log")"
    # Uninstall keeps both the kept copy and the other files, none of the shipped ones.
    run_ok 2 --uninstall
    ls "$HOME"/Knobcellar-kept/Knobcellar.vst3/Contents/Resources/notes.txt.yours* > /dev/null || fail "uninstall drops the kept notes"
    [[ ! -e $HOME/Knobcellar-kept/Knobcellar.vst3/Contents/Resources/notes.txt ]] || fail "uninstall keeps the shipped notes.txt as the user's"
    ;;

ReadOnlyFolder)
    # Root changes read-only folders; without the capabilities that allow
    # it, file modes bind root as they bind a user.
    if [[ $(id -u) == 0 ]]; then
        command -v setpriv > /dev/null || fail "running as root needs setpriv (util-linux) to make file modes bind"
        as_user="setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --"
    fi
    for where in bundle-folder plugin-folder scripts-folder bin-folder; do
        for action in install uninstall; do
            installed_v1_with_user_files "read-only-$where-$action"
            case $where in
                bundle-folder)  target="$bundle/Contents/Resources" ;;
                plugin-folder)  target="$HOME/.vst3" ;;
                scripts-folder) target="$scripts" ;;
                bin-folder)     target="$HOME/.local/bin" ;;
            esac
            chmod a-w "$target"
            before=$(snapshot)
            args=(); [[ $action == uninstall ]] && args=(--uninstall)
            if run 2 "${args[@]}"; then fail "$action with a read-only $where succeeded: $(cat "$work/run.log")"; fi
            grep -qF "cannot change $target (it is read-only)" "$work/run.log" \
                || fail "$action with a read-only $where: no clear message: $(cat "$work/run.log")"
            grep -qF "Nothing was changed." "$work/run.log" || fail "$action with a read-only $where does not say that nothing changed"
            grep -q '^rm: \|^mv: \|^cp: \|^mkdir: ' "$work/run.log" && fail "$action with a read-only $where: raw errors: $(cat "$work/run.log")"
            [[ "$(snapshot)" == "$before" ]] || fail "$action with a read-only $where changed files: $(diff <(echo "$before") <(snapshot))"
            # The command the message gives, run as printed, mends it.
            printed=$(sed -n 's/.*make it writable (\(chmod .*\)) and run the installer again.*/\1/p' "$work/run.log")
            [[ -n $printed ]] || fail "$action with a read-only $where: no command to mend it: $(cat "$work/run.log")"
            bash -c "$printed" || fail "$action with a read-only $where: the printed command fails: $printed"
            run_ok 2 "${args[@]}"
            if [[ $action == install ]]; then installed_intact "install after a read-only $where"
            else uninstalled_intact "uninstall after a read-only $where"; fi
        done
    done
    ;;

HomeWithSpaces)
    installed_v1_with_user_files "home with spaces/it's \"quoted\" & \$HOME"
    run_ok 2
    installed_intact "an upgrade in a HOME with spaces"
    # The name file's full path is printed, and the check command runs as printed.
    grep -qxF "Your name file: $bundle/Contents/Resources/KnobcellarConfig.csv" "$work/run.log" || fail "the name file's path is not printed: $(cat "$work/run.log")"
    printed=$(sed -n 's/^Name the parameters in it, then check it with: //p' "$work/run.log")
    [[ $(env -i PATH=/usr/bin:/bin bash -c "$printed") == "names 2" ]] || fail "the printed command does not run as printed: $printed"
    printed=$(sed -n 's/^To uninstall: //p' "$work/run.log")
    [[ -n $printed ]] || fail "no uninstall command is printed: $(cat "$work/run.log")"
    grep -qF "Kept your edited name file $bundle/Contents/Resources/KnobcellarConfig.csv" "$work/run.log" \
        || fail "the message does not name the file: $(cat "$work/run.log")"
    # The printed uninstall command, run as printed, without the download.
    rm -rf "$work/v2.moved"; mv "$work/v2" "$work/v2.moved"
    env -i HOME="$HOME" PATH=/usr/bin:/bin bash -c "$printed" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the printed uninstall command fails: $printed"; }
    mv "$work/v2.moved" "$work/v2"
    uninstalled_intact "an uninstall in a HOME with spaces"
    ;;

EditorLockFilesBash32)
    # The same under macOS's shell, GNU bash 3.2, with shasum for sha256sum.
    installer_shell="${KNOBCELLAR_BASH32:-${KNOBCELLAR_SHARED:-$root/../shared}/tools/bash-3.2}"
    [[ -x $installer_shell ]] || { echo "SKIPPED: no bash 3.2 at $installer_shell"; exit 77; }
    mkdir "$work/path"
    for dir in /usr/local/bin /usr/bin /bin; do
        for tool in "$dir"/*; do
            [[ -e $work/path/${tool##*/} || ${tool##*/} == sha256sum ]] || ln -s "$tool" "$work/path/"
        done
    done
    export PATH="$work/path"
    ;&
EditorLockFiles)
    # Editors keep a lock file beside a file they have open (LibreOffice
    # .~lock.NAME#, vim .NAME.swp, emacs .#NAME, a dangling symbolic link),
    # made and removed while the installer lists and hashes the bundle.
    # Upgrades and uninstalls in such a bundle keep the edited name file.
    installed_v1_with_user_files "editor-locks"
    names="$work/user.0"
    lock_loop() {
        local d="$HOME/.vst3/Knobcellar.vst3/Contents/Resources"
        while :; do
            { : > "$d/.~lock.KnobcellarConfig.csv#"; : > "$d/.KnobcellarConfig.csv.swp"; } 2> /dev/null || true
            ln -s "user@host.4242:1700000000" "$d/.#KnobcellarConfig.csv" 2> /dev/null || true
            rm -f "$d/.~lock.KnobcellarConfig.csv#" "$d/.KnobcellarConfig.csv.swp" "$d/.#KnobcellarConfig.csv"
        done
    }
    lock_loop &
    loop=$!
    trap 'kill $loop 2>/dev/null || true; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
    lost=0 unexplained=0
    for ((r = 1; r <= rounds / 2; r++)); do
        if ((r % 10 == 0)); then
            # An uninstall: the edited file goes to a kept folder.
            status=0
            run 2 --uninstall || status=$?
            found=false
            for k in "$HOME"/Knobcellar-kept/Knobcellar.vst3*/Contents/Resources/KnobcellarConfig.csv "$bundle/Contents/Resources/KnobcellarConfig.csv"; do
                cmp -s "$k" "$names" && found=true
            done
            $found || { lost=$((lost + 1)); echo "round $r (exit $status): the uninstall lost the name file: $(cat "$work/run.log")" >&2; }
            if [[ $status != 0 ]] && ! grep -q 'run the installer again\|Nothing was changed' "$work/run.log"; then
                unexplained=$((unexplained + 1))
                echo "round $r: the uninstall failed without saying what to do: $(cat "$work/run.log")" >&2
            fi
            rm -rf "$HOME"/Knobcellar-kept
            run 1 || run_ok 1
            cp "$names" "$bundle/Contents/Resources/KnobcellarConfig.csv"
            continue
        fi
        status=0
        run $((1 + r % 2)) || status=$?
        if ! cmp -s "$bundle/Contents/Resources/KnobcellarConfig.csv" "$names"; then
            lost=$((lost + 1))
            echo "round $r (exit $status): the edited name file is not in the bundle: $(cat "$work/run.log")" >&2
            cp "$names" "$bundle/Contents/Resources/KnobcellarConfig.csv" 2> /dev/null || true
        fi
        if [[ $status != 0 ]] && ! grep -q 'run the installer again\|Nothing was changed' "$work/run.log"; then
            unexplained=$((unexplained + 1))
            echo "round $r: the install failed without saying what to do: $(cat "$work/run.log")" >&2
        fi
    done
    kill $loop; wait $loop 2> /dev/null || true
    [[ $lost == 0 ]] || fail "$lost of $((rounds / 2)) runs beside an editor's lock files lost the edited name file"
    [[ $unexplained == 0 ]] || fail "$unexplained of $((rounds / 2)) runs beside an editor's lock files failed without saying what to do"
    run_ok 2
    complete_bundle "$bundle" 2 || fail "no complete bundle after the editor closed"
    echo "$((rounds / 2)) runs beside an editor's lock files: the name file kept each time"
    ;;

RepairByHand)
    # An earlier installer (which moved the whole bundle aside) was killed
    # with the bundle in its staging folder; the user, seeing no plug-in,
    # copied one in by hand. The next run keeps every user file, takes the
    # staging folder out of the plug-in folder into the kept folder, says so.
    installed_v1_with_user_files "by-hand"
    txn="$HOME/.vst3/.Knobcellar.vst3.txn-4242-1"
    mkdir -p "$txn/old"
    printf 'install\n' > "$txn/kind"; : > "$txn/ready"
    mv "$bundle" "$HOME/.vst3/.Knobcellar.vst3.shipped.sha256" "$txn/old/"
    cp -R "$work/v2/Knobcellar.vst3" "$bundle"
    run_ok 2
    user_files_somewhere "a repair by hand after an earlier installer was killed"
    complete_bundle "$bundle" 2 || fail "no complete version 2 after a repair by hand"
    grep -qF "Moved what an interrupted run of an earlier installer left, $txn, to $HOME/Knobcellar-kept/" "$work/run.log" \
        || fail "the run does not say where the staging folder went: $(cat "$work/run.log")"
    no_leftovers "a repair by hand"
    echo "an earlier installer killed with the bundle aside, repaired by hand: every user file is kept"
    ;;

NoRecord)
    # The record of what was shipped is missing (a bundle copied from
    # another machine or a backup), empty, or the executable was signed
    # again (its hash changed): the user's notes.txt, at a path that the new
    # version ships, is kept, and the output says where.
    for how in missing empty resigned; do
        installed_v1_with_user_files "no-record-$how"
        case $how in
            missing)  rm -f "$HOME/.vst3/.Knobcellar.vst3.shipped.sha256" ;;
            empty)    : > "$HOME/.vst3/.Knobcellar.vst3.shipped.sha256" ;;
            resigned) printf 'signed again\n' >> "$bundle/Contents/x86_64-linux/Knobcellar.so" ;;
        esac
        run_ok 2
        user_files_somewhere "an upgrade with the record $how"
        complete_bundle "$bundle" 2 || fail "record $how: no complete version 2"
        grep -q "Kept.*notes.txt" "$work/run.log" || fail "record $how: the output does not say where the user's notes.txt went: $(cat "$work/run.log")"
        run_ok 2
        user_files_somewhere "a second upgrade with the record $how"
    done
    echo "a missing, an empty record and an executable signed again: the user's files kept and named"
    ;;

UninstallKilledWhileClearing)
    # An earlier installer's uninstall killed while it deleted its staging
    # folder (the markers gone, the bundle in it half deleted): the next run
    # must not put the half bundle back, and keeps what is in it.
    installed_v1_with_user_files "clearing"
    txn="$HOME/.vst3/.Knobcellar.vst3.txn-4242-2"
    mkdir -p "$txn/old"
    mv "$bundle" "$txn/old/"
    rm -rf "$txn/old/Knobcellar.vst3/Contents/x86_64-linux"
    sed -i '/x86_64-linux/d' "$work/user"
    run_ok 2 --uninstall
    ! grep -q "Put back" "$work/run.log" || fail "the next run put the half-deleted bundle back: $(cat "$work/run.log")"
    [[ ! -e $bundle ]] || fail "the next uninstall put the half-deleted bundle back: $(cd "$bundle" && find . | sort)"
    user_files_somewhere "an uninstall after an earlier one was killed while clearing"
    no_leftovers "an uninstall after an earlier one was killed while clearing"
    echo "an earlier uninstall killed while clearing: the half bundle is not put back, its files kept"
    ;;

BundleAsLink)
    # The unpacked download reached through a symbolic link (to its folder,
    # and its bundle a link too): the installed bundle is a copy, the user's
    # edits stay in it, and removing the unpacked folder leaves it whole.
    new_home bundle-link
    cp -R "$work/v1" "$work/unpacked"
    mv "$work/unpacked/Knobcellar.vst3" "$work/unpacked.vst3"
    ln -s "$work/unpacked.vst3" "$work/unpacked/Knobcellar.vst3"
    ln -sfn "$work/unpacked" "$work/link"
    "$shell" "$work/link/install.sh" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the install from a link failed"; }
    [[ ! -L $bundle ]] || fail "the installed bundle is a symbolic link to $(readlink "$bundle")"
    printf '1,Linked edit\n' > "$bundle/Contents/Resources/KnobcellarConfig.csv"
    cmp -s "$work/unpacked.vst3/Contents/Resources/KnobcellarConfig.csv" "$work/v1/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv" \
        || fail "the user's edit landed in the unpacked folder"
    run_ok 2
    grep -qx '1,Linked edit' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "the upgrade replaced the edit made through a link"
    rm -rf "$work/unpacked.vst3" "$work/unpacked" "$work/link"
    complete_bundle "$bundle" 2 || fail "removing the unpacked folder broke the install"
    echo "a download reached through links is installed as a copy"
    ;;

TwoMachines)
    # Two machines sharing one HOME (a network home), each with its own
    # process ids: separate PID namespaces here, the installers at other
    # ids in each (a few processes run before it on the second), as on two
    # machines. Neither may break the other's live lock.
    if [[ $(id -u) != 0 ]] || ! command -v unshare > /dev/null; then echo "SKIPPED: needs root and unshare for PID namespaces"; exit 77; fi
    # A container without CAP_SYS_ADMIN (GitHub's Linux job) allows no PID
    # namespace, and a chroot none with its own /proc ("/" is no mount point).
    if ! refusal=$(unshare --pid --fork --mount-proc true 2>&1); then
        echo "SKIPPED: this system makes no PID namespace with its own /proc: $refusal"
        exit 77
    fi
    installed_v1_with_user_files "two-machines"
    lost=0
    for ((r = 1; r <= rounds / 2; r++)); do
        printf '1,Round %s\n' "$r" > "$bundle/Contents/Resources/KnobcellarConfig.csv"
        pids=()
        for ((i = 0; i < 2; i++)); do
            # shellcheck disable=SC2016 # the inner shell expands them
            timeout 300 unshare --pid --fork --mount-proc bash -c 'for ((k = 0; k < $1; k++)); do /bin/true; done; shift; bash "$@"; exit $?' \
                - $((i * 3)) "$work/v$((1 + (r + i) % 2))/install.sh" > "$work/run.$i.log" 2>&1 &
            pids+=($!)
        done
        for ((i = 0; i < 2; i++)); do wait "${pids[i]}" || { cat "$work/run.$i.log" >&2; fail "round $r: the install on machine $i failed"; }; done
        count_a_loss "$r"
    done
    [[ $lost == 0 ]] || fail "$lost of $((rounds / 2)) rounds on two machines lost the name file or the bundle"
    no_leftovers "after $((rounds / 2)) rounds on two machines"
    echo "$((rounds / 2)) rounds on two machines sharing a HOME: no loss"
    ;;

StaleLocks)
    # What locks leave: an earlier installer's lock folder naming a live
    # process (its process id reused), one with an empty owner file (a full
    # disk, a power cut), one of this machine's previous boot; an empty lock
    # file; a lock file this user may only read (a root run's, as sudo -E
    # leaves it), one this user may not even read. Each install goes ahead
    # at once, and the earlier lock goes. And an earlier installer's lock
    # left by a killed run as root (sudo -E): a dead process of this machine
    # in a folder the user cannot change, so that its owner file cannot be
    # moved (that installer spun on it): the install goes ahead, and names
    # the lock that it cannot remove.
    if [[ $(id -u) == 0 ]]; then
        command -v setpriv > /dev/null || fail "running as root needs setpriv (util-linux) to make file modes bind"
        as_user="setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --"
    fi
    installed_v1_with_user_files "stale-locks"
    sleep 600 &
    alive=$!
    trap 'kill $alive 2>/dev/null || true; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
    old_lock="$HOME/.knobcellar-install.lock" lock="$HOME/.knobcellar-installer.lock"
    # This machine as the earlier installer named it: host, boot, process
    # namespace and the start of its first process (field 22 of its stat).
    read -r -a first_process <<< "$(sed 's/^.*) //' /proc/1/stat)"
    this_machine="$HOSTNAME boot=$(cat /proc/sys/kernel/random/boot_id) ns=$(readlink /proc/self/ns/pid) first=${first_process[19]}"
    sleep 0 &
    dead=$!
    wait $dead
    for left in reused-pid empty-owner previous-boot unmovable-owner empty-lock-file read-only-lock-file unreadable-lock-file; do
        case $left in
            reused-pid)    mkdir "$old_lock"; printf 'host %s boot=b first=1\npid %s\nstart 1\n' "$(hostname)" "$alive" > "$old_lock/owner"; : > "$old_lock/list" ;;
            empty-owner)   mkdir "$old_lock"; : > "$old_lock/owner" ;;
            previous-boot) mkdir "$old_lock"; printf 'host %s boot=previous first=1\npid 1\nstart 1\n' "$(hostname)" > "$old_lock/owner" ;;
            empty-lock-file) : > "$lock" ;;
            unmovable-owner) mkdir "$old_lock"; printf 'host %s\npid %s\nstart 1\n' "$this_machine" "$dead" > "$old_lock/owner"; chmod 555 "$old_lock" ;;
            read-only-lock-file) printf 'root run\n' > "$lock"; chmod 444 "$lock" ;;
            unreadable-lock-file) printf 'root run\n' > "$lock"; chmod 000 "$lock" ;;
        esac
        start=$SECONDS
        timeout 60 bash -c "$(declare -f run); work='$work' shell='$shell' as_user='${as_user:-}' run 2" || { cat "$work/run.log" >&2; fail "$left stops the install"; }
        ((SECONDS - start < 10)) || fail "$left: the install waited $((SECONDS - start)) seconds"
        if [[ $left == unmovable-owner ]]; then
            grep -qF "rm -r '$old_lock'" "$work/run.log" || fail "the earlier lock that stays is not named: $(cat "$work/run.log")"
            chmod 755 "$old_lock"
            rm -r "$old_lock"
        fi
        installed_intact "an install after $left"
        [[ ! -e $old_lock ]] || fail "$left: the earlier installer's lock is still there: $(ls -A "$old_lock")"
    done
    kill $alive
    # A live run holds the lock (on this machine or another sharing this
    # HOME: the file server keeps the lock): the install waits, a bounded
    # time, then names the lock; nothing is changed.
    # (one process holds it: killing it frees the lock)
    bash -c 'exec 9<> "$1"; flock 9; exec sleep 60' - "$lock" &
    holder=$!
    trap 'kill $holder 2>/dev/null || true; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
    sleep 0.3
    before=$(snapshot)
    start=$SECONDS
    if KNOBCELLAR_LOCK_WAIT=2 run 2; then fail "an install went ahead while another held the lock"; fi
    ((SECONDS - start < 10)) || fail "the wait for a held lock took $((SECONDS - start)) seconds"
    for says in "has held $lock for over 2 seconds" "Nothing was changed."; do
        grep -qF "$says" "$work/run.log" || fail "no clear message for a held lock: $(cat "$work/run.log")"
    done
    [[ "$(snapshot)" == "$before" ]] || fail "waiting for a held lock changed files"
    kill $holder
    wait $holder 2> /dev/null || true
    run_ok 2
    installed_intact "an install once the lock is free"
    echo "earlier installers' stale locks, empty and read-only lock files: installs go ahead; a held lock: waited for, named"
    ;;

OddFileNames)
    # User files whose names hold a newline, a tab, a carriage return or a
    # backslash: kept through upgrades and the uninstall.
    installed_v1_with_user_files "odd-names"
    for odd in $'new\nline.csv' $'tab\there.txt' $'cr\rhere.txt' 'back\slash.txt'; do
        printf 'odd %q\n' "$odd" > "$bundle/Contents/Resources/$odd"
        cp "$bundle/Contents/Resources/$odd" "$work/user.$(wc -l < "$work/user")"
        printf '%s\t%s\n' "Contents/Resources/$(printf %q "$odd")" "$work/user.$(wc -l < "$work/user")" >> "$work/user"
    done
    for version in 2 1 2; do
        run_ok $version
        user_files_somewhere "upgrade to $version with odd file names"
        for odd in $'new\nline.csv' $'tab\there.txt' $'cr\rhere.txt' 'back\slash.txt'; do
            grep -qxF "odd $(printf %q "$odd")" "$bundle/Contents/Resources/$odd" 2>/dev/null \
                || fail "after the upgrade to $version, $(printf %q "$odd") is not in the bundle: $(cat "$work/run.log")"
        done
    done
    run_ok 2 --uninstall
    user_files_somewhere "the uninstall with odd file names"
    echo "names with a newline, a tab, a carriage return and a backslash: kept"
    ;;

OldReaScriptFolder)
    # A 1.0 install put the ReaScript files straight into Scripts/Knobcellar,
    # where scripts of the user's may load them: an upgrade installs into
    # Scripts/Knobcellar/reaper and leaves that folder as it is, saying so;
    # the uninstall removes the files it can prove pristine and keeps the
    # user's changed one.
    new_home old-scripts
    old_dir="$HOME/.config/REAPER/Scripts/Knobcellar"
    mkdir -p "$old_dir"
    cp "$work/v1/reaper/"* "$old_dir/"
    (cd "$old_dir" && sha256sum -- * > .shipped.sha256)
    printf -- '-- my change\n' >> "$old_dir/Knobcellar - Example.lua"
    cp "$old_dir/Knobcellar - Example.lua" "$work/changed-example"
    (cd "$old_dir" && find . -maxdepth 1 -type f -exec sha256sum {} + | sort) > "$work/old-before"
    run_ok 2
    (cd "$old_dir" && find . -maxdepth 1 -type f -exec sha256sum {} + | sort) | cmp -s - "$work/old-before" \
        || fail "the upgrade changed $old_dir, where scripts of the user's may load the module"
    grep -qF "An earlier install put the ReaScript files in $old_dir; they stay there" "$work/run.log" \
        || fail "the upgrade does not say that $old_dir stays: $(cat "$work/run.log")"
    cmp -s "$scripts/knobcellar.lua" "$work/v2/reaper/knobcellar.lua" || fail "the module is not in $scripts"
    run_ok 2 --uninstall
    [[ ! -e $old_dir/knobcellar.lua ]] || fail "the uninstall left the pristine old module in $old_dir"
    cmp -s "$old_dir/Knobcellar - Example.lua" "$work/changed-example" || fail "the uninstall removed the user's changed old example"
    grep -qF "Kept your changed $old_dir/Knobcellar - Example.lua" "$work/run.log" || fail "the changed old example is not named: $(cat "$work/run.log")"
    [[ ! -e $scripts ]] || fail "the uninstall left $scripts"
    echo "a 1.0 install's ReaScript files: left as they were by an upgrade; on uninstall the pristine removed, the changed kept and named"
    ;;

RandomKills)
    # The whole process group killed at a random moment during an install,
    # an uninstall, the recovery that follows and the final deletion; then
    # a normal run. After every round: every user file somewhere, and a
    # complete bundle (or, after an uninstall, none and the files kept).
    # A run's length here: the kills fall within it, half of them in its
    # second half, where the old bundle and the staging folder are cleared.
    installed_v1_with_user_files "random-timing"
    start=$(date +%s%N); run_ok 2; ms=$((($(date +%s%N) - start) / 1000000 + 20))
    start=$(date +%s%N); run_ok 2 --uninstall; ms_uninstall=$((($(date +%s%N) - start) / 1000000 + 20))
    kills=0
    for action in install uninstall; do
        [[ $action == install ]] || ms=$ms_uninstall
        for ((r = 1; r <= rounds / 4; r++)); do
            installed_v1_with_user_files "random-$action-$r"
            args=(); [[ $action == uninstall ]] && args=(--uninstall)
            for attempt in first recovery; do
                setsid "$shell" "$work/v2/install.sh" ${args[@]+"${args[@]}"} > "$work/run.log" 2>&1 &
                pid=$!
                if ((r % 2)); then delay=$((RANDOM % ms)); else delay=$((ms / 2 + RANDOM % (ms / 2))); fi
                sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
                kill -KILL -- -$pid 2> /dev/null && kills=$((kills + 1))
                wait $pid 2> /dev/null || true
                user_files_somewhere "$action round $r, killed ($attempt)"
            done
            recovered_after_a_kill "$action" "$action round $r, killed at random"
        done
    done
    echo "$((rounds / 2)) rounds, $kills runs killed at random moments (within ${ms} ms): every time recovered"
    ;;

EditedInDownload)
    # The user edits the name file in the unpacked download, installs, and
    # tidies Downloads: the edit is installed (said), then kept through an
    # upgrade and a reinstall; an edited download over an edited install
    # keeps both. A file added to the unpacked bundle is neither installed
    # nor touched.
    new_home edited-download
    cp -R "$work/v1" "$work/download"
    printf '1,Edited in Downloads\n' > "$work/download/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv"
    printf 'my preset\n' > "$work/download/Knobcellar.vst3/Contents/Resources/preset.txt"
    "$shell" "$work/download/install.sh" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the install from an edited download failed"; }
    grep -qx '1,Edited in Downloads' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "the edit made in the download is not installed"
    grep -qF "Installed $bundle/Contents/Resources/KnobcellarConfig.csv as the download holds it, edited" "$work/run.log" \
        || fail "the install does not say it installed an edited file: $(cat "$work/run.log")"
    [[ ! -e $bundle/Contents/Resources/preset.txt ]] || fail "a file the manifest does not list was installed"
    "$shell" "$work/download/install.sh" > "$work/run.log" 2>&1 || fail "a reinstall of the same download failed"
    grep -qx '1,Edited in Downloads' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "a reinstall of the edited download lost the edit"
    rm -rf "$work/download"
    run_ok 2
    grep -qx '1,Edited in Downloads' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "the upgrade after tidying Downloads lost the edit: $(cat "$work/run.log")"
    grep -qF "Kept your edited name file $bundle/Contents/Resources/KnobcellarConfig.csv" "$work/run.log" || fail "the upgrade does not name the kept file: $(cat "$work/run.log")"
    run_ok 2
    grep -qx '1,Edited in Downloads' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "a second upgrade lost the edit"
    # Edited in both places: the installed edit stays, the download's goes beside it, both named.
    cp -R "$work/v2" "$work/download"
    printf '1,Second edit in Downloads\n' > "$work/download/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv"
    "$shell" "$work/download/install.sh" > "$work/run.log" 2>&1 || fail "the install of a second edited download failed"
    grep -qx '1,Edited in Downloads' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "the installed edit was replaced by the download's"
    beside=$(grep -l 'Second edit' "$bundle/Contents/Resources/"KnobcellarConfig.csv.* 2>/dev/null | head -n 1)
    [[ -n $beside ]] || fail "the download's edit is not beside the installed one: $(ls -a "$bundle/Contents/Resources")"
    grep -qF "$beside" "$work/run.log" || fail "the output does not name the download's edit: $(cat "$work/run.log")"
    rm -rf "$work/download"
    run_ok 2 --uninstall
    grep -rqx '1,Edited in Downloads' "$HOME/Knobcellar-kept" || fail "the uninstall lost the edit"
    grep -rq 'Second edit' "$HOME/Knobcellar-kept" || fail "the uninstall lost the download's edit"
    echo "a name file edited in the download: installed, kept through upgrades and the uninstall"
    ;;

ReadOnlySource)
    # Installing and upgrading from files without the owner's write bit (a
    # read-only medium, a package store, chmod -R a-w): the install is
    # complete and can be changed by the next run.
    if [[ $(id -u) == 0 ]]; then
        command -v setpriv > /dev/null || fail "running as root needs setpriv (util-linux) to make file modes bind"
        as_user="setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --"
    fi
    chmod -R a-w "$work/v1" "$work/v2"
    installed_v1_with_user_files "read-only-source" fresh
    run_ok 2
    installed_intact "an upgrade from a read-only download"
    run_ok 1
    run_ok 2
    installed_intact "upgrades back and forth from read-only downloads"
    run_ok 2 --uninstall
    uninstalled_intact "an uninstall after installs from read-only downloads"
    chmod -R u+w "$work/v1" "$work/v2"
    echo "installs from a read-only download: complete, and changed again by later runs"
    ;;

ReaScriptEditsAtOnce)
    # The user edits the module REAPER loads between upgrades that follow in
    # the same second: every edit the user made stays (none is renamed over
    # another), and one copy of the new default stands beside it.
    installed_v1_with_user_files "script-edits"
    for k in 1 2 3 4; do
        printf -- '-- my edit %s\n' "$k" > "$scripts/knobcellar.lua"
        run_ok $((1 + k % 2))
        grep -qx -- "-- my edit $k" "$scripts/knobcellar.lua" || fail "upgrade $k: the edit REAPER loads was replaced: $(ls "$scripts")"
        defaults=("$scripts"/knobcellar.lua.new*)
        [[ ${#defaults[@]} == 1 && -f ${defaults[0]} ]] || fail "upgrade $k: not one new default beside the edit: $(ls "$scripts")"
        cmp -s "$scripts"/knobcellar.lua.new* "$work/v$((1 + k % 2))/reaper/knobcellar.lua" || fail "upgrade $k: the default beside is not this version's"
        grep -qF "Kept your changed $scripts/knobcellar.lua" "$work/run.log" || fail "upgrade $k: the output does not name the kept module"
    done
    echo "edits to the module across upgrades in one second: each kept in place"
    ;;

RootIntoUsersHome)
    # Root with another user's HOME (sudo -E), or a user's sudo into /root:
    # refused before anything changes. Root in its own home installs.
    [[ $(id -u) == 0 ]] || { echo "SKIPPED: needs root"; exit 77; }
    installed_v1_with_user_files "root-into-users-home" fresh
    chown -R 65534:65534 "$HOME"
    before=$(snapshot)
    if run 2; then fail "root installed into a user's HOME: $(cat "$work/run.log")"; fi
    for says in "belongs to" "Nothing was changed."; do grep -qF "$says" "$work/run.log" || fail "no clear refusal: $(cat "$work/run.log")"; done
    [[ "$(snapshot)" == "$before" ]] || fail "a refused root run changed files"
    [[ -z $(find "$HOME" -uid 0 | head -n 1) ]] || fail "root left files of its own in the user's HOME: $(find "$HOME" -uid 0)"
    chown -R 0:0 "$HOME"
    if SUDO_USER=someone run 2; then fail "a user's sudo installed into root's HOME: $(cat "$work/run.log")"; fi
    grep -qF "run it as someone, without sudo" "$work/run.log" || fail "no clear refusal of sudo: $(cat "$work/run.log")"
    [[ "$(snapshot)" == "$before" ]] || fail "a refused sudo run changed files"
    run_ok 2
    installed_intact "root in its own home"
    echo "root into a user's HOME and a user's sudo: refused, nothing changed"
    ;;

FullDisk)
    # The plug-in folder's file system full: the upgrade stops before it
    # changes anything and says so, claiming no kept file; with space again,
    # the next run is complete. (A small file system of its own: root and a
    # mount namespace.)
    if [[ $(id -u) != 0 ]] || ! unshare --mount true 2> /dev/null; then echo "SKIPPED: needs root and a mount namespace for a small file system"; exit 77; fi
    unshare --mount bash "${BASH_SOURCE[0]}" FullDiskMounted "$root" "$program"
    ;;

FullDiskMounted)
    new_home full-disk
    mkdir -p "$HOME/.vst3"
    mount -t tmpfs -o size=1m tmpfs "$HOME/.vst3"
    trap 'umount "$HOME/.vst3"; rm -rf "$work"' EXIT
    run_ok 1
    user_writes "full-disk"
    dd if=/dev/zero of="$HOME/.vst3/filler" bs=4k 2> /dev/null || true
    before=$(snapshot)
    if run 2; then fail "an upgrade on a full disk succeeded"; fi
    for says in "No space left on device" "Nothing was changed."; do grep -qF "$says" "$work/run.log" || fail "no clear message on a full disk: $(cat "$work/run.log")"; done
    ! grep -q "Kept your" "$work/run.log" || fail "a failed upgrade claims kept files: $(cat "$work/run.log")"
    [[ "$(snapshot)" == "$before" ]] || fail "an upgrade on a full disk changed files: $(diff <(echo "$before") <(snapshot))"
    rm "$HOME/.vst3/filler"
    run_ok 2
    installed_intact "an upgrade once there is space"
    echo "a full disk: stopped before any change, named; complete once there is space"
    ;;

OutputIntoHead)
    # The output piped into a reader that stops early (head -n 1, true):
    # the install still finishes (tool and module too), exit status 0.
    for reader in 'head -n 1' true 'head -n 1' true; do
        installed_v1_with_user_files "sigpipe"
        # shellcheck disable=SC2016 # the inner shell expands them
        status=$(bash -c '"$4" "$1/install.sh" 2> "$2" | $3 > /dev/null; echo "${PIPESTATUS[0]}"' - "$work/v2" "$work/stderr" "$reader" "$shell")
        [[ $status == 0 ]] || fail "the install into $reader exited with $status: $(cat "$work/stderr")"
        installed_intact "an upgrade whose output went into $reader"
    done
    echo "output into head -n 1 and true: the install finishes, exit 0"
    ;;

SmallCases)
    # Symbolic links kept once on uninstall; Contents/Resources a link; a
    # hard-linked name file; umask 000; sh install.sh; no "undid" for an
    # install that stays.
    installed_v1_with_user_files "small-links"
    ln -s "a file.txt" "$bundle/Contents/Mine/link to a file"
    run_ok 2 --uninstall
    [[ $(find "$HOME" -name 'link to a file*' | wc -l) == 1 ]] || fail "the user's link is not kept exactly once: $(find "$HOME" -name 'link to a file*')"
    # Resources a link to the user's folder: followed, kept a link, names kept.
    new_home small-resources-link
    run_ok 1
    mv "$bundle/Contents/Resources" "$HOME/my-resources"
    ln -s "$HOME/my-resources" "$bundle/Contents/Resources"
    printf '1,Linked names\n' > "$HOME/my-resources/KnobcellarConfig.csv"
    run_ok 2
    [[ -L $bundle/Contents/Resources ]] || fail "Resources, a link, was replaced"
    grep -qx '1,Linked names' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "the names behind the Resources link were lost"
    # A hard-linked name file, pristine, is not split.
    new_home small-hard-link
    run_ok 1
    ln "$bundle/Contents/Resources/KnobcellarConfig.csv" "$HOME/names.csv"
    run_ok 2
    [[ $(stat -c %h "$HOME/names.csv") == 2 ]] || fail "the hard-linked name file was split"
    # umask 000: no folder or file open to every user.
    new_home small-umask
    (umask 000; run_ok 1)
    loose=$(find "$HOME/.vst3" "$HOME/.local" "$scripts" ! -type l -perm -o+w | head -n 3)
    [[ -z $loose ]] || fail "under umask 000 the install made these writable by all: $loose"
    # Started with sh, as a user may (install.sh is plain sh).
    new_home small-sh
    sh "$work/v1/install.sh" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "sh install.sh failed"; }
    complete_bundle "$bundle" 1 || fail "sh install.sh installed no complete bundle"
    # A killed install, then a run that finishes it: no "Undid".
    installed_v1_with_user_files "small-killed"
    (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=3 run 2) 2> /dev/null || true
    run_ok 2
    ! grep -qi 'undid' "$work/run.log" || fail "the run says it undid an install that it finished: $(cat "$work/run.log")"
    installed_intact "an install finished after a kill"
    echo "links kept once, Resources as a link, a hard link, umask 000, no false undo"
    ;;

EarlierInstallFromEditedDownload)
    # The installer of before the manifest recorded what it found in the
    # download as shipped: a name file edited there, a preset added to the
    # bundle, a script added to the ReaScript files. After Downloads is
    # tidied, the upgrade and the uninstall keep all three.
    earlier_commit=7f030bd
    git -C "$root" show "$earlier_commit:scripts/lib/install.sh" > "$work/earlier-install.sh" 2> /dev/null \
        || { echo "SKIPPED: no commit $earlier_commit in $root (a shallow clone)"; exit 77; }
    new_home earlier-edited-download
    cp -R "$work/v1" "$work/download"
    printf '1,Edited in Downloads\n' > "$work/download/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv"
    printf 'my preset\n' > "$work/download/Knobcellar.vst3/Contents/Resources/preset.txt"
    printf -- '-- my script\n' > "$work/download/reaper/mine.lua"
    bash "$work/earlier-install.sh" --bundle "$work/download/Knobcellar.vst3" --tool "$work/download/bin/knobcellar-names" \
        --reaper-scripts "$work/download/reaper" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the earlier installer failed"; }
    rm -rf "$work/download"
    run_ok 2
    grep -qx '1,Edited in Downloads' "$bundle/Contents/Resources/KnobcellarConfig.csv" \
        || fail "the upgrade replaced the name file that the earlier install took from the edited download: $(cat "$work/run.log")"
    grep -qx 'my preset' "$bundle/Contents/Resources/preset.txt" 2> /dev/null || fail "the upgrade removed the preset added to the download"
    grep -qx -- '-- my script' "$scripts/mine.lua" 2> /dev/null || fail "the upgrade removed the script added to the download"
    run_ok 2 --uninstall
    grep -rqx '1,Edited in Downloads' "$HOME/Knobcellar-kept" || fail "the uninstall lost the name file edited in the download"
    grep -rqx 'my preset' "$HOME/Knobcellar-kept" || fail "the uninstall lost the preset added to the download"
    grep -qx -- '-- my script' "$scripts/mine.lua" 2> /dev/null || fail "the uninstall removed the script added to the download"
    echo "an earlier install of an edited download: the edits and the added files kept through the upgrade and the uninstall"
    ;;

UpgradeFromEarlierInstallers)
    # An install made by the installer of before the manifest (its record
    # beside the bundle, a kept folder of its uninstall in the plug-in folder,
    # its lock folder left by a killed run): upgraded in place, every user
    # file kept, the kept folder moved out of the plug-in folder and named.
    # The earlier installer comes from the history (skipped in a clone without it).
    earlier_commit=7f030bd
    git -C "$root" show "$earlier_commit:scripts/lib/install.sh" > "$work/earlier-install.sh" 2> /dev/null \
        || { echo "SKIPPED: no commit $earlier_commit in $root (a shallow clone)"; exit 77; }
    earlier() {
        bash "$work/earlier-install.sh" --bundle "$work/v1/Knobcellar.vst3" --tool "$work/v1/bin/knobcellar-names" \
            --reaper-scripts "$work/v1/reaper" "$@" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the earlier installer failed"; }
    }
    new_home upgrade-earlier
    earlier
    printf '1,Kept by the earlier uninstall\n' > "$bundle/Contents/Resources/KnobcellarConfig.csv"
    earlier --uninstall
    earlier_kept=$(echo "$HOME"/.vst3/Knobcellar-kept-*)
    [[ -d $earlier_kept ]] || fail "the earlier uninstall made no kept folder: $(ls -A "$HOME/.vst3")"
    earlier
    user_writes "earlier"
    (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=1 earlier) 2> /dev/null || true
    run_ok 2
    installed_intact "an upgrade of an earlier installer's install"
    grep -qF "Moved $earlier_kept, your files that an earlier install kept, to $HOME/Knobcellar-kept/" "$work/run.log" \
        || fail "the earlier kept folder is not moved and named: $(cat "$work/run.log")"
    grep -rqx '1,Kept by the earlier uninstall' "$HOME/Knobcellar-kept" || fail "the earlier kept name file is lost"
    run_ok 2 --uninstall
    uninstalled_intact "an uninstall after upgrading an earlier installer's install"
    echo "an earlier installer's install, kept folder and lock: upgraded and uninstalled cleanly"
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
