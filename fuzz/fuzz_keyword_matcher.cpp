// Differential fuzzing of the keyword matcher against the per-keyword reference search.
// Input: keywords separated by line feeds, then a NUL byte, then the text. Inputs that are not
// UTF-8 are skipped (the reference needs valid text).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode_text.h"
#include "extraction/keyword_matcher.h"
#include "support/keyword_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos || size > 8192) {
        return 0;
    }
    const std::string_view list = input.substr(0, split);
    const std::string_view text = input.substr(split + 1);
    if (!unicode_text::is_valid_utf8(list) || !unicode_text::is_valid_utf8(text)) {
        return 0;
    }
    std::vector<std::string> keywords;
    std::size_t start = 0;
    while (start <= list.size() && keywords.size() < 64) {
        const std::size_t end = std::min(list.find('\n', start), list.size());
        if (end > start) {
            keywords.emplace_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    const KeywordCounts expected = keyword_reference::count(keywords, text);
    // The default blocks, and blocks of a few bytes so that block edges fall everywhere.
    const KeywordMatcher::Layout layouts[] = {{},
                                              {.narrow_ids = false},
                                              {.max_dense_entries = 8},
                                              {.block_bytes = 1},
                                              {.narrow_ids = false, .block_bytes = 5}};
    for (const auto& layout : layouts) {
        if (KeywordMatcher(keywords, layout).count(text) != expected) {
            std::abort();
        }
    }
    return 0;
}
