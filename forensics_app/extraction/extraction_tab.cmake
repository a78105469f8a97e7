# The extraction tab: layout, status log, progress row and elapsed-time timer.
target_sources(quelvane_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/progress_format.cpp)
target_sources(quelvane_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ui/pst_extractor_app.h
    ${CMAKE_CURRENT_LIST_DIR}/ui/pst_extractor_app.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/pst_extractor_progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/pst_extractor_run.cpp)
# The results and email details windows, and opening saved files.
target_sources(quelvane_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ui/window_parts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/open_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/email_details_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/results_window.cpp)
