// libFuzzer target for one attachment reader: the input is written to a file with the extension
// ATTACHMENT_EXTENSION (".docx", ".xlsx", ".xls", ".rtf", ".doc", ".ppt", ".pptx", ".odt" or
// ".ics") and read through
// extract_attachment_text.
// Any outcome but a crash, a hang or a sanitizer report is fine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "extraction/attachments/attachment_text.h"

#ifndef ATTACHMENT_EXTENSION
#error "define ATTACHMENT_EXTENSION, for example \".docx\""
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        "/tmp/quelvane-fuzz-" + std::to_string(getpid()) + ATTACHMENT_EXTENSION;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const AttachmentText result = extract_attachment_text(path, [](const std::string&) {});
    if (result.ok() == !result.error().empty()) {
        __builtin_trap();  // exactly one of text and error
    }
    return 0;
}
