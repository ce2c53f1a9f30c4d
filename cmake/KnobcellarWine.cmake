# Tests of the MinGW build run under Wine (cmake/MingwToolchain.cmake sets
# CMAKE_CROSSCOMPILING_EMULATOR to scripts/windows/wine-run). Each test, or each
# test program, takes a Wine prefix of its own, so that what one writes to
# the registry or to C:\ never reaches another.
#
#   knobcellar_wine_environment(VAR NAME)
#       VAR: "WINEPREFIX=<this build folder>/wine/NAME" under Wine, else empty;
#       for a test's ENVIRONMENT property, or gtest_discover_tests' PROPERTIES.
#   knobcellar_wine_prefix(TEST...)
#       gives each TEST the prefix named after it.
function(knobcellar_wine_environment var name)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set(${var} "WINEPREFIX=${CMAKE_BINARY_DIR}/wine/${name}" PARENT_SCOPE)
    else()
        set(${var} "" PARENT_SCOPE)
    endif()
endfunction()

function(knobcellar_wine_prefix)
    foreach(_test IN LISTS ARGN)
        knobcellar_wine_environment(_environment "${_test}")
        if(_environment)
            set_property(TEST "${_test}" APPEND PROPERTY ENVIRONMENT "${_environment}")
        endif()
    endforeach()
endfunction()
