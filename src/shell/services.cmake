# Included from src/shell/CMakeLists.txt: the grants check and the platform
# services, plain C++ with no GTK.
set(_tavrel_src ${CMAKE_CURRENT_LIST_DIR}/..)

# The shared runtime; defined here unless the shell's own list already has it.
if(NOT TARGET tavrel_runtime)
  add_library(tavrel_runtime STATIC ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp)
  target_include_directories(tavrel_runtime PUBLIC ${_tavrel_src})
  target_link_libraries(tavrel_runtime PUBLIC Boost::boost Threads::Threads)
  target_compile_features(tavrel_runtime PUBLIC cxx_std_20)
endif()

add_library(tavrel_grants_check STATIC
  ${CMAKE_CURRENT_LIST_DIR}/grants_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scope_match.cpp)
target_include_directories(tavrel_grants_check PUBLIC ${_tavrel_src})
target_link_libraries(tavrel_grants_check PUBLIC tavrel_shell_core nlohmann_json::nlohmann_json)
target_compile_features(tavrel_grants_check PUBLIC cxx_std_20)

add_library(tavrel_services STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/fs_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/info_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/path_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/shell_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/sql_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/window_services.cpp)
target_include_directories(tavrel_services PUBLIC ${_tavrel_src})
target_link_libraries(tavrel_services PUBLIC
  tavrel_grants_check tavrel_runtime
  SQLite::SQLite3 nlohmann_json::nlohmann_json Threads::Threads Boost::boost)
