// Attachments that are text in a markup of their own: HTML pages, calendars and contacts.

#include "extraction/attachments/readers.h"
#include "extraction/text/content_lines.h"
#include "extraction/text/html_text.h"

namespace attachment_readers {

std::string read_html_text(const std::string& path) {
    return text::html_to_text(text::html_bytes_to_utf8(read_file_bytes(path)));
}

std::string read_calendar_text(const std::string& path) {
    const std::string bytes = read_file_bytes(path);
    if (!text::looks_like_content_lines(bytes)) {
        throw ReadError(path + " is not a calendar or contact file: it does not begin with BEGIN:");
    }
    return text::content_lines_to_text(bytes);
}

}  // namespace attachment_readers
