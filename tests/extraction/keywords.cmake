# Keyword list and matcher.
quelvane_core_test(keyword_loader_test ${CMAKE_CURRENT_LIST_DIR}/keyword_loader_test.cpp)
quelvane_core_test(keyword_matcher_test ${CMAKE_CURRENT_LIST_DIR}/keyword_matcher_test.cpp)
# The reference search in the tests lower-cases with ICU directly.
target_link_libraries(keyword_matcher_test PRIVATE ICU::uc)
target_compile_definitions(keyword_loader_test PRIVATE
    KEYWORD_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures/keywords")
