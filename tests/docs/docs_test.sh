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
#                      every command of the README's steps for that system
#   LuaExamplesCompile every Lua example of the README and docs/ compiles
#                      (exit 77 without Lua)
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

# check_links FILE...: prints each link that leads nowhere; fails if any.
check_links() {
    local file dir target path anchor resolved broken=0
    for file in "$@"; do
        dir="$(dirname "$file")"
        while IFS= read -r target; do
            case "$target" in
                http://* | https://* | mailto:*) continue ;;
            esac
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

*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
