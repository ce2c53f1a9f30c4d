# Plug-in formats per platform. macOS builds the Audio Unit (add VST3 to the
# list for a second bundle); Linux and Windows build VST3. A format that the
# platform cannot build stops the configuration here rather than deep in JUCE.
# An empty list builds no bundle, only the plug-in's code (the Knobcellar
# target), the tool and the tests that need no bundle: scripts/test checks the
# tree in that shape: no VST3 target, as on macOS.
if(APPLE)
    set(_knobcellar_default_formats AU)
    set(_knobcellar_buildable AU VST3)
else()
    set(_knobcellar_default_formats VST3)
    set(_knobcellar_buildable VST3)
endif()

set(KNOBCELLAR_FORMATS "${_knobcellar_default_formats}" CACHE STRING
    "Plug-in formats to build (${_knobcellar_buildable} on this platform)")

foreach(_format IN LISTS KNOBCELLAR_FORMATS)
    if(NOT _format IN_LIST _knobcellar_buildable)
        message(FATAL_ERROR
            "KNOBCELLAR_FORMATS asks for '${_format}', which ${CMAKE_SYSTEM_NAME} cannot build. "
            "Formats buildable here: ${_knobcellar_buildable}. "
            "(The Audio Unit needs macOS and upstream JUCE with its AU SDK.)")
    endif()
endforeach()

# Copies the name file into every bundle the target makes, where the plug-in
# reads it: Contents/Resources, except on Windows, where the plug-in reads the
# file beside its DLL in Contents/x86_64-win.
function(knobcellar_ship_name_file target csv)
    if(WIN32)
        set(_folder "Contents/x86_64-win")
    else()
        set(_folder "Contents/Resources")
    endif()

    foreach(_format IN LISTS KNOBCELLAR_FORMATS)
        set(_plugin "${target}_${_format}")
        get_target_property(_bundle ${_plugin} JUCE_PLUGIN_ARTEFACT_FILE)
        add_custom_command(TARGET ${_plugin} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${_bundle}/${_folder}"
            COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${csv}" "${_bundle}/${_folder}/"
            VERBATIM)
    endforeach()
endfunction()

# macOS bundles are signed with the hardened runtime (architecture and
# deployment target are set before project() in the root CMakeLists). Not built or tested on Linux.
set(KNOBCELLAR_CODESIGN_IDENTITY "-" CACHE STRING "Code-signing identity on macOS ('-' signs ad hoc)")

function(knobcellar_configure_macos target)
    if(NOT APPLE)
        return()
    endif()
    foreach(_format IN LISTS KNOBCELLAR_FORMATS)
        set(_plugin "${target}_${_format}")
        get_target_property(_bundle ${_plugin} JUCE_PLUGIN_ARTEFACT_FILE)
        set_target_properties(${_plugin} PROPERTIES
            XCODE_ATTRIBUTE_CODE_SIGN_IDENTITY "${KNOBCELLAR_CODESIGN_IDENTITY}"
            XCODE_ATTRIBUTE_ENABLE_HARDENED_RUNTIME YES)
        add_custom_command(TARGET ${_plugin} POST_BUILD
            COMMAND codesign --force --options runtime --timestamp=none
                    --sign "${KNOBCELLAR_CODESIGN_IDENTITY}" "${_bundle}"
            VERBATIM)
    endforeach()
endfunction()
