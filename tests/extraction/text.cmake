# The standalone text readers: HTML, RTF and calendar/contact lines to text.
quelvane_core_test(text_readers_test
    ${CMAKE_CURRENT_LIST_DIR}/text/html_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/rtf_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/content_lines_test.cpp)
