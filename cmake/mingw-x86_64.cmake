# Cross build for 64-bit Windows: the 64-bit command-line tool's tree.
set(TELLUMORPH_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
