#!/usr/bin/env bash
# scripts/check/check-windows-imports on a one-program fixture folder: each case
# links a small Windows program that imports one DLL, as a build with the
# wrong runtime would, and expects the check to fail naming that DLL, or to
# pass for what Windows ships.
#   tests/tooling/portability/windows_imports_test.sh CASE | --list
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
check="$root/scripts/check/check-windows-imports"

# name | expected exit status | text the output must hold | how the program is linked
#   static: C++ with MinGW's -static; shared: C++ without it;
#   dll=NAME: C calling a function of NAME, through an import library made for it;
#   static-in-CMakeFiles=NAME: as dll=NAME, but where CMake's compiler checks
#   put their programs, which the check leaves out.
cases=(
    "StaticRuntime|0|import only what Windows ships|static"
    "SharedLibstdcxx|1|libstdc++-6.dll|shared"
    "Vcruntime|1|VCRUNTIME140.dll|dll=VCRUNTIME140.dll"
    "Msvcp|1|MSVCP140.dll|dll=MSVCP140.dll"
    "UniversalCrt|1|api-ms-win-crt-runtime-l1-1-0.dll|dll=api-ms-win-crt-runtime-l1-1-0.dll"
    "SystemDll|0|import only what Windows ships|dll=WINMM.dll"
    "CompilerCheckIsLeftOut|0|1 files import only what Windows ships|static-in-CMakeFiles=VCRUNTIME140.dll"
)

# shellcheck source=tests/tooling/portability/case_table.sh
source "$root/tests/tooling/portability/case_table.sh"
select_case "$@"
IFS='|' read -r _ expected must how <<<"$entry"

prefix="x86_64-w64-mingw32"
for tool in "$prefix-g++-posix" "$prefix-gcc-posix" "$prefix-dlltool"; do
    command -v "$tool" >/dev/null \
        || { echo "SKIPPED: no $tool (Debian package g++-mingw-w64-x86-64-posix; scripts/test installs it)"; exit 77; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/windows-imports-fixture.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build"

# program_importing DLL OUT: a C program that calls a function of DLL.
program_importing() {
    printf 'LIBRARY %s\nEXPORTS\nruntime_function\n' "$1" >"$work/import.def"
    "$prefix-dlltool" -d "$work/import.def" -l "$work/libimport.a"
    printf 'extern int runtime_function (void);\nint main (void) { return runtime_function(); }\n' >"$work/main.c"
    "$prefix-gcc-posix" "$work/main.c" -L"$work" -limport -o "$2"
}

printf '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n' >"$work/main.cpp"
case "$how" in
    static) "$prefix-g++-posix" -static "$work/main.cpp" -o "$work/build/program.exe" ;;
    shared) "$prefix-g++-posix" "$work/main.cpp" -o "$work/build/program.exe" ;;
    dll=*) program_importing "${how#dll=}" "$work/build/program.exe" ;;
    static-in-CMakeFiles=*)
        "$prefix-g++-posix" -static "$work/main.cpp" -o "$work/build/program.exe"
        mkdir -p "$work/build/CMakeFiles/check"
        program_importing "${how#*=}" "$work/build/CMakeFiles/check/a.exe" ;;
esac

status=0
output="$("$check" "$work/build" 2>&1)" || status=$?
echo "$output"
[[ $status -eq $expected ]] || { echo "FAIL: the check exited $status, expected $expected" >&2; exit 1; }
[[ "$output" == *"$must"* ]] || { echo "FAIL: the output does not say: $must" >&2; exit 1; }
echo "PASS: $name"
