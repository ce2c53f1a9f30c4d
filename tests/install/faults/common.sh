# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# The fault table's fixtures and checks, which every row shares (sourced by
# installer_faults_test.sh once it has made $work).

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
