# Serving the app scheme from the asset table; no GTK, so it is tested alone.
add_library(tavrel_shell_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/asset_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_server.cpp)
target_include_directories(tavrel_shell_assets PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavrel_shell_assets PUBLIC tavrel_shell_core PkgConfig::BROTLI)
