# Loading and the accessed items on exports of the tests' Purview generator (tests/support).
add_executable(bench_audit_load audit_load_bench.cpp)
target_link_libraries(bench_audit_load PRIVATE quelvane_core quelvane_test_data simdjson::simdjson
                                               quelvane_warnings)

add_executable(bench_accessed_items accessed_items_bench.cpp)
target_link_libraries(bench_accessed_items PRIVATE quelvane_core quelvane_test_data
                                                   simdjson::simdjson quelvane_warnings)

# The AS range table's first lookup: parsed against mapped from its prepared index.
add_executable(bench_asn_index asn_index_bench.cpp)
target_link_libraries(bench_asn_index PRIVATE quelvane_core quelvane_warnings)
