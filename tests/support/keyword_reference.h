/*
 * Gives tests a slow reference for the keyword matcher: count lowers the text and each keyword
 * into code points, then count_one scans for each keyword, keeping a hit only where boundary holds
 * at both ends, with is_word deciding what belongs to a word.
 */
#pragma once

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/keyword_matcher.h"

// The matcher's meaning, written the slow and obvious way: lower-case the whole text and each
// keyword with ICU, then search for each keyword on its own, code point by code point, taking
// occurrences left to right without overlap where a word boundary lies at both ends.
namespace keyword_reference {

// Invalid UTF-8 becomes U+FFFD; each input byte yields at most one UTF-16 unit, hence size + 1.
// Lowering can lengthen text, so its buffer gets three times the length plus 4.
inline std::u32string lower_code_points(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> utf16(utf8.size() + 1);
    int32_t length = 0;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    std::vector<UChar> lower(static_cast<std::size_t>(length) * 3 + 4);
    status = U_ZERO_ERROR;
    const int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                              utf16.data(), length, "", &status);
    std::u32string out;
    for (int32_t i = 0; i < lower_length;) {
        UChar32 c;
        U16_NEXT(lower.data(), i, lower_length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Letters of every case category, underscore and anything with a numeric value count as word
// characters, so digits join words.
inline bool is_word(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    const int8_t type = u_charType(cp);
    return c == U'_' || type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER ||
           type == U_TITLECASE_LETTER || type == U_MODIFIER_LETTER || type == U_OTHER_LETTER ||
           u_getNumericValue(cp) != U_NO_NUMERIC_VALUE;
}

// True where exactly one side is a word character; the text's ends count as non-word, so "payroll"
// fits "payroll," but not "payrolls".
inline bool boundary(const std::u32string& text, std::size_t pos) {
    const bool before = pos > 0 && is_word(text[pos - 1]);
    const bool after = pos < text.size() && is_word(text[pos]);
    return before != after;
}

// A hit moves past itself, so hits never overlap: "a a" is found once in "a a a".
inline std::uint64_t count_one(const std::u32string& text, const std::u32string& keyword) {
    std::uint64_t count = 0;
    if (keyword.empty()) {
        return 0;
    }
    std::size_t pos = 0;
    while (pos + keyword.size() <= text.size()) {
        if (text.compare(pos, keyword.size(), keyword) == 0 && boundary(text, pos) &&
            boundary(text, pos + keyword.size())) {
            ++count;
            pos += keyword.size();
        } else {
            ++pos;
        }
    }
    return count;
}

// Keywords with no hit are left out; the rest keep the keywords' order, a duplicate keyword
// getting its own entry.
inline KeywordCounts count(const std::vector<std::string>& keywords, std::string_view text) {
    KeywordCounts counts;
    if (keywords.empty() || text.empty()) {
        return counts;
    }
    const std::u32string lower = lower_code_points(text);
    for (const auto& keyword : keywords) {
        const std::uint64_t found = count_one(lower, lower_code_points(keyword));
        if (found > 0) {
            counts.push_back({keyword, found});
        }
    }
    return counts;
}

}  // namespace keyword_reference
