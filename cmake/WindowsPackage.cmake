# The zip for Windows users, an artefact of the win64 tree (target windows_zip, built with the
# tree): tellumorph.exe, their README, and the licences of what the static exe contains.
set(TELLUMORPH_ZIP_NAME "tellumorph-${PROJECT_VERSION}-windows-x64")
set(TELLUMORPH_ZIP "${CMAKE_BINARY_DIR}/${TELLUMORPH_ZIP_NAME}.zip")
set(stage "${CMAKE_BINARY_DIR}/package/${TELLUMORPH_ZIP_NAME}")

# The README with Windows line ends, so Notepad of any age shows its lines.
configure_file(${CMAKE_SOURCE_DIR}/docs/windows-readme.txt ${CMAKE_BINARY_DIR}/package/README.txt
               @ONLY NEWLINE_STYLE CRLF)

# name=file pairs: the licence's name in the zip and where this tree has it. zlib and the MinGW-w64
# runtime come from Debian's packages, so their copyright files are the licences.
set(licences
  "libspng.txt=${spng_source}/LICENSE"
  "libjpeg-turbo.md=${jpeg_source}/LICENSE.md"
  "libjpeg-turbo-ijg.txt=${jpeg_source}/README.ijg"
  "zlib.txt=/usr/share/doc/libz-mingw-w64-dev/copyright"
  "mingw-w64-runtime.txt=/usr/share/doc/mingw-w64-common/copyright"
  "gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright")
set(copies)
set(inputs)
foreach(pair IN LISTS licences)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: run scripts/setup")
  endif()
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/licences/${name})
  list(APPEND inputs ${file})
endforeach()

add_custom_command(
  OUTPUT ${TELLUMORPH_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${TELLUMORPH_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/licences
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tellumorph> ${CMAKE_BINARY_DIR}/package/README.txt ${stage}
  # Without its debugging sections the exe is a tenth of the size.
  COMMAND ${CMAKE_STRIP} ${stage}/tellumorph.exe
  ${copies}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${TELLUMORPH_ZIP} --format=zip ${TELLUMORPH_ZIP_NAME}
  DEPENDS tellumorph ${CMAKE_BINARY_DIR}/package/README.txt ${inputs}
  COMMENT "The zip for Windows users: ${TELLUMORPH_ZIP_NAME}.zip")
add_custom_target(windows_zip ALL DEPENDS ${TELLUMORPH_ZIP})

# The zip as a user gets it: unpacked in a folder of its own, the exe alone runs and reads a
# picture, and the README and every licence are there.
add_test(NAME windows_zip_contents
         COMMAND ${CMAKE_COMMAND} -DZIP=${TELLUMORPH_ZIP} -DNAME=${TELLUMORPH_ZIP_NAME}
                 -DWINE_RUN=${CMAKE_BINARY_DIR}/wine-run -DWORK=${CMAKE_BINARY_DIR}/tests/windows_zip
                 -DVERSION=${PROJECT_VERSION} -DSAMPLE=${CMAKE_SOURCE_DIR}/samples/terrain.bmp
                 "-DLICENCES=${licences}"
                 -P ${CMAKE_SOURCE_DIR}/cmake/check_windows_zip.cmake)
set_tests_properties(windows_zip_contents PROPERTIES FIXTURES_REQUIRED wine)
