# The audit HTML report: core tests, the tab's export, and the page in headless Chromium.
quelvane_core_test(audit_report_tests
    report/report_text_test.cpp report/tree_views_test.cpp report/audit_report_test.cpp
    report/page_bytes_test.cpp)
quelvane_gui_test(audit_report_tab_tests report/export_tab_test.cpp)

# Exports a report from a CSV through the core; the browser tests drive it.
add_executable(export_audit_report report/export_audit_report.cpp)
target_link_libraries(export_audit_report PRIVATE quelvane_core quelvane_warnings)

set(QUELVANE_BROWSER_DIR ${PROJECT_SOURCE_DIR}/tests/browser)
add_test(NAME browser_npm_install COMMAND npm ci --prefix ${QUELVANE_BROWSER_DIR})
set_tests_properties(browser_npm_install PROPERTIES FIXTURES_SETUP browser_npm TIMEOUT 600)
add_test(NAME audit_report_browser
         COMMAND node --test --test-concurrency=1 ${QUELVANE_BROWSER_DIR}/audit_report.test.mjs)
set_tests_properties(audit_report_browser PROPERTIES
    FIXTURES_REQUIRED browser_npm
    TIMEOUT 900
    ENVIRONMENT "QUELVANE_EXPORT_AUDIT_REPORT=$<TARGET_FILE:export_audit_report>;QUELVANE_REAL_DATA=${PROJECT_SOURCE_DIR}/tests/data/real;QUELVANE_IP_DATA_DIR=${QUELVANE_IP_DATA_DIR}")
