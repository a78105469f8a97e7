# The extraction run: the readpst stage, the message step (matching, the record, attachments and
# evidence; GMime), the CSV report and the run that ties them together.
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/email_scan_result.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_date.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/csv_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/evidence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/evidence_manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/exposure_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/message_headers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/message_id.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/message_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/message_step.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/mime_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/part_content.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/readpst.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/reconciliation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run/rfc5322_date.cpp)
target_link_libraries(quelvane_core PRIVATE PkgConfig::GMIME)
# One mailbox search, above the run's stages and the reports: the checks, the run, every report.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/search/extraction_run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search/mailbox_search.cpp)
# The evidence manifest names the program's version.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/run/evidence_manifest.cpp
    TARGET_DIRECTORY quelvane_core PROPERTIES COMPILE_DEFINITIONS QUELVANE_VERSION="${PROJECT_VERSION}")
