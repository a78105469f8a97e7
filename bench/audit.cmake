add_library(quelvane_bench_data STATIC purview_generator.cpp
                                       ${PROJECT_SOURCE_DIR}/tests/support/export_variants.cpp)
target_include_directories(quelvane_bench_data PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(quelvane_bench_data PUBLIC quelvane_core)
target_link_libraries(quelvane_bench_data PRIVATE quelvane_warnings)

add_executable(bench_audit_load audit_load_bench.cpp)
target_link_libraries(bench_audit_load PRIVATE quelvane_core quelvane_bench_data simdjson::simdjson
                                               quelvane_warnings)

add_executable(bench_accessed_items accessed_items_bench.cpp)
target_link_libraries(bench_accessed_items PRIVATE quelvane_core quelvane_bench_data
                                                   simdjson::simdjson quelvane_warnings)
