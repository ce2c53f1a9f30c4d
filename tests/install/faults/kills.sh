# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# Rows of the fault table (installer_faults_test.sh sources this after faults/common.sh):
# Killed at every step and at random moments, and an uninstall killed while it clears.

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

esac
