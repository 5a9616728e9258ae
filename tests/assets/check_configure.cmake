# Configuring without a UI build must stop with the hint to run it.
# Inputs: PROJECT_DIR, TOOLS_DIR, WORK_DIR, GENERATOR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/empty/sub")

foreach(case IN ITEMS missing empty)
  if(case STREQUAL "missing")
    set(expected "does not exist")
  else()
    set(expected "is empty")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -G "${GENERATOR}" -S "${PROJECT_DIR}" -B "${WORK_DIR}/build-${case}"
            "-DTOOLS_DIR=${TOOLS_DIR}" "-DDIST=${WORK_DIR}/${case}"
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  # CMake wraps long messages; compare with whitespace collapsed.
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "configure with a ${case} UI build succeeded")
  endif()
  if(NOT text MATCHES "${expected}\\. Run the UI build first \\(make ui\\)")
    message(FATAL_ERROR "configure with a ${case} UI build gave no hint:\n${out}${err}")
  endif()
endforeach()
