# The extraction run: message parts, the run against a fake readpst and the real one.
add_executable(fake_readpst ${CMAKE_CURRENT_LIST_DIR}/run/fake_readpst.cpp)
target_link_libraries(fake_readpst PRIVATE quelvane_warnings)

quelvane_core_test(extraction_run_parts_tests ${CMAKE_CURRENT_LIST_DIR}/run/message_parts_test.cpp)
# The message step on attachments that hold other files (archives made with libarchive's writer).
quelvane_core_test(message_step_containers_test
    ${CMAKE_CURRENT_LIST_DIR}/run/container_step_test.cpp)
target_link_libraries(message_step_containers_test PRIVATE PkgConfig::TEST_LIBARCHIVE)

add_executable(extraction_run_tests ${CMAKE_CURRENT_LIST_DIR}/run/extraction_run_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/run/real_readpst_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/run/exposure_run_test.cpp)
target_link_libraries(extraction_run_tests PRIVATE quelvane_core quelvane_test_support GTest::gtest
                                                   quelvane_warnings)
target_compile_definitions(extraction_run_tests PRIVATE FAKE_READPST="$<TARGET_FILE:fake_readpst>")
add_dependencies(extraction_run_tests fake_readpst)
gtest_discover_tests(extraction_run_tests PROPERTIES ENVIRONMENT "${QUELVANE_TEST_ENV}"
                     DISCOVERY_TIMEOUT 60)

quelvane_gui_test(extraction_tab_run_tests ${CMAKE_CURRENT_LIST_DIR}/run/extraction_tab_run_test.cpp)
target_compile_definitions(extraction_tab_run_tests PRIVATE FAKE_READPST="$<TARGET_FILE:fake_readpst>")
add_dependencies(extraction_tab_run_tests fake_readpst)

# Reconciliation with the access log: Sync folder paths, classes, bases and keyword snippets.
quelvane_core_test(reconciliation_tests ${CMAKE_CURRENT_LIST_DIR}/run/reconciliation_test.cpp)

# The Sync check box and the results window's classes through the real widgets.
quelvane_gui_test(exposure_tab_tests ${CMAKE_CURRENT_LIST_DIR}/run/exposure_tab_test.cpp)
target_compile_definitions(exposure_tab_tests PRIVATE FAKE_READPST="$<TARGET_FILE:fake_readpst>")
add_dependencies(exposure_tab_tests fake_readpst)
