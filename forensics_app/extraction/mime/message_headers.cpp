/*
 * Splits the leading header block of a message into name and value views, and finds fields by name
 * in any letter case. parse reads the message line by line, taking LF or CRLF endings. The views
 * point into the given message, so that text must outlive the headers. raw returns the first field
 * of that name.
 */
#include "extraction/mime/message_headers.h"

#include <cctype>

namespace {

bool is_field_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Printable ASCII except the colon, so a blank before the colon ends the name.
    return u > 32 && u < 127 && c != ':';
}

}  // namespace

MessageHeaders MessageHeaders::parse(std::string_view message) {
    MessageHeaders headers;
    size_t pos = 0;
    while (pos < message.size()) {
        size_t nl = message.find('\n', pos);
        const bool last = nl == std::string_view::npos;
        if (last) {
            nl = message.size();
        }
        std::string_view line = message.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            // The body starts after this empty line's break, or at the text's end when no break
            // follows.
            headers.body_offset_ = last ? nl : nl + 1;
            return headers;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !headers.fields_.empty()) {
            // A continuation: the field grows to the end of this line.
            Field& field = headers.fields_.back();
            const char* begin = field.value.data();
            // Both views lie in one buffer, so widening the first view keeps the folds' line
            // breaks.
            field.value =
                std::string_view(begin, static_cast<size_t>(line.data() + line.size() - begin));
        } else {
            size_t colon = 0;
            while (colon < line.size() && is_field_name_char(line[colon])) {
                ++colon;
            }
            // Example: with "Subject value", the name stops at the blank, so this line starts the
            // body.
            if (colon == 0 || colon >= line.size() || line[colon] != ':') {
                // Not a header field: the block ends here and the rest is body.
                headers.body_offset_ = pos;
                return headers;
            }
            size_t value = colon + 1;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) {
                ++value;
            }
            headers.fields_.push_back({line.substr(0, colon), line.substr(value)});
        }
        if (last) {
            break;
        }
        pos = nl + 1;
    }
    // Text that ends without an empty line leaves body_offset empty.
    return headers;
}

std::optional<std::string_view> MessageHeaders::raw(std::string_view name) const {
    for (const Field& field : fields_) {
        if (field.name.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(field.name[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) {
            return field.value;
        }
    }
    return std::nullopt;
}
