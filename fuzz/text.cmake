# Text reader fuzz targets: HTML to text, RTF to text and calendar/contact lines to text, compiled
# in so that libFuzzer sees their coverage.
set(QUELVANE_TEXT_SOURCES
    ${PROJECT_SOURCE_DIR}/forensics_app/common/unicode_text.cpp
    ${PROJECT_SOURCE_DIR}/forensics_app/extraction/text/code_page.cpp
    ${PROJECT_SOURCE_DIR}/forensics_app/extraction/text/html_text.cpp
    ${PROJECT_SOURCE_DIR}/forensics_app/extraction/text/content_lines.cpp
    ${PROJECT_SOURCE_DIR}/forensics_app/extraction/text/rtf_text.cpp)
foreach(target fuzz_html_text fuzz_rtf_text fuzz_content_lines)
    add_executable(${target} ${target}.cpp ${QUELVANE_TEXT_SOURCES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/forensics_app)
    target_link_libraries(${target} PRIVATE ICU::uc ICU::i18n quelvane_warnings)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
