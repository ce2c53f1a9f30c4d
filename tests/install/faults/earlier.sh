# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# Rows of the fault table (installer_faults_test.sh sources this after faults/common.sh):
# Installs made by the installer of before the manifest.

case "$case_name" in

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

esac
