# Text readers that stand on their own: HTML to text, RTF to text (with the HTML it may carry),
# calendar and contact content lines to text, and Windows code pages through ICU.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/text/code_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/html_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/content_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/rtf_text.cpp)
