# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# Rows of the fault table (installer_faults_test.sh sources this after faults/common.sh):
# Disks that fail or lag (a full disk at every step, a slow fsync while the
# user saves), folders on other disks or not mounted, a program that cannot run.

# The preloaded library of disk faults (faults/disk_faults.c), which the build
# makes on Linux and ctest names in KNOBCELLAR_DISK_FAULTS.
disk_faults() {
    [[ -f "${KNOBCELLAR_DISK_FAULTS:-}" ]] \
        || fail "no disk-fault library at '${KNOBCELLAR_DISK_FAULTS:-}' (ctest sets KNOBCELLAR_DISK_FAULTS; build the KnobcellarDiskFaults target)"
}
# with_faults VAR=VALUE... -- run ARGS: a run of the installer with the library loaded.
with_faults() { local settings=(); while [[ $1 != -- ]]; do settings+=("$1"); shift; done; shift
    env LD_PRELOAD="$KNOBCELLAR_DISK_FAULTS" "${settings[@]}" "$@"; }

# What each file of an install of version 1 (user files in it), or of no
# install when fresh=yes, becomes when the run stops: the message must say
# exactly which are the new version's.
message_is_true() {
    local what="$1" log="$work/run.log" f
    if grep -qF "Nothing was changed." "$log"; then
        [[ "$(snapshot)" == "$before" ]] || fail "$what: says nothing was changed, but: $(diff <(echo "$before") <(snapshot) | head -n 8)"
        return
    fi
    if grep -qF "Installed: " "$log"; then
        local installed notyet
        installed=$(sed -n 's/.*Installed: \(.*\)\. Still as before: .*/\1/p' "$log")
        notyet=$(sed -n 's/.*Still as before: \(.*\)\. Each file is whole.*/\1/p' "$log")
        [[ -n $installed && -n $notyet ]] || fail "$what: the message does not list what is installed: $(cat "$log")"
        for f in Contents/x86_64-linux/Knobcellar.so Contents/Resources/moduleinfo.json; do
            if [[ ", $installed, " == *", $bundle/$f, "* ]]; then
                cmp -s "$bundle/$f" "$work/v2/Knobcellar.vst3/$f" || fail "$what: says $f is installed, but it is not version 2's"
            elif [[ ", $notyet, " == *", $bundle/$f, "* ]]; then
                if [[ ${fresh:-no} == yes ]]; then
                    [[ ! -e $bundle/$f ]] || fail "$what: says $f is as before (not there), but it is there"
                else
                    cmp -s "$bundle/$f" "$work/v1/Knobcellar.vst3/$f" || fail "$what: says $f is as before, but it is not version 1's"
                fi
            fi
        done
        return
    fi
    if grep -qF "the install is complete" "$log"; then
        complete_bundle "$bundle" 2 || fail "$what: says the install is complete, but it is not: $(cat "$log")"
        return
    fi
    fail "$what: a failed run that says neither that nothing changed nor what is installed: $(cat "$log")"
}

case "$case_name" in

NoSpaceAtEveryStep)
    # No space left at each write, fsync, rename, mkdir and unlink of an
    # upgrade, in turn: every message tells what is installed (nothing, or
    # which files), and the next run completes. The same for an uninstall.
    disk_faults
    installed_v1_with_user_files "no-space"
    with_faults KNOBCELLAR_FAULT_COUNT="$work/count" -- "$shell" "$work/v2/install.sh" > "$work/run.log" 2>&1 || fail "the counting run failed: $(cat "$work/run.log")"
    steps=$(cat "$work/count")
    [[ $steps -gt 10 ]] || fail "an upgrade made only $steps disk calls: the library did not count"
    failed=0
    for ((n = 1; n <= steps; n++)); do
        installed_v1_with_user_files "no-space"
        before=$(snapshot)
        status=0
        with_faults KNOBCELLAR_FAULT_NOSPACE_AT=$n -- "$shell" "$work/v2/install.sh" > "$work/run.log" 2>&1 || status=$?
        user_files_somewhere "an upgrade out of space at step $n"
        if [[ $status != 0 ]]; then failed=$((failed + 1)); message_is_true "an upgrade out of space at step $n"; fi
        run_ok 2
        installed_intact "an upgrade after one out of space at step $n"
    done
    [[ $failed -gt 0 ]] || fail "no upgrade failed out of space: the library did not inject"
    # The same for a first install into a HOME with nothing of Knobcellar's.
    fresh=yes ffailed=0
    new_home "no-space-fresh"
    with_faults KNOBCELLAR_FAULT_COUNT="$work/count" -- "$shell" "$work/v2/install.sh" > "$work/run.log" 2>&1 || fail "the counting first install failed: $(cat "$work/run.log")"
    fsteps=$(cat "$work/count")
    for ((n = 1; n <= fsteps; n++)); do
        new_home "no-space-fresh"
        before=$(snapshot)
        status=0
        with_faults KNOBCELLAR_FAULT_NOSPACE_AT=$n -- "$shell" "$work/v2/install.sh" > "$work/run.log" 2>&1 || status=$?
        if [[ $status != 0 ]]; then ffailed=$((ffailed + 1)); message_is_true "a first install out of space at step $n"; fi
        run_ok 2
        complete_bundle "$bundle" 2 || fail "a first install after one out of space at step $n: no complete version 2"
    done
    fresh=no
    ufailed=0
    installed_v1_with_user_files "no-space"
    with_faults KNOBCELLAR_FAULT_COUNT="$work/count" -- "$shell" "$work/v2/install.sh" --uninstall > "$work/run.log" 2>&1 || fail "the counting uninstall failed"
    usteps=$(cat "$work/count")
    for ((n = 1; n <= usteps; n++)); do
        installed_v1_with_user_files "no-space"
        status=0
        with_faults KNOBCELLAR_FAULT_NOSPACE_AT=$n -- "$shell" "$work/v2/install.sh" --uninstall > "$work/run.log" 2>&1 || status=$?
        user_files_somewhere "an uninstall out of space at step $n"
        if [[ $status != 0 ]]; then
            ufailed=$((ufailed + 1))
            ! grep -qF "Knobcellar is uninstalled." "$work/run.log" || fail "a failed uninstall says it is uninstalled: $(cat "$work/run.log")"
            # A bundle that stays has its program.
            [[ ! -d $bundle ]] || [[ -f $bundle/Contents/x86_64-linux/Knobcellar.so ]] \
                || fail "an uninstall out of space at step $n left a bundle without its program: $(cat "$work/run.log")"
        else
            # A run that says it finished left nothing of Knobcellar's behind
            # but, where the failed step was its removal, the lock file (which
            # the next run takes as free).
            rm -f "$HOME/.knobcellar-installer.lock"
            uninstalled_intact "an uninstall out of space at step $n that exited 0"
        fi
        run_ok 2 --uninstall
        uninstalled_intact "an uninstall after one out of space at step $n"
    done
    echo "out of space at each of a first install's $fsteps, an upgrade's $steps and an uninstall's $usteps disk steps: $ffailed, $failed and $ufailed stopped, each message true"
    ;;

EditDuringUpgrade)
    # The user saves the name file while an upgrade runs on a slow disk (each
    # fsync 0.7 s): the saved text is in place after the run, and this
    # version's default beside it.
    disk_faults
    new_home "edit-during"
    run_ok 1
    # (a version whose default name file changed, so that the upgrade replaces it)
    rm -rf "$work/download"; cp -R "$work/v2" "$work/download"
    printf '1,Parameter one\n' > "$work/download/Knobcellar.vst3/Contents/Resources/KnobcellarConfig.csv"
    "$root/scripts/packaging/write-manifest" "$work/download"
    with_faults KNOBCELLAR_FAULT_FSYNC_DELAY_MS=700 -- "$shell" "$work/download/install.sh" > "$work/run.log" 2>&1 &
    pid=$!
    sleep 1.2
    printf '1,Saved during the upgrade\n' > "$work/saved"
    cp "$work/saved" "$bundle/Contents/Resources/.KnobcellarConfig.csv.tmp"
    mv "$bundle/Contents/Resources/.KnobcellarConfig.csv.tmp" "$bundle/Contents/Resources/KnobcellarConfig.csv"
    kill -0 $pid 2> /dev/null || fail "the upgrade ended before the edit: the delay did not hold it"
    wait $pid || fail "the upgrade failed: $(cat "$work/run.log")"
    cmp -s "$bundle/Contents/Resources/KnobcellarConfig.csv" "$work/saved" || fail "the name file saved during the upgrade was replaced: $(cat "$work/run.log")"
    grep -qF "Kept your edited name file $bundle/Contents/Resources/KnobcellarConfig.csv" "$work/run.log" || fail "the kept edit is not named: $(cat "$work/run.log")"
    echo "a name file saved during a slow upgrade: kept, named"
    ;;

UninstallKeptFolderBlocked)
    # ~/Knobcellar-kept a file, or a folder the user may not write: the
    # uninstall removes nothing (the bundle keeps its program), says why and
    # what to do; once mended, it completes.
    for blocked in file read-only; do
        if [[ $blocked == read-only && $(id -u) == 0 ]]; then
            command -v setpriv > /dev/null || fail "running as root needs setpriv to make file modes bind"
            as_user="setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --"
        fi
        installed_v1_with_user_files "kept-blocked-$blocked"
        if [[ $blocked == file ]]; then printf 'a file\n' > "$HOME/Knobcellar-kept"; else mkdir -m 555 "$HOME/Knobcellar-kept"; fi
        before=$(snapshot)
        if run 2 --uninstall; then fail "the uninstall with a $blocked kept folder succeeded: $(cat "$work/run.log")"; fi
        [[ "$(snapshot)" == "$before" ]] || fail "the uninstall with a $blocked kept folder changed files: $(diff <(echo "$before") <(snapshot) | head)"
        grep -qF "Nothing was changed." "$work/run.log" || fail "a $blocked kept folder: no clear message: $(cat "$work/run.log")"
        if [[ $blocked == file ]]; then
            grep -qF "is a file, not a folder" "$work/run.log" || fail "the kept folder as a file is not named: $(cat "$work/run.log")"
            mv "$HOME/Knobcellar-kept" "$HOME/Knobcellar-kept.file"
        else
            grep -qF "chmod u+w" "$work/run.log" || fail "the read-only kept folder's remedy is not given: $(cat "$work/run.log")"
            chmod 755 "$HOME/Knobcellar-kept"
        fi
        run_ok 2 --uninstall
        uninstalled_intact "an uninstall once the kept folder was mended"
        as_user=
    done
    echo "a kept folder that is a file or read-only: nothing removed, named; then uninstalled"
    ;;

UninstallAcrossDisks)
    # ~/.vst3 and the kept folder on other file systems than each other
    # (rename gives EXDEV): the uninstall copies the user's files out,
    # checks them and completes. (Small file systems of its own: root and a
    # mount namespace.)
    if [[ $(id -u) != 0 ]] || ! unshare --mount true 2> /dev/null; then echo "SKIPPED: needs root and a mount namespace for a second file system"; exit 77; fi
    unshare --mount bash "$driver" UninstallAcrossDisksMounted "$root" "$program"
    ;;

UninstallAcrossDisksMounted)
    mkdir -p "$work/disk"
    mount -t tmpfs -o size=4m tmpfs "$work/disk"
    trap 'umount "$work/disk"; rm -rf "$work"' EXIT
    for linked in plugins kept; do
        installed_v1_with_user_files "across-$linked" fresh
        if [[ $linked == plugins ]]; then
            rm -rf "$work/disk/vst3"; mv "$HOME/.vst3" "$work/disk/vst3"; ln -s "$work/disk/vst3" "$HOME/.vst3"
        else
            rm -rf "$work/disk/kept"; mkdir -p "$work/disk/kept"; ln -s "$work/disk/kept" "$HOME/Knobcellar-kept"
        fi
        ln -s "a file.txt" "$bundle/Contents/Mine/link to a file"
        run_ok 2 --uninstall
        [[ ! -e $bundle ]] || fail "$linked on another disk: the bundle is still there: $(cat "$work/run.log")"
        uninstalled_intact "an uninstall with $linked on another disk"
        [[ -L $(echo "$HOME"/Knobcellar-kept/Knobcellar.vst3*/Contents/Mine/"link to a file") ]] || fail "$linked on another disk: the user's link was not kept as a link"
    done
    echo "the plug-in folder or the kept folder on another disk: the user's files copied out and checked, uninstalled"
    ;;

DanglingLinks)
    # ~/.vst3 or REAPER's Scripts a link to a disk that is not mounted: the
    # message names the link and where it points (no chmod remedy), nothing
    # changes, for the install and the uninstall.
    for where in vst3 scripts; do
        installed_v1_with_user_files "dangling-$where" fresh
        if [[ $where == vst3 ]]; then link="$HOME/.vst3"; rm -rf "$link"; else link="$HOME/.config/REAPER/Scripts"; rm -rf "$link"; fi
        ln -s "/media/not-mounted/$where" "$link"
        before=$(snapshot)
        for action in install uninstall; do
            args=(); [[ $action == uninstall ]] && args=(--uninstall)
            if run 2 ${args[@]+"${args[@]}"}; then fail "the $action through a dangling $where link succeeded: $(cat "$work/run.log")"; fi
            for says in "$link " "is a symbolic link to /media/not-mounted/$where, which is not there" "rm '$link'"; do
                grep -qF "$says" "$work/run.log" || fail "the $action does not name the dangling $where link: $(cat "$work/run.log")"
            done
            ! grep -qF "chmod u+w" "$work/run.log" || fail "the $action offers chmod for a dangling link: $(cat "$work/run.log")"
            [[ "$(snapshot)" == "$before" ]] || fail "the $action through a dangling $where link changed files"
        done
    done
    echo "dangling links to a disk not mounted: named with their targets, nothing changed"
    ;;

ProgramThatCannotRun)
    # bin/knobcellar-install without its execute bits (an unpacker that
    # drops them, a noexec disk): install.sh says it cannot run, not that it
    # is missing; without the program it says it is missing.
    download_of() { rm -rf "$work/download"; cp -R "$work/v$1" "$work/download"; }
    new_home "cannot-run"
    download_of 2
    chmod a-x "$work/download/bin/knobcellar-install"
    if "$shell" "$work/download/install.sh" > "$work/run.log" 2>&1; then fail "install.sh ran a program without execute bits"; fi
    for says in "cannot run" "noexec"; do grep -qF "$says" "$work/run.log" || fail "install.sh does not say the program cannot run: $(cat "$work/run.log")"; done
    ! grep -qF "no program at" "$work/run.log" || fail "install.sh calls a program that cannot run missing: $(cat "$work/run.log")"
    rm "$work/download/bin/knobcellar-install"
    if "$shell" "$work/download/install.sh" > "$work/run.log" 2>&1; then fail "install.sh without its program succeeded"; fi
    grep -qF "no program at" "$work/run.log" || fail "install.sh does not say the program is missing: $(cat "$work/run.log")"
    echo "a program without execute bits: cannot run, said; a missing one: missing, said"
    ;;

esac
