# tavrel_generate_assets(<out-var> <dist-dir> [OUTPUT <file.cpp>])
#
# Compresses every file below <dist-dir> into a C++ source that defines
# tavrel::lib::embedded_assets(), and sets <out-var> to that source. The
# source is regenerated whenever a file of the folder changes, appears or
# goes away. OUTPUT defaults to ${CMAKE_BINARY_DIR}/generated/asset_table.cpp.
function(tavrel_generate_assets OUT_VAR DIST_DIR)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUTPUT" "")
  if(arg_OUTPUT)
    set(output "${arg_OUTPUT}")
  else()
    set(output "${CMAKE_BINARY_DIR}/generated/asset_table.cpp")
  endif()

  if(NOT IS_DIRECTORY "${DIST_DIR}")
    message(FATAL_ERROR
      "The UI build output ${DIST_DIR} does not exist. "
      "Run the UI build first (make ui), then configure again.")
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${DIST_DIR}/*")
  if(NOT files)
    message(FATAL_ERROR
      "The UI build output ${DIST_DIR} is empty. "
      "Run the UI build first (make ui), then configure again.")
  endif()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND asset_table_gen "${DIST_DIR}" "${output}"
    DEPENDS asset_table_gen ${files}
    COMMENT "Compressing ${DIST_DIR} into the asset table"
    VERBATIM)
  set(${OUT_VAR} "${output}" PARENT_SCOPE)
endfunction()
