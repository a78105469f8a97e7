// Feeds arbitrary bytes to the keyword-file reader: it must never crash, and what it returns
// must keep its promises (valid UTF-8, entries of at least two characters, no duplicates).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "common/unicode_text.h"
#include "extraction/keyword_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const KeywordLoadResult result = parse_keyword_text(bytes);
    if (result.log_lines.empty()) {
        std::abort();
    }
    std::set<std::string_view> seen;
    for (const auto& keyword : result.keywords) {
        if (!unicode_text::is_valid_utf8(keyword) || unicode_text::code_point_count(keyword) < 2 ||
            !seen.insert(keyword).second) {
            std::abort();
        }
    }
    if (!result.ok() && !result.keywords.empty()) {
        std::abort();
    }
    return 0;
}
