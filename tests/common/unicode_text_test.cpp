#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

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

// ICU's full lower-casing of a whole text at once, the meaning that every piecewise path keeps.
std::string icu_lower(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> utf16(text.size() + 1);
    int32_t length = 0;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::vector<UChar> lower(static_cast<std::size_t>(length) * 3 + 4);
    const int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                              utf16.data(), length, "", &status);
    std::string out(static_cast<std::size_t>(lower_length) * 3 + 4, '\0');
    int32_t out_length = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lower.data(),
                lower_length, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

// Every character on its own: the lower-casing maps each as ICU does, and only İ has a full
// mapping other than its simple one (Σ, whose form depends on its neighbours, is covered below).
TEST(LowerCase, EveryCodePointMapsAsIcuDoes) {
    std::vector<char32_t> full_differs;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::string text;
        unicode_text::append_utf8(text, c);
        const std::string expected = icu_lower(text);
        ASSERT_EQ(unicode_text::to_lower(text), expected) << std::hex << static_cast<uint32_t>(c);
        std::string simple;
        unicode_text::append_utf8(simple,
                                  static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        if (simple != expected) {
            full_differs.push_back(c);
        }
    }
    EXPECT_EQ(full_differs, std::vector<char32_t>{0x130});
}

// Random texts of cased letters, case-ignorable marks and barriers of every width, with Σ in
// every position and ill-formed bytes: the whole text, and the text cut at every cut that
// lower_case_cut finds from random places and lower-cased piece by piece into one reused buffer,
// both give ICU's lower-case form of the whole.
TEST(LowerCase, PiecesBetweenCutsJoinToTheWhole) {
    const std::vector<std::string> symbols = {
        "A",
        "b",
        "Z",
        " ",
        "\n",
        "1",
        ".",
        "'",
        ":",
        "_",
        "-",
        "\xCE\xA3",          // Σ
        "\xCE\xA3\xCE\xA3",  // ΣΣ
        "\xCE\x91",          // Α
        "\xCC\x81",          // combining acute: case-ignorable
        "\xC2\xAD",          // soft hyphen: case-ignorable
        "\xC4\xB0",          // İ
        "\xE2\x84\xAA",      // Kelvin sign: lower-cases to ASCII k
        "\xE1\xBA\x9E",      // ẞ: one byte shorter in lower case
        "\xC8\xBA",          // Ⱥ: one byte longer in lower case
        "\xE4\xB8\xAD",      // 中: a barrier outside ASCII
        "\xF0\x9F\x98\x80",  // an emoji: four bytes, a barrier
        "\xFF",              // ill-formed
        "\xE2\x82",          // a sequence cut short
        "\x80",              // a stray continuation byte
    };
    std::mt19937 rng(5);
    std::string buffer;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t count = rng() % 60;
        for (std::size_t k = 0; k < count; ++k) {
            text += symbols[rng() % symbols.size()];
        }
        const std::string expected = icu_lower(text);
        ASSERT_EQ(unicode_text::to_lower(text), expected) << round;

        std::size_t pos = 0;
        std::size_t written = 0;
        buffer.assign(rng() % 8, 'x');  // left over from earlier use
        while (pos < text.size()) {
            const std::size_t from = pos + 1 + rng() % 6;
            const std::size_t cut = unicode_text::lower_case_cut(text, from);
            ASSERT_GE(cut, std::min(from, text.size())) << round;
            written = unicode_text::lower_into(text.substr(pos, cut - pos), buffer, written);
            pos = cut;
        }
        ASSERT_EQ(buffer.substr(0, written), expected) << round;
    }
}

}  // namespace
