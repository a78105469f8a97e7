# The extraction tab.
quelvane_core_test(progress_format_test ${CMAKE_CURRENT_LIST_DIR}/progress_format_test.cpp)
quelvane_gui_test(pst_extractor_app_test ${CMAKE_CURRENT_LIST_DIR}/pst_extractor_app_test.cpp)
