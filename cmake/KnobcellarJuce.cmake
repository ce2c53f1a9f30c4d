# JUCE 8 is not part of this repository. The tree is chosen, never found:
#   1. KNOBCELLAR_JUCE_DIR, when given (scripts/build and scripts/test pass the
#      Debian source package that scripts/fetch/fetch-juce unpacked, JUCE
#      8.0.6: Debian's newest JUCE 8, so that a Debian machine builds with two
#      commands and the archive Debian already trusts);
#   2. else upstream JUCE 8.0.15 fetched with FetchContent (what a plain
#      `cmake -S . -B build` takes on every system), unless
#      KNOBCELLAR_FETCH_DEPENDENCIES is OFF.
# Nothing left in a cache by an earlier build changes that choice. The
# configure step prints the version and the path it took, in every folder.
# On macOS the tree must be upstream JUCE: Debian's package leaves out the
# Audio Unit SDK.
set(KNOBCELLAR_JUCE_DIR "" CACHE PATH "Path to a JUCE 8 source tree (empty: see cmake/KnobcellarJuce.cmake)")

# The Debian tree's version, as scripts/fetch/fetch-juce pins it (docs/editor.png is drawn with it).
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch/fetch-juce" _knobcellar_debian_juce
     REGEX "^juce_version=\"[^\"]+\"$" LIMIT_COUNT 1)
string(REGEX REPLACE "^juce_version=\"([^\"]+)\"$" "\\1" KNOBCELLAR_JUCE_DEBIAN_VERSION "${_knobcellar_debian_juce}")
if(NOT KNOBCELLAR_JUCE_DEBIAN_VERSION MATCHES "^8\\.[0-9]+\\.[0-9]+\\+")
    message(FATAL_ERROR "Could not read JUCE's Debian version from scripts/fetch/fetch-juce (found '${_knobcellar_debian_juce}').")
endif()

# The upstream release that FetchContent takes: the tag, and the commit it must
# name (a moved tag stops the configuration rather than building other code).
set(KNOBCELLAR_JUCE_VERSION "8.0.15")
set(KNOBCELLAR_JUCE_COMMIT "91ad83ae34a81e0833b1a2b0866f54846370ae53")

function(_knobcellar_check_juce_tree dir origin)
    if(NOT EXISTS "${dir}/modules/juce_core/juce_core.h")
        message(FATAL_ERROR
            "No JUCE 8 tree at ${origin}='${dir}'.\n"
            "On Debian run scripts/build, which fetches one; elsewhere leave KNOBCELLAR_JUCE_DIR "
            "empty to fetch JUCE ${KNOBCELLAR_JUCE_VERSION}, or point it at a JUCE 8 checkout.")
    endif()
    file(STRINGS "${dir}/modules/juce_core/system/juce_StandardHeader.h"
         _major REGEX "define JUCE_MAJOR_VERSION")
    if(NOT _major MATCHES "JUCE_MAJOR_VERSION +8$")
        message(FATAL_ERROR "${origin}='${dir}' is not JUCE 8 (${_major}).")
    endif()
endfunction()

if(KNOBCELLAR_JUCE_DIR)
    _knobcellar_check_juce_tree("${KNOBCELLAR_JUCE_DIR}" KNOBCELLAR_JUCE_DIR)
    set(KNOBCELLAR_JUCE_SOURCE_DIR "${KNOBCELLAR_JUCE_DIR}")
    set(_knobcellar_juce_origin "KNOBCELLAR_JUCE_DIR")
    # JUCE compiles its helper juceaide while configuring, in a build of its
    # own that takes its compilers from CC and CXX (CMake sets CXX to this
    # folder's compiler). On Linux the system's compilers build it in every
    # folder, the Clang ones too: juceaide only runs during the build, and
    # the compiler cache then serves one juceaide per JUCE tree to every
    # folder (scripts/lib/common.sh).
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        find_program(KNOBCELLAR_SYSTEM_CC NAMES cc)
        find_program(KNOBCELLAR_SYSTEM_CXX NAMES c++)
    endif()
    if(KNOBCELLAR_SYSTEM_CC AND KNOBCELLAR_SYSTEM_CXX)
        set(_knobcellar_saved_cc "$ENV{CC}")
        set(_knobcellar_saved_cxx "$ENV{CXX}")
        set(ENV{CC} "${KNOBCELLAR_SYSTEM_CC}")
        set(ENV{CXX} "${KNOBCELLAR_SYSTEM_CXX}")
    endif()
    add_subdirectory("${KNOBCELLAR_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    if(KNOBCELLAR_SYSTEM_CC AND KNOBCELLAR_SYSTEM_CXX)
        set(ENV{CC} "${_knobcellar_saved_cc}")
        set(ENV{CXX} "${_knobcellar_saved_cxx}")
    endif()
elseif(KNOBCELLAR_FETCH_DEPENDENCIES)
    # FETCHCONTENT_SOURCE_DIR_JUCE=/path uses a local copy instead of the download.
    if(FETCHCONTENT_SOURCE_DIR_JUCE)
        message(STATUS "JUCE through FetchContent, from ${FETCHCONTENT_SOURCE_DIR_JUCE}")
    else()
        message(STATUS "Fetching JUCE ${KNOBCELLAR_JUCE_VERSION} with FetchContent "
                       "(KNOBCELLAR_JUCE_DIR names a local tree instead)")
    endif()
    include(FetchContent)
    # By tag, shallow (a full clone of JUCE is large); the commit is checked below.
    FetchContent_Declare(juce
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG "${KNOBCELLAR_JUCE_VERSION}"
        GIT_SHALLOW TRUE)
    FetchContent_MakeAvailable(juce)
    _knobcellar_check_juce_tree("${juce_SOURCE_DIR}" juce_SOURCE_DIR)
    if(NOT FETCHCONTENT_SOURCE_DIR_JUCE)
        find_package(Git QUIET REQUIRED)
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
            WORKING_DIRECTORY "${juce_SOURCE_DIR}"
            OUTPUT_VARIABLE _knobcellar_juce_head OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT _knobcellar_juce_head STREQUAL KNOBCELLAR_JUCE_COMMIT)
            message(FATAL_ERROR
                "JUCE's tag ${KNOBCELLAR_JUCE_VERSION} names commit '${_knobcellar_juce_head}', "
                "not ${KNOBCELLAR_JUCE_COMMIT}: refusing to build with it.")
        endif()
    endif()
    set(KNOBCELLAR_JUCE_SOURCE_DIR "${juce_SOURCE_DIR}")
    if(FETCHCONTENT_SOURCE_DIR_JUCE)
        set(_knobcellar_juce_origin "FetchContent, FETCHCONTENT_SOURCE_DIR_JUCE")
    else()
        set(_knobcellar_juce_origin "FetchContent, tag ${KNOBCELLAR_JUCE_VERSION}")
    endif()
else()
    message(FATAL_ERROR
        "No JUCE 8 tree: KNOBCELLAR_JUCE_DIR is empty and KNOBCELLAR_FETCH_DEPENDENCIES is OFF. "
        "Configure with -DKNOBCELLAR_JUCE_DIR=/path/to/JUCE (version 8); on Debian, "
        "scripts/build passes the tree it fetched.")
endif()

# Which JUCE this folder builds with, from the tree's own version macros.
file(STRINGS "${KNOBCELLAR_JUCE_SOURCE_DIR}/modules/juce_core/system/juce_StandardHeader.h" _knobcellar_juce_macros
     REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+$")
string(REGEX REPLACE "#define JUCE_[A-Z_]+ +([0-9]+)" "\\1" _knobcellar_juce_numbers "${_knobcellar_juce_macros}")
list(JOIN _knobcellar_juce_numbers "." KNOBCELLAR_JUCE_TREE_VERSION)
message(STATUS "JUCE ${KNOBCELLAR_JUCE_TREE_VERSION} from ${KNOBCELLAR_JUCE_SOURCE_DIR} (${_knobcellar_juce_origin})")
