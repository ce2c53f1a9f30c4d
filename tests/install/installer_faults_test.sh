#!/usr/bin/env bash
# The installer (scripts/lib/install.sh) under faults, on small fixture
# bundles and a temporary HOME: each fault is followed by a normal run, which
# must end with every file the user wrote intact and a complete bundle (or,
# after an uninstall, with the user's files in a kept folder and nothing else).
#
#   installer_faults_test.sh CASE SOURCE_DIR
#
# KNOBCELLAR_INSTALLER runs another installer (to show that the cases find the
# faults of an older one); KNOBCELLAR_INSTALL_ROUNDS changes the 100 rounds of
# the concurrent cases (the editors' lock files and two machines take half as
# many, the random kills a quarter for each of install and uninstall).
set -euo pipefail

case_name="$1"
root="$2"
installer="${KNOBCELLAR_INSTALLER:-$root/scripts/lib/install.sh}"
rounds="${KNOBCELLAR_INSTALL_ROUNDS:-100}"
export LC_ALL=C

work=$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-installer-faults.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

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
}
make_version 1
make_version 2

# Runs the installer as a user would (AS_USER runs it with file modes binding
# root too); prints its output into $work/run.log. Returns its status.
run() {
    local version="$1"; shift
    ${as_user:-} "${installer_shell:-bash}" "$installer" --bundle "$work/v$version/Knobcellar.vst3" --tool "$work/v$version/bin/knobcellar-names" \
        --reaper-scripts "$work/v$version/reaper" "$@" > "$work/run.log" 2>&1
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
    local action="$1" what="$2" candidate complete=false
    if [[ $action == install ]]; then
        for candidate in "$bundle" "$HOME"/.vst3/.Knobcellar.vst3.txn-*/old/Knobcellar.vst3 "$HOME"/.vst3/.Knobcellar.vst3.txn-*/new/Knobcellar.vst3; do
            if complete_bundle "$candidate" 1 || complete_bundle "$candidate" 2; then complete=true; fi
        done
        $complete || fail "$what: no complete bundle anywhere"
        run_ok 2
        installed_intact "$what, then installed"
    else
        run_ok 2 --uninstall
        uninstalled_intact "$what, then uninstalled"
    fi
}

no_leftovers() {
    local left
    left=$(cd "$HOME" && find . -name '*.txn-*' -o -name '.knobcellar-install.lock*' -o -name '*.installing' | head -n 5)
    [[ -z "$left" ]] || fail "$1: leftovers of a run: $left"
}

# After an install of version 2: a complete bundle holding every user file.
installed_intact() {
    local what="$1" path copy yours
    complete_bundle "$bundle" 2 || fail "$what: no complete version 2 at $bundle: $(cd "$HOME" && find . | sort)"
    cmp -s "$bundle/Contents/Resources/notes.txt" "$work/v2/Knobcellar.vst3/Contents/Resources/notes.txt" \
        || fail "$what: the shipped notes.txt is not installed"
    while IFS=$'\t' read -r path copy; do
        if [[ $path == Contents/Resources/notes.txt ]]; then
            yours=$(echo "$bundle/Contents/Resources/notes.txt.yours-"*)
            cmp -s "$yours" "$copy" || fail "$what: the user's notes.txt is not kept beside the shipped one: $(ls "$bundle/Contents/Resources")"
        else
            cmp -s "$bundle/$path" "$copy" || fail "$what: the user's $path is not kept in the bundle"
        fi
    done < "$work/user"
    grep -rqlF -- "$(tail -n 1 "$work/user-script")" "$scripts" || fail "$what: the changed ReaScript file is gone"
    cmp -s "$scripts/knobcellar.lua" "$work/v2/reaper/knobcellar.lua" || fail "$what: the new ReaScript module is not installed"
    cmp -s "$HOME/.local/bin/knobcellar-names" "$work/v2/bin/knobcellar-names" || fail "$what: knobcellar-names is not the new one"
    no_leftovers "$what"
}

# After an uninstall: each user file in a kept folder, nothing else of ours.
uninstalled_intact() {
    local what="$1" path copy found k
    [[ ! -e $bundle ]] || fail "$what: the bundle is still there"
    while IFS=$'\t' read -r path copy; do
        found=false
        # (notes.txt is kept as notes.txt.yours-DATE once version 2 ships one)
        for k in "$HOME"/.vst3/Knobcellar-kept-*/"$path" "$HOME"/.vst3/Knobcellar-kept-*/"$path".yours-*; do
            cmp -s "$k" "$copy" && found=true
        done
        $found || fail "$what: the user's $path is not in a kept folder: $(cd "$HOME" && find . | sort)"
    done < "$work/user"
    [[ ! -e $HOME/.local/bin/knobcellar-names && ! -e $HOME/.vst3/.Knobcellar.vst3.shipped.sha256 ]] \
        || fail "$what: the tool or the record is still there"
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
        [[ $n -gt 10 ]] || fail "$action finished after $((n - 1)) steps: the test-only kill did not work"
        [[ $action == install ]] && installed_intact "the install that was not killed"
        [[ $action == uninstall ]] && uninstalled_intact "the uninstall that was not killed"
        echo "$action: killed after each of its $((n - 1)) steps, each time recovered by the next run"
    done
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
            ${as_user:-} bash "$installer" --bundle "$work/v$((1 + (r + i) % 2))/Knobcellar.vst3" \
                --tool "$work/v2/bin/knobcellar-names" --reaper-scripts "$work/v2/reaper" > "$work/run.$i.log" 2>&1 &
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
    yours=$(echo "$bundle/Contents/Resources/notes.txt.yours-"*)
    grep -qF "it is now $yours" "$work/run.log" || fail "the installer does not say where the user's notes.txt went: $(cat "$work/run.log")"
    # Uninstall keeps both the kept copy and the other files, none of the shipped ones.
    run_ok 2 --uninstall
    ls "$HOME"/.vst3/Knobcellar-kept-*/Contents/Resources/notes.txt.yours-* > /dev/null || fail "uninstall drops the kept notes"
    [[ ! -e $(echo "$HOME"/.vst3/Knobcellar-kept-*/Contents/Resources/notes.txt) ]] || fail "uninstall keeps the shipped notes.txt as the user's"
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
                bundle-folder)  target="$bundle/Contents/Mine" ;;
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
    grep -qF "Kept your edited name file $bundle/Contents/Resources/KnobcellarConfig.csv" "$work/run.log" \
        || fail "the message does not name the file: $(cat "$work/run.log")"
    run_ok 2 --uninstall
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
            for k in "$HOME"/.vst3/Knobcellar-kept-*/Contents/Resources/KnobcellarConfig.csv "$bundle/Contents/Resources/KnobcellarConfig.csv"; do
                cmp -s "$k" "$names" && found=true
            done
            $found || { lost=$((lost + 1)); echo "round $r (exit $status): the uninstall lost the name file: $(cat "$work/run.log")" >&2; }
            if [[ $status != 0 ]] && ! grep -q 'run the installer again\|Nothing was changed' "$work/run.log"; then
                unexplained=$((unexplained + 1))
                echo "round $r: the uninstall failed without saying what to do: $(cat "$work/run.log")" >&2
            fi
            rm -rf "$HOME"/.vst3/Knobcellar-kept-*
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
    # Killed just after the old bundle was moved aside; the user, seeing no
    # plug-in, copies one in by hand and runs the installer again: no copy
    # of their files may be lost.
    n=1
    while :; do
        installed_v1_with_user_files "by-hand-$n"
        (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=$n run 2) 2> /dev/null && fail "the install was never killed while its bundle was aside"
        [[ -e $bundle ]] || break
        n=$((n + 1))
        [[ $n -lt 200 ]] || fail "no step leaves the bundle aside"
    done
    cp -R "$work/v2/Knobcellar.vst3" "$bundle"
    run_ok 2
    user_files_somewhere "a repair by hand after a kill at step $n"
    grep -q "Kept your file" "$work/run.log" || fail "the run does not say where the user's files went: $(cat "$work/run.log")"
    echo "killed at step $n with the bundle aside, repaired by hand: every user file is kept"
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
    # An uninstall killed while it deletes its staging folder (as a kill in
    # the middle of rm -r leaves it: the markers gone, the bundle in it half
    # deleted). The next run must not read it as an unfinished install and
    # put the half bundle back.
    n=1
    while :; do
        installed_v1_with_user_files "clearing-$n"
        (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=$n run 2 --uninstall) 2> /dev/null && fail "the uninstall was never killed with the bundle in its staging folder"
        staged=$(echo "$HOME"/.vst3/.Knobcellar.vst3.txn-*/old/Knobcellar.vst3)
        [[ -d $staged && ! -e $bundle ]] && break
        n=$((n + 1))
        [[ $n -lt 200 ]] || fail "no step leaves the bundle in the staging folder"
    done
    txn=${staged%/old/Knobcellar.vst3}
    rm -rf "$txn/kind" "$txn/ready" "$txn/carried" "$txn/kept-to" "$staged/Contents/x86_64-linux"
    run_ok 2 --uninstall
    ! grep -q "interrupted install" "$work/run.log" || fail "the next run read the uninstall's leftovers as an install: $(cat "$work/run.log")"
    [[ ! -e $bundle ]] || fail "the next uninstall put the half-deleted bundle back: $(cd "$bundle" && find . | sort)"
    user_files_somewhere "an uninstall killed while clearing its staging folder"
    no_leftovers "an uninstall killed while clearing its staging folder"
    echo "an uninstall killed while clearing (after step $n): the half bundle is not put back"
    ;;

BundleAsLink)
    # --bundle names a symbolic link to the unpacked bundle: the installed
    # bundle is a copy, the user's edits stay in it, and removing the
    # unpacked folder leaves the install whole.
    new_home bundle-link
    cp -R "$work/v1/Knobcellar.vst3" "$work/unpacked.vst3"
    ln -sfn "$work/unpacked.vst3" "$work/link.vst3"
    ${as_user:-} bash "$installer" --bundle "$work/link.vst3" --tool "$work/v1/bin/knobcellar-names" \
        --reaper-scripts "$work/v1/reaper" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the install from a link failed"; }
    [[ ! -L $bundle ]] || fail "the installed bundle is a symbolic link to $(readlink "$bundle")"
    printf '1,Linked edit\n' > "$bundle/Contents/Resources/KnobcellarConfig.csv"
    cmp -s "$work/unpacked.vst3/Contents/Resources/KnobcellarConfig.csv" "$work/v1/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv" \
        || fail "the user's edit landed in the unpacked folder"
    run_ok 2
    grep -qx '1,Linked edit' "$bundle/Contents/Resources/KnobcellarConfig.csv" || fail "the upgrade replaced the edit made through a link"
    rm -rf "$work/unpacked.vst3" "$work/link.vst3"
    complete_bundle "$bundle" 2 || fail "removing the unpacked folder broke the install"
    echo "a bundle given as a link is installed as a copy"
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
                - $((i * 3)) "$installer" --bundle "$work/v$((1 + (r + i) % 2))/Knobcellar.vst3" \
                --tool "$work/v2/bin/knobcellar-names" --reaper-scripts "$work/v2/reaper" > "$work/run.$i.log" 2>&1 &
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
    # The lock of a run killed on this machine, whose process id now
    # belongs to a live process; and a HOME where symbolic links cannot be
    # made. Each install goes ahead at once (well within the 60 seconds
    # given here, against the installer's minutes of waiting).
    installed_v1_with_user_files "stale-locks"
    (KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=1 run 2) 2> /dev/null && fail "the install was not killed"
    lock="$HOME/.knobcellar-install.lock"
    [[ -e $lock || -L $lock ]] || fail "the killed run left no lock"
    sleep 600 &
    alive=$!
    trap 'kill $alive 2>/dev/null || true; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
    if [[ -L $lock ]]; then
        ln -sfn "$(readlink "$lock" | sed "s/^pid-[0-9]*-/pid-$alive-/")" "$lock"
    else
        sed -i "s/^pid .*/pid $alive/" "$lock/owner"
    fi
    timeout 60 bash "$installer" --bundle "$work/v2/Knobcellar.vst3" --tool "$work/v2/bin/knobcellar-names" \
        --reaper-scripts "$work/v2/reaper" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "a lock naming a reused process id stops the install"; }
    installed_intact "an install after a lock whose process id was reused"
    kill $alive
    # No symbolic links in HOME: ln -s fails, as on such a file system.
    mkdir -p "$work/no-links"
    cat > "$work/no-links/ln" <<'LN'
#!/bin/sh
for a; do [ "$a" = -s ] && { echo "ln: failed to create symbolic link: Operation not permitted" >&2; exit 1; }; done
exec /bin/ln "$@"
LN
    chmod 755 "$work/no-links/ln"
    PATH="$work/no-links:$PATH" timeout 60 bash "$installer" --bundle "$work/v2/Knobcellar.vst3" --tool "$work/v2/bin/knobcellar-names" \
        --reaper-scripts "$work/v2/reaper" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "no install is possible without symbolic links"; }
    installed_intact "an install in a HOME without symbolic links"
    # A lock of another machine sharing this HOME is never broken: the
    # install waits (2 seconds here), then names the lock and its owner.
    if [[ ! -L $lock ]] && grep -q '^host ' <<< "$(KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=1 run 2 2>&1; cat "$lock/owner" 2>/dev/null)"; then
        printf 'host elsewhere boot=1 first=1\npid 1\nstart 1\n' > "$lock/owner"
        before=$(snapshot)
        if KNOBCELLAR_LOCK_WAIT=2 run 2; then fail "an install broke the lock of another machine"; fi
        for says in "has held $lock for over 2 seconds" "another machine (elsewhere)" "Nothing was changed."; do
            grep -qF "$says" "$work/run.log" || fail "no clear message for another machine's lock: $(cat "$work/run.log")"
        done
        [[ "$(snapshot)" == "$before" ]] || fail "waiting for another machine's lock changed files"
        rm -r "$lock"
        run_ok 2
        installed_intact "an install once the other machine's lock is gone"
        echo "another machine's lock: waited for, named, not broken"
    fi
    # A run killed while it removed a dead run's lock: the lock folder is
    # left with no owner file, only that run's listings and the breaker's
    # copy of the old owner. The next install clears it (after a few
    # seconds) instead of waiting for ever.
    mkdir "$lock"
    printf 'host %s\npid 1\nstart 1\n' "$(hostname)" > "$lock/broken-4242-1"
    : > "$lock/list"; : > "$lock/hashes"; : > "$lock/list.err"
    timeout 60 bash "$installer" --bundle "$work/v2/Knobcellar.vst3" --tool "$work/v2/bin/knobcellar-names" \
        --reaper-scripts "$work/v2/reaper" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "a lock left half removed, with no owner, stops the install"; }
    installed_intact "an install after a lock left half removed"
    if [[ -e $lock ]] || compgen -G "$lock.*" > /dev/null; then fail "the half-removed lock is still there: $(ls -a "$HOME")"; fi
    echo "a reused process id, a HOME without symbolic links and a half-removed lock: installs go ahead"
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
                setsid bash "$installer" --bundle "$work/v2/Knobcellar.vst3" --tool "$work/v2/bin/knobcellar-names" \
                    --reaper-scripts "$work/v2/reaper" ${args[@]+"${args[@]}"} > "$work/run.log" 2>&1 &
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

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
