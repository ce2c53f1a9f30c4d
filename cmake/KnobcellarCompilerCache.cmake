# Use ccache when it is installed: a warm rebuild of JUCE then takes seconds.
# (scripts/lib/common.sh sets CCACHE_BASEDIR, so that other clones of the
# repository reuse the same cache.)
find_program(KNOBCELLAR_CCACHE ccache)
if(KNOBCELLAR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${KNOBCELLAR_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KNOBCELLAR_CCACHE}")
endif()
