#!/usr/bin/env bash
# The installer (tools/knobcellar-install, run through the archive's
# install.sh) under faults, on small fixture downloads and a temporary HOME:
# each fault is followed by a normal run, which must end with every file the
# user wrote intact and a complete bundle (or, after an uninstall, with the
# user's files in the kept folder and nothing else).
#
#   installer_faults_test.sh CASE SOURCE_DIR PROGRAM
#
# PROGRAM is the built knobcellar-install. KNOBCELLAR_OLD_INSTALLER=FILE runs
# the rows that call run() against an installer of before the manifest
# (resources/install/install.sh of then), to show that they find its faults.
# KNOBCELLAR_INSTALL_ROUNDS changes the 100 rounds of
# the concurrent cases (the editors' lock files and two machines take half as
# many, the random kills a quarter for each of install and uninstall).
set -euo pipefail

case_name="$1"
root="$2"
program="${3:?the built knobcellar-install is the third argument}"
# shellcheck disable=SC2034 # (the rows in faults/ read it)
rounds="${KNOBCELLAR_INSTALL_ROUNDS:-100}"
export LC_ALL=C

work=$(mktemp -d "${TMPDIR:-/tmp}/knobcellar-installer-faults.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The rows live in faults/, one file per kind of fault; faults/common.sh
# holds the fixtures and checks they share.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck disable=SC2034 # (a row in faults/ runs the driver again)
driver="$here/$(basename "${BASH_SOURCE[0]}")"
case "$case_name" in
    KilledAtEveryStep|UninstallKilledWhileClearing|RandomKills) group=kills ;;
    TwoAtOnce|ThreeAtOnce|TwoMachines|StaleLocks|EditorLockFilesBash32|EditorLockFiles|ReaScriptEditsAtOnce) group=at_once ;;
    UserFileAtNewlyShippedPath|RepairByHand|NoRecord|BundleAsLink|OddFileNames|OldReaScriptFolder|EditedInDownload|SmallCases|UsersProgram) group=user_files ;;
    ReadOnlyFolder|HomeWithSpaces|ReadOnlySource|RootIntoUsersHome|FullDisk|FullDiskMounted|OutputIntoHead|HomeNotUtf8) group=machine ;;
    UpgradeFromEarlierInstallers|EarlierInstallFromEditedDownload) group=earlier ;;
    CutShortDownload|CutShortManifest|ManifestForms|PathOutsideTheBundle|NotShippedInDownload) group=download ;;
    NoSpaceAtEveryStep|EditDuringUpgrade|UninstallKeptFolderBlocked|UninstallAcrossDisks|UninstallAcrossDisksMounted|DanglingLinks|ProgramThatCannotRun) group=disks ;;
    *) fail "unknown case $case_name" ;;
esac
# shellcheck source=tests/install/faults/common.sh
source "$here/faults/common.sh"
# shellcheck source=/dev/null
source "$here/faults/$group.sh"
echo "ok: $case_name"
