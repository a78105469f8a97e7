# Text readers that stand on their own: HTML to text, RTF to text (with the HTML it may carry),
# Windows code pages through ICU, and the UTF-8 helpers they share.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/text/utf8_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/code_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/html_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/rtf_text.cpp)
