# Keyword matcher benchmarks.
add_executable(bench_keyword_matcher ${CMAKE_CURRENT_LIST_DIR}/keyword_matcher_bench.cpp)
target_link_libraries(bench_keyword_matcher PRIVATE quelvane_core benchmark::benchmark
                                                    quelvane_warnings)
