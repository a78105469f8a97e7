# Keyword list and matcher.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/keyword_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keyword_matcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keyword_snippet.cpp)
