add_executable(fuzz_message_step fuzz_message_step.cpp)
target_link_libraries(fuzz_message_step PRIVATE quelvane_core quelvane_warnings
                                                quelvane_fuzz_defaults)
target_link_options(fuzz_message_step PRIVATE -fsanitize=fuzzer)
