# One target per container format read by the attachment readers.
foreach(extension docx xlsx xls rtf doc ppt pptx odt ics)
    add_executable(fuzz_attachment_${extension} fuzz_attachment_reader.cpp)
    target_compile_definitions(fuzz_attachment_${extension} PRIVATE
        ATTACHMENT_EXTENSION=".${extension}")
    target_link_libraries(fuzz_attachment_${extension} PRIVATE quelvane_core quelvane_warnings
                                                               quelvane_fuzz_defaults)
    target_link_options(fuzz_attachment_${extension} PRIVATE -fsanitize=fuzzer)
endforeach()
# One target per container reader that the project writes itself: the walk over libarchive's
# members, the Outlook item (.msg) reader and the TNEF body and attachment walk.
set(container_kinds archive tar msg tnef)
set(container_files fuzz.zip fuzz.tar.gz fuzz.msg winmail.dat)
foreach(kind file_name IN ZIP_LISTS container_kinds container_files)
    add_executable(fuzz_container_${kind} fuzz_container.cpp)
    target_compile_definitions(fuzz_container_${kind} PRIVATE CONTAINER_NAME="${file_name}")
    target_link_libraries(fuzz_container_${kind} PRIVATE quelvane_core quelvane_warnings
                                                         quelvane_fuzz_defaults)
    target_link_options(fuzz_container_${kind} PRIVATE -fsanitize=fuzzer)
endforeach()
