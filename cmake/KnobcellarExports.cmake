# Each plug-in binary exports only what hosts call:
#   Linux VST3   GetPluginFactory, ModuleEntry, ModuleExit (a version script);
#   macOS VST3   GetPluginFactory, bundleEntry, bundleExit;
#   macOS AU     KnobcellarAUFactory (the Info.plist's factory) and JuceAUFactory;
#   Windows      MSVC exports only what JUCE marks dllexport (GetPluginFactory,
#                InitDll, ExitDll): nothing to add.
# Hidden visibility alone leaves the C++ runtime's templates exported (its
# namespace is declared visible), and GCC's STB_GNU_UNIQUE symbols (inline
# variables, template statics) keep a library mapped after dlclose.
# The macOS lists are used by the macOS build only; they cannot be linked here.
set(_knobcellar_exports_dir "${CMAKE_CURRENT_LIST_DIR}/exports")

function(knobcellar_export_entry_points_only target)
    # GCC makes template statics and inline variables unique symbols; plain
    # weak ones do as well inside one library, and let it unload.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -fno-gnu-unique)
    endif()

    foreach(_format IN LISTS KNOBCELLAR_FORMATS)
        set(_plugin "${target}_${_format}")
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${_plugin} PRIVATE -fno-gnu-unique)
        endif()

        if(APPLE)
            if(_format STREQUAL "AU")
                set(_list "${_knobcellar_exports_dir}/au-macos.exp")
            else()
                set(_list "${_knobcellar_exports_dir}/vst3-macos.exp")
            endif()
            target_link_options(${_plugin} PRIVATE "LINKER:-exported_symbols_list,${_list}")
            set_property(TARGET ${_plugin} APPEND PROPERTY LINK_DEPENDS "${_list}")
        elseif(NOT WIN32)
            set(_map "${_knobcellar_exports_dir}/vst3-linux.map")
            target_link_options(${_plugin} PRIVATE "LINKER:--version-script=${_map}")
            set_property(TARGET ${_plugin} APPEND PROPERTY LINK_DEPENDS "${_map}")
        endif()
    endforeach()
endfunction()

# Programs export nothing of their own. Without a list, GCC's weak copies of
# the C++ runtime's inline functions that the runtime also has stay visible.
function(knobcellar_export_nothing target)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        set(_map "${_knobcellar_exports_dir}/program-linux.map")
        target_link_options(${target} PRIVATE "LINKER:--version-script=${_map}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${_map}")
    endif()
endfunction()
