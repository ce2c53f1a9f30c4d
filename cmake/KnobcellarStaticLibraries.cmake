# Linux: the image and compression libraries go into the binaries, so that the
# plug-in and the tools need no more of a desktop than glibc, the C++ runtime,
# FreeType and Fontconfig. (Debian's JUCE links the system's libpng16.so.16,
# libjpeg.so.62 and libz.so.1; libjpeg is libjpeg.so.8 on other systems, and
# Debian's static archives are not position-independent, so they cannot go
# into a shared object.) The three are built here from Debian's source
# packages, position-independent, and linked with their symbols hidden, so
# that a host's own copies of these libraries never meet ours.
#
# KNOBCELLAR_STATIC_LIBRARIES=OFF links the system's shared libraries instead.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

option(KNOBCELLAR_STATIC_LIBRARIES "Build zlib, libpng and libjpeg from Debian's sources into the binaries" ON)
set(KNOBCELLAR_STATIC_LIBRARIES_SUITE "bookworm" CACHE STRING "Debian suite whose zlib, libpng1.6 and libjpeg-turbo sources are built")

# The Debian source packages the binaries are built from, for the release
# archive's SOURCE.txt.
function(_knobcellar_note_source_package tree)
    if(EXISTS "${tree}/debian/changelog")
        file(STRINGS "${tree}/debian/changelog" _first LIMIT_COUNT 1)
        string(REGEX REPLACE "^([^ ]+) \\(([^)]+)\\).*" "\\1 \\2" _first "${_first}")
        file(APPEND "${CMAKE_BINARY_DIR}/debian-source-packages.txt" "${_first}\n")
    endif()
endfunction()

file(WRITE "${CMAKE_BINARY_DIR}/debian-source-packages.txt" "")
_knobcellar_note_source_package("${KNOBCELLAR_JUCE_DIR}")

if(NOT KNOBCELLAR_STATIC_LIBRARIES)
    return()
endif()

# Only Debian's JUCE links the system's image and compression libraries (its
# patches add the JUCE_IMG_LINUX_DEPS pkg-config target and link juce_core
# with -lz). Upstream JUCE compiles its own copies of zlib, libpng and libjpeg
# into juce_core and juce_graphics, so there is nothing to replace.
if(NOT TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
    message(STATUS "This JUCE tree builds its own zlib, libpng and libjpeg (upstream JUCE): nothing to build from Debian's sources")
    return()
endif()

include(ExternalProject)

function(_knobcellar_debian_source out package)
    execute_process(
        COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch/fetch-debian-source" ${package} ${KNOBCELLAR_STATIC_LIBRARIES_SUITE}
        OUTPUT_VARIABLE _tree OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0 OR NOT IS_DIRECTORY "${_tree}")
        message(FATAL_ERROR
            "Could not get Debian's source package ${package} (see above). "
            "Configure with -DKNOBCELLAR_STATIC_LIBRARIES=OFF to link the system's shared libraries instead.")
    endif()
    _knobcellar_note_source_package("${_tree}")
    set(${out} "${_tree}" PARENT_SCOPE)
endfunction()

_knobcellar_debian_source(_zlib_source zlib)
_knobcellar_debian_source(_png_source libpng1.6)
_knobcellar_debian_source(_jpeg_source libjpeg-turbo)
knobcellar_map_build_path("${_zlib_source}" zlib)
knobcellar_map_build_path("${_png_source}" libpng1.6)
knobcellar_map_build_path("${_jpeg_source}" libjpeg-turbo)

# zlib: a handful of files, built as a target of this project (zlib's own
# CMake renames a header in its source tree, which the cache shares).
add_library(knobcellar_zlib STATIC
    ${_zlib_source}/adler32.c ${_zlib_source}/compress.c ${_zlib_source}/crc32.c
    ${_zlib_source}/deflate.c ${_zlib_source}/gzclose.c ${_zlib_source}/gzlib.c
    ${_zlib_source}/gzread.c ${_zlib_source}/gzwrite.c ${_zlib_source}/infback.c
    ${_zlib_source}/inffast.c ${_zlib_source}/inflate.c ${_zlib_source}/inftrees.c
    ${_zlib_source}/trees.c ${_zlib_source}/uncompr.c ${_zlib_source}/zutil.c)
set_target_properties(knobcellar_zlib PROPERTIES POSITION_INDEPENDENT_CODE ON OUTPUT_NAME knobcellar-z)
target_compile_definitions(knobcellar_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H _LARGEFILE64_SOURCE=1)
target_compile_options(knobcellar_zlib PRIVATE -w)
target_include_directories(knobcellar_zlib INTERFACE "${_zlib_source}")

set(_prefix "${CMAKE_BINARY_DIR}/static-libraries")
set(_common_args
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_C_COMPILER_LAUNCHER=${KNOBCELLAR_C_CACHE_LAUNCHER}
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    "-DCMAKE_C_FLAGS=-w${KNOBCELLAR_PATH_MAP_FLAGS}")
# libjpeg stamps its version string with the day it is configured: the commit's.
string(TIMESTAMP _jpeg_build_day "%Y%m%d" UTC)

set(_png_build "${_prefix}/libpng")
ExternalProject_Add(knobcellar_libpng_build
    SOURCE_DIR "${_png_source}"
    BINARY_DIR "${_png_build}"
    CMAKE_ARGS ${_common_args}
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF
        -DZLIB_INCLUDE_DIR=${_zlib_source}
        -DZLIB_LIBRARY=$<TARGET_FILE:knobcellar_zlib>
    BUILD_COMMAND "${CMAKE_COMMAND}" --build . --target png_static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${_png_build}/libpng16.a"
    DEPENDS knobcellar_zlib)

set(_jpeg_build "${_prefix}/libjpeg")
ExternalProject_Add(knobcellar_libjpeg_build
    SOURCE_DIR "${_jpeg_source}"
    BINARY_DIR "${_jpeg_build}"
    CMAKE_ARGS ${_common_args}
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
        -DBUILD=${_jpeg_build_day}
    BUILD_COMMAND "${CMAKE_COMMAND}" --build . --target jpeg-static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${_jpeg_build}/libjpeg.a")

# JUCE's image loaders compile against these headers and link these archives.
set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_png_source};${_png_build};${_jpeg_source};${_jpeg_build};${_zlib_source}"
    INTERFACE_LINK_LIBRARIES "${_png_build}/libpng16.a;${_jpeg_build}/libjpeg.a;knobcellar_zlib;m")
add_dependencies(pkgconfig_JUCE_IMG_LINUX_DEPS knobcellar_libpng_build knobcellar_libjpeg_build)

# juce_core (Debian's) links the system's zlib by name.
get_target_property(_core_libraries juce_core INTERFACE_LINK_LIBRARIES)
list(TRANSFORM _core_libraries REPLACE "^z$" "knobcellar_zlib")
set_target_properties(juce_core PROPERTIES INTERFACE_LINK_LIBRARIES "${_core_libraries}")

# These archives' symbols stay inside each binary. (Only these: hiding every
# archive's would hide a sanitizer runtime's operator new and delete too.)
add_link_options("LINKER:--exclude-libs,libpng16.a:libjpeg.a:libknobcellar-z.a")
