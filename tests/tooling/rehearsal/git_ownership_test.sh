#!/usr/bin/env bash
# The Linux CI job's checkout as git sees it: the job runs in a debian:12
# container as root, and the workspace belongs to the runner's user. Here a
# clone of this repository is given to another user and read as root:
#   1. git refuses it ("dubious ownership"): the module's version check, which
#      would skip outside CI, fails under GITHUB_ACTIONS=true;
#   2. after the workflow's own step (its command read from ci.yml and run as
#      written), git reads the clone, the check passes and describe names the
#      commit, also for a process with a HOME of its own (the installer tests
#      and the rehearsals set one): so the step writes the system's
#      configuration, not root's own.
#   tests/tooling/rehearsal/git_ownership_test.sh      (root; exit 77 elsewhere, 1 in CI)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
workflow="$root/.github/workflows/ci.yml"
lua="$(command -v lua5.4 || command -v lua || true)"

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
    [[ "${GITHUB_ACTIONS:-}" != true ]] || fail "in CI this rehearsal must run: $*"
    echo "SKIPPED: $*" >&2
    exit 77
}

[[ "$(id -u)" -eq 0 ]] || skip "it needs root, to give a clone to another user and read it as root"
other="$(getent passwd nobody | cut -d: -f3)" || true
[[ -n "$other" ]] || skip "no user nobody to own the clone"
[[ -n "$lua" ]] || skip "no Lua for the module's version check"
command -v git >/dev/null || skip "no git"

# The step as the workflow writes it, in the Linux job.
# shellcheck disable=SC2016 # the text as written in the workflow, not expanded
fix="$(sed -n '/^  linux:/,/^  [a-z]*:$/p' "$workflow" | grep -o 'git config --[a-z]* --add safe.directory "\$GITHUB_WORKSPACE"' | head -n 1 || true)"
[[ -n "$fix" ]] || fail "the Linux job of $workflow does not mark the workspace safe"

# This checkout's commit, read before the configuration below replaces the
# system's: under that one git may refuse this checkout too (in CI it is the
# runner's, marked safe in the system's configuration), and would answer nothing.
head="$(git -C "$root" rev-parse HEAD 2>&1)" || fail "git cannot read this checkout ($root): $head"
[[ "$head" =~ ^[0-9a-f]{40}$ ]] || fail "git names no commit for this checkout: '$head'"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/git-ownership.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/workspace"
# Through a bundle: git 2.39 checks a cloned repository's .git folder, not
# the checkout marked safe, and so refuses to clone the runner's workspace.
git -C "$root" bundle create -q "$scratch/checkout.bundle" HEAD --all
git -c advice.detachedHead=false clone -q "$scratch/checkout.bundle" "$clone"
chown -R "$other" "$clone"
mkdir -p "$scratch/home" "$scratch/other-home"
# A HOME and a system configuration of their own, both empty: as in a fresh
# container, without touching this machine's.
export HOME="$scratch/home" GIT_CONFIG_SYSTEM="$scratch/gitconfig" GITHUB_WORKSPACE="$clone"
: >"$GIT_CONFIG_SYSTEM"

status=0
output="$(git -C "$clone" rev-parse --is-inside-work-tree 2>&1)" || status=$?
[[ $status -ne 0 && "$output" == *"dubious ownership"* ]] \
    || fail "git read a clone that another user owns (status $status): $output"
echo "1. as root, git refuses the clone: $(head -n 1 <<<"$output")"

status=0
output="$(GITHUB_ACTIONS=true "$lua" "$root/tests/reaper/module_version_check.lua" "$clone" 2>&1)" || status=$?
[[ $status -eq 1 && "$output" == *"FAILED: in CI"* ]] \
    || fail "the version check did not fail in CI on the refused clone (status $status): $output"
echo "   the module's version check fails under GITHUB_ACTIONS=true: $output"
status=0
env -u GITHUB_ACTIONS "$lua" "$root/tests/reaper/module_version_check.lua" "$clone" >/dev/null 2>&1 || status=$?
[[ $status -eq 77 ]] || fail "outside CI the version check should skip (77), exited $status"

echo "2. the workflow's step: $fix"
eval "$fix"
git -C "$clone" rev-parse --is-inside-work-tree >/dev/null || fail "git still refuses the clone after: $fix"
output="$(GITHUB_ACTIONS=true "$lua" "$root/tests/reaper/module_version_check.lua" "$clone" 2>&1)" \
    || fail "the version check fails after the fix: $output"
describe="$(git -C "$clone" describe --always --dirty --abbrev=40)" || fail "git describe fails after the fix"
HOME="$scratch/other-home" git -C "$clone" rev-parse --is-inside-work-tree >/dev/null 2>&1 \
    || fail "with a HOME of its own, a process still sees git refuse the clone after: $fix"
[[ "$(git -C "$clone" rev-parse HEAD)" == "$head" ]] || fail "the clone is not at this checkout's commit $head"
[[ "$describe" == "$head"* || "$describe" == *"-g$head"* || "$(git -C "$clone" rev-parse "$describe^{commit}")" == "$head" ]] \
    || fail "describe names $describe, not this commit ($head)"
echo "   git reads the clone, the version check passes, describe: $describe"
