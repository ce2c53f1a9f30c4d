#!/usr/bin/env bash
# Installs Knobcellar for the current user, or removes it, keeping whatever
# the user wrote: the plug-in into ~/.vst3, knobcellar-names into
# ~/.local/bin, and the ReaScript files into REAPER's script folder
# (~/.config/REAPER/Scripts/Knobcellar) when REAPER's folder exists.
#
#   install.sh               install (or upgrade) from the files beside this script
#   install.sh --uninstall   remove what an install put there
#
# scripts/build runs this same script with the files it built:
#   install.sh --bundle Knobcellar.vst3 --tool knobcellar-names --reaper-scripts DIR
#
# The name file. An edited KnobcellarConfig.csv (in Contents/Resources or
# beside the executable) is kept as it is, byte for byte; an unedited one
# is replaced by the new shipped file. "Edited" means it differs from the
# file that was shipped with the installed bundle: each install records the
# SHA-256 of every shipped file in the bundle's Contents/Resources/.shipped.sha256
# (bundles installed before that are judged against the shipped files
# known below). Any other file the user put into the bundle is kept too; on
# uninstall, all of them are moved to a folder beside it, which is named.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_bundle="$here/Knobcellar.vst3"
source_tool="$here/bin/knobcellar-names"
source_reaper="$here/reaper"
action=install

usage() {
    sed -n '6,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

while [[ $# -gt 0 ]]; do
    case "$1" in
        --uninstall)      action=uninstall ;;
        --bundle)         source_bundle="${2:?}"; shift ;;
        --tool)           source_tool="${2:?}"; shift ;;
        --reaper-scripts) source_reaper="${2:?}"; shift ;;
        -h|--help)        usage ;;
        *)                echo "install.sh: unknown argument '$1'" >&2; usage ;;
    esac
    shift
done

: "${HOME:?install.sh needs HOME}"
vst3_dir="$HOME/.vst3"
bundle="$vst3_dir/Knobcellar.vst3"
bin_dir="$HOME/.local/bin"
tool="$bin_dir/knobcellar-names"
reaper_config="$HOME/.config/REAPER"
reaper_dir="$reaper_config/Scripts/Knobcellar"

name_file="Contents/Resources/KnobcellarConfig.csv"
record=".shipped.sha256"                      # beside the name file in the bundle, and in the REAPER folder
bundle_record="Contents/Resources/$record"

# SHA-256 of every name file a Knobcellar bundle has shipped with, for
# bundles installed before installs kept a record.
known_shipped_name_files=(
    c104a29fc1d8d577286d66f5fd45f7dc7b63823bea094709cbfcfbe797f2b5e2   # 2,048 records "k,Parameter k"
)

say() { printf '%s\n' "$*"; }
die() { printf 'install.sh: error: %s\n' "$*" >&2; exit 1; }

hash_of() { sha256sum < "$1" | cut -d ' ' -f 1; }

# Writes "HASH  PATH" for every file below DIR, paths relative to DIR, sorted.
record_of() { (cd "$1" && find . -type f ! -name "$record" -printf '%P\0' | LC_ALL=C sort -z | xargs -0r sha256sum); }

# The hash that RECORD-FILE gives for PATH, if any.
recorded_hash() { [[ -f "$1" ]] && awk -v p="$2" 'substr($0, 67) == p { print $1; exit }' "$1"; }

# True when PATH (relative to the installed bundle) is the user's: not a
# file the installed bundle shipped, or a shipped file changed since.
# Without a record: a Contents/Resources name file unlike every known shipped
# one, or any other file that the new bundle does not have.
is_users() {
    local path="$1" file="$bundle/$1" shipped
    [[ -L "$file" ]] && return 0
    if [[ -f "$bundle/$bundle_record" ]]; then
        shipped=$(recorded_hash "$bundle/$bundle_record" "$path")
        [[ -z "$shipped" || "$(hash_of "$file")" != "$shipped" ]]
    elif [[ "$path" == "$name_file" ]]; then
        local h known
        h=$(hash_of "$file")
        for known in "${known_shipped_name_files[@]}"; do
            [[ "$h" == "$known" ]] && return 1
        done
        return 0
    else
        [[ ! -e "$source_bundle/$path" ]]
    fi
}

# Files (and symbolic links) in the installed bundle, relative paths, one a line.
installed_files() { (cd "$bundle" && find . \( -type f -o -type l \) ! -path "./$bundle_record" -printf '%P\n' | LC_ALL=C sort); }

install_bundle() {
    [[ -f "$source_bundle/Contents/x86_64-linux/Knobcellar.so" ]] || die "no plug-in bundle at $source_bundle"
    mkdir -p "$vst3_dir"
    local staging="$vst3_dir/.Knobcellar.vst3.installing" old="$vst3_dir/.Knobcellar.vst3.replaced"
    rm -rf "$staging" "$old"
    cp -R "$source_bundle" "$staging"
    record_of "$source_bundle" > "$staging/$bundle_record"

    if [[ -d "$bundle" ]]; then
        local path
        while IFS= read -r path; do
            is_users "$path" || continue
            # A changed copy of a shipped program file gives way to the new one.
            [[ "$(basename "$path")" == KnobcellarConfig.csv || ! -e "$source_bundle/$path" ]] || continue
            mkdir -p "$(dirname "$staging/$path")"
            rm -f "$staging/$path"
            cp -pP "$bundle/$path" "$staging/$path"
            if [[ "$path" == "$name_file" ]]; then
                local before new
                before=$(recorded_hash "$bundle/$bundle_record" "$path" || true)
                new=$(hash_of "$source_bundle/$path")
                if [[ -n "$before" && "$before" != "$new" ]] || [[ -z "$before" && ! " ${known_shipped_name_files[*]} " =~ " $new " ]]; then
                    say "Kept your edited name file $bundle/$path; the shipped one has changed (knobcellar-names --template prints it)."
                else
                    say "Kept your edited name file $bundle/$path."
                fi
            else
                say "Kept your file $bundle/$path."
            fi
        done < <(installed_files)
        mv "$bundle" "$old"
    fi
    mv "$staging" "$bundle"
    rm -rf "$old"
    say "Installed the plug-in: $bundle"
}

install_tool() {
    [[ -x "$source_tool" ]] || die "no knobcellar-names at $source_tool"
    mkdir -p "$bin_dir"
    install -m 755 "$source_tool" "$tool.installing"
    mv "$tool.installing" "$tool"
    say "Installed knobcellar-names: $tool"
}

# The ReaScript files. One the user changed is kept beside the new one under
# a name of its own.
install_reaper_scripts() {
    [[ -d "$reaper_config" ]] || { say "REAPER's folder $reaper_config is not there: the ReaScript files are not installed (they are in $source_reaper)."; return 0; }
    [[ -d "$source_reaper" ]] || die "no ReaScript files at $source_reaper"
    mkdir -p "$reaper_dir"
    local file name target shipped stamp
    stamp=$(date -u +%Y%m%d-%H%M%S)
    for file in "$source_reaper"/*; do
        [[ -f "$file" ]] || continue
        name=$(basename "$file")
        target="$reaper_dir/$name"
        if [[ -e "$target" || -L "$target" ]]; then
            shipped=$(recorded_hash "$reaper_dir/$record" "$name" || true)
            if [[ -L "$target" || ( "$(hash_of "$target")" != "${shipped:-none}" && "$(hash_of "$target")" != "$(hash_of "$file")" ) ]]; then
                mv "$target" "$target.yours-$stamp"
                say "Kept your changed $target as $target.yours-$stamp."
            fi
        fi
        cp "$file" "$target.installing"
        mv "$target.installing" "$target"
    done
    record_of "$source_reaper" > "$reaper_dir/$record"
    say "Installed the ReaScript files: $reaper_dir"
}

uninstall_bundle() {
    [[ -d "$bundle" ]] || { say "No plug-in at $bundle."; return 0; }
    local kept="" path
    while IFS= read -r path; do
        is_users "$path" || continue
        if [[ -z "$kept" ]]; then
            kept="$vst3_dir/Knobcellar-kept-$(date -u +%Y%m%d-%H%M%S)"
            [[ ! -e "$kept" ]] || kept="$kept-$$"
        fi
        mkdir -p "$(dirname "$kept/$path")"
        mv "$bundle/$path" "$kept/$path"
        say "Kept your file $path: it is now $kept/$path"
    done < <(installed_files)
    rm -rf "$bundle"
    say "Removed the plug-in $bundle"
}

uninstall_tool() {
    [[ -e "$tool" ]] || return 0
    rm -f "$tool"
    say "Removed $tool"
}

uninstall_reaper_scripts() {
    [[ -f "$reaper_dir/$record" ]] || return 0
    local name target
    while IFS= read -r name; do
        target="$reaper_dir/$name"
        [[ -f "$target" && ! -L "$target" ]] || continue
        if [[ "$(hash_of "$target")" == "$(recorded_hash "$reaper_dir/$record" "$name")" ]]; then
            rm -f "$target"
        else
            say "Kept your changed $target."
        fi
    done < <(cut -c 67- "$reaper_dir/$record")
    rm -f "$reaper_dir/$record"
    rmdir "$reaper_dir" 2>/dev/null && say "Removed the ReaScript files: $reaper_dir" \
        || say "Removed the shipped ReaScript files; $reaper_dir keeps your own."
}

case "$action" in
    install)
        install_bundle
        install_tool
        install_reaper_scripts
        say "Name the parameters in $bundle/$name_file, then check it with: knobcellar-names --bundle $bundle"
        case ":${PATH:-}:" in
            *":$bin_dir:"*) ;;
            *) say "($bin_dir is not on your PATH: add it, or run $tool by its full path)" ;;
        esac
        ;;
    uninstall)
        uninstall_bundle
        uninstall_tool
        uninstall_reaper_scripts
        ;;
esac
