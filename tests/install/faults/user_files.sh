# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# Rows of the fault table (installer_faults_test.sh sources this after faults/common.sh):
# The user's files: one at a newly shipped path, a repair by hand, a missing record, a download through links, odd names, a 1.0 ReaScript folder, a name file edited in the download, links and modes.

case "$case_name" in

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

UsersProgram)
    # A file of the user's at a program's path (a wrapper script, a build of
    # their own) matches no program a release installed: kept beside it as
    # NAME.yours by an install and an upgrade, moved to the kept folder by
    # the uninstall; a program the record proves shipped is replaced and
    # removed without a word.
    new_home users-program
    bin="$HOME/.local/bin"
    mkdir -p "$bin"
    printf '#!/bin/sh\nexec my-names "$@"\n' > "$bin/knobcellar-names"
    chmod 755 "$bin/knobcellar-names"
    cp "$bin/knobcellar-names" "$work/wrapper"
    run_ok 1
    cmp -s "$bin/knobcellar-names" "$work/v1/bin/knobcellar-names" || fail "the install did not install knobcellar-names"
    cmp -s "$bin/knobcellar-names.yours" "$work/wrapper" || fail "the user's wrapper at knobcellar-names is not kept as .yours: $(ls -A "$bin")"
    grep -qF "it is now $bin/knobcellar-names.yours" "$work/run.log" || fail "the install does not say where the wrapper went: $(cat "$work/run.log")"
    # An upgrade over the version-1 programs: replaced, nothing kept.
    run_ok 2
    cmp -s "$bin/knobcellar-names" "$work/v2/bin/knobcellar-names" || fail "the upgrade did not replace the shipped knobcellar-names"
    [[ $(find "$bin" -name '*.yours*' | wc -l) == 1 ]] || fail "the upgrade kept a shipped program as the user's: $(ls -A "$bin")"
    # A newer build of the user's over the installed one: kept by the upgrade.
    printf '#!/bin/sh\necho my newer build\n' > "$bin/knobcellar-names"
    cp "$bin/knobcellar-names" "$work/newer"
    run_ok 1
    cmp -s "$bin/knobcellar-names.yours-2" "$work/newer" || fail "the user's build of knobcellar-names was overwritten: $(ls -A "$bin"; cat "$work/run.log")"
    # The uninstall: a wrapper of the user's at knobcellar-install goes to the
    # kept folder, the shipped knobcellar-names is removed.
    printf '#!/bin/sh\nexec my-installer "$@"\n' > "$bin/knobcellar-install"
    cp "$bin/knobcellar-install" "$work/installer-wrapper"
    run_ok 2 --uninstall
    [[ ! -e $bin/knobcellar-names && ! -e $bin/knobcellar-install ]] || fail "the uninstall left a program at its path: $(ls -A "$bin")"
    kept=$(grep -rlx 'exec my-installer "$@"' "$HOME/Knobcellar-kept" 2> /dev/null | head -n 1 || true)
    [[ -n $kept ]] || fail "the uninstall did not keep the user's knobcellar-install: $(cd "$HOME" && find . | sort; cat "$work/run.log")"
    grep -qF "$kept" "$work/run.log" || fail "the uninstall does not say where the user's knobcellar-install went: $(cat "$work/run.log")"
    for f in knobcellar-names.yours knobcellar-names.yours-2; do [[ -f $bin/$f ]] || fail "the uninstall took the user's $f"; done
    echo "programs of the user's at the programs' paths: kept as .yours by installs, moved to the kept folder by the uninstall"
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

esac
