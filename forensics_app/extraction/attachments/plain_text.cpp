// Plain text attachments (.txt, .csv, .log).

#include "extraction/attachments/readers.h"

namespace attachment_readers {

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? static_cast<char32_t>((a << 8) | b)
                          : static_cast<char32_t>((b << 8) | a);
    };
    // A trailing odd byte is an incomplete unit and is dropped, as are unpaired surrogates.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 < bytes.size()) {
                const char32_t low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                }
            }
            continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            continue;
        }
        append_utf8(out, u);
    }
    return out;
}

std::string read_text_file(const std::string& path) {
    std::string bytes = read_file_bytes(path);
    if (bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) {
            return decode_utf16(std::string_view(bytes).substr(2), first == 0xFE);
        }
    }
    // Valid text is returned as read, so a large file is held once.
    if (unicode_text::is_valid_utf8(bytes)) {
        return bytes;
    }
    return drop_invalid_utf8(bytes);
}

}  // namespace attachment_readers
