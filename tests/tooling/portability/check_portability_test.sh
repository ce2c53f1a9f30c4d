#!/usr/bin/env bash
# scripts/check/check-portability on a small fixture project: a program with a
# shared header, a file compiled everywhere but on Windows and one compiled on
# Linux alone. Each case changes the fixture once and expects the check to pass
# or to name the file, the line, the platform and what that platform lacks.
#   tests/tooling/portability/check_portability_test.sh CASE | --list
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
check="$root/scripts/check/check-portability"

# name | expected exit status | text the output must hold (empty: none) | text it must not hold
cases=(
    "Clean|0||lacks it"
    "LinuxHeaderInASharedHeader|1|source/Shared.h:2: #include <linux/capability.h> (Linux only) on macos|"
    "LinuxHeaderInASharedHeaderOnWindowsToo|1|source/Shared.h:2: #include <linux/capability.h> (Linux only) on windows|"
    "LinuxHeaderUnderJuceLinux|0||lacks it"
    "LinuxHeaderInTheElseOfLinux|1|source/Shared.h:5: #include <sys/prctl.h> (Linux only) on macos|on linux"
    "SyscallGuardedAgainstWindowsOnly|1|source/Main.cpp:4: syscall() (Linux only) on macos|on windows"
    "PosixFileCompiledEverywhere|1|source/Posix.cpp:1: #include <unistd.h> (POSIX only) on windows|on macos"
    "ProcPathInAString|1|source/Main.cpp:3: /proc/ (Linux only) on macos|"
    "ProcPathInAComment|0||lacks it"
    "IncludeInABlockComment|0||lacks it"
    "MemberCallsOfPosixNames|0||lacks it"
    "HeaderIncludedUnderLinuxOnly|0||lacks it"
    "SysStatOnWindows|0||lacks it"
    "SysWaitOnWindows|1|source/Main.cpp:1: #include <sys/wait.h> (POSIX only) on windows|"
    "FileNoPlatformCompiles|1|source/Orphan.cpp: no platform compiles it|"
)

# shellcheck source=tests/tooling/portability/case_table.sh
source "$root/tests/tooling/portability/case_table.sh"
select_case "$@"
IFS='|' read -r _ expected must must_not <<<"$entry"

tree="$(mktemp -d "${TMPDIR:-/tmp}/portability-fixture.XXXXXX")"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/source"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(Fixture VERSION 1.0.0 LANGUAGES CXX)
add_executable(App source/Main.cpp)
target_include_directories(App PRIVATE source)
if(NOT WIN32)
    target_sources(App PRIVATE source/Posix.cpp)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_sources(App PRIVATE source/Linux.cpp)
endif()
CMAKE
printf '#include "Shared.h"\nint main() { return shared(); }\n' >"$tree/source/Main.cpp"
printf 'inline int shared() { return 0; }\n' >"$tree/source/Shared.h"
printf '#include <unistd.h>\nint posix() { return (int) ::getuid(); }\n' >"$tree/source/Posix.cpp"
printf '#include <linux/capability.h>\n#include <sys/syscall.h>\nlong onLinux() { return ::syscall (SYS_capget, nullptr, nullptr); }\n' >"$tree/source/Linux.cpp"

main="$tree/source/Main.cpp"
shared="$tree/source/Shared.h"
case "$name" in
    Clean) ;;
    LinuxHeaderInASharedHeader | LinuxHeaderInASharedHeaderOnWindowsToo)
        printf '\n#include <linux/capability.h>\n' | sed 1d >>"$shared" ;;
    LinuxHeaderUnderJuceLinux)
        printf '#if JUCE_LINUX\n #include <linux/capability.h>\n#endif\n' >>"$shared" ;;
    LinuxHeaderInTheElseOfLinux)
        printf '#ifdef __linux__\n #include <sys/prctl.h>\n#else\n #include <sys/prctl.h>\n#endif\n' >>"$shared" ;;
    SyscallGuardedAgainstWindowsOnly)
        printf '#include "Shared.h"\nint main() { return shared(); }\n#if ! JUCE_WINDOWS\nlong capabilities() { return ::syscall (SYS_capget, 0, 0); }\n#endif\n' >"$main" ;;
    PosixFileCompiledEverywhere)
        sed -i 's|add_executable(App source/Main.cpp)|add_executable(App source/Main.cpp source/Posix.cpp)|' "$tree/CMakeLists.txt" ;;
    ProcPathInAString)
        printf 'const char* status = "/proc/self/status";\n' >>"$main" ;;
    ProcPathInAComment)
        printf '// reads /proc/self/status on Linux\n/* and /proc/self/maps\n   there too */\n' >>"$main" ;;
    IncludeInABlockComment)
        printf '/*\n#include <linux/capability.h>\n::syscall (SYS_capget);\n*/\n' >>"$shared" ;;
    MemberCallsOfPosixNames)
        printf 'struct P { void kill() {} void fork() {} };\nvoid use (P& p, P* q) { p.kill(); q->fork(); }\nconst char* text = "fork() and getuid()";\n' >>"$main" ;;
    HeaderIncludedUnderLinuxOnly)
        printf '#include <linux/capability.h>\n' >"$tree/source/LinuxOnly.h"
        printf '#if JUCE_LINUX\n #include "LinuxOnly.h"\n#endif\n' >>"$main" ;;
    SysStatOnWindows)
        sed -i '1i #include <sys/stat.h>' "$main" ;;
    SysWaitOnWindows)
        sed -i '1i #include <sys/wait.h>' "$main" ;;
    FileNoPlatformCompiles)
        printf 'int orphan() { return 1; }\n' >"$tree/source/Orphan.cpp" ;;
esac

status=0
output="$("$check" "$tree" 2>&1)" || status=$?
printf '%s\n' "$output"
failed=0
if [[ $status -ne $expected ]]; then
    echo "FAILED: exit status $status, expected $expected" >&2
    failed=1
fi
if [[ -n "$must" ]] && ! grep -qF -- "$must" <<<"$output"; then
    echo "FAILED: the output does not hold: $must" >&2
    failed=1
fi
if [[ -n "$must_not" ]] && grep -qF -- "$must_not" <<<"$output"; then
    echo "FAILED: the output holds: $must_not" >&2
    failed=1
fi
exit $failed
