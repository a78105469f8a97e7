// libFuzzer target for one container reader: the input is written to a file named
// CONTAINER_NAME ("fuzz.zip", "fuzz.msg", "winmail.dat", ...) and read through
// read_attachment_sources, with small bounds so that every input finishes quickly.
// Any outcome but a crash, a hang or a sanitizer report is fine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "extraction/attachments/container_text.h"

#ifndef CONTAINER_NAME
#error "define CONTAINER_NAME, for example \"fuzz.zip\""
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("quelvane-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::string path = (folder / CONTAINER_NAME).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    ContainerLimits limits;
    limits.max_members = 64;
    limits.max_member_bytes = 1 << 20;
    limits.max_total_bytes = 4 << 20;
    read_attachment_sources(
        path, CONTAINER_NAME, [](const std::string&) {},
        [](const std::string& source, const AttachmentText& text) {
            if (source.empty() || text.ok() == !text.error().empty()) {
                __builtin_trap();  // every source is named, with exactly one of text and error
            }
        },
        limits);
    return 0;
}
