#!/bin/sh
# Installs Knobcellar for you, or removes it (--uninstall), with the program
# beside this script, bin/knobcellar-install. It writes only the files that
# manifest.sha256 lists, and keeps every file you changed.
#   Linux: ./install.sh      macOS: bash install.sh
# Plain sh: runs under any shell a user starts it with (sh, bash 3.2, dash).
case "$0" in */*) here="${0%/*}" ;; *) here=. ;; esac
here="$(cd "$here" && pwd)" || exit 1
program="$here/bin/knobcellar-install"
if [ -d "$here/Knobcellar.component" ]; then
    # macOS: a program unpacked from a downloaded zip carries the quarantine
    # mark, which makes Gatekeeper refuse it; the program clears the mark of
    # what it installs.
    xattr -d com.apple.quarantine "$program" 2>/dev/null
fi
if [ ! -f "$program" ]; then
    echo "install.sh: error: no program at $program: unpack the whole download and run install.sh inside it." >&2
    exit 1
fi
if [ ! -x "$program" ]; then
    # (an unpacker that dropped the execute bits, or a disk mounted noexec)
    echo "install.sh: error: $program cannot run (no execute permission, or a noexec disk): unpack the download into your home folder with tar or unzip, or run: chmod +x '$program'" >&2
    exit 1
fi
exec "$program" --from "$here" "$@"
