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
  # The toolchain is its file and the common MinGW settings it includes.
  file(READ "${CMAKE_TOOLCHAIN_FILE}" toolchain)
  file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mingw.cmake" common)
  string(SHA256 toolchain_hash "${toolchain}${common}")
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

# The Debian source packages scripts/setup fetches into the checkout's cache, at the versions
# cmake/decoder-sources.txt pins (the ones the native tree links).
set(TELLUMORPH_DEBIAN_SOURCE_CACHE "${CMAKE_SOURCE_DIR}/.cache/debian-source" CACHE PATH
    "Where scripts/setup puts the Debian source packages")
file(STRINGS "${CMAKE_SOURCE_DIR}/cmake/decoder-sources.txt" tellumorph_decoder_sources)

# tellumorph_debian_source(NAME DIR_VAR VERSION_VAR): unpacks (once) the pinned source package NAME
# with its Debian patches into the cross prefix; sets DIR_VAR to its folder and VERSION_VAR to the
# upstream version.
function(tellumorph_debian_source name dir_var version_var)
  set(pinned)
  foreach(line IN LISTS tellumorph_decoder_sources)
    if(line MATCHES "^${name} (.+)$")
      set(pinned "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT pinned)
    message(FATAL_ERROR "${name} is not pinned in cmake/decoder-sources.txt")
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" version "${pinned}")     # no epoch in the file names
  string(REGEX REPLACE "-[^-]+$" "" upstream "${version}")   # no Debian revision in the folder
  set(dsc "${TELLUMORPH_DEBIAN_SOURCE_CACHE}/${name}_${version}.dsc")
  if(NOT EXISTS "${dsc}")
    message(FATAL_ERROR "${dsc} is missing: run scripts/setup")
  endif()
  set(dir "${TELLUMORPH_CROSS_PREFIX}/src/${name}-${version}")
  if(NOT EXISTS "${dir}/.unpacked")
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${TELLUMORPH_CROSS_PREFIX}/src")
    execute_process(COMMAND dpkg-source -x "${dsc}" "${dir}"
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Unpacking ${dsc} failed")
    endif()
    file(WRITE "${dir}/.unpacked" "${pinned}\n")
  endif()
  set(${dir_var} "${dir}" PARENT_SCOPE)
  set(${version_var} "${upstream}" PARENT_SCOPE)
endfunction()
