# The libraries a cross tree needs that its target's root (CMAKE_FIND_ROOT_PATH) does not package:
# each is built once from its source with this tree's toolchain and installed into one prefix,
# TELLUMORPH_CROSS_PREFIX, where find_package finds it like any packaged library.
set(TELLUMORPH_CROSS_PREFIX "${CMAKE_BINARY_DIR}-deps" CACHE PATH
    "Prefix of the libraries built for this cross tree")

# tellumorph_cross_dependency(NAME SOURCE_DIR [CMAKE_ARGS...]): configures, builds and installs the
# CMake project in SOURCE_DIR into TELLUMORPH_CROSS_PREFIX at configure time, unless a stamp says it
# was installed there with the same arguments and toolchain already.
function(tellumorph_cross_dependency name source)
  set(args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
           -DCMAKE_INSTALL_PREFIX=${TELLUMORPH_CROSS_PREFIX} ${ARGN})
  set(stamp "${TELLUMORPH_CROSS_PREFIX}/stamps/${name}")
  file(SHA256 "${CMAKE_TOOLCHAIN_FILE}" toolchain_hash)
  set(wanted "${source};${toolchain_hash};${args}")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" installed)
    if(installed STREQUAL wanted)
      return()
    endif()
  endif()
  message(STATUS "Building ${name} for this tree into ${TELLUMORPH_CROSS_PREFIX}")
  set(work "${TELLUMORPH_CROSS_PREFIX}/build/${name}")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${work} -G ${CMAKE_GENERATOR} ${args}
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} OUTPUT_QUIET RESULT_VARIABLE failed)
  endif()
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${work} OUTPUT_QUIET RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "Building ${name} from ${source} for this tree failed (in ${work})")
  endif()
  file(WRITE "${stamp}" "${wanted}")
endfunction()

# The prefix is one more root to search, for packages (config files) and libraries alike.
list(APPEND CMAKE_FIND_ROOT_PATH "${TELLUMORPH_CROSS_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${TELLUMORPH_CROSS_PREFIX}")
