# Included from src/lib/CMakeLists.txt.
add_library(tavrel_dispatch STATIC ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp)
target_include_directories(tavrel_dispatch PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavrel_dispatch PUBLIC tavrel_system_info nlohmann_json::nlohmann_json)
