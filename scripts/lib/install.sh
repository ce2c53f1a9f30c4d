#!/usr/bin/env bash
# Installs Knobcellar for the current user, or removes it, keeping whatever
# the user wrote. Linux: the VST3 into ~/.vst3. macOS: the Audio Unit into
# ~/Library/Audio/Plug-Ins/Components and the VST3 into .../Plug-Ins/VST3.
# Both: knobcellar-names into ~/.local/bin, the ReaScript files into REAPER's
# Scripts/Knobcellar/reaper when REAPER's resource folder exists.
#
#   install.sh               install (or upgrade) from the files beside this script
#   install.sh --uninstall   remove what an install put there
#
# scripts/build runs this same script with the files it built:
#   install.sh --bundle Knobcellar.vst3 --tool knobcellar-names --reaper-scripts DIR
# (--bundle may be given once per bundle: .vst3, and .component on macOS).
#
# What the user wrote. Each install records the SHA-256 of every file it put
# into a bundle in .BUNDLE.shipped.sha256 beside the bundle (installs before
# that kept a record in the bundle's Contents/Resources; the name files that
# Knobcellar has shipped are known below). A file that matches a record at
# its path is pristine; any other file is the user's: it is carried into the
# new bundle (beside a file that the new version ships at its path, as
# PATH.yours-DATE), or on uninstall into a kept folder beside the bundle.
#
# The one rule for deleting. Every file under a replaced bundle or a staging
# folder leaves through settle(): it is deleted only when a record proves it
# pristine or a byte-identical copy stands where the user will find it (the
# installed bundle, or a kept folder that the output names); anything else is
# moved into a kept folder, and the output says where. So a fault anywhere
# before (a listing that failed, a file that vanished, a record that is
# missing, an earlier run cut short, a repair by hand) costs at most a copy.
#
# Safety. One run at a time: the lock is a folder in HOME whose owner file
# names the machine, the process and its start time. A lock whose owner is
# gone from this machine (or whose process id now belongs to another
# process) is broken; one from another machine sharing this HOME is waited
# for, a bounded time, then named in the error. Each bundle is built in a
# staging folder beside the installed one and swapped in with renames. A run
# that finds what an interrupted one left finishes or undoes it first.
#
# Runs under macOS's bash 3.2 and BSD tools as well as Linux's.
set -euo pipefail

case "${BASH_SOURCE[0]}" in */*) here="${BASH_SOURCE[0]%/*}" ;; *) here=. ;; esac
here="$(cd "$here" && pwd)"
source_bundles=()
source_tool="$here/bin/knobcellar-names"
source_reaper="$here/reaper"
action=install

usage() {
    sed -n '8,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --uninstall)      action=uninstall ;;
        --bundle)         source_bundles+=("${2:?--bundle needs a path}"); shift ;;
        --tool)           source_tool="${2:?--tool needs a path}"; shift ;;
        --reaper-scripts) source_reaper="${2:?--reaper-scripts needs a folder}"; shift ;;
        -h|--help)        usage ;;
        *)                echo "install.sh: unknown argument '$1'" >&2; usage ;;
    esac
    shift
done

: "${HOME:?install.sh needs HOME}"
export LC_ALL=C
nl=$'\n'

say() { printf '%s\n' "$*"; }
die() { printf 'install.sh: error: %s\n' "$*" >&2; exit 1; }
# A command that fails unforeseen stops the run (what it did so far is
# finished or undone by the next run); the message says where.
set -E
trap 'printf "install.sh: error: stopped at line %s (status %s); run the installer again.\n" "$LINENO" "$?" >&2' ERR

platform="$(uname -s)"
case "$platform" in
    Darwin)
        plugins="$HOME/Library/Audio/Plug-Ins"
        reaper_config="$HOME/Library/Application Support/REAPER"
        exe="Contents/MacOS/Knobcellar" ;;
    Linux)
        plugins="$HOME"
        reaper_config="$HOME/.config/REAPER"
        exe="Contents/x86_64-linux/Knobcellar.so" ;;
    *)  die "this installer is for Linux and macOS (on Windows, run install.ps1)" ;;
esac
bin_dir="$HOME/.local/bin"
tool="$bin_dir/knobcellar-names"
reaper_dir="$reaper_config/Scripts/Knobcellar/reaper"
legacy_reaper_dir="$reaper_config/Scripts/Knobcellar"  # where 1.0 installs put them
lock="$HOME/.knobcellar-install.lock"
scratch="$lock"                                       # this run's own files live in its lock

name_file="Contents/Resources/KnobcellarConfig.csv"
legacy_record="Contents/Resources/.shipped.sha256"   # where installs before 1.1 kept it
record=".shipped.sha256"                              # the ReaScript folders' record
stamp=""

# SHA-256 of every name file a Knobcellar bundle has shipped with, for
# bundles installed before installs kept a record.
known_shipped_name_files="
c104a29fc1d8d577286d66f5fd45f7dc7b63823bea094709cbfcfbe797f2b5e2
"

# The date in kept files' names, read once, when first needed.
need_stamp() {
    [ -z "$stamp" ] || return 0
    if [ "${BASH_VERSINFO[0]}${BASH_VERSINFO[1]}" -ge 42 ] 2>/dev/null; then
        stamp="$(export TZ=UTC0; printf '%(%Y%m%d-%H%M%S)T' -1)"
    else
        stamp="$(date -u +%Y%m%d-%H%M%S)"
    fi
}

# Where a bundle of this name goes: the install folder by its extension.
folder_for() {
    case "$platform:$1" in
        Darwin:*.component) R="$plugins/Components" ;;
        Darwin:*.vst3)      R="$plugins/VST3" ;;
        Linux:*.vst3)       R="$plugins/.vst3" ;;
        *) die "no install folder for $1 on $platform" ;;
    esac
}

# The installed name of a bundle, whatever the source folder is called.
installed_name() {
    case "${1%/}" in
        *.component) R=Knobcellar.component ;;
        *.vst3)      R=Knobcellar.vst3 ;;
        *) die "$1 is not a .vst3 or .component bundle" ;;
    esac
}

if [ ${#source_bundles[@]} -eq 0 ]; then
    for candidate in Knobcellar.component Knobcellar.vst3; do
        if [ -d "$here/$candidate" ]; then source_bundles+=("$here/$candidate"); fi
    done
    [ "$platform" = Darwin ] || source_bundles=("$here/Knobcellar.vst3")
    [ ${#source_bundles[@]} -gt 0 ] || [ "$action" = uninstall ] || die "no plug-in bundle beside $0"
fi
all_names="Knobcellar.vst3"
[ "$platform" = Darwin ] && all_names="Knobcellar.component Knobcellar.vst3"
bundle_names=""
for source_bundle in ${source_bundles[@]+"${source_bundles[@]}"}; do
    installed_name "$source_bundle"
    bundle_names="$bundle_names $R"
done
[ "$action" = uninstall ] && bundle_names="$all_names"

# ---------------------------------------------------------------------------
# Test-only: KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP=N makes this script kill
# itself with SIGKILL right after its Nth change on disk, so that the tests can
# interrupt it at every step. Nothing else may set it.
changes=0
changed() {
    changes=$((changes + 1))
    if [ "${KNOBCELLAR_TEST_ONLY_KILL_AFTER_STEP:-0}" = "$changes" ]; then
        kill -9 $$
    fi
}

if command -v sha256sum >/dev/null 2>&1; then
    sha256() { sha256sum -- "$@"; }
else
    sha256() { shasum -a 256 -- "$@"; }
fi

# A path as records write it: backslash, newline, carriage return and tab
# escaped, so that each record line holds one whole path.
esc() {
    R="$1"
    case "$R" in
        *[\\$'\n\r\t']*)
            R="${R//\\/\\\\}"; R="${R//$'\n'/\\n}"; R="${R//$'\r'/\\r}"; R="${R//$'\t'/\\t}" ;;
    esac
}

# A word the shell reads back as STRING: printed commands run as printed.
shq() { local q="'" r="'\\''"; R="'${1//$q/$r}'"; }

# ---------------------------------------------------------------------------
# Listing. list_tree ROOT... sets, for everything below each ROOT that
# exists (a symbolic link given as ROOT is followed), e_path (full path),
# e_kind (f file, l link, d folder, o anything else) and e_hash (of files).
# It fails, rather than give a short list, when find or the hashing fails for
# any reason but a file that has since gone (an editor's lock file): those
# are dropped, and the rest hashed again.
list_tree() {
    local roots=() r p k line i n tries=0 files=() idx=() keep_files=() keep_idx=()
    e_path=(); e_kind=(); e_hash=()
    for r in "$@"; do
        if [ -d "$r" ]; then roots+=("$r"); fi
    done
    [ ${#roots[@]} -gt 0 ] || return 0
    find -H "${roots[@]}" -mindepth 1 -print0 > "$scratch/list" 2> "$scratch/list.err" || return 1
    while IFS= read -r -d '' p; do
        if [ -L "$p" ]; then k=l
        elif [ -d "$p" ]; then k=d
        elif [ -f "$p" ]; then k=f; files+=("$p"); idx+=(${#e_path[@]})
        elif [ -e "$p" ]; then k=o
        else continue
        fi
        e_path+=("$p"); e_kind+=("$k"); e_hash+=("")
    done < "$scratch/list"
    while [ ${#files[@]} -gt 0 ]; do
        if sha256 "${files[@]}" > "$scratch/hashes" 2> "$scratch/list.err"; then
            n=0
            while IFS= read -r line; do
                line="${line#\\}"; line="${line%%[ *]*}"
                [ ${#line} -eq 64 ] && [ $n -lt ${#idx[@]} ] || return 1
                e_hash[idx[n]]="$line"
                n=$((n + 1))
            done < "$scratch/hashes"
            [ $n -eq ${#idx[@]} ] || return 1
            return 0
        fi
        tries=$((tries + 1))
        [ $tries -lt 8 ] || return 1
        keep_files=(); keep_idx=()
        for ((i = 0; i < ${#files[@]}; i++)); do
            if [ -f "${files[i]}" ]; then
                keep_files+=("${files[i]}"); keep_idx+=("${idx[i]}")
            else
                e_kind[idx[i]]=gone
            fi
        done
        files=(${keep_files[@]+"${keep_files[@]}"}); idx=(${keep_idx[@]+"${keep_idx[@]}"})
    done
    return 0
}

list_or_die() {
    local tries=0
    until list_tree "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 3 ] || die "could not read every file in $* ($(cat "$scratch/list.err" 2>/dev/null)). Nothing was changed."
    done
}

# ---------------------------------------------------------------------------
# Proofs. proof_shipped holds "HASH PATH" lines from records (and the files
# this run installs), proof_copies those of files where the user finds them.
proof_reset() { proof_shipped="$nl"; proof_paths="$nl"; proof_copies="$nl"; }
proof_reset

# load_record FILE: a record's "HASH  PATH" lines as proofs of shipped files.
load_record() {
    local line h
    [ -f "$1" ] || return 0
    while IFS= read -r line || [ -n "$line" ]; do
        line="${line#\\}"; h="${line%%  *}"
        [ ${#h} -eq 64 ] || continue
        proof_shipped="$proof_shipped$h ${line#*  }$nl"
        proof_paths="$proof_paths${line#*  }$nl"
    done < "$1"
}

# What the build and code signing write, never the user (a name file
# beside the executable excepted).
program_file() {
    case "$1" in
        */KnobcellarConfig.csv) return 1 ;;
        Contents/_CodeSignature/* | Contents/MacOS/* | Contents/*-linux/* | Contents/*-win/*) return 0 ;;
    esac
    return 1
}

# pristine PATH HASH: a record proves the file at PATH (relative to its
# bundle) shipped; or it is a program file at a path that shipped, or the
# signature (signing again changes those).
pristine() {
    [ -n "$2" ] || return 1
    esc "$1"
    case "$proof_shipped" in *"$nl$2 $R$nl"*) return 0 ;; esac
    if [ "$1" = "$name_file" ]; then
        case "$known_shipped_name_files" in *"$nl$2$nl"*) return 0 ;; esac
    fi
    if program_file "$1"; then
        case "$1" in Contents/_CodeSignature/*) return 0 ;; esac
        case "$proof_paths" in *"$nl$R$nl"*) return 0 ;; esac
    fi
    return 1
}

# copied PATH HASH: a byte-identical copy stands where the user finds it
# (at PATH, or beside it as PATH.yours-DATE).
copied() {
    [ -n "$2" ] || return 1
    esc "$1"
    case "$proof_copies" in *"$nl$2 $R$nl"* | *"$nl$2 $R.yours-"*) return 0 ;; esac
    return 1
}

new_kept_folder() {
    need_stamp
    local kept="$1/Knobcellar-kept-$stamp" n=1
    while [ -e "$kept" ] || [ -L "$kept" ]; do kept="$1/Knobcellar-kept-$stamp-$n"; n=$((n + 1)); done
    R="$kept"
}

# ---------------------------------------------------------------------------
# settle DONE FOLDER NAME: the one way files under a replaced bundle or a
# staging folder are deleted. DONE is a finished run's folder beside the
# bundle; its files are deleted only with proof (a record, or a copy in the
# installed bundle or the run's kept folder), the rest are moved into a kept
# folder and named. Then its folders go (rmdir: never a file). A run that
# finds DONE left behind settles it again.
settle() {
    local done="$1" folder="$2" name="$3" kept_to="" i p r rel k h
    local data=() own=() keep=() keep_rel=() dirs=() parents=() rev=() kept="" dest n
    if [ -f "$done/kept-to" ]; then IFS= read -r kept_to < "$done/kept-to" || true; fi
    proof_reset
    load_record "$folder/.$name.shipped.sha256"
    load_record "$folder/$name/$legacy_record"
    load_record "$done/new/.$name.shipped.sha256"
    load_record "$done/old/.$name.shipped.sha256"
    load_record "$done/old/$name/$legacy_record"
    if ! list_tree "$done" "$folder/$name" ${kept_to:+"$kept_to"}; then
        say "Left $done as it is: its files could not all be read; the next run settles it."
        return 0
    fi
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        p="${e_path[i]}"
        [ "${e_kind[i]}" = f ] || continue
        case "$p" in
            "$folder/$name"/*) esc "${p#"$folder/$name"/}"; proof_copies="$proof_copies${e_hash[i]} $R$nl" ;;
            *)
                if [ -n "$kept_to" ]; then
                    case "$p" in "$kept_to"/*) esc "${p#"$kept_to"/}"; proof_copies="$proof_copies${e_hash[i]} $R$nl" ;; esac
                fi ;;
        esac
    done
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        p="${e_path[i]}"; k="${e_kind[i]}"; h="${e_hash[i]}"
        case "$p" in "$done"/*) r="${p#"$done"/}" ;; *) continue ;; esac
        if [ "$k" = d ]; then dirs+=("$p"); continue; fi
        [ "$k" != gone ] || continue
        case "$r" in
            kind | ready | kept-to | new/".$name.shipped.sha256" | old/".$name.shipped.sha256") own+=("$p"); continue ;;
            old/"$name"/*) rel="${r#old/"$name"/}" ;;
            new/"$name"/*) rel="${r#new/"$name"/}" ;;
            kept/*)        rel="${r#kept/}" ;;
            *)             rel="$r" ;;
        esac
        if [ "$k" = f ] && { pristine "$rel" "$h" || copied "$rel" "$h"; }; then
            data+=("$p")
        elif [ "$k" = l ] && [ -L "$folder/$name/$rel" ] \
            && [ "$(readlink "$p")" = "$(readlink "$folder/$name/$rel")" ]; then
            data+=("$p")   # the same link stands in the installed bundle
        else
            keep+=("$p"); keep_rel+=("$rel")
        fi
    done
    if [ ${#keep[@]} -gt 0 ]; then
        if [ -n "$kept_to" ] && [ -d "$kept_to" ]; then kept="$kept_to"; else new_kept_folder "$folder"; kept="$R"; fi
        for rel in "${keep_rel[@]}"; do parents+=("$kept/$rel"); done
        mkdir -p -- "${parents[@]%/*}"
        for ((i = 0; i < ${#keep[@]}; i++)); do
            dest="$kept/${keep_rel[i]}"; n=2
            while [ -e "$dest" ] || [ -L "$dest" ]; do
                if [ ! -L "$dest" ] && [ ! -L "${keep[i]}" ] && cmp -s "${keep[i]}" "$dest"; then break; fi
                dest="$kept/${keep_rel[i]}.$n"; n=$((n + 1))
            done
            if [ -e "$dest" ]; then
                rm -f -- "${keep[i]}"     # the same bytes stand at $dest
            else
                mv -- "${keep[i]}" "$dest"
                esc "${keep_rel[i]}"; rel="$R"; esc "$dest"
                say "Kept your file $rel as it was before: it is now $R"
            fi
            changed
        done
    fi
    # (the run's own files last: until they go, a rerun has its records)
    data+=(${own[@]+"${own[@]}"})
    if [ ${#data[@]} -gt 0 ]; then rm -f -- "${data[@]}"; changed; fi
    for ((i = ${#dirs[@]} - 1; i >= 0; i--)); do rev+=("${dirs[i]}"); done
    if rmdir -- ${rev[@]+"${rev[@]}"} "$done" 2>/dev/null; then
        changed
    else
        say "Left $done: files appeared in it while it was being cleared; the next run settles it."
    fi
}

# finish TXN FOLDER NAME: a run's staging folder, done with, is settled.
finish() {
    local done="$2/.$3.done-${1##*.txn-}"
    mv -- "$1" "$done"; changed
    settle "$done" "$2" "$3"
}

# ---------------------------------------------------------------------------
# The lock: a folder, made atomically, whose owner file names the machine,
# the process id and the process's start time. A run may break a lock only
# when its owner is on this machine and gone (its id free, or used by a
# process that started at another time). A lock of another machine sharing
# this HOME is waited for; so is one of a live run, each at most
# KNOBCELLAR_LOCK_WAIT seconds (120), and then the error names the lock and
# its owner.
holds_lock=false
lock_wait="${KNOBCELLAR_LOCK_WAIT:-120}"
token="$$-$RANDOM$RANDOM"

# start_of PID: R is when that process started, empty when none has that id.
start_of() {
    R=""
    if [ "$platform" = Linux ]; then
        local line
        { IFS= read -r line; } 2>/dev/null < "/proc/$1/stat" || return 0
        # shellcheck disable=SC2086 # the fields after the command's name, split
        set -- ${line##*) }
        R="${20:-}"
    else
        R="$(ps -o lstart= -p "$1" 2>/dev/null || true)"
    fi
}

# This machine: its name, its boot, and its process namespace (and that
# namespace's first process): machines, and containers, that share a HOME
# differ in one of them, and see each other's processes only if in none.
who_am_i() {
    local boot="" ns=""
    if [ "$platform" = Linux ]; then
        { IFS= read -r boot; } 2>/dev/null < /proc/sys/kernel/random/boot_id || true
        ns="$(readlink /proc/self/ns/pid 2>/dev/null || true)"
    fi
    start_of 1
    host_id="${HOSTNAME:-?} boot=$boot ns=$ns first=$R"
    start_of $$
    me="host $host_id${nl}pid $$${nl}start $R"
}

# read_owner FILE: o_host, o_pid, o_start from an owner file.
read_owner() {
    local key=""
    o_host=""; o_pid=""; o_start=""
    { IFS=' ' read -r key o_host && IFS=' ' read -r key o_pid && IFS=' ' read -r key o_start; } 2>/dev/null < "$1" || true
    : "$key"
}

owner_text() {
    if [ "$o_host" = "$host_id" ]; then R="process $o_pid on this machine"
    else R="process $o_pid on another machine (${o_host%% boot=*})"
    fi
}

release_lock() {
    if $holds_lock; then
        read_owner "$lock/owner"
        if [ "$o_pid" = $$ ] && [ "$o_host" = "$host_id" ]; then rm -rf -- "$lock"; fi
    fi
    holds_lock=false
}

# break_lock: the owner just read (o_*) is gone; only the run that moves its
# owner file aside breaks it, and puts back one that is not that owner's.
break_lock() {
    local seen="$lock/broken-$token" h="$o_host" p="$o_pid" s="$o_start"
    mv -- "$lock/owner" "$seen" 2>/dev/null || return 0
    read_owner "$seen"
    if [ "$o_host|$o_pid|$o_start" = "$h|$p|$s" ]; then
        rm -rf -- "$lock"
        say "Removed the lock of an install that no longer runs (process $p on this machine): $lock"
    else
        mv -- "$seen" "$lock/owner" 2>/dev/null || true
    fi
}

# clear_ownerless_lock: the lock has had no owner file for seconds: its maker
# died before naming itself, or a run died while removing a dead run's lock.
# It holds only runs' own listings and copies of shipped files, so it goes
# whole; renamed first, so that a lock named meanwhile is put back, not lost.
clear_ownerless_lock() {
    local dead="$lock.dead-$token"
    [ ! -e "$lock/owner" ] || return 0
    mv -- "$lock" "$dead" 2>/dev/null || return 0
    if [ -e "$dead/owner" ]; then
        if [ ! -e "$lock" ]; then mv -- "$dead" "$lock" 2>/dev/null || true; fi
        return 0
    fi
    rm -rf -- "$dead"
}

take_lock() {
    local said=false began=$SECONDS ownerless="" failed=0
    if [ ! -d "$HOME" ] || [ ! -w "$HOME" ]; then
        die "cannot change $HOME (it is read-only), where the installer keeps its lock. Nothing was changed."
    fi
    who_am_i
    # Waiting costs a sleep per turn and no more: mkdir runs only when the
    # lock looks free, and the owner is read with builtins.
    while :; do
        if [ ! -d "$lock" ] && mkdir "$lock" 2>/dev/null; then
            if (set -C; printf '%s\n' "$me" > "$lock/owner") 2>/dev/null; then
                holds_lock=true
                trap release_lock EXIT
                # What runs killed while clearing an ownerless lock left.
                rm -rf -- "$lock".dead-* 2>/dev/null || true
                changed
                return 0
            fi
        elif [ -L "$lock" ]; then
            # An older installer's lock: a symbolic link naming a process id.
            # (Only -L: "exists and is no folder" also holds for a lock that
            # its owner removed between the two tests.) It may go at any
            # moment, so a failed readlink reads as no owner.
            o_pid="$({ readlink "$lock" 2>/dev/null || true; } | sed -n 's/^pid-\([0-9][0-9]*\)-.*/\1/p')"
            if [ -z "$o_pid" ] || ! kill -0 "$o_pid" 2>/dev/null; then rm -f -- "$lock"; continue; fi
            o_host="$host_id"
            [ $((SECONDS - began)) -lt "$lock_wait" ] \
                || die "an older installer (process $o_pid) has held $lock for over $lock_wait seconds. If none is running, remove it (rm $(shq "$lock"; echo "$R")) and run the installer again. Nothing was changed."
            sleep 0.1
            continue
        elif [ ! -d "$lock" ]; then
            # Gone again since (its owner finished), or it cannot be made.
            failed=$((failed + 1))
            [ $failed -ge 20 ] || continue
            die "cannot make the lock $lock (a folder; is $HOME on a file system that allows it?). Nothing was changed."
        fi
        failed=0
        read_owner "$lock/owner"
        if [ -z "$o_pid" ]; then
            # Being made, or its maker died before naming itself, or a run
            # died removing it: after a few seconds it is cleared.
            [ -n "$ownerless" ] || ownerless=$SECONDS
            if [ $((SECONDS - ownerless)) -ge 5 ]; then clear_ownerless_lock; ownerless=""; continue; fi
            [ $((SECONDS - began)) -lt "$lock_wait" ] \
                || die "$lock has had no owner for over $lock_wait seconds and could not be removed. If no install is running, remove that folder (rm -r $(shq "$lock"; echo "$R")) and run the installer again. Nothing was changed."
        else
            ownerless=""
        fi
        if [ -n "$o_pid" ] && [ "$o_host" = "$host_id" ]; then
            start_of "$o_pid"
            if [ "$R" != "$o_start" ]; then break_lock; continue; fi
        fi
        if [ -n "$o_pid" ]; then
            owner_text
            if ! $said; then say "Waiting for another install or uninstall ($R) to finish; it holds $lock"; said=true; fi
            [ $((SECONDS - began)) -lt "$lock_wait" ] \
                || die "another install or uninstall ($R) has held $lock for over $lock_wait seconds. If none is running there, remove that folder (rm -r $(shq "$lock"; echo "$R")) and run the installer again. Nothing was changed."
        fi
        if [ $((SECONDS - began)) -lt 2 ]; then sleep 0.05; else sleep 0.1; fi
    done
}

# ---------------------------------------------------------------------------
# A folder the installer would have to change but may not: stop before any change.
check_writable() {
    local dir
    for dir in "$@"; do
        while [ ! -e "$dir" ]; do dir="${dir%/*}"; done
        [ -w "$dir" ] || die "cannot change $dir (it is read-only); make it writable (chmod u+w $(shq "$dir"; echo "$R")) and run the installer again. Nothing was changed."
    done
}
# check_listed BUNDLE: every folder of the last listing under BUNDLE can be
# changed, every file read.
check_listed() {
    local i p
    [ -d "$1" ] || return 0
    if [ ! -w "$1" ] || [ ! -x "$1" ] || [ ! -r "$1" ]; then die "cannot change $1 (it is read-only); make it writable (chmod -R u+w $(shq "$1"; echo "$R")) and run the installer again. Nothing was changed."; fi
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        p="${e_path[i]}"
        case "$p" in "$1"/*) ;; *) continue ;; esac
        if [ "${e_kind[i]}" = d ] && { [ ! -w "$p" ] || [ ! -x "$p" ] || [ ! -r "$p" ]; }; then
            die "cannot change $p (it is read-only); make it writable (chmod -R u+w $(shq "$1"; echo "$R")) and run the installer again. Nothing was changed."
        fi
        if [ "${e_kind[i]}" = f ] && [ -e "$p" ] && [ ! -r "$p" ]; then
            die "cannot read $p; make it readable (chmod u+r $(shq "$p"; echo "$R")) and run the installer again. Nothing was changed."
        fi
    done
}

# ---------------------------------------------------------------------------
# The swap. Per run and bundle, FOLDER/.NAME.txn-TOKEN holds:
#   kind            install or uninstall
#   new/NAME        the new bundle, new/.NAME.shipped.sha256 its record (install)
#   kept/, kept-to  the user's files, and the kept folder they go to (uninstall)
#   ready           the copies are complete: from here the run is finished, not undone
#   old/NAME        the replaced bundle, old/.NAME.shipped.sha256 its record
# Once done (or undone) the folder is renamed .NAME.done-TOKEN and settled.

# Finishes or undoes what an interrupted run left in FOLDER.
recover() {
    local folder="$1" txn name kind bundle beside kept
    for txn in "$folder"/.Knobcellar.*.txn-* "$folder"/.Knobcellar.*.done-*; do
        if [ ! -d "$txn" ] || [ -L "$txn" ]; then continue; fi
        name="${txn##*/.}"; name="${name%%.txn-*}"; name="${name%%.done-*}"
        case "$name" in Knobcellar.vst3 | Knobcellar.component) ;; *) continue ;; esac
        bundle="$folder/$name"; beside="$folder/.$name.shipped.sha256"
        case "$txn" in
            *.done-*) settle "$txn" "$folder" "$name"; continue ;;
        esac
        # (a run writes kind first and ready before it moves a bundle: a
        # folder without them never has a bundle put back from it)
        kind=""
        if [ -f "$txn/kind" ]; then IFS= read -r kind < "$txn/kind" || true; fi
        if [ "$kind" != install ] && [ "$kind" != uninstall ]; then
            say "Cleared what an interrupted run left in $folder."
        elif [ "$kind" = install ]; then
            if [ -e "$txn/ready" ] && [ ! -e "$bundle" ] && [ -d "$txn/new/$name" ]; then
                mv -- "$txn/new/$name" "$bundle"; changed
                if [ -f "$txn/new/.$name.shipped.sha256" ]; then mv -- "$txn/new/.$name.shipped.sha256" "$beside"; changed; fi
                say "Finished an interrupted install of $bundle."
            elif [ -e "$txn/ready" ] && [ ! -e "$bundle" ] && [ -d "$txn/old/$name" ]; then
                mv -- "$txn/old/$name" "$bundle"; changed
                if [ -f "$txn/old/.$name.shipped.sha256" ] && [ ! -e "$beside" ]; then mv -- "$txn/old/.$name.shipped.sha256" "$beside"; changed; fi
                say "Undid an interrupted install in $folder: $bundle is as it was."
            elif [ -e "$txn/ready" ] && [ ! -d "$txn/new/$name" ] && [ -f "$txn/new/.$name.shipped.sha256" ] && [ ! -e "$beside" ]; then
                mv -- "$txn/new/.$name.shipped.sha256" "$beside"; changed
                say "Finished an interrupted install of $bundle."
            else
                say "Undid an interrupted install in $folder."
            fi
        else
            kept=""
            if [ -f "$txn/kept-to" ]; then IFS= read -r kept < "$txn/kept-to" || true; fi
            if [ -e "$txn/ready" ]; then
                if [ -e "$bundle" ] || [ -L "$bundle" ]; then mv -- "$bundle" "$txn/old/$name"; changed; fi
                if [ -f "$beside" ]; then mv -- "$beside" "$txn/old/"; changed; fi
                say "Finished an interrupted uninstall of $bundle${kept:+ (your files are in $kept)}."
            else
                say "Undid an interrupted uninstall in $folder."
            fi
        fi
        finish "$txn" "$folder" "$name"
    done
}

# ---------------------------------------------------------------------------
# users_files SOURCE BUNDLE: from the last listing, the user's entries of
# BUNDLE (relative paths in u_rel, full in u_path) and what SOURCE ships
# (s_rel, s_hash). Proofs: the records of BUNDLE and SOURCE's files.
users_files() {
    local source="$1" bundle="$2" i p rel folder name
    folder="${bundle%/*}"; name="${bundle##*/}"
    u_rel=(); u_path=(); s_rel=(); s_hash=()
    proof_reset
    load_record "$folder/.$name.shipped.sha256"
    load_record "$bundle/$legacy_record"
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        p="${e_path[i]}"
        if [ -n "$source" ]; then
            case "$p" in "$source"/*)
                if [ "${e_kind[i]}" = f ]; then
                    rel="${p#"$source"/}"; s_rel+=("$rel"); s_hash+=("${e_hash[i]}")
                    esc "$rel"; proof_shipped="$proof_shipped${e_hash[i]} $R$nl"; proof_paths="$proof_paths$R$nl"
                fi
                continue ;;
            esac
        fi
    done
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        p="${e_path[i]}"
        case "$p" in "$bundle"/*) ;; *) continue ;; esac
        rel="${p#"$bundle"/}"
        [ "$rel" != "$legacy_record" ] || continue
        case "${e_kind[i]}" in
            l) ;;
            f) ! pristine "$rel" "${e_hash[i]}" || continue ;;
            *) continue ;;   # folders; and others, which stay with the old bundle and are kept
        esac
        u_rel+=("$rel"); u_path+=("$p")
    done
}

# The record of what SOURCE ships: "HASH  PATH" lines.
write_record() {
    local i out=""
    for ((i = 0; i < ${#s_rel[@]}; i++)); do
        esc "${s_rel[i]}"; out="$out${s_hash[i]}  $R$nl"
    done
    printf '%s' "$out" > "$1"
}

# carry FROM TO: a copy of the user's file (-R: BSD cp copies a link itself
# only with -R). Status 2: FROM went away (an editor's lock file, made and
# removed again and again, is tried three times).
carry() {
    local tries=0
    while [ $tries -lt 3 ]; do
        if cp -pPR -- "$1" "$2" 2>/dev/null; then return 0; fi
        if [ ! -e "$1" ] && [ ! -L "$1" ]; then return 2; fi
        tries=$((tries + 1))
    done
    return 1
}

recorded_hash() { # FILE PATH: R is the hash FILE records for PATH, or empty
    local line
    R=""
    [ -f "$1" ] || return 0
    while IFS= read -r line; do
        line="${line#\\}"
        if [ "${line#*  }" = "$2" ]; then R="${line%%  *}"; return 0; fi
    done < "$1"
}

install_bundle() {
    local source="$1" name folder bundle beside txn new i k st rel to carried=() targets=() linked=false before now
    installed_name "$source"; name="$R"
    folder_for "$name"; folder="$R"
    bundle="$folder/$name"; beside="$folder/.$name.shipped.sha256"
    txn="$folder/.$name.txn-$token"
    new="$txn/new/$name"
    [ -f "$source/$exe" ] || die "no plug-in bundle at $source"
    [ -f "$source/$name_file" ] || die "no name file in $source"

    list_or_die "$source" "$bundle"
    check_listed "$bundle"
    users_files "$source" "$bundle"
    [ -L "$bundle" ] && linked=true

    [ -d "$folder" ] || mkdir -p "$folder"
    mkdir "$txn" "$txn/new" "$txn/old"; changed
    printf 'install\n' > "$txn/kind"
    write_record "$txn/new/.$name.shipped.sha256"
    # -H: a bundle given as a symbolic link is copied, not linked.
    cp -RH -- "$source" "$new"; changed

    # The user's files go into the new bundle; one at a path that the new
    # version ships (but a name file) stays beside it as PATH.yours-DATE.
    for ((i = 0; i < ${#u_rel[@]}; i++)); do
        rel="${u_rel[i]}"; to="$rel"
        if [ "${rel##*/}" != KnobcellarConfig.csv ] && { [ -e "$new/$rel" ] || [ -L "$new/$rel" ]; }; then
            need_stamp; to="$rel.yours-$stamp"
        fi
        targets+=("$new/$to")
    done
    if [ ${#targets[@]} -gt 0 ]; then mkdir -p -- "${targets[@]%/*}"; fi
    for ((i = 0; i < ${#u_rel[@]}; i++)); do
        # (the staged name file in the way is a copy of the shipped one)
        if [ -L "${u_path[i]}" ] || [ -L "${targets[i]}" ]; then rm -f -- "${targets[i]}"; fi
        st=0; carry "${u_path[i]}" "${targets[i]}" || st=$?
        if [ $st -eq 0 ]; then
            carried+=("$i"); changed
        elif [ $st -eq 1 ]; then
            finish "$txn" "$folder" "$name"
            esc "${u_path[i]}"
            die "could not copy $R into the new bundle. Nothing was changed."
        fi
    done

    if [ "$platform" = Darwin ]; then
        # A bundle unpacked from a download carries quarantine, and Finder
        # information stops codesign: both are cleared from the staged copy.
        if ! xattr -cr "$new" > "$scratch/xattr.out" 2>&1; then
            finish "$txn" "$folder" "$name"
            die "xattr could not clear the new bundle's extended attributes: $(cat "$scratch/xattr.out"). Nothing was changed."
        fi
        say "Cleared macOS's quarantine and Finder information from $bundle (the download's marks; a host refuses a quarantined plug-in that is not notarized)."
        # The signature seals every file: a bundle holding the user's files
        # is signed again, ad hoc, so that hosts still load it.
        if [ ${#carried[@]} -gt 0 ]; then
            if ! codesign --force --sign - "$new" > "$scratch/codesign.out" 2>&1; then
                finish "$txn" "$folder" "$name"
                die "codesign could not sign the new bundle again after adding your files to it: $(cat "$scratch/codesign.out"). Nothing was changed."
            fi
            changed
        fi
    fi
    : > "$txn/ready"; changed

    # The swap: the old bundle aside (with its record), the new one in.
    local aside=()
    if [ -e "$bundle" ] || [ -L "$bundle" ]; then aside+=("$bundle"); fi
    if [ -e "$beside" ]; then aside+=("$beside"); fi
    if [ ${#aside[@]} -gt 0 ]; then mv -- "${aside[@]}" "$txn/old/"; changed; fi
    # (the bundle first, then its record)
    mv -- "$new" "$txn/new/.$name.shipped.sha256" "$folder/"; changed
    if $linked; then
        # Only the link goes: what it pointed to stays as it is.
        rm -f -- "$txn/old/$name"
        say "Replaced the symbolic link $bundle (what it pointed to is left as it is) with a copy of the plug-in."
    fi

    for i in ${carried[@]+"${carried[@]}"}; do
        rel="${u_rel[i]}"; to="${targets[i]#"$new"/}"
        if [ "$rel" = "$name_file" ]; then
            recorded_hash "$txn/old/.$name.shipped.sha256" "$rel"; before="$R"
            now=""; for ((k = 0; k < ${#s_rel[@]}; k++)); do [ "${s_rel[k]}" != "$rel" ] || now="${s_hash[k]}"; done
            if { [ -n "$before" ] && [ "$before" != "$now" ]; } \
                || { [ -z "$before" ] && case "$known_shipped_name_files" in *"$now"*) false ;; *) true ;; esac; }; then
                shq "$tool"
                say "Kept your edited name file $bundle/$rel; the shipped one has changed ($R --template prints it)."
            else
                say "Kept your edited name file $bundle/$rel."
            fi
        elif [ "$to" != "$rel" ]; then
            esc "$rel"; rel="$R"; esc "$to"
            say "Kept your file $bundle/$rel beside the one this version ships there: it is now $bundle/$R"
        else
            esc "$rel"
            say "Kept your file $bundle/$R."
        fi
    done
    finish "$txn" "$folder" "$name"
    say "Installed the plug-in: $bundle"
    [ "$name" != Knobcellar.component ] || refresh_audio_units
}

uninstall_bundle() {
    local name="$1" folder bundle beside txn kept="" i st targets=()
    folder_for "$name"; folder="$R"
    bundle="$folder/$name"; beside="$folder/.$name.shipped.sha256"
    txn="$folder/.$name.txn-$token"
    if [ -L "$bundle" ]; then
        rm -f -- "$bundle" "$beside"; changed
        say "Removed the symbolic link $bundle (what it pointed to is left as it is)."
        return 0
    fi
    if [ ! -d "$bundle" ]; then
        say "No plug-in at $bundle."
        if [ -f "$beside" ]; then rm -f -- "$beside"; changed; fi
        return 0
    fi
    local source=""
    if [ -d "$here/$name" ]; then source="$here/$name"; fi
    list_or_die "$bundle" ${source:+"$source"}
    check_listed "$bundle"
    users_files "$source" "$bundle"
    mkdir "$txn" "$txn/old"; changed
    printf 'uninstall\n' > "$txn/kind"
    if [ ${#u_rel[@]} -gt 0 ]; then
        mkdir "$txn/kept"
        for ((i = 0; i < ${#u_rel[@]}; i++)); do targets+=("$txn/kept/${u_rel[i]}"); done
        mkdir -p -- "${targets[@]%/*}"
        for ((i = 0; i < ${#u_rel[@]}; i++)); do
            st=0; carry "${u_path[i]}" "${targets[i]}" || st=$?
            if [ $st -eq 1 ]; then
                finish "$txn" "$folder" "$name"
                esc "${u_path[i]}"
                die "could not copy $R. Nothing was changed."
            fi
            changed
        done
        new_kept_folder "$folder"; kept="$R"
        printf '%s\n' "$kept" > "$txn/kept-to"
        mv -- "$txn/kept" "$kept"; changed
        for ((i = 0; i < ${#u_rel[@]}; i++)); do
            if [ -e "$kept/${u_rel[i]}" ] || [ -L "$kept/${u_rel[i]}" ]; then
                esc "${u_rel[i]}"
                say "Kept your file $R: it is now $kept/$R"
            fi
        done
    fi
    : > "$txn/ready"; changed
    mv -- "$bundle" "$txn/old/$name"; changed
    if [ -f "$beside" ]; then mv -- "$beside" "$txn/old/"; changed; fi
    finish "$txn" "$folder" "$name"
    say "Removed the plug-in $bundle"
    [ "$name" != Knobcellar.component ] || refresh_audio_units
}

# The component registrar caches what it found; stopping it makes hosts see
# the change (it starts again when asked).
refresh_audio_units() {
    killall -9 AudioComponentRegistrar >/dev/null 2>&1 || true
}

install_tool() {
    [ -x "$source_tool" ] || die "no knobcellar-names at $source_tool"
    [ -d "$bin_dir" ] || mkdir -p "$bin_dir"
    cp "$source_tool" "$tool.installing"
    [ -x "$tool.installing" ] || chmod 755 "$tool.installing"
    changed
    mv -- "$tool.installing" "$tool"; changed
    say "Installed knobcellar-names: $tool"
}

uninstall_tool() {
    rm -f -- "$tool.installing"
    [ -e "$tool" ] || return 0
    rm -f -- "$tool"; changed
    say "Removed $tool"
}

# ---------------------------------------------------------------------------
# The ReaScript files, one by one, in Scripts/Knobcellar/reaper. One the user
# changed is kept beside the new one under a name of its own. What a 1.0
# install put into Scripts/Knobcellar goes when pristine, else stays, named.
install_reaper_scripts() {
    [ -d "$reaper_config" ] || { say "REAPER's folder $reaper_config is not there: the ReaScript files are not installed (they are in $source_reaper)."; return 0; }
    [ -d "$source_reaper" ] || die "no ReaScript files at $source_reaper"
    [ -d "$reaper_dir" ] || mkdir -p "$reaper_dir"
    local i p name shipped=() staged=() out="" same=0
    list_or_die "$source_reaper" "$reaper_dir"
    proof_reset
    load_record "$reaper_dir/$record"
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        p="${e_path[i]}"
        case "$p" in "$source_reaper"/*/* | "$reaper_dir"/*/*) continue ;; esac
        case "$p" in "$source_reaper"/*)
            [ "${e_kind[i]}" = f ] || continue
            name="${p##*/}"; shipped+=("$name")
            esc "$name"; out="$out${e_hash[i]}  $R$nl"
            proof_shipped="$proof_shipped${e_hash[i]} $R$nl" ;;
        esac
    done
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        p="${e_path[i]}"
        case "$p" in "$reaper_dir"/*/*) continue ;; "$reaper_dir"/*) ;; *) continue ;; esac
        name="${p##*/}"
        case "$out" in *"  $name$nl"*) ;; *) continue ;; esac
        esc "$name"
        case "$nl$out" in *"$nl${e_hash[i]}  $R$nl"*) [ "${e_kind[i]}" != f ] || { same=$((same + 1)); continue; } ;; esac
        if [ "${e_kind[i]}" != f ] || ! pristine "$name" "${e_hash[i]}"; then
            need_stamp
            mv -- "$p" "$p.yours-$stamp"; changed
            say "Kept your changed $p as $p.yours-$stamp."
        fi
    done
    for name in ${shipped[@]+"${shipped[@]}"}; do staged+=("$source_reaper/$name"); done
    if [ "$same" -lt ${#shipped[@]} ]; then
        # Staged in this run's lock folder, then renamed in (copied, if
        # that is on another file system).
        cp -- ${staged[@]+"${staged[@]}"} "$scratch/"; changed
        staged=()
        for name in ${shipped[@]+"${shipped[@]}"}; do staged+=("$scratch/$name"); done
        mv -f -- ${staged[@]+"${staged[@]}"} "$reaper_dir/"; changed
    fi
    printf '%s' "$out" > "$reaper_dir/$record"; changed
    say "Installed the ReaScript files: $reaper_dir"
    # Scripts of the user's may load the module from where a 1.0 install put
    # it (a script beside it, by a relative path): an install leaves that
    # folder as it is; only --uninstall clears it.
    if [ -f "$legacy_reaper_dir/$record" ]; then
        say "An earlier install put the ReaScript files in $legacy_reaper_dir; they stay there as they were, for scripts of yours that load them. Scripts load the module from $reaper_dir now."
    fi
}

# remove_recorded_scripts DIR (--uninstall): the files in DIR that its record
# names go when the record proves them pristine; a changed one stays and is
# named; then the record goes.
remove_recorded_scripts() {
    local dir="$1" i name gone=()
    proof_reset
    load_record "$dir/$record"
    list_or_die "$dir"
    for ((i = 0; i < ${#e_path[@]}; i++)); do
        name="${e_path[i]#"$dir"/}"
        case "$name" in */* | "$record") continue ;; esac
        esc "$name"
        case "$proof_paths" in *"$nl$R$nl"*) ;; *) continue ;; esac
        if [ "${e_kind[i]}" = f ] && pristine "$name" "${e_hash[i]}"; then
            gone+=("${e_path[i]}")
        else
            say "Kept your changed ${e_path[i]}."
        fi
    done
    if [ ${#gone[@]} -gt 0 ]; then rm -f -- "${gone[@]}"; changed; fi
    rm -f -- "$dir/$record"; changed
}

# Also what a 1.0 install put beside the reaper/ folder, by its own record.
uninstall_reaper_scripts() {
    if [ -f "$legacy_reaper_dir/$record" ]; then remove_recorded_scripts "$legacy_reaper_dir"; fi
    [ -f "$reaper_dir/$record" ] || return 0
    remove_recorded_scripts "$reaper_dir"
    if rmdir "$reaper_dir" 2>/dev/null; then
        rmdir "$legacy_reaper_dir" 2>/dev/null || true
        say "Removed the ReaScript files: $reaper_dir"
    else
        say "Removed the shipped ReaScript files; $reaper_dir keeps your own."
    fi
}

# ---------------------------------------------------------------------------
take_lock
for name in $all_names; do
    folder_for "$name"
    [ -d "$R" ] || continue
    check_writable "$R"
    recover "$R"
done

# Everything this run will change must be changeable before anything is.
for name in $bundle_names; do
    folder_for "$name"
    check_writable "$R"
done
check_writable "$bin_dir"
if [ -d "$reaper_config" ]; then check_writable "$reaper_dir"; fi
if [ -d "$legacy_reaper_dir" ]; then check_writable "$legacy_reaper_dir"; fi

case "$action" in
    install)
        for source_bundle in "${source_bundles[@]}"; do
            [ -d "$source_bundle" ] || die "no plug-in bundle at $source_bundle"
        done
        for source_bundle in "${source_bundles[@]}"; do
            install_bundle "$source_bundle"
        done
        install_tool
        install_reaper_scripts
        for name in $bundle_names; do
            folder_for "$name"
            names_path="$R/$name/$name_file"
            shq "$R/$name"; quoted_bundle="$R"
            shq "$tool"
            say "Your name file: $names_path"
            say "Name the parameters in it, then check it with: $R --bundle $quoted_bundle"
        done
        ;;
    uninstall)
        for name in $bundle_names; do
            uninstall_bundle "$name"
        done
        uninstall_tool
        uninstall_reaper_scripts
        ;;
esac
release_lock
