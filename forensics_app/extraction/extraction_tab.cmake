# The extraction tab: layout, status log, progress row and elapsed-time timer.
target_sources(quelvane_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/progress_format.cpp)
target_sources(quelvane_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/pst_extractor_app.h
    ${CMAKE_CURRENT_LIST_DIR}/pst_extractor_app.cpp)
