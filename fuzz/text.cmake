# Text reader fuzz targets: HTML to text, RTF to text and calendar/contact lines to
# text.
foreach(target fuzz_html_text fuzz_rtf_text fuzz_content_lines)
    add_executable(${target} ${target}.cpp)
    target_link_libraries(${target} PRIVATE quelvane_core quelvane_warnings)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
