# JUCE 8 is not part of this repository. scripts/build fetches Debian's source
# package into a cache and passes its path here; on macOS and Windows point
# KNOBCELLAR_JUCE_DIR at an upstream JUCE 8 checkout (it carries the Audio
# Unit SDK that Debian's package leaves out).
set(KNOBCELLAR_JUCE_DIR "" CACHE PATH "Path to a JUCE 8 source tree")

if(NOT KNOBCELLAR_JUCE_DIR OR NOT EXISTS "${KNOBCELLAR_JUCE_DIR}/modules/juce_core/juce_core.h")
    message(FATAL_ERROR
        "No JUCE 8 tree at KNOBCELLAR_JUCE_DIR='${KNOBCELLAR_JUCE_DIR}'.\n"
        "On Debian run scripts/build, which fetches one; elsewhere configure with "
        "-DKNOBCELLAR_JUCE_DIR=/path/to/JUCE (version 8).")
endif()

file(STRINGS "${KNOBCELLAR_JUCE_DIR}/modules/juce_core/system/juce_StandardHeader.h"
     _knobcellar_juce_major REGEX "define JUCE_MAJOR_VERSION")
if(NOT _knobcellar_juce_major MATCHES "JUCE_MAJOR_VERSION +8$")
    message(FATAL_ERROR "KNOBCELLAR_JUCE_DIR='${KNOBCELLAR_JUCE_DIR}' is not JUCE 8 (${_knobcellar_juce_major}).")
endif()

add_subdirectory("${KNOBCELLAR_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
