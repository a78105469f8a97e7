#include <gtest/gtest.h>

#include <string>

#include "common/unicode_text.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// One table drives the check and both repairs, so that they agree on what is well-formed.
TEST(Utf8, ValidityCheckAndRepairsAgreeOnEveryKindOfBadSequence) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string dropped;  // well-formed bytes only; empty dropped == bytes means valid
    };
    const Case cases[] = {
        {"ASCII", "plain text", "plain text"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"the extremes", std::string("\x00\x7F\xC2\x80\xF4\x8F\xBF\xBF", 8),
         std::string("\x00\x7F\xC2\x80\xF4\x8F\xBF\xBF", 8)},
        {"overlong two-byte form",
         "a\xC0\xAF"
         "b",
         "ab"},
        {"overlong three-byte form",
         "a\xE0\x80\xAF"
         "b",
         "ab"},
        {"overlong four-byte form",
         "a\xF0\x80\x80\xAF"
         "b",
         "ab"},
        {"surrogate",
         "a\xED\xA0\x80"
         "b",
         "ab"},
        {"above U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         "ab"},
        {"lead byte F5",
         "a\xF5\x80\x80\x80"
         "b",
         "ab"},
        {"stray continuation bytes", "\x80x\xBF", "x"},
        {"sequence cut off at the end", "ok\xE2\x82", "ok"},
        {"sequence cut off by ASCII", "\xE2\x82x", "x"},
    };
    for (const Case& c : cases) {
        const bool valid = c.dropped == c.bytes;
        EXPECT_EQ(unicode_text::is_valid_utf8(c.bytes), valid) << c.what;
        EXPECT_EQ(unicode_text::drop_invalid_utf8(c.bytes), c.dropped) << c.what;
        const std::string replaced = unicode_text::replace_invalid_utf8(c.bytes);
        EXPECT_TRUE(unicode_text::is_valid_utf8(replaced)) << c.what;
        // Each bad byte becomes one U+FFFD; every good byte stays.
        const size_t bad_bytes = c.bytes.size() - c.dropped.size();
        EXPECT_EQ(replaced.size(), c.dropped.size() + bad_bytes * kReplacement.size()) << c.what;
    }
    EXPECT_EQ(unicode_text::replace_invalid_utf8("a\xC0\xAF"
                                                 "b"),
              "a" + kReplacement + kReplacement + "b");
}

TEST(Utf8, AppendedCodePointsDecodeBackAtEveryLengthBoundary) {
    for (const char32_t cp :
         {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
        std::string text;
        unicode_text::append_utf8(text, cp);
        ASSERT_TRUE(unicode_text::is_valid_utf8(text)) << static_cast<uint32_t>(cp);
        std::size_t length = 0;
        EXPECT_EQ(unicode_text::decode_at(text, 0, &length), cp);
        EXPECT_EQ(length, text.size());
        EXPECT_EQ(unicode_text::valid_sequence_length(text, 0), text.size());
    }
}

TEST(Utf8, LowerCasingKeepsContextAndRepairsBadBytes) {
    // Full mapping with Final_Sigma; a long ASCII run around it takes the fast path.
    const std::string ascii(200, 'X');
    EXPECT_EQ(unicode_text::to_lower(ascii + " \xCE\xA3\xCE\x91\xCE\xA3 \xC4\xB0"),
              std::string(200, 'x') + " \xCF\x83\xCE\xB1\xCF\x82 i\xCC\x87");
    EXPECT_EQ(unicode_text::to_lower("AB\xFF"
                                     "C"),
              "ab" + kReplacement + "c");
}

}  // namespace
