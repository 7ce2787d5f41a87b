# The portable halves of the dialog: the settings format and the preview layout, in both trees.
target_sources(tellumorph_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/preview_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_format.cpp)
