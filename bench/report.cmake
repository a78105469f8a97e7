# The audit HTML report: build-and-write throughput and peak memory on a generated export.
# report_in_chromium.mjs (node, with the browser tests' packages) times the page in Chromium:
#   node bench/report_in_chromium.mjs --bench build/bench/bench_audit_report 1000 10000 50000
add_executable(bench_audit_report audit_report_bench.cpp)
target_link_libraries(bench_audit_report PRIVATE quelvane_core quelvane_test_data
                                                 quelvane_warnings)
