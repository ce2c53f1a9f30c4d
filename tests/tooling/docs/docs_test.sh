#!/usr/bin/env bash
# Checks of the documentation that a reader would otherwise find broken:
#
#   docs_test.sh CASE ROOT
#
#   Links              every relative link and #anchor between README.md,
#                      CONTRIBUTING.md and docs/*.md leads somewhere
#   LinkCheckFindsBreaks  the same check, on a fixture with broken links,
#                      fails and names each one
#   ReadmeFirstScreen  the README stays a user's page (at most 250 lines) and
#                      its first screen gives each system's install command
#   ReadmeVersion      the archive names the README gives carry the version
#                      that CMakeLists.txt builds
#   InstallTexts       each system's INSTALL.txt (resources/install/) gives
#                      every command of the README's steps for that system,
#                      and the README's warnings: start REAPER once, close
#                      it before an upgrade, a final line break in the name file
#   LuaExamplesCompile every Lua example of the README and docs/ compiles
#                      (exit 77 without Lua)
#   NameFileRules      the pages give the name file's rules as the code has
#                      them: on Windows only the file beside the DLL (where
#                      the pages say Contents/Resources wins, they name the
#                      exception), PowerShell commands with $env: rather than
#                      %...%, and the README warns of a final line break
#   NameFileSession    docs/name-file.md's sessions (checking a file, and
#                      importing a spreadsheet's export), run as printed with
#                      the built knobcellar-names (TOOL) at ~/.local/bin: their
#                      output, the final line break's warning included
#   ReaPackAddress     the README's and the module page's ReaPack address is,
#                      as GitHub resolves it, the one the release notes give
#   ArchiveLinks       every link in every text file of each release archive
#                      (made by its maker from a fixture build, as a GitHub
#                      Actions job of OWNER/knobcellar makes it) leads to a
#                      file in the archive, to a file of the source tree at
#                      the release's tag, or to a page of the repository
#
#   docs_test.sh NameFileSession ROOT TOOL
#   docs_test.sh ArchiveLinks ROOT linux|macos|windows PROGRAM   (the built knobcellar-install)
set -euo pipefail
shopt -s nullglob

case_name="${1:?usage: docs_test.sh CASE ROOT}"
root="$(cd "${2:?usage: docs_test.sh CASE ROOT}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The lines of a Markdown file outside fenced code blocks, with inline code
# spans blanked, so that examples are not taken for links or headings.
prose() {
    # shellcheck disable=SC2016 # backquotes, not an expansion
    awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced { print }' "$1" \
        | sed -e 's/`[^`]*`/CODE/g'
}

# The anchors GitHub gives a file's headings: lower case, punctuation other
# than - and _ dropped, spaces made hyphens, repeats numbered -1, -2, ...
anchors() {
    awk '/^[[:space:]]*```/ { fenced = !fenced; next }
         !fenced && /^#+ / {
             text = $0
             sub(/^#+ +/, "", text)
             sub(/ +#* *$/, "", text)
             text = tolower(text)
             gsub(/[^a-z0-9 _-]/, "", text)
             gsub(/ /, "-", text)
             if (text in seen) { seen[text]++; print text "-" seen[text] }
             else { seen[text] = 0; print text }
         }' "$1"
}

# GitHub shows the README at /OWNER/REPOSITORY/blob/BRANCH/README.md and
# resolves its relative links from there, so ../../ leads to the repository's
# own pages; these are the ones that exist for every repository.
github_page() {
    case "$1" in
        ../../issues | ../../releases | ../../releases/latest | ../../releases/latest/download/*) return 0 ;;
    esac
    return 1
}

# check_links FILE...: prints each link that leads nowhere; fails if any.
# With repository_address set (an unpacked archive, whose files have no
# GitHub page around them), a relative link must stay inside $root, and a
# link to that address must be one of the repository's pages or a file of
# the source tree ($source_root) at the tag $release_tag.
repository_address=""
check_links() {
    local file dir target path anchor resolved broken=0
    for file in "$@"; do
        dir="$(dirname "$file")"
        while IFS= read -r target; do
            if [[ -n "$repository_address" && "$target" == "$repository_address/"* ]]; then
                path="${target#"$repository_address/"}"
                case "$path" in
                    blob/"$release_tag"/* | tree/"$release_tag"/*)
                        path="${path#*/"$release_tag"/}"
                        anchor=""
                        [[ "$path" != *"#"* ]] || anchor="${path#*#}"
                        path="${path%%#*}"
                        if [[ ! -e "$source_root/$path" ]]; then
                            echo "${file#"$root/"}: link to $target: no $path in the source tree"
                            broken=1
                        elif [[ -n "$anchor" && "$path" == *.md ]] && ! grep -qxF -- "$anchor" <<<"$(anchors "$source_root/$path")"; then
                            echo "${file#"$root/"}: link to $target: no heading of $path makes #$anchor"
                            broken=1
                        fi ;;
                    *)
                        github_page "../../$path" \
                            || { echo "${file#"$root/"}: link to $target: neither a page every repository has nor a file at $release_tag"; broken=1; } ;;
                esac
                continue
            fi
            case "$target" in
                http://* | https://* | mailto:*) continue ;;
            esac
            if [[ -z "$repository_address" && "$file" == "$root/README.md" ]] && github_page "$target"; then
                continue
            fi
            path="${target%%#*}"
            anchor=""
            [[ "$target" != *"#"* ]] || anchor="${target#*#}"
            if [[ -z "$path" ]]; then
                resolved="$file"
            else
                resolved="$dir/$path"
            fi
            if [[ ! -e "$resolved" ]]; then
                echo "${file#"$root/"}: link to $target: no such file"
                broken=1
                continue
            fi
            if [[ -n "$repository_address" && "$(cd "$(dirname "$resolved")" && pwd -P)/" != "$(cd "$root" && pwd -P)/"* ]]; then
                echo "${file#"$root/"}: link to $target: outside the archive"
                broken=1
                continue
            fi
            if [[ -n "$anchor" && "$resolved" == *.md ]] && ! grep -qxF -- "$anchor" <<<"$(anchors "$resolved")"; then
                echo "${file#"$root/"}: link to $target: no heading makes #$anchor"
                broken=1
            fi
        done < <(prose "$file" | grep -o '\]([^) ]*)' | sed -e 's/^](//' -e 's/)$//')
    done
    return "$broken"
}

version="$(sed -n 's/^project(Knobcellar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[[ -n "$version" ]] || fail "no version in CMakeLists.txt"
readme="$root/README.md"

# The README's archive name for a system's INSTALL.txt (the macOS one: the
# universal archive, the one the README's steps use).
archive_for() {
    case "$1" in
        linux)   echo "Knobcellar-$version-linux-x86_64" ;;
        macos)   echo "Knobcellar-$version-macos-universal" ;;
        windows) echo "Knobcellar-$version-windows-x86_64" ;;
    esac
}

# The commands of the README's steps for one system: the lines of the code
# blocks under its "### " heading, without their indent.
readme_commands() {
    awk -v section="### $1" '
        /^#/ && !fenced { inside = ($0 == section) }
        /^[[:space:]]*```/ { fenced = !fenced; next }
        inside && fenced { sub(/^[[:space:]]+/, ""); if ($0 != "") print }' "$readme"
}

case "$case_name" in
Links)
    files=("$root/README.md" "$root/CONTRIBUTING.md" "$root"/docs/*.md)
    [[ ${#files[@]} -ge 10 ]] || fail "expected the README, CONTRIBUTING.md and the docs/ pages, found: ${files[*]}"
    check_links "${files[@]}" || fail "links that lead nowhere (above)"
    # Every page in docs/ is reachable from the README or CONTRIBUTING.md.
    entry_pages="$(prose "$root/README.md"; prose "$root/CONTRIBUTING.md")"
    for page in "$root"/docs/*.md; do
        name="docs/${page##*/}"
        grep -qF "]($name" <<<"$entry_pages" || fail "$name is linked from neither README.md nor CONTRIBUTING.md"
    done
    ;;

LinkCheckFindsBreaks)
    fixture="$here/fixtures/broken"
    root="$fixture"
    if output="$(check_links "$fixture/README.md" "$fixture/docs/page.md")"; then
        fail "the link check passed a fixture with broken links"
    fi
    for expected in \
        "README.md: link to docs/missing.md: no such file" \
        "README.md: link to docs/page.md#no-such-heading: no heading makes #no-such-heading" \
        "docs/page.md: link to #second-heading-1: no heading makes #second-heading-1"; do
        grep -qxF -- "$expected" <<<"$output" || fail "the link check did not report: $expected (it said: $output)"
    done
    # The fixture's good links (a repeated heading, code, punctuation, an
    # image) are not reported.
    [[ "$(wc -l <<<"$output")" -eq 3 ]] || fail "the link check reported more than the three broken links: $output"
    ;;

ReadmeFirstScreen)
    # About 200 lines is what a user reads before giving up on a README; 250
    # leaves room for an edit without letting it become a manual again.
    lines="$(wc -l < "$readme")"
    [[ "$lines" -le 250 ]] || fail "README.md has $lines lines; at most 250 (move detail into docs/)"
    first_screen="$(head -n 60 "$readme")"
    for install in \
        'Windows*double-click' \
        'macOS*bash install.sh' \
        'Linux*./install.sh'; do
        system="${install%%\**}"
        command="${install#*\*}"
        grep -qF -- "$command" <<<"$(grep -F -- "$system" <<<"$first_screen")" \
            || fail "the README's first 60 lines have no line naming $system with its install command: $command"
    done
    ;;

ReadmeVersion)
    names="$(grep -o 'Knobcellar-[0-9][0-9.]*[0-9]-[a-z]*-[a-z0-9_]*' "$readme" | sort -u)"
    [[ -n "$names" ]] || fail "the README names no release archive"
    while IFS= read -r name; do
        [[ "$name" == "Knobcellar-$version-"* ]] || fail "the README names $name, but CMakeLists.txt builds version $version"
        case "${name#"Knobcellar-$version-"}" in
            linux-x86_64 | macos-universal | macos-x86_64 | windows-x86_64) ;;
            *) fail "the README names $name, which no archive maker makes" ;;
        esac
    done <<<"$names"
    ;;

InstallTexts)
    for system in linux macos windows; do
        text="$root/resources/install/$system.txt"
        [[ -f "$text" ]] || fail "no $text"
        archive="$(archive_for "$system")"
        filled="$(sed -e "s/@VERSION@/$version/g" -e "s/@ARCHIVE@/$archive/g" "$text" | sed 's/^[[:space:]]*//')"
        readme_section="$(case $system in linux) echo Linux ;; macos) echo macOS ;; windows) echo Windows ;; esac)"
        commands="$(readme_commands "$readme_section")"
        [[ -n "$commands" ]] || fail "the README's \"### $readme_section\" section has no commands"
        while IFS= read -r command; do
            grep -qxF -- "$command" <<<"$filled" || fail "resources/install/$system.txt lacks the README's command: $command"
        done <<<"$commands"
        # What the README tells every user before and after installing.
        joined="$(tr -s '\n ' '  ' < "$text")"
        for sentence in 'Start REAPER once before the first install' 'close REAPER before an upgrade' \
            'A line break at the end of the file makes one more, empty record'; do
            grep -qF -- "$sentence" <<<"$joined" || fail "resources/install/$system.txt does not say: $sentence"
        done
        # Nothing is left to fill in beyond the two placeholders.
        ! grep -o '@[A-Z_]*@' "$text" | grep -vxE '@(VERSION|ARCHIVE)@' || fail "$text has an unknown placeholder"
    done
    ;;

LuaExamplesCompile)
    lua="$(command -v lua5.4 || command -v lua5.3 || command -v lua || true)"
    [[ -n "$lua" ]] || { echo "SKIPPED: no Lua interpreter" >&2; exit 77; }
    examples=0
    for page in "$root/README.md" "$root"/docs/*.md; do
        # Each ```lua block, numbered, into a file of its own.
        scratch="$(mktemp -d)"
        awk -v dir="$scratch" '
            /^[[:space:]]*```lua[[:space:]]*$/ { n++; inside = 1; next }
            /^[[:space:]]*```/ { inside = 0; next }
            inside { print > (dir "/" n ".lua") }' "$page"
        for example in "$scratch"/*.lua; do
            [[ -e "$example" ]] || continue
            examples=$((examples + 1))
            EXAMPLE="$example" "$lua" -e 'assert(loadfile(os.getenv("EXAMPLE")))' \
                || fail "a Lua example of ${page#"$root/"} does not compile: $(cat "$example")"
        done
        rm -rf "$scratch"
    done
    [[ "$examples" -ge 2 ]] || fail "found $examples Lua examples; the README and the module page have some"
    ;;

NameFileRules)
    # The code: on Windows the search is the file beside the DLL, nothing else.
    windows_search="$(awk '/^static juce::File getKnobcellarCSV/ { inside = 1 }
        inside && /#if JUCE_WINDOWS/ { windows = 1; next }
        inside && windows && /#else/ { exit }
        windows { print }' "$root/source/PluginProcessor.cpp")"
    if ! grep -q 'return executable.getSiblingFile (knobcellar::nameFileName);' <<<"$windows_search" \
        || grep -q 'Resources\|locateNameFile' <<<"$windows_search"; then
        fail "source/PluginProcessor.cpp no longer reads only the file beside the DLL on Windows; update the pages and this check: $windows_search"
    fi
    pages=("$root/README.md" "$root/CONTRIBUTING.md" "$root"/docs/*.md "$root"/resources/install/*.txt)
    grep -qF 'On Windows the plug-in reads only the file beside its DLL' "$root/docs/name-file.md" \
        || fail "docs/name-file.md does not say that on Windows the plug-in reads only the file beside its DLL"
    for page in "${pages[@]}"; do
        # A paragraph that has Contents/Resources win names Windows's exception.
        awk -v page="${page#"$root/"}" '
            /^[[:space:]]*$/ { check(); text = ""; next }
            /^\|/ { check(); text = $0; check(); text = ""; next }   # a table row alone
            { text = text " " $0 }
            END { check() }
            function check() {
                if (text ~ /Contents\/Resources/ && text ~ /(wins|then beside|first choice)/ && text !~ /Windows/) {
                    print page ": has Contents/Resources win without the Windows exception:" text; bad = 1 }
            }
            END { exit bad }' "$page" || fail "a page gives the name-file search without Windows's rule (above)"
        # PowerShell expands $env:NAME, not %NAME%.
        # shellcheck disable=SC2016 # backquotes and $, not expansions
        if grep -nE '(^|`|[[:space:]])(notepad|&|cd|powershell)[[:space:]][^`]*%[A-Za-z_]+%' "$page"; then
            fail "${page#"$root/"}: a PowerShell command with %...%, which PowerShell does not expand (above)"
        fi
    done
    # shellcheck disable=SC2016 # PowerShell's $env:, as printed
    grep -qF 'notepad "$env:LOCALAPPDATA\Programs\Common\VST3\Knobcellar.vst3\Contents\x86_64-win\KnobcellarConfig.csv"' "$readme" \
        || fail "the README does not give the Windows name file's Notepad command as PowerShell runs it"
    grep -qi 'line break at the end' "$readme" || fail "the README does not warn of a line break at the end of the name file"
    ;;

NameFileSession)
    tool="${3:?usage: docs_test.sh NameFileSession ROOT TOOL}"
    [[ -x "$tool" ]] || fail "no knobcellar-names at $tool"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/home/.local/bin"
    cp "$tool" "$work/home/.local/bin/knobcellar-names"
    # Each section's session, in a folder of its own.
    for section in "Checking a name file" "From a spreadsheet"; do
        dir="$work/${section// /-}"
        mkdir -p "$dir/session"
        # The session's "$ " lines are commands; the lines up to the next one,
        # its output. A cat of a file the session has not made writes that file.
        awk -v dir="$dir" '
            /^```/ { fenced = !fenced; if (!fenced) exit; next }
            fenced && /^\$ / { n++; print substr($0, 3) > (dir "/command" n); printf "" > (dir "/expected" n); next }
            fenced && n { print > (dir "/expected" n) }' \
            <(sed -n "/^## $section\$/,\$p" "$root/docs/name-file.md")
        [[ -f "$dir/command2" ]] || fail "docs/name-file.md's \"$section\" has no session of a cat and a checker command"
        for command_file in "$dir"/command*; do
            n="${command_file##*command}"
            command="$(cat "$command_file")"
            if [[ "$command" =~ ^cat\ ([^ ]+)$ && ! -e "$dir/session/${BASH_REMATCH[1]}" ]]; then
                cp "$dir/expected$n" "$dir/session/${BASH_REMATCH[1]}"
            fi
            # As a reader runs it: in that folder, with that HOME.
            (cd "$dir/session" && HOME="$work/home" PATH=/usr/bin:/bin bash -c "$command" >"$dir/actual$n" 2>"$dir/errors$n") \
                || fail "docs/name-file.md: \$ $command failed: $(cat "$dir/errors$n")"
            if [[ "$section" == "Checking a name file" ]]; then
                # The table on standard output, the warnings on standard error.
                diff <(grep -v ': warning: ' "$dir/expected$n") "$dir/actual$n" >&2 \
                    || fail "docs/name-file.md: \$ $command: its standard output differs from the page's (above: < page, > tool)"
                diff <(grep ': warning: ' "$dir/expected$n" || true) "$dir/errors$n" >&2 \
                    || fail "docs/name-file.md: \$ $command: its warnings differ from the page's (above: < page, > tool)"
            else
                # What a terminal shows, a last line without its line break included.
                diff "$dir/expected$n" <(cat "$dir/actual$n" "$dir/errors$n"; [[ -z "$(tail -c 1 "$dir/actual$n")" ]] || echo) >&2 \
                    || fail "docs/name-file.md: \$ $command: its output differs from the page's (above: < page, > tool)"
            fi
        done
    done
    grep -q 'the file ends with a line break' "$work/Checking-a-name-file/errors2" \
        || fail "the session shows no warning of the final line break"
    ;;

ReaPackAddress)
    # The release notes' address, for a repository OWNER/REPOSITORY.
    # shellcheck disable=SC2016 # the script's own ${GH_REPO...}, as written
    notes_address="$(grep -o 'https://github.com/${GH_REPO[^}]*}/releases/[^ ]*index.xml' "$root/scripts/ci/publish-release" \
        | sed 's|\${GH_REPO[^}]*}|OWNER/REPOSITORY|')"
    [[ "$notes_address" == "https://github.com/OWNER/REPOSITORY/releases/latest/download/index.xml" ]] \
        || fail "the release notes' ReaPack address is not the latest release's index.xml: $notes_address"
    link="$(prose "$readme" | grep -o '\](\.\./\.\./releases/[^)]*index.xml)' | sed -e 's/^](//' -e 's/)$//' || true)"
    [[ -n "$link" ]] || fail "the README links to no index.xml of the releases"
    # GitHub: README.md at /OWNER/REPOSITORY/blob/BRANCH/, so ../../ is the repository.
    [[ "https://github.com/OWNER/REPOSITORY/${link#../../}" == "$notes_address" ]] \
        || fail "the README's ReaPack link $link is not the release notes' $notes_address"
    if grep -n 'OWNER/REPOSITORY\|<owner>/<repository>' "$readme" "$root/docs/reascript-module.md"; then
        fail "a page gives a ReaPack address with a placeholder a user cannot fill in (above)"
    fi
    ;;

ArchiveLinks)
    platform="${3:?usage: docs_test.sh ArchiveLinks ROOT linux|macos|windows PROGRAM}"
    program="${4:?usage: docs_test.sh ArchiveLinks ROOT linux|macos|windows PROGRAM}"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    status=0
    unpacked="$("$here/make_fixture_archive.sh" "$root" "$platform" "$work" "$program")" || status=$?
    [[ $status -ne 77 ]] || exit 77
    [[ $status -eq 0 ]] || fail "the $platform archive maker failed on the fixture build (above)"
    texts=()
    while IFS= read -r file; do
        # Text files only: what grep does not take for binary.
        if grep -Iq . "$file"; then texts+=("$file"); fi
    done < <(find "$unpacked" -type f ! -name manifest.sha256 | sort)
    [[ ${#texts[@]} -ge 5 ]] || fail "the $platform archive holds only ${#texts[@]} text files: ${texts[*]}"
    source_root="$root"
    root="$unpacked"
    repository_address="https://github.com/OWNER/knobcellar"
    release_tag="v$version"
    output="$(check_links "${texts[@]}")" || fail "links in the $platform archive that lead nowhere:
$output"
    # The links that matter most to a user of the download.
    for page in docs/name-file.md docs/installers.md docs/editor.png; do
        grep -qF "]($repository_address/blob/$release_tag/$page" "$unpacked/README.md" \
            || fail "the archive's README does not link to $page at $release_tag"
    done
    grep -qF "]($repository_address/releases/latest)" "$unpacked/README.md" \
        || fail "the archive's README does not link to the repository's latest release"
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
