# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# Rows of the fault table (installer_faults_test.sh sources this after faults/common.sh):
# The machine: read-only folders and downloads, a HOME with spaces, root into a user's HOME, a full disk, output into head.

case "$case_name" in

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

HomeNotUtf8)
    # A HOME named in Latin-1 on a UTF-8 system (j\xFCrgen): the install and
    # the uninstall say what it is and change nothing; the remedy each
    # prints, run as printed, installs into that home and uninstalls it.
    new_home "$(printf 'j\xfcrgen')"
    before=$(snapshot)
    for action in install uninstall; do
        args=(); [[ $action == uninstall ]] && args=(--uninstall)
        if run 2 ${args[@]+"${args[@]}"}; then fail "the $action into a Latin-1 HOME succeeded: $(cat "$work/run.log")"; fi
        grep -qF 'HOME is '"$work"'/j\xFCrgen (each \xNN a byte of another encoding, such as Latin-1)' "$work/run.log" \
            || fail "the $action does not say that HOME is not UTF-8: $(cat "$work/run.log")"
        [[ "$(snapshot)" == "$before" ]] || fail "the $action into a Latin-1 HOME changed files"
    done
    run 2 || true
    printed=$(sed -n 's/.*from the download.s folder: \(.*\) (an administrator.*/\1/p' "$work/run.log")
    [[ -n $printed ]] || fail "no remedy is printed: $(cat "$work/run.log")"
    (cd "$work/v2" && bash -c "$printed") > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the printed remedy fails: $printed"; }
    complete_bundle "$bundle" 2 || fail "the printed remedy did not install into the Latin-1 HOME: $(cat "$work/run.log")"
    run 2 --uninstall || true
    printed=$(sed -n 's/.*UTF-8 name: \(.*\) (an administrator.*/\1/p' "$work/run.log")
    [[ -n $printed ]] || fail "no remedy for the uninstall is printed: $(cat "$work/run.log")"
    bash -c "$printed" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the printed uninstall remedy fails: $printed"; }
    [[ ! -e $bundle && ! -e $HOME/.local/bin/knobcellar-install ]] || fail "the printed uninstall remedy left the install: $(cat "$work/run.log")"
    echo "a HOME named in Latin-1: named as such, nothing changed; the printed remedies install and uninstall"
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
    unshare --mount bash "$driver" FullDiskMounted "$root" "$program"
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

esac
