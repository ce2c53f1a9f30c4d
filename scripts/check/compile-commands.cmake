# Read by scripts/check/check-windows-syntax: writes each entry of a build
# folder's compile_commands.json (COMPILE_COMMANDS) to OUTPUT as one line,
# "FILE<TAB>DIRECTORY<TAB>COMMAND".
file(READ "${COMPILE_COMMANDS}" _json)
string(JSON _count LENGTH "${_json}")
set(_lines "")
if(_count GREATER 0)
    math(EXPR _last "${_count} - 1")
    foreach(_i RANGE ${_last})
        string(JSON _file GET "${_json}" ${_i} file)
        string(JSON _directory GET "${_json}" ${_i} directory)
        string(JSON _command GET "${_json}" ${_i} command)
        string(APPEND _lines "${_file}\t${_directory}\t${_command}\n")
    endforeach()
endif()
file(WRITE "${OUTPUT}" "${_lines}")
