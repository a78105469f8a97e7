# Attachment text extraction: the dispatcher and each reader on committed fixtures
# (tests/fixtures/attachments, made by scripts/make-attachment-fixtures) ...
quelvane_core_test(attachment_text_test
    ${CMAKE_CURRENT_LIST_DIR}/attachments/attachment_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/plain_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/pdf_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/docx_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/sheet_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/ocr_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/rtf_document_test.cpp)
# ... and on real attachments fetched by scripts/fetch-test-data.
quelvane_core_test(attachment_real_data_test
    ${CMAKE_CURRENT_LIST_DIR}/attachments/real_attachments_test.cpp)
# Containers: archives made in the test with libarchive's writer, attached mail, a real Outlook
# item and a real winmail.dat (tests/data/real/outlook).
pkg_check_modules(TEST_LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
quelvane_core_test(container_text_test ${CMAKE_CURRENT_LIST_DIR}/attachments/container_text_test.cpp)
target_link_libraries(container_text_test PRIVATE PkgConfig::TEST_LIBARCHIVE)
# The folders are also compiled in, for runs where the test environment is not applied.
foreach(target attachment_text_test attachment_real_data_test container_text_test)
    target_compile_definitions(${target} PRIVATE QUELVANE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endforeach()
# Restarting with the OpenMP thread limit, checked through a small program.
add_executable(omp_limit_probe ${CMAKE_CURRENT_LIST_DIR}/attachments/omp_limit_probe.cpp)
target_link_libraries(omp_limit_probe PRIVATE quelvane_core quelvane_warnings)
quelvane_core_test(ocr_threads_test ${CMAKE_CURRENT_LIST_DIR}/attachments/ocr_threads_test.cpp)
target_compile_definitions(ocr_threads_test PRIVATE OMP_LIMIT_PROBE="$<TARGET_FILE:omp_limit_probe>")
add_dependencies(ocr_threads_test omp_limit_probe)
