# One target per container format read by the attachment readers.
foreach(extension docx xlsx xls rtf doc ppt pptx odt ics)
    add_executable(fuzz_attachment_${extension} fuzz_attachment_reader.cpp)
    target_compile_definitions(fuzz_attachment_${extension} PRIVATE
        ATTACHMENT_EXTENSION=".${extension}")
    target_link_libraries(fuzz_attachment_${extension} PRIVATE quelvane_core quelvane_warnings)
    target_link_options(fuzz_attachment_${extension} PRIVATE -fsanitize=fuzzer)
endforeach()
