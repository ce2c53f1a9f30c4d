#!/usr/bin/env bash
# Rehearses the CI jobs' steps (scripts/ci/*) on this machine, in the sandbox
# of sandbox.sh: the macOS steps under GNU bash 3.2 with BSD-guarded tools, the
# Windows steps with RUNNER_TEMP='D:\a\_temp', the tools a runner has and this
# machine lacks played by stand-ins that record their calls. Each case checks
# the step's exit status and the recorded calls, and the macOS cases that no
# GNU-only option was used. It proves control flow, quoting, argument lists and
# checksums, not that the real tools accept the bundles.
#
#   tests/tooling/rehearsal/ci_rehearsal_test.sh CASE     runs one case (exit 77: skipped)
#   tests/tooling/rehearsal/ci_rehearsal_test.sh --list   lists the cases (for ctest)
set -euo pipefail
# shellcheck source=tests/tooling/rehearsal/sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"

ci="$knobcellar_root/scripts/ci"
jobs="$(getconf _NPROCESSORS_ONLN)"

# --- fixtures ----------------------------------------------------------------

# bundle PATH ARCH...: a plug-in bundle whose executable lipo reads as ARCHs,
# with the shipped name file, signed (ad hoc, by the codesign stand-in).
bundle() {
    local path="$1" name
    shift
    name="$(basename "${path%.*}")"
    mkdir -p "$path/Contents/MacOS" "$path/Contents/Resources"
    printf '#!/bin/sh\narchs: %s\n' "$*" >"$path/Contents/MacOS/$name"
    chmod 755 "$path/Contents/MacOS/$name"
    printf '1,Parameter 1\n2,Parameter 2\n' >"$path/Contents/Resources/KnobcellarConfig.csv"
    "$rehearsal_dir/standins/codesign" --force --sign - "$path" 2>/dev/null
    : >"$STANDIN_LOG"
}

# pluginval_release ZIP BINARY: what the curl stand-in serves: a zip holding
# the pluginval stand-in at BINARY.
pluginval_release() {
    local zip="$1" binary="$2" dir="$SANDBOX/release"
    rm -rf "$dir"
    mkdir -p "$dir/$(dirname "$binary")"
    cp "$rehearsal_dir/standins/pluginval" "$dir/$binary"
    chmod 755 "$dir/$binary"
    (cd "$dir" && /usr/bin/zip -q -r -y "$zip" .)
    export STANDIN_CURL_FILE="$zip"
}

# pinned_copy: a copy of scripts/ci/pluginval (and the common.sh it sources
# on Linux) whose pinned SHA-256s are the served fixture's; prints its path.
# The shipped script takes no hash from outside.
pinned_copy() {
    local hash copy="$SANDBOX/repo/scripts/ci/pluginval"
    hash="$(/usr/bin/sha256sum <"$STANDIN_CURL_FILE" | /usr/bin/cut -d' ' -f1)"
    mkdir -p "$SANDBOX/repo/scripts/ci" "$SANDBOX/repo/scripts/lib"
    /usr/bin/cp "$knobcellar_root/scripts/lib/common.sh" "$SANDBOX/repo/scripts/lib/"
    /usr/bin/sed -E "s/^( +sha256=)\"[0-9a-f]{64}\"$/\\1\"$hash\"/" "$ci/pluginval" >"$copy"
    chmod 755 "$copy"
    [[ "$(/usr/bin/grep -c "sha256=\"$hash\"" "$copy")" -eq 3 ]] || sandbox_fail "the pinned hashes of scripts/ci/pluginval were not all replaced"
    echo "$copy"
}

# linux_shape: the Windows sandbox turned into the Linux job's container:
# uname says Linux, xvfb-run is a stand-in, and every Debian package is
# reported as installed.
linux_shape() {
    ln -s "$rehearsal_dir/standins/xvfb-run" "$SANDBOX/bin/xvfb-run"
    printf '#!/bin/sh\necho "install ok installed"\n' >"$SANDBOX/bin/dpkg-query"
    chmod 755 "$SANDBOX/bin/dpkg-query"
    export STANDIN_UNAME_S=Linux STANDIN_UNAME_M=x86_64 RUNNER_TEMP="$SANDBOX/runner-temp"
    unset DISPLAY
}

expect_summary() {
    grep -qF -- "$1" "$GITHUB_STEP_SUMMARY" || { sed 's/^/    | /' "$GITHUB_STEP_SUMMARY" >&2; sandbox_fail "the job summary lacks: $1"; }
}

macos() { sandbox_need_bash32; sandbox_enter macos; }

# --- scripts/ci/build-and-test ------------------------------------------------
# CASE | SHAPE | CMAKE_GENERATOR | STANDIN_FAIL | status | DIR | CMAKE ARGUMENTS (;-separated, | inside as ¦)
build_cases=(
    "build-macos-x86_64|macos|Ninja||0|build/macos-x86_64|-DKNOBCELLAR_FORMATS=AU;VST3"
    "build-macos-universal|macos|Ninja||0|build/macos-universal|-DKNOBCELLAR_FORMATS=AU;VST3|-DCMAKE_OSX_ARCHITECTURES=arm64;x86_64"
    "build-macos-no-generator|macos|||0|build/plain|"
    "build-macos-ninja-on-path|macos+ninja|||0|build/plain|"
    "build-macos-configure-fails|macos|Ninja|cmake \[-S\]*|fails|build/macos-x86_64|"
    "build-macos-build-fails|macos|Ninja|cmake \[--build\]*|fails|build/macos-x86_64|"
    "build-macos-tests-fail|macos|Ninja|ctest *|fails|build/macos-x86_64|"
    "build-windows|windows|||0|build/windows|"
)

run_build_case() {
    local name shape generator fail status dir rest args=() row="$1" line expected arg
    IFS='|' read -r name shape generator fail status dir rest <<<"$row"
    [[ -n "$rest" ]] && IFS='|' read -r -a args <<<"$rest"
    case "$shape" in
        macos) macos ;;
        macos+ninja) macos; ln -s "$rehearsal_dir/standins/brew" "$SANDBOX/bin/ninja" ;;
        windows) sandbox_enter windows ;;
    esac
    [[ -n "$generator" ]] && export CMAKE_GENERATOR="$generator"
    [[ -n "$fail" ]] && export STANDIN_FAIL="$fail"
    if [[ "$shape" == windows ]]; then
        step "$status" bash "$ci/build-and-test" "$dir" ${args[@]+"${args[@]}"}
    else
        step "$status" "$ci/build-and-test" "$dir" ${args[@]+"${args[@]}"}
    fi

    line="cmake [-S] [$knobcellar_root] [-B] [$dir]"
    [[ "$shape" == macos+ninja ]] && line="$line [-G] [Ninja]"
    line="$line [-DCMAKE_BUILD_TYPE=Release]"
    for arg in ${args[@]+"${args[@]}"}; do line="$line [$arg]"; done
    expected="$line"
    if [[ "$fail" != 'cmake \[-S\]*' ]]; then
        expected="$expected"$'\n'"cmake [--build] [$dir] [--config] [Release] [--parallel] [$jobs]"
    fi
    expect_calls cmake <<<"$expected"
    if [[ "$status" == 0 || "$fail" == 'ctest *' ]]; then
        expect_calls ctest <<<"ctest [--test-dir] [$dir] [--build-config] [Release] [--no-tests=error] [--output-on-failure] [--timeout] [600] [-j] [$jobs]"
    else
        expect_calls ctest </dev/null
    fi
    [[ "$shape" == windows ]] || expect_no_guard
}

# --- scripts/ci/check-architectures -------------------------------------------
# CASE | archs of the bundle ("" for no executable) | expected ARCH arguments | status | output
arch_cases=(
    "arch-x86_64|x86_64|x86_64|0|: x86_64"
    "arch-universal|x86_64 arm64|arm64 x86_64|0|: arm64 x86_64"
    "arch-universal-expected-x86_64-built|x86_64|arm64 x86_64|fails|holds x86_64, expected arm64 x86_64"
    "arch-x86_64-expected-universal-built|arm64 x86_64|x86_64|fails|holds arm64 x86_64, expected x86_64"
    "arch-no-executable||x86_64|fails|can't figure out the architecture"
)

run_arch_case() {
    local name archs expected status output bundle_path
    IFS='|' read -r name archs expected status output <<<"$1"
    macos
    bundle_path="$SANDBOX/work/Knobcellar.component"
    bundle "$bundle_path" "$archs"
    [[ -n "$archs" ]] || rm "$bundle_path/Contents/MacOS/Knobcellar"
    # shellcheck disable=SC2086 # the expected architectures are words
    step "$status" "$ci/check-architectures" "$bundle_path" $expected
    expect_output "$output"
    expect_calls lipo <<<"lipo [-archs] [@/work/Knobcellar.component/Contents/MacOS/Knobcellar]"
    expect_no_guard
}

# --- scripts/ci/check-audio-unit ----------------------------------------------
au_prepare() {
    macos
    export GITHUB_ACTIONS=true GITHUB_STEP_SUMMARY="$SANDBOX/summary.md" STANDIN_UNAME_M="${1:-arm64}"
    bundle "$SANDBOX/work/build/Knobcellar.component" "${@:2}"
}
case_audio_unit_universal() {
    au_prepare arm64 x86_64 arm64
    step 0 "$ci/check-audio-unit" build/Knobcellar.component
    expect_calls ditto <<<"ditto [build/Knobcellar.component] [~/Library/Audio/Plug-Ins/Components/Knobcellar.component]"
    # Each stage: a poll, auval natively, auval under Rosetta (through arch).
    expect_calls auval <<'EOF'
auval [-a]
auval [-v] [aufx] [Kcpb] [Kncr]
auval [-v] [aufx] [Kcpb] [Kncr]
auval [-a]
auval [-v] [aufx] [Kcpb] [Kncr]
auval [-v] [aufx] [Kcpb] [Kncr]
auval [-a]
auval [-v] [aufx] [Kcpb] [Kncr]
auval [-v] [aufx] [Kcpb] [Kncr]
EOF
    expect_calls arch <<'EOF'
arch [-x86_64] [/usr/bin/true]
arch [-x86_64] [auval] [-v] [aufx] [Kcpb] [Kncr]
arch [-x86_64] [/usr/bin/true]
arch [-x86_64] [auval] [-v] [aufx] [Kcpb] [Kncr]
arch [-x86_64] [/usr/bin/true]
arch [-x86_64] [auval] [-v] [aufx] [Kcpb] [Kncr]
EOF
    expect_calls killall <<'EOF'
killall [-9] [AudioComponentRegistrar]
killall [-9] [AudioComponentRegistrar]
killall [-9] [AudioComponentRegistrar]
EOF
    expect_calls codesign <<'EOF'
codesign [--verify] [--deep] [--strict] [--verbose=2] [~/Library/Audio/Plug-Ins/Components/Knobcellar.component]
codesign [--verify] [--deep] [--strict] [~/Library/Audio/Plug-Ins/Components/Knobcellar.component]
codesign [--force] [--sign] [-] [~/Library/Audio/Plug-Ins/Components/Knobcellar.component]
codesign [--verify] [--deep] [--strict] [~/Library/Audio/Plug-Ins/Components/Knobcellar.component]
EOF
    expect_calls sleep </dev/null
    for stage in "as built" "name file edited, not re-signed" "re-signed ad hoc"; do
        expect_summary "auval on arm64, $stage: **passed**"
        expect_summary "auval on x86_64 under Rosetta, $stage: **passed**"
    done
    expect_summary "AU VALIDATION SUCCEEDED."
    expect_summary "VALIDATING AUDIO UNIT: 'aufx' - 'Kcpb' - 'Kncr'"
    expect_summary "AU Validation Tool (x86_64)"
    expect_summary "after editing the name file, codesign --verify fails (the seal covers Contents/Resources)"
    expect_summary "after editing the name file, auval still passes without re-signing"
    expect_summary "after an ad hoc re-sign, codesign --verify and auval pass"
    grep -qx '1,Edited by CI' "$HOME/Library/Audio/Plug-Ins/Components/Knobcellar.component/Contents/Resources/KnobcellarConfig.csv" \
        || sandbox_fail "the installed bundle's name file was not edited"
    expect_no_guard
}

# The release bundle, x86-64 only, on Apple Silicon: polled and validated
# under Rosetta only.
case_audio_unit_x86_64_on_arm64() {
    au_prepare arm64 x86_64
    step 0 "$ci/check-audio-unit" build/Knobcellar.component
    expect_calls arch <<'EOF'
arch [-x86_64] [auval] [-a]
arch [-x86_64] [/usr/bin/true]
arch [-x86_64] [auval] [-v] [aufx] [Kcpb] [Kncr]
arch [-x86_64] [auval] [-a]
arch [-x86_64] [/usr/bin/true]
arch [-x86_64] [auval] [-v] [aufx] [Kcpb] [Kncr]
arch [-x86_64] [auval] [-a]
arch [-x86_64] [/usr/bin/true]
arch [-x86_64] [auval] [-v] [aufx] [Kcpb] [Kncr]
EOF
    [[ "$(calls auval | wc -l)" -eq 6 ]] || sandbox_fail "expected auval only through arch: $(calls auval)"
    expect_summary "auval on x86_64 under Rosetta, as built: **passed**"
    ! grep -q "auval on arm64" "$GITHUB_STEP_SUMMARY" || sandbox_fail "auval ran natively on an x86-64 bundle"
    expect_no_guard
}

# An Intel runner: natively only, no arch.
case_audio_unit_on_x86_64() {
    au_prepare x86_64 x86_64 arm64
    step 0 "$ci/check-audio-unit" build/Knobcellar.component
    expect_calls arch </dev/null
    expect_summary "auval on x86_64, as built: **passed**"
    expect_no_guard
}

# The registrar lists the new component only at the third poll.
case_audio_unit_slow_registration() {
    au_prepare arm64 arm64
    export STANDIN_AUVAL_REGISTERED_AFTER=3
    step 0 "$ci/check-audio-unit" build/Knobcellar.component
    [[ "$(calls | sed -n '/^auval \[-v\]/q;p' | grep -c '^auval \[-a\]')" -eq 3 ]] || sandbox_fail "expected three polls before the first validation: $(calls)"
    expect_calls sleep <<'EOF'
sleep [1]
sleep [1]
EOF
    expect_no_guard
}

# Never listed: the step gives up after its time limit, without validating.
case_audio_unit_never_registered() {
    au_prepare arm64 arm64
    export STANDIN_AUVAL_REGISTERED_AFTER=1000
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    [[ "$(calls auval | grep -c '^auval \[-a\]')" -eq 60 ]] || sandbox_fail "expected 60 polls: $(calls auval | wc -l)"
    [[ "$(calls sleep | wc -l)" -eq 60 ]] || sandbox_fail "expected 60 waits of a second"
    ! calls auval | grep -q '^auval \[-v\]' || sandbox_fail "auval validated a component it never listed"
    expect_summary "auval -a did not list aufx Kcpb Kncr within 60 polls a second apart"
    expect_no_guard
}

# auval refuses the component: the step fails, the summary shows why.
case_audio_unit_refused() {
    au_prepare arm64 x86_64 arm64
    export STANDIN_AUVAL_VERDICT=fail
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    expect_output "auval refused the bundle as built"
    expect_summary "auval on arm64, as built: **FAILED** (exit status 255)."
    expect_summary "auval on x86_64 under Rosetta, as built: **FAILED**"
    expect_summary "AU VALIDATION FAILED: CORRECT THE ERRORS ABOVE."
    ! calls codesign | grep -q -- '--force' || sandbox_fail "went on after the refusal"
    expect_no_guard
}

# Refused under Rosetta only: still a failure.
case_audio_unit_refused_under_rosetta() {
    au_prepare arm64 x86_64 arm64
    export STANDIN_FAIL='arch \[-x86_64\] \[auval\]*'
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    expect_summary "auval on arm64, as built: **passed**"
    expect_summary "auval on x86_64 under Rosetta, as built: **FAILED**"
    expect_no_guard
}

# No Rosetta: the x86-64 slice is reported as not validated.
case_audio_unit_without_rosetta() {
    au_prepare arm64 x86_64 arm64
    export STANDIN_FAIL='arch \[-x86_64\] \[/usr/bin/true\]'
    step 0 "$ci/check-audio-unit" build/Knobcellar.component
    expect_summary "no Rosetta on this Mac: the x86-64 slice is not validated"
    [[ "$(calls auval | grep -c '^auval \[-v\]')" -eq 3 ]] || sandbox_fail "expected three native validations"
    expect_no_guard
}

# The signature of the bundle as built does not verify.
case_audio_unit_unsigned() {
    au_prepare arm64 arm64
    rm -r "$SANDBOX/work/build/Knobcellar.component/Contents/_CodeSignature"
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    expect_calls auval </dev/null
    expect_no_guard
}

# The re-sign fails: so does the step.
case_audio_unit_resign_fails() {
    au_prepare arm64 arm64
    export STANDIN_FAIL='codesign \[--force\]*'
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    ! grep -q "after an ad hoc re-sign" "$GITHUB_STEP_SUMMARY" || sandbox_fail "reported a re-sign that failed"
    expect_no_guard
}

# Outside GitHub Actions an installed Knobcellar (with a user's name file) is
# left alone.
case_audio_unit_keeps_installed_outside_ci() {
    au_prepare arm64 arm64
    unset GITHUB_ACTIONS
    local mine="$HOME/Library/Audio/Plug-Ins/Components/Knobcellar.component/Contents/Resources/KnobcellarConfig.csv"
    mkdir -p "$(dirname "$mine")"
    printf '1,My own name\n' >"$mine"
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    expect_output "runs on CI runners only"
    [[ "$(cat "$mine")" == "1,My own name" ]] || sandbox_fail "the installed name file changed"
    expect_calls ditto </dev/null
    expect_no_guard
}

# --- scripts/ci/pluginval -----------------------------------------------------
au_bundle="build/Knobcellar.component"
vst3_bundle="build/Knobcellar.vst3"
pluginval_macos() {
    macos
    export GITHUB_STEP_SUMMARY="$SANDBOX/summary.md" RUNNER_TEMP="$SANDBOX/runner-temp"
    bundle "$SANDBOX/work/$au_bundle" x86_64 arm64
    bundle "$SANDBOX/work/$vst3_bundle" x86_64 arm64
    pluginval_release "$SANDBOX/pluginval_macOS.zip" pluginval.app/Contents/MacOS/pluginval
}

case_pluginval_macos() {
    pluginval_macos
    local script
    script="$(pinned_copy)"
    step 0 "$script" "$au_bundle" "$vst3_bundle"
    expect_calls curl <<<"curl [-fsSL] [--retry] [3] [-o] [@/runner-temp/pluginval-v1.0.4/pluginval_macOS.zip] [https://github.com/Tracktion/pluginval/releases/download/v1.0.4/pluginval_macOS.zip]"
    # The Audio Unit is installed (and registered) before pluginval opens it.
    expect_calls ditto <<'EOF'
ditto [-x] [-k] [@/runner-temp/pluginval-v1.0.4/pluginval_macOS.zip] [@/runner-temp/pluginval-v1.0.4]
ditto [build/Knobcellar.component] [~/Library/Audio/Plug-Ins/Components/Knobcellar.component]
EOF
    expect_calls killall <<<"killall [-9] [AudioComponentRegistrar]"
    expect_calls auval <<<"auval [-a]"
    expect_calls pluginval <<'EOF'
pluginval [--strictness-level] [10] [--verbose] [--timeout-ms] [600000] [--output-dir] [@/runner-temp/pluginval-logs] [--disabled-tests] [Plugin state restoration,auval] [--validate] [build/Knobcellar.component]
pluginval [--strictness-level] [10] [--verbose] [--timeout-ms] [600000] [--output-dir] [@/runner-temp/pluginval-logs] [--validate] [build/Knobcellar.vst3]
EOF
    expect_summary "pluginval v1.0.4, strictness 10, build/Knobcellar.component: **passed**"
    expect_summary "pluginval v1.0.4, strictness 10, build/Knobcellar.vst3: **passed**"
    expect_summary "pluginval stand-in: SUCCESS"

    # A second run in the same job takes the pluginval it unpacked.
    : >"$STANDIN_LOG"
    step 0 "$script" "$vst3_bundle"
    expect_calls curl </dev/null
    [[ "$(calls pluginval | wc -l)" -eq 1 ]] || sandbox_fail "expected one pluginval run"
    expect_no_guard
}

# The x86-64 release bundles on Apple Silicon: pluginval's x86-64 slice, under Rosetta.
case_pluginval_macos_x86_64_under_rosetta() {
    pluginval_macos
    bundle "$SANDBOX/work/build/x86/Knobcellar.component" x86_64
    bundle "$SANDBOX/work/build/x86/Knobcellar.vst3" x86_64
    step 0 "$(pinned_copy)" build/x86/Knobcellar.component build/x86/Knobcellar.vst3
    expect_calls arch <<'EOF'
arch [-x86_64] [@/runner-temp/pluginval-v1.0.4/pluginval.app/Contents/MacOS/pluginval] [--strictness-level] [10] [--verbose] [--timeout-ms] [600000] [--output-dir] [@/runner-temp/pluginval-logs] [--disabled-tests] [Plugin state restoration,auval] [--validate] [build/x86/Knobcellar.component]
arch [-x86_64] [@/runner-temp/pluginval-v1.0.4/pluginval.app/Contents/MacOS/pluginval] [--strictness-level] [10] [--verbose] [--timeout-ms] [600000] [--output-dir] [@/runner-temp/pluginval-logs] [--validate] [build/x86/Knobcellar.vst3]
EOF
    expect_summary "build/x86/Knobcellar.component: **passed**"
    expect_no_guard
}

# What pluginval opened is not the bundle given (the installed copy changed):
# the step fails, as the bundle that ships would not be the one validated.
case_pluginval_macos_validated_copy_differs() {
    pluginval_macos
    export STANDIN_PLUGINVAL_WRITE="$HOME/Library/Audio/Plug-Ins/Components/Knobcellar.component/Contents/Resources/KnobcellarConfig.csv"
    step fails "$(pinned_copy)" "$au_bundle"
    expect_summary "the installed copy that pluginval opened differs from the bundle"
    expect_summary "build/Knobcellar.component: **FAILED**"
    expect_no_guard
}

# The shipped script with its own pinned hash: the fixture does not match it,
# so nothing downloaded runs, and the download is not kept.
case_pluginval_macos_checksum_mismatch() {
    pluginval_macos
    step fails "$ci/pluginval" "$au_bundle"
    expect_output "error: pluginval_macOS.zip has SHA-256 $(/usr/bin/sha256sum <"$STANDIN_CURL_FILE" | /usr/bin/cut -d' ' -f1), expected 3c4c533b"
    expect_calls pluginval </dev/null
    expect_calls ditto </dev/null
    [[ ! -e "$RUNNER_TEMP/pluginval-v1.0.4/pluginval_macOS.zip" ]] || sandbox_fail "kept a download that failed its checksum"
    expect_no_guard
}

# pluginval fails the Audio Unit: the VST3 is still validated, the step fails.
case_pluginval_macos_fails() {
    pluginval_macos
    export STANDIN_FAIL='pluginval *Knobcellar.component*'
    step fails "$(pinned_copy)" "$au_bundle" "$vst3_bundle"
    expect_output "error: pluginval failed on: build/Knobcellar.component"
    [[ "$(calls pluginval | wc -l)" -eq 2 ]] || sandbox_fail "expected both bundles validated"
    expect_summary "build/Knobcellar.component: **FAILED** (exit status 1)"
    expect_summary "build/Knobcellar.vst3: **passed**"
    expect_no_guard
}

case_pluginval_macos_download_fails() {
    pluginval_macos
    export STANDIN_FAIL='curl *'
    step fails "$(pinned_copy)" "$au_bundle"
    expect_calls pluginval </dev/null
    expect_no_guard
}

case_pluginval_missing_bundle() {
    pluginval_macos
    step fails "$(pinned_copy)" build/Nothing.vst3
    expect_output "error: no bundle at build/Nothing.vst3"
    expect_calls pluginval </dev/null
    expect_no_guard
}

pluginval_windows() {
    sandbox_enter windows
    export GITHUB_STEP_SUMMARY="$SANDBOX/summary.md"
    bundle "$SANDBOX/work/$vst3_bundle" x86_64
    pluginval_release "$SANDBOX/pluginval_Windows.zip" pluginval.exe
}

# RUNNER_TEMP='D:\a\_temp': the checksum of a file whose name holds backslashes.
case_pluginval_windows() {
    pluginval_windows
    step 0 bash "$(pinned_copy)" "$vst3_bundle"
    expect_calls curl <<<'curl [-fsSL] [--retry] [3] [-o] [D:\a\_temp/pluginval-v1.0.4/pluginval_Windows.zip] [https://github.com/Tracktion/pluginval/releases/download/v1.0.4/pluginval_Windows.zip]'
    expect_calls 7z <<<'7z [x] [-y] [-oD:\a\_temp/pluginval-v1.0.4] [D:\a\_temp/pluginval-v1.0.4/pluginval_Windows.zip]'
    expect_calls pluginval.exe <<<'pluginval.exe [--strictness-level] [10] [--verbose] [--timeout-ms] [600000] [--output-dir] [D:\a\_temp/pluginval-logs] [--validate] [build/Knobcellar.vst3]'
    expect_summary "build/Knobcellar.vst3: **passed**"
}

case_pluginval_windows_checksum_mismatch() {
    pluginval_windows
    step fails bash "$ci/pluginval" "$vst3_bundle"
    expect_output "error: pluginval_Windows.zip has SHA-256 $(/usr/bin/sha256sum <"$STANDIN_CURL_FILE" | /usr/bin/cut -d' ' -f1), expected c08e61ce"
    expect_calls pluginval.exe </dev/null
    expect_calls 7z </dev/null
}

case_pluginval_windows_fails() {
    pluginval_windows
    export STANDIN_FAIL='pluginval.exe *'
    step fails bash "$(pinned_copy)" "$vst3_bundle"
    expect_summary "build/Knobcellar.vst3: **FAILED** (exit status 1)"
}

# The Linux job: under Xvfb (no DISPLAY), the state restoration test kept.
case_pluginval_linux() {
    sandbox_enter windows
    linux_shape
    export GITHUB_STEP_SUMMARY="$SANDBOX/summary.md"
    bundle "$SANDBOX/work/$vst3_bundle" x86_64
    pluginval_release "$SANDBOX/pluginval_Linux.zip" pluginval
    step 0 "$(pinned_copy)" "$vst3_bundle"
    expect_calls curl <<<"curl [-fsSL] [--retry] [3] [-o] [@/runner-temp/pluginval-v1.0.4/pluginval_Linux.zip] [https://github.com/Tracktion/pluginval/releases/download/v1.0.4/pluginval_Linux.zip]"
    expect_calls xvfb-run <<<"xvfb-run [-a] [@/runner-temp/pluginval-v1.0.4/pluginval] [--strictness-level] [10] [--verbose] [--timeout-ms] [600000] [--output-dir] [@/runner-temp/pluginval-logs] [--validate] [build/Knobcellar.vst3]"
    expect_calls pluginval <<<"pluginval [--strictness-level] [10] [--verbose] [--timeout-ms] [600000] [--output-dir] [@/runner-temp/pluginval-logs] [--validate] [build/Knobcellar.vst3]"
    expect_summary "build/Knobcellar.vst3: **passed**"
}

# --- scripts/ci/macos-tools ---------------------------------------------------
# CASE | runner's architecture | STANDIN_FAIL | status | softwareupdate calls
tools_cases=(
    "tools-arm64-with-rosetta|arm64||0|"
    "tools-arm64-installs-rosetta|arm64|arch *|0|softwareupdate [--install-rosetta] [--agree-to-license]"
    "tools-x86_64|x86_64||0|"
    "tools-brew-fails|arm64|brew *|fails|"
    "tools-rosetta-install-fails|arm64|arch *"$'\n'"softwareupdate *|fails|softwareupdate [--install-rosetta] [--agree-to-license]"
)

run_tools_case() {
    local name machine fail status updates
    IFS='|' read -r -d '' name machine fail status updates <<<"$1" || true
    updates="${updates%$'\n'}"
    export STANDIN_UNAME_M="$machine"
    macos
    [[ -n "$fail" ]] && export STANDIN_FAIL="$fail"
    step "$status" "$ci/macos-tools"
    expect_calls brew <<<"brew [install] [ninja] [ccache] [lua]"
    if [[ "$status" == 0 || -n "$updates" ]]; then
        expect_calls softwareupdate <<<"$updates"
    fi
    if [[ "$machine" == x86_64 ]]; then expect_calls arch </dev/null; fi
    expect_no_guard
}

# --- scripts/ci/zip-bundle ----------------------------------------------------
# The archive holds the bundle's folder, with the executable bit kept.
expect_zip() {
    local zip="$1" top="$2" listing
    listing="$(/usr/bin/zipinfo "$zip")" || sandbox_fail "no zip at $zip"
    grep -qE "^-rwxr-xr-x .* $top/Contents/(MacOS|x86_64-linux|x86_64-win)/" <<<"$listing" \
        || sandbox_fail "$(printf 'the zip lacks an executable under %s/:\n%s' "$top" "$listing")"
    ! grep -vE "^(Archive|Zip file|[0-9]+ files?,)" <<<"$listing" | grep -vE " $top/" | grep -q . \
        || sandbox_fail "$(printf 'the zip holds entries outside %s/:\n%s' "$top" "$listing")"
}

case_zip_macos() {
    macos
    bundle "$SANDBOX/work/build/x/Knobcellar.component" x86_64
    step 0 "$ci/zip-bundle" build/x/Knobcellar.component dist/Knobcellar-macOS-x86_64-AU.zip
    expect_calls ditto <<<"ditto [-c] [-k] [--keepParent] [build/x/Knobcellar.component] [@/work/dist/Knobcellar-macOS-x86_64-AU.zip]"
    expect_zip "$SANDBOX/work/dist/Knobcellar-macOS-x86_64-AU.zip" Knobcellar.component
    expect_no_guard
}

case_zip_macos_fails() {
    macos
    bundle "$SANDBOX/work/build/x/Knobcellar.component" x86_64
    export STANDIN_FAIL='ditto *'
    step fails "$ci/zip-bundle" build/x/Knobcellar.component dist/K.zip
    expect_calls ditto <<<"ditto [-c] [-k] [--keepParent] [build/x/Knobcellar.component] [@/work/dist/K.zip]"
    expect_no_guard
}

case_zip_windows() {
    sandbox_enter windows
    bundle "$SANDBOX/work/build/windows/Knobcellar.vst3" x86_64
    mv "$SANDBOX/work/build/windows/Knobcellar.vst3/Contents/MacOS" "$SANDBOX/work/build/windows/Knobcellar.vst3/Contents/x86_64-win"
    step 0 bash "$ci/zip-bundle" build/windows/Knobcellar.vst3 dist/Knobcellar-Windows-VST3.zip
    expect_calls 7z <<<"7z [a] [-tzip] [@/work/dist/Knobcellar-Windows-VST3.zip] [Knobcellar.vst3]"
    expect_zip "$SANDBOX/work/dist/Knobcellar-Windows-VST3.zip" Knobcellar.vst3
}

case_zip_windows_fails() {
    sandbox_enter windows
    bundle "$SANDBOX/work/build/windows/Knobcellar.vst3" x86_64
    export STANDIN_FAIL='7z *'
    step fails bash "$ci/zip-bundle" build/windows/Knobcellar.vst3 dist/K.zip
    expect_calls 7z <<<"7z [a] [-tzip] [@/work/dist/K.zip] [Knobcellar.vst3]"
}

# Linux: CMake's zip writer, for real.
case_zip_linux() {
    sandbox_enter windows
    export STANDIN_UNAME_S=Linux
    rm "$SANDBOX/bin/cmake" && sandbox_link_tools cmake
    bundle "$SANDBOX/work/build/release/Knobcellar.vst3" x86_64
    mv "$SANDBOX/work/build/release/Knobcellar.vst3/Contents/MacOS" "$SANDBOX/work/build/release/Knobcellar.vst3/Contents/x86_64-linux"
    step 0 "$ci/zip-bundle" build/release/Knobcellar.vst3/ dist/Knobcellar-Linux-VST3.zip
    expect_zip "$SANDBOX/work/dist/Knobcellar-Linux-VST3.zip" Knobcellar.vst3
}

case_zip_missing_bundle() {
    macos
    step fails "$ci/zip-bundle" build/none/Knobcellar.component dist/K.zip
    expect_output "error: no bundle at build/none/Knobcellar.component"
    expect_calls ditto </dev/null
    expect_no_guard
}

# --- auval's verdicts (scripts/ci/check-audio-unit) -----------------------------
# A unit without elements that auval refuses only in its format tests: reported
# plainly with the reason, and the step goes on and passes.
case_audio_unit_busless_refusal_is_reported() {
    au_prepare arm64 arm64
    export STANDIN_AUVAL_VERDICT=busless
    step 0 "$ci/check-audio-unit" build/Knobcellar.component
    expect_summary "auval on arm64, as built: **refused for the bus-less design** (exit status 255"
    expect_summary "Hosts that run auval before loading (Logic, GarageBand) may list it as failed."
    expect_summary "ERROR: -10877 IN CALL AudioUnitSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0)"
    expect_summary "3 auval run(s) refused it only for the bus-less design"
    expect_no_guard
}

# The same refusal with an error of another kind: that error is not hidden.
case_audio_unit_busless_with_another_error_fails() {
    au_prepare arm64 arm64
    export STANDIN_AUVAL_VERDICT=busless-other
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    expect_summary "auval on arm64, as built: **FAILED** (exit status 255)"
    expect_summary "ERROR: Parameter 12 has an invalid default value"
    expect_no_guard
}

# auval cannot open the component: always a failure.
case_audio_unit_not_opened_fails() {
    au_prepare arm64 arm64
    export STANDIN_AUVAL_VERDICT=unopened
    step fails "$ci/check-audio-unit" build/Knobcellar.component
    expect_output "auval refused the bundle as built"
    expect_summary "auval on arm64, as built: **FAILED: not found, opened or initialised** (exit status 2)"
    expect_no_guard
}

# --- auval's verdicts on fixture logs (auval/cases.txt), under bash 3.2 -----
auval_cases=()
while read -r log status verdict; do
    case "$log" in '' | '#'*) continue ;; esac
    auval_cases+=("auval-verdict-${log%.log}-$status|$log|$status|$verdict")
done <"$rehearsal_dir/auval/cases.txt"
run_auval_case() {
    local log status verdict
    IFS='|' read -r _ log status verdict <<<"$1"
    macos
    step 0 "$ci/check-audio-unit" --verdict "$rehearsal_dir/auval/$log" "$status"
    [[ "$(cat "$SANDBOX/step.out")" == "$verdict" ]] ||
        sandbox_fail "auval's $log, exit status $status: verdict '$(cat "$SANDBOX/step.out")', expected '$verdict'"
    expect_no_guard
}

# --- the release job: scripts/ci/release-version, release-assets, publish-release, reapack-index
# ubuntu_repo: the Ubuntu runner (bash 5, GNU tools, stand-ins for sudo,
# apt-get, gem, gh) in a scratch clone of this tree's release files, whose
# plug-in version is 1.0.0 and module version 1.0.1.
ubuntu_repo() {
    sandbox_enter windows
    export STANDIN_UNAME_S=Linux SANDBOX_BIN="$SANDBOX/bin" GH_REPO=owner/knobcellar
    for tool in sudo apt-get gh; do ln -s "$rehearsal_dir/standins/$tool" "$SANDBOX/bin/$tool"; done
    repo="$SANDBOX/repo"
    mkdir -p "$repo/scripts/ci" "$repo/reaper"
    /usr/bin/cp "$ci/release-version" "$ci/publish-release" "$ci/release-assets" "$ci/reapack-index" "$repo/scripts/ci/"
    /usr/bin/cp "$knobcellar_root/.reapack-index.conf" "$repo/"
    printf 'cmake_minimum_required(VERSION 3.22)\nproject(Knobcellar VERSION 1.0.0 LANGUAGES C CXX)\n' >"$repo/CMakeLists.txt"
    printf -- '-- @description Knobcellar\n-- @version 1.0.1\n-- @provides\n--   [nomain] .\n--   [main] Knobcellar - Example.lua\n--   [main] Knobcellar - Self test.lua\n\nlocal knobcellar = {}\nknobcellar.VERSION = "1.0.1"\nreturn knobcellar\n' >"$repo/reaper/knobcellar.lua"
    printf -- '-- the example\n' >"$repo/reaper/Knobcellar - Example.lua"
    printf -- '-- the self-test\n' >"$repo/reaper/Knobcellar - Self test.lua"
    git -C "$repo" init -q && git -C "$repo" add -A
    git -C "$repo" -c user.name=ci -c user.email=ci@localhost commit -q -m "the release files"
    cd "$repo" || sandbox_fail "no $repo"
}

# TAG | exit status | what it prints | a change to the tree first
release_version_cases=(
    "release-version-matching-tag|v1.0.0|0|module=1.0.1|"
    "release-version-tag-of-the-module|v1.0.1|fails|the tag v1.0.1 does not match the plug-in's version 1.0.0 (CMakeLists.txt)|"
    "release-version-no-v|1.0.0|fails|the tag 1.0.0 does not match|"
    "release-version-module-versions-differ|v1.0.0|fails|@version '1.0.1' and knobcellar.VERSION '1.0.2' differ|sed -i /VERSION/s/1.0.1/1.0.2/ reaper/knobcellar.lua"
)
run_release_version_case() {
    local tag status says change
    IFS='|' read -r _ tag status says change <<<"$1"
    ubuntu_repo
    if [[ -n "$change" ]]; then eval "$change"; fi
    step "$status" scripts/ci/release-version "$tag"
    expect_output "$says"
}

# archives DIR: the four archives, each with its .sha256, as the jobs upload them.
archives() {
    local dir="$1" name
    for name in release-linux/Knobcellar-1.0.0-linux-x86_64.tar.gz release-macos-x86_64/Knobcellar-1.0.0-macos-x86_64.zip \
        release-macos-universal/Knobcellar-1.0.0-macos-universal.zip release-windows/Knobcellar-1.0.0-windows-x86_64.zip; do
        mkdir -p "$dir/$(dirname "$name")"
        echo "archive $name" >"$dir/$name"
        (cd "$dir/$(dirname "$name")" && sha256sum "$(basename "$name")" >"$(basename "$name").sha256")
    done
}

case_release_assets_all_four() {
    ubuntu_repo
    archives downloads
    step 0 scripts/ci/release-assets downloads assets
    expect_output "4 archives with their .sha256 files in assets"
    [[ "$(find assets -type f | wc -l)" -eq 8 ]] || sandbox_fail "expected 8 files in assets: $(ls assets)"
}

case_release_assets_without_the_universal_archive() {
    ubuntu_repo
    archives downloads
    rm -r downloads/release-macos-universal
    step fails scripts/ci/release-assets downloads assets
    expect_output "error: 0 archives *-macos-universal.zip in downloads, expected one"
}

case_release_assets_checksum_mismatch() {
    ubuntu_repo
    archives downloads
    echo tampered >>downloads/release-windows/Knobcellar-1.0.0-windows-x86_64.zip
    step fails scripts/ci/release-assets downloads assets
    expect_output "error: Knobcellar-1.0.0-windows-x86_64.zip does not match its .sha256"
}

case_release_assets_without_a_checksum_file() {
    ubuntu_repo
    archives downloads
    rm downloads/release-linux/Knobcellar-1.0.0-linux-x86_64.tar.gz.sha256
    step fails scripts/ci/release-assets downloads assets
    expect_output "error: Knobcellar-1.0.0-linux-x86_64.tar.gz has no .sha256 beside it"
}

case_publish_release() {
    ubuntu_repo
    archives downloads
    step 0 scripts/ci/release-assets downloads assets
    echo '<index/>' >assets/index.xml
    : >"$STANDIN_LOG"
    GH_REPO=someone/knobcellar step 0 scripts/ci/publish-release v1.0.0 assets
    calls gh | grep -qF 'gh [release] [create] [v1.0.0] [--verify-tag] [--title] [Knobcellar 1.0.0] [--notes] [Knobcellar 1.0.0, with the ReaScript module knobcellar.lua 1.0.1' \
        || sandbox_fail "gh release create was not called as expected: $(calls gh)"
    calls gh | grep -qF 'Knobcellar-1.0.0-macos-universal.zip for any Mac (Apple Silicon and Intel' || sandbox_fail "the notes do not say which macOS archive to pick"
    calls gh | grep -qF 'import https://github.com/someone/knobcellar/releases/latest/download/index.xml' || sandbox_fail "the notes do not give the ReaPack address"
    [[ "$(calls gh | grep -o '\[assets/[^]]*\]' | wc -l)" -eq 9 ]] || sandbox_fail "expected 9 files attached: $(calls gh)"
}

case_publish_release_refuses_a_mismatched_tag() {
    ubuntu_repo
    mkdir assets && echo x >assets/index.xml
    step fails scripts/ci/publish-release v1.0.1 assets
    expect_output "does not match the plug-in's version 1.0.0"
    expect_calls gh </dev/null
}

# reapack-index on a fresh runner: Ruby's compiled gems from Ubuntu's archive,
# the indexer pinned, the index checked.
case_reapack_index_fresh_runner() {
    ubuntu_repo
    step 0 scripts/ci/reapack-index build/index.xml
    expect_calls apt-get <<'EOF'
apt-get [update] [-q]
apt-get [install] [-y] [-q] [ruby] [pandoc] [ruby-nokogiri] [ruby-rugged]
EOF
    expect_calls gem <<<"gem [install] [--no-document] [--conservative] [--minimal-deps] [reapack-index] [--version] [1.2.6]"
    expect_calls reapack-index <<'EOF'
reapack-index [--check]
reapack-index [--rebuild] [--amend] [--no-commit] [--no-progress] [--output] [build/index.xml] [.]
EOF
    expect_output "reapack-index 1.2.6 with Ruby 3.2.3, nokogiri 1.15.5, rugged 1.7.1"
    expect_output "build/index.xml: knobcellar.lua 1.0.1, category reaper"
}

case_reapack_index_shallow_clone() {
    ubuntu_repo
    git -C "$repo" -c user.name=ci -c user.email=ci@localhost commit -q --allow-empty -m second
    git clone -q --depth 1 "file://$repo" "$SANDBOX/shallow"
    cd "$SANDBOX/shallow" || sandbox_fail "no clone"
    step fails scripts/ci/reapack-index build/index.xml
    expect_output "error: a shallow clone"
}

case_reapack_index_without_the_current_version() {
    ubuntu_repo
    export STANDIN_REAPACK_VERSION=1.0.0
    step fails scripts/ci/reapack-index build/index.xml
    expect_output "does not offer knobcellar.lua 1.0.1 (index and log above)"
}

case_reapack_index_without_an_action() {
    ubuntu_repo
    export STANDIN_REAPACK_DROP="Knobcellar - Self test.lua"
    step fails scripts/ci/reapack-index build/index.xml
    expect_output 'does not offer knobcellar.lua 1.0.1 with its action "Knobcellar - Self test.lua"'
}

# --- the table of all cases ---------------------------------------------------
list_cases() {
    local row
    for row in "${build_cases[@]}" "${arch_cases[@]}" "${tools_cases[@]}" "${release_version_cases[@]}" "${auval_cases[@]}"; do echo "${row%%|*}"; done
    declare -F | sed -n 's/^declare -f case_//p' | tr _ -
}

run_case() {
    local wanted="$1" row
    for row in "${build_cases[@]}"; do [[ "${row%%|*}" == "$wanted" ]] && { run_build_case "$row"; return; }; done
    for row in "${arch_cases[@]}"; do [[ "${row%%|*}" == "$wanted" ]] && { run_arch_case "$row"; return; }; done
    for row in "${tools_cases[@]}"; do [[ "${row%%|*}" == "$wanted" ]] && { run_tools_case "$row"; return; }; done
    for row in "${release_version_cases[@]}"; do [[ "${row%%|*}" == "$wanted" ]] && { run_release_version_case "$row"; return; }; done
    for row in "${auval_cases[@]}"; do [[ "${row%%|*}" == "$wanted" ]] && { run_auval_case "$row"; return; }; done
    declare -F "case_${wanted//-/_}" >/dev/null || { echo "unknown case: $wanted (--list lists them)" >&2; exit 2; }
    "case_${wanted//-/_}"
}

case "${1:?usage: ci_rehearsal_test.sh CASE | --list}" in
    --list) list_cases ;;
    *) run_case "$1"; echo "PASS: $1" ;;
esac
