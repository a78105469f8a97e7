// Feeds arbitrary bytes to html_to_text: it must never crash or hang, and its text must be valid
// UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/unicode_text.h"
#include "extraction/text/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const std::string text = text::html_to_text(html);
    if (unicode_text::drop_invalid_utf8(text) != text) {
        std::abort();
    }
    // Without markup, white space and references, the text is the input itself.
    if (html.find_first_of("<&\t\n\r\f ") == std::string_view::npos &&
        unicode_text::drop_invalid_utf8(html) != text) {
        std::abort();
    }
    return 0;
}
