# One target per container format read by the attachment readers.
foreach(extension docx xlsx xls rtf)
    add_executable(fuzz_attachment_${extension} fuzz_attachment_reader.cpp)
    target_compile_definitions(fuzz_attachment_${extension} PRIVATE
        ATTACHMENT_EXTENSION=".${extension}")
    target_link_libraries(fuzz_attachment_${extension} PRIVATE quelvane_core quelvane_warnings)
    target_link_options(fuzz_attachment_${extension} PRIVATE -fsanitize=fuzzer)
endforeach()
# One target per container reader that the project writes itself: the walk over libarchive's
# members, the Outlook item (.msg) reader and the TNEF body and attachment walk.
foreach(pair "archive\;fuzz.zip" "tar\;fuzz.tar.gz" "msg\;fuzz.msg" "tnef\;winmail.dat")
    list(GET pair 0 kind)
    list(GET pair 1 file_name)
    add_executable(fuzz_container_${kind} fuzz_container.cpp)
    target_compile_definitions(fuzz_container_${kind} PRIVATE CONTAINER_NAME="${file_name}")
    target_link_libraries(fuzz_container_${kind} PRIVATE quelvane_core quelvane_warnings)
    target_link_options(fuzz_container_${kind} PRIVATE -fsanitize=fuzzer)
endforeach()
