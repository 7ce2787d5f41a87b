# Checks the export and import tables of tellumorph.dll with objdump -p:
#   cmake -DOBJDUMP=... -DDLL=.../tellumorph.dll -P check_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${DLL} failed")
endif()

if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "not a 32-bit PE: ${DLL}")
endif()

# The export name table: exactly the four entry points, no decoration, nothing else.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\][^\n]*\n)+)" table "${dump}")
if(NOT table)
  message(FATAL_ERROR "no export name table in ${DLL}")
endif()
# Square brackets would group CMake list items: drop them before splitting the rows.
string(REGEX REPLACE "[][]" " " rows "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[0-9]+ +[^ \t\n]+" entries "${rows}")
set(names)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9]+ +" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected tsxDeactivate tsxGetData tsxOnLeftClick tsxOnRightClick)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports are '${names}', expected '${expected}'")
endif()

# The host operations come from tsxapi.dll, by their plain names.
if(NOT dump MATCHES "DLL Name: tsxapi.dll")
  message(FATAL_ERROR "${DLL} does not import tsxapi.dll")
endif()
foreach(operation tsxGetMainViewHwnd tsxForceLeftClick tsxCreatePlane tsxCreateCylinder tsxCreateSphere
                  tsxPolyhGetVxArray tsxPolyhTessellate tsxPolyhComputeFaceAdjacency
                  tsxPolyhMarkTopologyChange tsxPolyhMarkGeomChange tsxPolyhSetVxTxmx tsxSceneAddObject)
  if(NOT dump MATCHES "[ \t]${operation}\n")
    message(FATAL_ERROR "${DLL} does not import ${operation}")
  endif()
endforeach()
# No class library and no C++ runtime DLLs beside it.
foreach(runtime mfc libstdc libgcc libwinpthread)
  string(TOLOWER "${dump}" lower)
  if(lower MATCHES "dll name: ${runtime}")
    message(FATAL_ERROR "${DLL} imports ${runtime}")
  endif()
endforeach()
message(STATUS "exports: ${names}")
