# Keyword fuzz targets. The reader and the matcher are compiled into each target so that
# libFuzzer sees their coverage.
set(QUELVANE_KEYWORD_SOURCES
    ${PROJECT_SOURCE_DIR}/forensics_app/common/file_io.cpp
    ${PROJECT_SOURCE_DIR}/forensics_app/common/unicode_text.cpp
    ${PROJECT_SOURCE_DIR}/forensics_app/extraction/keyword_loader.cpp
    ${PROJECT_SOURCE_DIR}/forensics_app/extraction/keyword_matcher.cpp)
foreach(target fuzz_keyword_file fuzz_keyword_matcher)
    add_executable(${target} ${target}.cpp ${QUELVANE_KEYWORD_SOURCES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/forensics_app
                                                 ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ICU::uc quelvane_warnings)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
