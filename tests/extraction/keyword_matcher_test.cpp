#include "extraction/keyword_matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "common/unicode_text.h"
#include "keyword_reference.h"

namespace {

struct MatchCase {
    const char* name;
    std::vector<std::string> keywords;
    std::string text;
    KeywordCounts expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class KeywordMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(KeywordMatchTest, CountsWholeWordOccurrences) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(KeywordMatcher(c.keywords).count(c.text), c.expected);
    // The reference agrees, so each case also checks the reference itself.
    EXPECT_EQ(keyword_reference::count(c.keywords, c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, KeywordMatchTest,
    testing::Values(
        MatchCase{"glued_words_do_not_count",
                  {"bank"},
                  "bank. (bank) bank-account banking banks my_bank",
                  {{"bank", 3}}},
        MatchCase{"underscore_is_a_word_character", {"code"}, "zip_code code", {{"code", 1}}},
        MatchCase{"leading_non_word_needs_word_before",
                  {".env"},
                  ".env config.env the .env file",
                  {{".env", 1}}},
        MatchCase{"trailing_non_word_needs_word_after",
                  {"acct:"},
                  "acct:5512 acct: 5512 acct:",
                  {{"acct:", 1}}},
        MatchCase{"only_non_word_between_word_characters", {"--"}, "a--b a -- b --", {{"--", 1}}},
        MatchCase{"case_distinct_keywords_both_count",
                  {"Confidential", "confidential"},
                  "CONFIDENTIAL",
                  {{"Confidential", 1}, {"confidential", 1}}},
        MatchCase{"white_space_matches_exactly",
                  {"credit card"},
                  "Credit Card, credit  card, credit\ncard",
                  {{"credit card", 1}}},
        // Occurrences of one keyword do not overlap: x-x at 0 hides the one at 2.
        MatchCase{"no_overlap_within_a_keyword", {"x-x", "-x"}, "x-x-x", {{"x-x", 1}, {"-x", 2}}},
        MatchCase{"prefix_and_suffix_keywords",
                  {"pass", "password", "word"},
                  "password pass word passwords",
                  {{"pass", 1}, {"password", 1}, {"word", 1}}},
        MatchCase{"counts_follow_list_order",
                  {"zeta", "alpha"},
                  "alpha zeta alpha",
                  {{"zeta", 1}, {"alpha", 2}}},
        // Full lower-case mapping: İ becomes i + U+0307, longer than its source.
        MatchCase{"length_changing_lower_case",
                  {"\xc4\xb0stanbul"},
                  "\xc4\xb0STANBUL and \xc4\xb0stanbul",
                  {{"\xc4\xb0stanbul", 2}}},
        // A final capital sigma lower-cases to ς, in the keyword as in the text.
        MatchCase{"final_sigma",
                  {"\xce\x9f\xce\x94\xce\x9f\xce\xa3"},
                  "\xce\x9f\xce\x94\xce\x9f\xce\xa3. \xce\xbf\xce\xb4\xce\xbf\xcf\x83\xce\xb1",
                  {{"\xce\x9f\xce\x94\xce\x9f\xce\xa3", 1}}},
        // Letters (é, 中), digits of other scripts (٣) and numeric signs (²) are word
        // characters; a combining mark is not.
        MatchCase{"unicode_word_characters",
                  {"ab"},
                  "ab\xc3\xa9 ab\xe4\xb8\xad ab\xd9\xa3 ab\xc2\xb2 ab\xcc\x81",
                  {{"ab", 1}}},
        MatchCase{"ascii_upper_case_folded",
                  {"Wire Transfer"},
                  "WIRE TRANSFER wire transfer",
                  {{"Wire Transfer", 2}}},
        MatchCase{"empty_text", {"bank"}, "", {}}, MatchCase{"empty_list", {}, "bank", {}},
        MatchCase{"nothing_found", {"bank"}, "nothing here", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeywordScan, LogsTotalOnlyWhenSomethingIsFound) {
    const KeywordMatcher matcher({"bank", "ssn"});
    const KeywordScan found = scan_text_for_keywords(matcher, "Bank bank SSN", "Email Body");
    EXPECT_EQ(found.counts, (KeywordCounts{{"bank", 2}, {"ssn", 1}}));
    EXPECT_EQ(found.log_line, "Found 3 keyword matches in Email Body");
    EXPECT_FALSE(scan_text_for_keywords(matcher, "nothing", "a.pdf").log_line.has_value());
    EXPECT_FALSE(scan_text_for_keywords(KeywordMatcher(), "bank", "a.pdf").log_line);
}

// Random texts and keyword lists over an alphabet chosen to provoke the hard cases:
// overlapping and prefix keywords, non-word edges, underscores and digits, and letters whose
// lower-case form changes length or depends on context.
class RandomCase {
  public:
    // Half of the cases draw from a few ASCII symbols only, so that repeated, overlapping
    // occurrences ("a-a-a" for "a-a") are frequent.
    explicit RandomCase(std::uint32_t seed) : rng_(seed), small_(seed % 2 == 0) {}

    std::string text(std::size_t max_chars) {
        std::string out;
        const std::size_t n = pick(max_chars + 1);
        for (std::size_t i = 0; i < n; ++i) {
            out += symbol();
        }
        return out;
    }

    std::vector<std::string> keywords(const std::string& text) {
        std::vector<std::string> out;
        const std::size_t n = 1 + pick(8);
        for (std::size_t i = 0; i < n; ++i) {
            switch (pick(4)) {
                case 0:
                case 1:
                    out.push_back(piece_of(text));
                    break;
                case 2:
                    out.push_back(this->text(4));
                    break;
                default:
                    // A prefix of, or an extension of, an earlier keyword.
                    if (!out.empty()) {
                        const std::string& base = out[pick(out.size())];
                        out.push_back(pick(2) ? base + symbol() : piece_of(base));
                    }
            }
        }
        return out;
    }

  private:
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    std::string symbol() {
        static const std::vector<std::string> kSymbols = {
            "a",
            "b",
            "a",
            "b",
            "A",
            "B",
            "c",
            "_",
            "1",
            " ",
            " ",
            "-",
            ".",
            "\n",
            "\xce\xa3",      // Σ: σ or ς by context
            "\xcf\x83",      // σ
            "\xce\x91",      // Α
            "\xc4\xb0",      // İ: two code points when lower-cased
            "\xc3\x9f",      // ß
            "\xe1\xba\x9e",  // ẞ: lower-cases to ß, one byte shorter
            "\xc7\x85",      // ǅ (title case)
            "\xc3\x89",      // É
            "\xcc\x81",      // combining acute: not a word character, case-ignorable
            "\xc2\xb2",      // ²: numeric value
            "\xe2\x84\xaa",  // Kelvin sign: lower-cases to ASCII k
            "k",
            "\xe4\xb8\xad",  // 中
        };
        static const std::vector<std::string> kSmall = {"a", "A", "b", "-", " ", "_"};
        const auto& symbols = small_ ? kSmall : kSymbols;
        return symbols[pick(symbols.size())];
    }

    // A run of whole code points of `text`, sometimes with ASCII case flipped.
    std::string piece_of(const std::string& text) {
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                starts.push_back(i);
            }
        }
        if (starts.empty()) {
            return symbol() + symbol();
        }
        starts.push_back(text.size());
        const std::size_t a = pick(starts.size() - 1);
        const std::size_t b = a + 1 + pick(std::min<std::size_t>(5, starts.size() - 1 - a));
        std::string out = text.substr(starts[a], starts[b] - starts[a]);
        if (pick(2)) {
            for (char& c : out) {
                if (c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                } else if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
        }
        return out;
    }

    std::mt19937 rng_;
    bool small_;
};

// Every table layout: 16-bit dense (the default for small lists), 32-bit dense, and a tiny dense
// budget that leaves most states sparse.
const KeywordMatcher::Layout kLayouts[] = {{}, {.narrow_ids = false}, {.max_dense_entries = 8}};

TEST(KeywordMatcherProperty, AgreesWithPerKeywordSearch) {
    for (std::uint32_t seed = 1; seed <= 4000; ++seed) {
        RandomCase gen(seed);
        const std::string text = gen.text(seed % 10 == 0 ? 800 : 40);
        const std::vector<std::string> keywords = gen.keywords(text);
        const KeywordCounts expected = keyword_reference::count(keywords, text);
        for (const auto& layout : kLayouts) {
            ASSERT_EQ(KeywordMatcher(keywords, layout).count(text), expected)
                << "seed " << seed << ", dense entries " << layout.max_dense_entries << ", narrow "
                << layout.narrow_ids;
        }
    }
}

TEST(KeywordMatcherProperty, AsciiFastPathAgreesOnLongTexts) {
    RandomCase gen(7);
    std::mt19937 rng(7);
    std::string text;
    const char* words[] = {"bank", "Bank",  "banking", "pass", "password", "PASS-word", "_id", "id",
                           "x-x",  "acct:", "5512",    " ",    " ",        "\n",        ".",   ","};
    while (text.size() < 50000) {
        text += words[rng() % std::size(words)];
    }
    const std::vector<std::string> keywords = {"bank", "BANK",  "pass",  "password", "id",
                                               "x-x",  "acct:", "-word", ", ",       "word"};
    const KeywordCounts expected = keyword_reference::count(keywords, text);
    ASSERT_FALSE(expected.empty());
    for (const auto& layout : kLayouts) {
        EXPECT_EQ(KeywordMatcher(keywords, layout).count(text), expected);
    }
}

// Long texts are walked as two halves side by side; occurrences that straddle the cut, and
// overlapping ones on both sides of it, must count as in one walk. Every prefix length moves the
// cut by one byte.
TEST(KeywordMatcherProperty, HalvesAgreeAtEveryCut) {
    std::string full;
    for (int i = 0; full.size() < 1400; ++i) {
        full += (i % 3 == 0) ? "Bank account x-x-x " : "bank accounts; x-x ";
    }
    const std::vector<std::string> keywords = {"bank account", "account", "x-x",
                                               "-x",           "nk acc",  "account; x"};
    for (std::size_t length = 300; length <= full.size(); ++length) {
        const std::string text = full.substr(0, length);
        const KeywordCounts expected = keyword_reference::count(keywords, text);
        for (const auto& layout : kLayouts) {
            ASSERT_EQ(KeywordMatcher(keywords, layout).count(text), expected)
                << "length " << length << ", narrow " << layout.narrow_ids;
        }
    }
}

// Long texts are lower-cased in pieces; the pieces must not change the result, in particular
// for Σ next to a cut.
TEST(UnicodeLowerCase, PiecewiseLowerCasingEqualsWholeText) {
    std::mt19937 rng(11);
    const char* words[] = {"\xce\x9f\xce\x94\xce\x9f\xce\xa3",
                           "\xce\xa3",
                           "ABC",
                           "\xc4\xb0",
                           " ",
                           "\n",
                           "\xce\xa3\xcc\x81",
                           ".",
                           "x"};
    std::string text;
    while (text.size() < 300000) {
        text += words[rng() % std::size(words)];
    }
    const std::u32string expected = keyword_reference::lower_code_points(text);
    const std::string lower = unicode_text::to_lower(text);
    std::u32string got;
    for (std::size_t i = 0; i < lower.size();) {
        std::size_t len = 0;
        got.push_back(unicode_text::decode_at(lower, i, &len));
        i += len;
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
