# shellcheck shell=bash disable=SC2034,SC2154
# (SC2034, SC2154: the variables of installer_faults_test.sh and faults/common.sh, and those they give each other)
# Rows of the fault table (installer_faults_test.sh sources this after faults/common.sh):
# Downloads that are not what their manifest says: cut short, a manifest cut
# short or tampered with, manifests in every form sha256sum and shasum write,
# files added to the download.

# download_of VERSION: a copy of the version's unpacked download at $work/download.
download_of() { rm -rf "$work/download"; cp -R "$work/v$1" "$work/download"; }
run_download() { "$shell" "$work/download/install.sh" > "$work/run.log" 2>&1; }
damaged_refused() {
    local what="$1"
    if run_download; then fail "$what: installed: $(cat "$work/run.log")"; fi
    for says in "the download is incomplete or damaged" "download it again and check it with its .sha256" "Nothing was changed."; do
        grep -qF "$says" "$work/run.log" || fail "$what: the refusal does not say '$says': $(cat "$work/run.log")"
    done
    ! grep -q '^Installed' "$work/run.log" || fail "$what: the refusal claims an install: $(cat "$work/run.log")"
}

case "$case_name" in

CutShortDownload)
    # A .tar.gz made as scripts/packaging/make-archive makes it (the manifest
    # last), cut short at every 512-byte block of its last files, unpacked
    # (tar warns) over a good install: refused, nothing changed; then the
    # complete download installs. The module cut short in a download whose
    # manifest is whole (the order of earlier archives): the pristine
    # installed module stays, the download's goes beside it, both named.
    new_home "cut-short"
    run_ok 1
    name=Knobcellar-cut
    rm -rf "$work/stage"; mkdir -p "$work/stage"; cp -R "$work/v2" "$work/stage/$name"
    head -c 6000 /dev/urandom | base64 > "$work/stage/$name/reaper/knobcellar.lua"
    "$root/scripts/packaging/write-manifest" "$work/stage/$name"
    (cd "$work/stage" && find "$name" ! -path "$name/manifest.sha256" | sort && echo "$name/manifest.sha256") > "$work/stage.list"
    tar --create --format=gnu --no-recursion --directory="$work/stage" --files-from="$work/stage.list" | gzip -n > "$work/cut.tar.gz"
    # Where the manifest's header starts (tar counts 512-byte blocks); the cuts
    # fall inside the module before it, at its header and inside it.
    gzip -dc "$work/cut.tar.gz" > "$work/cut.tar"
    block=$(tar -tv --block-number -f "$work/cut.tar" | sed -n 's|^block \([0-9]*\):.*/manifest.sha256$|\1|p')
    [[ -n $block ]] || fail "no manifest in the fixture archive"
    before=$(snapshot)
    for at in $((block * 512 - 4096)) $((block * 512 - 700)) $((block * 512)) $((block * 512 + 512 + 100)) $((block * 512 + 512 + 400)); do
        cut=$at
        rm -rf "$work/unpacked"; mkdir -p "$work/unpacked"
        head -c "$at" "$work/cut.tar" | tar -x -C "$work/unpacked" 2> /dev/null || true
        if "$shell" "$work/unpacked/$name/install.sh" > "$work/run.log" 2>&1; then fail "a download cut after byte $cut installed: $(cat "$work/run.log")"; fi
        grep -qF "download it again and check it with its .sha256" "$work/run.log" || fail "cut after byte $cut: no way back named: $(cat "$work/run.log")"
        [[ "$(snapshot)" == "$before" ]] || fail "a download cut after byte $cut changed files: $(diff <(echo "$before") <(snapshot))"
    done
    # The module cut short, the manifest whole.
    download_of 2
    "$root/scripts/packaging/write-manifest" "$work/download"
    head -c 10 "$work/download/reaper/knobcellar.lua" > "$work/download/reaper/knobcellar.lua.cut"
    mv "$work/download/reaper/knobcellar.lua.cut" "$work/download/reaper/knobcellar.lua"
    run_download || fail "a download with its module edited (or cut) failed: $(cat "$work/run.log")"
    cmp -s "$scripts/knobcellar.lua" "$work/v1/reaper/knobcellar.lua" || fail "the download's cut module replaced the pristine installed one"
    for says in "Kept the installed $scripts/knobcellar.lua as it was" "$scripts/knobcellar.lua.download"; do
        grep -qF "$says" "$work/run.log" || fail "the output does not name both modules: $(cat "$work/run.log")"
    done
    run_ok 2
    cmp -s "$scripts/knobcellar.lua" "$work/v2/reaper/knobcellar.lua" || fail "the complete download did not install its module: $(cat "$work/run.log")"
    echo "downloads cut short: refused with the way back; a cut module never replaces a pristine one"
    ;;

CutShortManifest)
    # manifest.sha256 cut at every line and inside lines: refused on a fresh
    # install (nothing installed, nothing claimed) and over a good install
    # (nothing removed).
    download_of 2
    lines=$(wc -l < "$work/v2/manifest.sha256")
    bytes=$(wc -c < "$work/v2/manifest.sha256")
    for keep in $(seq 1 $((lines - 1))) ; do
        for fresh in yes no; do
            if [[ $fresh == yes ]]; then new_home "cut-manifest-fresh"; else installed_v1_with_user_files "cut-manifest"; fi
            head -n "$keep" "$work/v2/manifest.sha256" > "$work/download/manifest.sha256"
            before=$(snapshot)
            damaged_refused "a manifest cut after line $keep ($fresh HOME)"
            [[ "$(snapshot)" == "$before" ]] || fail "a manifest cut after line $keep changed files"
        done
    done
    for keep in 100 $((bytes / 2)) $((bytes - 20)); do
        head -c "$keep" "$work/v2/manifest.sha256" > "$work/download/manifest.sha256"
        installed_v1_with_user_files "cut-manifest-bytes"
        before=$(snapshot)
        damaged_refused "a manifest cut after byte $keep"
        [[ "$(snapshot)" == "$before" ]] || fail "a manifest cut after byte $keep changed files"
    done
    echo "a manifest cut at each of its $lines lines and inside them: refused, nothing changed"
    ;;

ManifestForms)
    # The manifest as sha256sum writes it (two spaces), in binary mode (Git
    # for Windows' default, " *"), with CR LF, and as shasum -a 256 writes it
    # (with -b too): each installs completely; the end line checks in each.
    for form in text binary crlf binary-crlf shasum shasum-binary; do
        download_of 2
        (cd "$work/download" && find . -type f ! -name manifest.sha256 ! -name 'manifest.sha256.*' | sed 's|^\./||' | sort > "$work/list")
        case $form in
            text | crlf) (cd "$work/download" && tr '\n' '\0' < "$work/list" | xargs -0 sha256sum --) > "$work/m" ;;
            binary | binary-crlf) (cd "$work/download" && tr '\n' '\0' < "$work/list" | xargs -0 sha256sum -b --) > "$work/m" ;;
            shasum) (cd "$work/download" && tr '\n' '\0' < "$work/list" | xargs -0 shasum -a 256 --) > "$work/m" ;;
            shasum-binary) (cd "$work/download" && tr '\n' '\0' < "$work/list" | xargs -0 shasum -a 256 -b --) > "$work/m" ;;
        esac
        [[ $form == binary* || $form == shasum-binary ]] && { grep -q '^[0-9a-f]* \*' "$work/m" || fail "$form: no ' *' in the fixture manifest"; }
        [[ $form == *crlf ]] && sed -i 's/$/\r/' "$work/m"
        cp "$work/m" "$work/download/manifest.sha256"
        new_home "manifest-$form"
        run_download || fail "the manifest written as $form: the install failed: $(cat "$work/run.log")"
        complete_bundle "$bundle" 2 || fail "the manifest written as $form: no complete bundle"
        cmp -s "$scripts/knobcellar.lua" "$work/v2/reaper/knobcellar.lua" || fail "the manifest written as $form: no module"
        cmp -s "$HOME/.local/bin/knobcellar-names" "$work/v2/bin/knobcellar-names" || fail "the manifest written as $form: no knobcellar-names"
        # Our own manifest, its lines' ends and ' *' changed: its end line still holds.
        cp "$work/v2/manifest.sha256" "$work/download/manifest.sha256"
        [[ $form == binary* ]] && sed -i 's/^\([0-9a-f]\{64\}\)  /\1 */' "$work/download/manifest.sha256"
        [[ $form == *crlf ]] && sed -i 's/$/\r/' "$work/download/manifest.sha256"
        new_home "manifest-ours-$form"
        run_download || fail "our manifest in the $form form: the install failed: $(cat "$work/run.log")"
        complete_bundle "$bundle" 2 || fail "our manifest in the $form form: no complete bundle"
    done
    # The program's hashes are sha256sum's at every length around the
    # 64-byte blocks and the padding's 56 bytes, and for a few megabytes
    # (it hashes on the processor's SHA extensions where it has them).
    mkdir -p "$work/lengths"
    for n in $(seq 0 130) 1000 4096 65535 3000001; do head -c "$n" /dev/urandom > "$work/lengths/f$n"; done
    "$program" --write-manifest "$work/lengths" || fail "--write-manifest failed on the lengths' files"
    (cd "$work/lengths" && sha256sum f* | sort -k 2) > "$work/lengths.want"
    grep -v '^#' "$work/lengths/manifest.sha256" | sort -k 2 > "$work/lengths.got"
    diff "$work/lengths.want" "$work/lengths.got" >&2 || fail "the program's hashes differ from sha256sum's (above)"
    echo "manifests as sha256sum (text, binary, CR LF) and shasum write them: installed; hashes of $(wc -l < "$work/lengths.got") lengths as sha256sum's"
    ;;

PathOutsideTheBundle)
    # A tampered manifest that names Knobcellar.vst3/../../.profile, an
    # absolute path or a drive: refused; ~/.profile untouched by the install
    # and by an uninstall after a good one.
    for bad in 'Knobcellar.vst3/../../.profile' '/etc/passwd' 'reaper/../../.profile' 'Knobcellar.vst3/Contents/./x' 'C:/x' 'elsewhere/file'; do
        installed_v1_with_user_files "path-outside"
        printf 'my profile\n' > "$HOME/.profile"
        download_of 2
        mkdir -p "$work/download/elsewhere"; printf 'x\n' > "$work/download/elsewhere/file"
        cp "$work/download/Knobcellar.vst3/Contents/Resources/moduleinfo.json" "$work/download/x"
        { grep -v '^#' "$work/v2/manifest.sha256"; printf '%s  %s\n' "$(sha256sum < "$work/download/x" | cut -c 1-64)" "$bad"; } > "$work/download/manifest.sha256"
        before=$(snapshot)
        damaged_refused "a manifest naming $bad"
        grep -qF "$bad" "$work/run.log" || fail "the refusal does not name $bad: $(cat "$work/run.log")"
        [[ "$(snapshot)" == "$before" ]] || fail "a manifest naming $bad changed files"
        run_ok 2 --uninstall
        grep -qx 'my profile' "$HOME/.profile" || fail "the uninstall after a manifest naming $bad removed ~/.profile"
    done
    echo "paths outside the download's folders: refused, nothing outside touched"
    ;;

NotShippedInDownload)
    # Files in the download that its manifest does not list (a preset added
    # to the bundle, a script added beside the module): not installed, and
    # each named with the place it would have to go.
    download_of 1
    printf 'my preset\n' > "$work/download/Knobcellar.vst3/Contents/Resources/preset.txt"
    printf -- '-- my script\n' > "$work/download/reaper/mine.lua"
    new_home "not-shipped"
    run_download || fail "the install of a download with added files failed: $(cat "$work/run.log")"
    [[ ! -e $bundle/Contents/Resources/preset.txt && ! -e $scripts/mine.lua ]] || fail "a file the manifest does not list was installed"
    for says in "Not installed: $work/download/Knobcellar.vst3/Contents/Resources/preset.txt" "copy it to $bundle/Contents/Resources/preset.txt yourself"; do
        grep -qF "$says" "$work/run.log" || fail "the added preset and where it would go are not named: $(cat "$work/run.log")"
    done
    grep -qF "copy it to $scripts/mine.lua yourself" "$work/run.log" || fail "the added script is not named: $(cat "$work/run.log")"
    echo "files added to the download: not installed, each named with where it would go"
    ;;

esac
