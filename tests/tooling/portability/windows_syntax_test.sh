#!/usr/bin/env bash
# scripts/check/check-windows-syntax on a one-file fixture: each case plants one
# construct that builds with GCC or Clang but not with MSVC (or not with an
# older Apple libc++), and expects the pass to fail naming the file and the
# cause, or, for what this net cannot catch, to pass; the reason is beside
# each such case.
#   tests/tooling/portability/windows_syntax_test.sh CASE | --list
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
check="$root/scripts/check/check-windows-syntax"

# name | expected exit status | text the output must hold | the construct (one line of code)
cases=(
    "Clean|0|files compile as strict C++17|int unused = 0;"
    "VariableLengthArray|1|variable length array|int f (int n) { int a[n]; a[0] = n; return a[0]; }"
    "DesignatedInitialisers|1|designated initializers|struct P { int x, y; }; P p { .x = 1, .y = 2 };"
    "MPiWithoutUseMathDefines|1|'M_PI' was not declared|#include <cmath>@double pi() { return M_PI; }"
    "StdAlignedAlloc|1|'aligned_alloc' is not a member of 'std'|#include <cstdlib>@void* f() { return std::aligned_alloc (64, 64); }"
    "SIsRegWithoutItsHeader|1|poisoned \"S_ISREG\"|bool f (unsigned m) { return S_ISREG (m); }"
    "SIsRegWithItsHeader|1|poisoned \"S_ISREG\"|#include <sys/stat.h>@bool f (unsigned m) { return S_ISREG (m); }"
    "Strcasecmp|1|poisoned \"strcasecmp\"|#include <strings.h>@int f (const char* a) { return strcasecmp (a, \"x\"); }"
    "Strncasecmp|1|poisoned \"strncasecmp\"|#include <string.h>@int f (const char* a) { return strncasecmp (a, \"x\", 1); }"
    "Mkstemp|1|poisoned \"mkstemp\"|#include <cstdlib>@int f (char* t) { return mkstemp (t); }"
    # Not caught: MinGW-w64 defines ssize_t in its C runtime's headers, and
    # JUCE's own headers name it, so it cannot be poisoned.
    "GlobalSsizeT|0|files compile as strict C++17|#include <sys/types.h>@ssize_t n = 0;"
    # Not caught: GCC's own builtin and attribute syntax; libstdc++'s headers
    # use both, so neither can be poisoned.
    "BuiltinExpect|0|files compile as strict C++17|int f (int x) { return __builtin_expect (x, 0) ? 1 : 0; }"
    "AttributeUnused|0|files compile as strict C++17|static int g __attribute__((unused)) = 0;"
    # Not caught: libstdc++ has float std::to_chars; Apple's libc++ before
    # macOS 13.3 lacks it, which only the macOS CI job shows.
    "FloatToChars|0|files compile as strict C++17|#include <charconv>@int f (char* b) { return (int) (std::to_chars (b, b + 32, 1.5f).ptr - b); }"
    # A file that is not the project's (GoogleTest's, JUCE's) is left alone.
    "FetchedDependencyIsSkipped|0|1 files compile as strict C++17|int f (int n) { int a[n]; a[0] = n; return a[0]; }"
)

# shellcheck source=tests/tooling/portability/case_table.sh
source "$root/tests/tooling/portability/case_table.sh"
select_case "$@"
IFS='|' read -r _ expected must construct <<<"$entry"

compiler="x86_64-w64-mingw32-g++-posix"
command -v "$compiler" >/dev/null \
    || { echo "SKIPPED: no $compiler (Debian package g++-mingw-w64-x86-64-posix; scripts/test installs it)"; exit 77; }

tree="$(mktemp -d "${TMPDIR:-/tmp}/windows-syntax-fixture.XXXXXX")"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/source" "$tree/build/_deps/lib"
printf 'int main() { return 0; }\n' >"$tree/source/Main.cpp"
printf 'int dependency() { return 0; }\n' >"$tree/build/_deps/lib/Dependency.cpp"
planted="$tree/source/Main.cpp"
[[ "$name" == FetchedDependencyIsSkipped ]] && planted="$tree/build/_deps/lib/Dependency.cpp"
tr '@' '\n' <<<"$construct" >>"$planted"

# The compile commands a MinGW build folder would hold.
{
    echo "["
    for file in "$tree/source/Main.cpp" "$tree/build/_deps/lib/Dependency.cpp"; do
        echo "{ \"directory\": \"$tree/build\", \"file\": \"$file\","
        echo "  \"command\": \"$compiler -std=gnu++17 -O1 -o x.obj -c $file\" },"
    done
    echo "{ \"directory\": \"$tree/build\", \"file\": \"$tree/build/x.c\", \"command\": \"true\" } ]"
} >"$tree/build/compile_commands.json"

status=0
output="$("$check" "$tree/build" "$tree" 2>&1)" || status=$?
echo "$output"
[[ $status -eq $expected ]] || { echo "FAIL: exit status $status, expected $expected" >&2; exit 1; }
[[ "$output" == *"$must"* ]] || { echo "FAIL: the output does not hold: $must" >&2; exit 1; }
if [[ $expected -ne 0 ]]; then
    [[ "$output" == *"$planted"* ]] || { echo "FAIL: the output does not name $planted" >&2; exit 1; }
fi
echo "PASS"
