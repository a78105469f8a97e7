# Text readers that stand on their own: HTML to text, RTF to text (with the HTML it may carry)
# and Windows code pages through ICU.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/text/code_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/html_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text/rtf_text.cpp)
