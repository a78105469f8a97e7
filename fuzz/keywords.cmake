# Keyword fuzz targets: the keyword file reader, and the matcher against the tests' reference
# search (tests/support/keyword_reference.h, which lower-cases with ICU directly).
foreach(target fuzz_keyword_file fuzz_keyword_matcher)
    add_executable(${target} ${target}.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE quelvane_core ICU::uc quelvane_warnings)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
