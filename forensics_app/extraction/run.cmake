# The extraction run: readpst, message matching (GMime), evidence and the CSV report.
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/email_scan_result.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/evidence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/extraction_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/message_headers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/mime_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/rfc5322_date.cpp)
target_link_libraries(quelvane_core PRIVATE PkgConfig::GMIME)
