# Cross build for 32-bit Windows: the extension's tree.
set(TELLUMORPH_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
