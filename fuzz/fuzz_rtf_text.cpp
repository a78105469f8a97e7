// Feeds arbitrary bytes to rtf_to_text: it must never crash or hang, and its text must be valid
// UTF-8. Inputs are also tried behind an RTF header, so that most of them reach the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/unicode_text.h"
#include "extraction/text/rtf_text.h"

namespace {

void check(std::string_view rtf) {
    const std::string text = text::rtf_to_text(rtf);
    if (unicode_text::drop_invalid_utf8(text) != text) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    check("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}" +
          std::string(bytes) + "}");
    check("{\\rtf1\\ansi\\fromhtml1 " + std::string(bytes) + "}");
    return 0;
}
