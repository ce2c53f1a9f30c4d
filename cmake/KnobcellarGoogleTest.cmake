# GoogleTest for the test programs: the system's (Debian's libgtest-dev,
# Homebrew's or vcpkg's googletest) when there is one, else a pinned release
# fetched with FetchContent (macOS and Windows, as a rule).
# FETCHCONTENT_SOURCE_DIR_GOOGLETEST=/path builds a local source tree instead.
find_package(GTest QUIET)

if(NOT TARGET GTest::gtest)
    if(NOT KNOBCELLAR_FETCH_DEPENDENCIES)
        message(FATAL_ERROR
            "GoogleTest was not found and KNOBCELLAR_FETCH_DEPENDENCIES is OFF: install it "
            "(Debian: libgtest-dev; scripts/test does), or turn KNOBCELLAR_BUILD_TESTS off.")
    endif()

    if(FETCHCONTENT_SOURCE_DIR_GOOGLETEST)
        message(STATUS "GoogleTest not found on this system: building it with FetchContent from ${FETCHCONTENT_SOURCE_DIR_GOOGLETEST}")
    else()
        message(STATUS "GoogleTest not found on this system: fetching release 1.15.2 with FetchContent")
    endif()
    include(FetchContent)
    FetchContent_Declare(googletest
        URL https://github.com/google/googletest/archive/refs/tags/v1.15.2.tar.gz
        URL_HASH SHA256=7b42b4d6ed48810c5362c265a17faebe90dc2373c885e5216439d37927f02926)
    # The tests link the static C runtime on Windows, as everything else does
    # (CMAKE_MSVC_RUNTIME_LIBRARY, in the top-level CMakeLists.txt); only gtest
    # is needed.
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    FetchContent_MakeAvailable(googletest)
endif()
