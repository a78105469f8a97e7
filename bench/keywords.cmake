# Keyword matcher benchmarks.
add_executable(bench_keyword_matcher keyword_matcher_bench.cpp)
# The mixed-text table checks its counts against the tests' reference search, which lower-cases
# with ICU directly.
target_include_directories(bench_keyword_matcher PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_keyword_matcher PRIVATE quelvane_core benchmark::benchmark ICU::uc
                                                    quelvane_warnings)
