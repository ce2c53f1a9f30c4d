# Use ccache when it is installed: a warm rebuild of JUCE then takes seconds.
# Paths below the source tree are hashed relative to it, so another clone of
# the repository reuses the same cache.
find_program(KNOBCELLAR_CCACHE ccache)
if(KNOBCELLAR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(_knobcellar_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "${KNOBCELLAR_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${_knobcellar_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_knobcellar_launcher})
endif()
