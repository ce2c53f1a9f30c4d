#!/usr/bin/env bash
# The rehearsals' verdicts do not depend on what else this machine has: every
# case of the CI rehearsal and of the platform archive rehearsal runs twice,
# on the machine as it is and with a contributor's Ruby tools added to
# /usr/bin and /usr/local/bin (what docs/releasing.md's `gem install
# reapack-index` leaves), and each must end the same way. The tools are added
# in a mount namespace of this test's own, over the real folders, so nothing
# outside it sees them.
#   tests/tooling/rehearsal/machine_tools_test.sh INSTALLER   (the built
#       knobcellar-install; root, or user namespaces with overlayfs; exit 77 without)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
rehearsal="$here/ci_rehearsal_test.sh"
archives="$root/tests/install/platform_archive_rehearsal.sh"
installer="${KNOBCELLAR_INSTALLER:-${1:?usage: machine_tools_test.sh INSTALLER}}"
export KNOBCELLAR_INSTALLER="$installer"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Inside the namespace: the tools laid over the real folders, then each case.
if [[ "${1:-}" == --with-tools ]]; then
    tools="$2"; shift 2
    mount -t overlay overlay -o "lowerdir=$tools:/usr/bin" /usr/bin
    mount -t overlay overlay -o "lowerdir=$tools:/usr/local/bin" /usr/local/bin 2>/dev/null \
        || mount --bind "$tools" /usr/local/bin
    # Not a vacuous run: the machine's gem is the one below.
    [[ "$(/usr/bin/gem --version)" == "3.3.15 (this machine's)" ]] || fail "the added gem is not in /usr/bin"
    "$here/machine_tools_test.sh" --verdicts
    exit 0
fi

# --verdicts: "CASE STATUS" for every case, on the machine as this process sees it.
if [[ "${1:-}" == --verdicts ]]; then
    while IFS= read -r case; do
        status=0
        bash "$rehearsal" "$case" >/dev/null 2>&1 || status=$?
        echo "CiRehearsal.$case $status"
    done < <(bash "$rehearsal" --list)
    for shape in macos windows; do
        status=0
        bash "$archives" "$shape" "$installer" >/dev/null 2>&1 || status=$?
        echo "Archive.Rehearsal.$shape $status"
    done
    exit 0
fi

# The tools as Debian 12's ruby, ruby-nokogiri, ruby-rugged and pandoc
# packages and the reapack-index gem install them, on a machine whose network
# does not reach rubygems.org (RubyGems' own message for that case).
tools="$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-machine-tools.XXXXXX")"
trap 'rm -rf "$tools" "$tools.indexer"' EXIT
cat >"$tools/ruby" <<'EOF'
#!/bin/sh
# ruby -e 'require "nokogiri"; require "rugged"; print ...': both load.
echo "Ruby 3.1.2, nokogiri 1.13.10, rugged 1.5.0.1"
EOF
cat >"$tools/gem" <<'EOF'
#!/bin/sh
case "$1" in
    --version) echo "3.3.15 (this machine's)" ;;
    install)
        echo "ERROR:  Could not find a valid gem 'reapack-index' (= 1.2.6), here is why:" >&2
        echo "          Unable to download data from https://rubygems.org/ - no such name (https://rubygems.org/specs.4.8.gz)" >&2
        exit 2 ;;
esac
EOF
cat >"$tools/pandoc" <<'EOF'
#!/bin/sh
echo "pandoc 2.17.1.1"
EOF
cat >"$tools/reapack-index" <<'EOF'
#!/bin/sh
# The real indexer reads this clone's history and writes the real index; a
# rehearsal must never reach it.
echo "this machine's reapack-index 1.2.6, not the rehearsal's stand-in" >&2
exit 1
EOF
chmod 755 "$tools"/*

# A namespace of our own: as root, or as root of a user namespace.
namespace=()
for try in "unshare -m" "unshare -r -m"; do
    read -r -a candidate <<<"$try"
    if "${candidate[@]}" sh -c "mount -t overlay overlay -o lowerdir=$tools:/usr/bin /usr/bin" 2>/dev/null; then
        namespace=("${candidate[@]}")
        break
    fi
done
if [[ ${#namespace[@]} -eq 0 ]]; then
    echo "SKIPPED: cannot lay tools over /usr/bin in a mount namespace here (needs root or user namespaces, and overlayfs)" >&2
    exit 77
fi

# Two machines: the Ruby tools alone (gem then tries the network), and with
# the indexer installed too.
without="$("$here/machine_tools_test.sh" --verdicts)"
[[ -n "$without" ]] || fail "no cases ran"
for machine in "Ruby, nokogiri, rugged and pandoc" "those and reapack-index"; do
    [[ "$machine" == those* ]] || mv "$tools/reapack-index" "$tools.indexer"
    [[ "$machine" != those* ]] || mv "$tools.indexer" "$tools/reapack-index"
    with="$("${namespace[@]}" "$here/machine_tools_test.sh" --with-tools "$tools")"
    if [[ "$with" != "$without" ]]; then
        diff <(echo "$without") <(echo "$with") | sed -n "s/^> /  with them: /p; s/^< /  without:   /p" >&2 || true
        fail "verdicts change with $machine on the machine (case and exit status above)"
    fi
done
echo "PASS: $(wc -l <<<"$without") cases end the same with and without Ruby, its gems, pandoc and reapack-index on the machine"
