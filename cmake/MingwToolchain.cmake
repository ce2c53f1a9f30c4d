# Cross-builds the Windows (x86-64) plug-in, tools and tests on Debian with
# MinGW-w64 (g++-mingw-w64-x86-64-posix), for the test build that runs under
# Wine (scripts/windows/windows-build). Releases are built by MSVC in CI.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MingwToolchain.cmake
#         [-DKNOBCELLAR_MINGW_HEADERS=<newer Windows headers>]
#
# The compiler and linker settings that the project's code needs with MinGW
# are in cmake/KnobcellarMingw.cmake, which the build description includes,
# so that a change to them reaches a folder already configured.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_knobcellar_mingw x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex, which JUCE needs, come with
# its winpthreads runtime.
set(CMAKE_C_COMPILER ${_knobcellar_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_knobcellar_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_knobcellar_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_knobcellar_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine: tests through ctest, and the VST3
# helper that writes moduleinfo.json during the build.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run")
