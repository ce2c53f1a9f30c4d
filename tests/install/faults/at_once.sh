# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# Rows of the fault table (installer_faults_test.sh sources this after faults/common.sh):
# Runs at once: two and three on one machine, two machines on one HOME, stale locks, editors' lock files, module edits in one second.

case "$case_name" in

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

esac
