// Feeds arbitrary bytes to content_lines_to_text (calendar and contact files) and, as the HTML
// reader does first, to html_bytes_to_utf8: neither may crash or hang, and their text must be
// valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/unicode_text.h"
#include "extraction/text/content_lines.h"
#include "extraction/text/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)text::looks_like_content_lines(bytes);
    const std::string text = text::content_lines_to_text(bytes);
    if (!unicode_text::is_valid_utf8(text)) {
        std::abort();
    }
    const std::string html = text::html_bytes_to_utf8(bytes);
    if (!unicode_text::is_valid_utf8(html)) {
        std::abort();
    }
    return 0;
}
