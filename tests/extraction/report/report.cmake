# The scan reports: core tests, the result windows, and the page in headless Chromium.
quelvane_core_test(scan_report_tests
    report/scan_reports_test.cpp report/page_bytes_test.cpp report/scan_records.cpp)

# Writes both reports from hostile or real records; the browser tests drive it.
add_executable(write_scan_report report/write_scan_report.cpp report/scan_records.cpp)
target_link_libraries(write_scan_report PRIVATE quelvane_core quelvane_warnings)

# The windows through real widgets, offscreen.
quelvane_gui_test(result_windows_tests report/result_windows_test.cpp report/scan_records.cpp)

# The page in headless Chromium, with the npm fixture of the browser tests.
add_test(NAME scan_report_browser
         COMMAND node --test --test-concurrency=1 ${PROJECT_SOURCE_DIR}/tests/browser/scan_report.test.mjs)
set_tests_properties(scan_report_browser PROPERTIES
    FIXTURES_REQUIRED browser_npm
    TIMEOUT 900
    ENVIRONMENT "QUELVANE_WRITE_SCAN_REPORT=$<TARGET_FILE:write_scan_report>;QUELVANE_REAL_DATA=${PROJECT_SOURCE_DIR}/tests/data/real")

# The exposure report from hostile rows or a real run; the browser tests drive it.
add_executable(write_exposure_report report/write_exposure_report.cpp)
target_link_libraries(write_exposure_report PRIVATE quelvane_core quelvane_test_support
                                                    quelvane_warnings)
add_test(NAME exposure_report_browser
         COMMAND node --test --test-concurrency=1 ${PROJECT_SOURCE_DIR}/tests/browser/exposure_report.test.mjs)
set_tests_properties(exposure_report_browser PROPERTIES
    FIXTURES_REQUIRED browser_npm
    TIMEOUT 900
    ENVIRONMENT "QUELVANE_WRITE_EXPOSURE_REPORT=$<TARGET_FILE:write_exposure_report>;QUELVANE_ENRON_PST=${PROJECT_SOURCE_DIR}/realdata/pst/pst-extractor-1.12.0__enron.pst")
