# Included from src/lib/CMakeLists.txt.
add_library(tavrel_grants_table STATIC ${CMAKE_CURRENT_LIST_DIR}/grants_table.cpp)
target_include_directories(tavrel_grants_table PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavrel_grants_table PUBLIC tavrel_grants_check)
