# What the project's code and JUCE need from MinGW-w64 (the Windows test build,
# cmake/MingwToolchain.cmake), for every target of the build:
#   - cmake/mingw/Prelude.h before every file: what MSVC's headers declare on
#     their own;
#   - our additions to MinGW-w64's headers (cmake/mingw/include), then the
#     newer Windows headers of KNOBCELLAR_MINGW_HEADERS (trixie's mingw-w64 12:
#     bookworm's 10 lacks Direct2D, DirectWrite and UI Automation interfaces
#     that JUCE 8 uses), both before the compiler's own; only headers are
#     taken from there, the libraries stay those the compiler was built with;
#   - NTDDI_VERSION: the Windows 10 interfaces JUCE uses;
#   - every Windows library JUCE names with #pragma comment (lib), which GCC
#     ignores (the linker takes only what a program calls, so nothing more is
#     imported for it), and two class IDs those libraries lack
#     (cmake/mingw/MissingGuids.c);
#   - the C and C++ runtimes and winpthreads linked into every program and DLL
#     (as MSVC's /MT does): they must load on a Windows without MinGW.
set(KNOBCELLAR_MINGW_HEADERS "" CACHE PATH "Newer Windows headers for MinGW-w64 (scripts/windows/windows-build fetches them)")

add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include \"${CMAKE_CURRENT_LIST_DIR}/mingw/Prelude.h\">"
    -DNTDDI_VERSION=0x0A00000C
    -D_WIN32_WINNT=0x0A00)
include_directories(SYSTEM "${CMAKE_CURRENT_LIST_DIR}/mingw/include" ${KNOBCELLAR_MINGW_HEADERS})

add_library(KnobcellarMingwGuids OBJECT "${CMAKE_CURRENT_LIST_DIR}/mingw/MissingGuids.c")

link_libraries(
    KnobcellarMingwGuids
    advapi32 comctl32 comdlg32 d2d1 d3d11 dbghelp dcomp dwmapi dwrite dxgi dxguid gdi32
    imm32 kernel32 ole32 oleaut32 opengl32 rpcrt4 shell32 shlwapi user32 uuid version
    wininet winmm winspool ws2_32)
add_link_options(-static -static-libgcc -static-libstdc++)
