# Read by scripts/check/check-portability: runs the project's own CMakeLists
# as CMake would for one platform (KNOBCELLAR_PORTABILITY_PLATFORM: linux,
# macos or windows) and writes to KNOBCELLAR_PORTABILITY_OUTPUT the project's
# files that platform compiles ("source PATH") and the folders its programs
# include from ("include PATH").
#
# CMake itself evaluates the conditions, variables, functions and loops; only
# the commands that would build something are replaced, by ones that note
# their sources and make a target of the same name (so that `if(TARGET ...)`
# answers as in a real build). No compiler, JUCE or network is needed. Every
# option is on and every package is found: each platform's widest build. A
# directory that stops the configuration (message(FATAL_ERROR)) adds nothing.
# The project's cmake/ modules fetch or set flags and are skipped, but for
# KnobcellarFormats, which decides the plug-in formats (all that the platform
# can build are taken).

set(_platform "${KNOBCELLAR_PORTABILITY_PLATFORM}")
set(_root "${KNOBCELLAR_PORTABILITY_ROOT}")
set(_out "${KNOBCELLAR_PORTABILITY_OUTPUT}")
file(WRITE "${_out}" "")

set(WIN32 "")
set(APPLE "")
set(UNIX "")
set(MSVC "")
if(_platform STREQUAL "linux")
    set(UNIX 1)
    set(CMAKE_SYSTEM_NAME Linux)
    set(CMAKE_CXX_COMPILER_ID Clang)  # GCC or Clang: Clang adds the fuzzer
elseif(_platform STREQUAL "macos")
    set(UNIX 1)
    set(APPLE 1)
    set(CMAKE_SYSTEM_NAME Darwin)
    set(CMAKE_CXX_COMPILER_ID AppleClang)
elseif(_platform STREQUAL "windows")
    set(WIN32 1)
    set(MSVC 1)
    set(CMAKE_SYSTEM_NAME Windows)
    set(CMAKE_CXX_COMPILER_ID MSVC)
else()
    message(FATAL_ERROR "unknown platform '${_platform}'")
endif()
set(CMAKE_C_COMPILER_ID "${CMAKE_CXX_COMPILER_ID}")

# Every command the project's CMake files call that this CMake does not know
# (JUCE's, FetchContent's, GoogleTest's, the skipped modules') does nothing.
file(GLOB_RECURSE _lists RELATIVE "${_root}"
     "${_root}/CMakeLists.txt" "${_root}/*/CMakeLists.txt" "${_root}/cmake/*.cmake")
foreach(_list IN LISTS _lists)
    if(_list MATCHES "^build")
        continue()
    endif()
    file(STRINGS "${_root}/${_list}" _calls REGEX "^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(")
    foreach(_call IN LISTS _calls)
        string(REGEX REPLACE "^[ \t]*([A-Za-z_][A-Za-z0-9_]*).*" "\\1" _name "${_call}")
        if(NOT COMMAND "${_name}")
            cmake_language(EVAL CODE "function(${_name})\nendfunction()")
        endif()
    endforeach()
endforeach()

# Whether PATH lies inside the project (a prefix test: paths may hold regex characters).
function(_portability_inside path out)
    string(LENGTH "${_root}/" _length)
    string(SUBSTRING "${path}/" 0 ${_length} _prefix)
    if(_prefix STREQUAL "${_root}/")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Notes each argument that names one of the project's C or C++ files.
function(_portability_note_sources)
    foreach(_arg IN LISTS ARGN)
        if(_arg MATCHES "^\\$<" OR NOT _arg MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|m|mm)$")
            continue()
        endif()
        get_filename_component(_path "${_arg}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        _portability_inside("${_path}" _inside)
        if(EXISTS "${_path}" AND _inside)
            file(APPEND "${_out}" "source ${_path}\n")
        endif()
    endforeach()
endfunction()

function(_portability_target name)
    if(NOT TARGET "${name}")
        add_custom_target("${name}")
    endif()
endfunction()

macro(project)
    cmake_parse_arguments(_project "" "VERSION" "" ${ARGN})
    set(PROJECT_NAME "${ARGV0}")
    set(PROJECT_VERSION "${_project_VERSION}")
    set(PROJECT_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(PROJECT_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(CMAKE_PROJECT_NAME "${ARGV0}")
endmacro()

macro(option name)
    set(${name} ON)
endmacro()

# A directory (or function) that refuses this platform stops there.
macro(message)
    if("${ARGV0}" STREQUAL "FATAL_ERROR" OR "${ARGV0}" STREQUAL "SEND_ERROR")
        return()
    endif()
endmacro()

macro(include name)
    if("${name}" STREQUAL "KnobcellarFormats")
        _include("${_root}/cmake/KnobcellarFormats.cmake")
        if(DEFINED _knobcellar_buildable)
            set(KNOBCELLAR_FORMATS "${_knobcellar_buildable}")
        endif()
    elseif(IS_ABSOLUTE "${name}" AND EXISTS "${name}")
        _portability_inside("${name}" _portability_included)
        if(_portability_included AND NOT "${name}" MATCHES "/cmake/[^/]*$")
            _include("${name}")
        endif()
    endif()
endmacro()

function(add_subdirectory dir)
    get_filename_component(_dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    _portability_inside("${_dir}" _inside)
    if(_inside)
        file(RELATIVE_PATH _binary "${_root}" "${_dir}")
        _add_subdirectory("${_dir}" "${CMAKE_BINARY_DIR}/tree/${_binary}")
    endif()
endfunction()

macro(find_package name)
    set(${name}_FOUND TRUE)
    string(TOUPPER "${name}" _upper)
    set(${_upper}_FOUND TRUE)
endmacro()

macro(find_program var)
    set(${var} "${var}")
endmacro()

macro(execute_process)
endmacro()

function(add_executable name)
    _portability_target("${name}")
    _portability_note_sources(${ARGN})
endfunction()

function(add_library name)
    _portability_target("${name}")
    _portability_note_sources(${ARGN})
endfunction()

function(target_sources name)
    _portability_note_sources(${ARGN})
endfunction()

function(juce_add_plugin name)
    cmake_parse_arguments(_plugin "" "" "FORMATS" ${ARGN})
    _portability_target("${name}")
    foreach(_format IN LISTS _plugin_FORMATS)
        _portability_target("${name}_${_format}")
    endforeach()
endfunction()

function(juce_add_console_app name)
    _portability_target("${name}")
endfunction()

function(juce_add_gui_app name)
    _portability_target("${name}")
endfunction()

function(target_include_directories name)
    foreach(_arg IN LISTS ARGN)
        if(_arg MATCHES "^(\\$<|PUBLIC$|PRIVATE$|INTERFACE$|SYSTEM$|BEFORE$|AFTER$)")
            continue()
        endif()
        get_filename_component(_path "${_arg}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        _portability_inside("${_path}" _inside)
        if(IS_DIRECTORY "${_path}" AND _inside)
            file(APPEND "${_out}" "include ${_path}\n")
        endif()
    endforeach()
endfunction()

# What only a real build does.
foreach(_command IN ITEMS target_link_libraries target_compile_definitions target_compile_options
        target_compile_features target_link_options target_link_directories target_precompile_headers
        set_target_properties set_tests_properties add_test install enable_testing add_custom_command
        gtest_discover_tests get_target_property set_property add_dependencies add_compile_options
        add_link_options)
    cmake_language(EVAL CODE "function(${_command})\nendfunction()")
endforeach()

add_subdirectory("${_root}")
