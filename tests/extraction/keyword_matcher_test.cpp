#include "extraction/keyword_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "common/unicode_text.h"
#include "support/keyword_reference.h"
#include "support/test_paths.h"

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
// budget that leaves most states sparse; each also with blocks of a few bytes, so that
// occurrences, their word boundaries and their overlaps straddle block edges everywhere, between
// blocks walked in place and blocks lower-cased first.
const KeywordMatcher::Layout kLayouts[] = {
    {},
    {.narrow_ids = false},
    {.max_dense_entries = 8},
    {.block_bytes = 1},
    {.block_bytes = 5},
    {.narrow_ids = false, .block_bytes = 3},
    {.max_dense_entries = 8, .block_bytes = 7},
};

TEST(KeywordMatcherProperty, AgreesWithPerKeywordSearch) {
    for (std::uint32_t seed = 1; seed <= 4000; ++seed) {
        RandomCase gen(seed);
        const std::string text = gen.text(seed % 10 == 0 ? 800 : 40);
        const std::vector<std::string> keywords = gen.keywords(text);
        const KeywordCounts expected = keyword_reference::count(keywords, text);
        for (const auto& layout : kLayouts) {
            ASSERT_EQ(KeywordMatcher(keywords, layout).count(text), expected)
                << "seed " << seed << ", dense entries " << layout.max_dense_entries << ", narrow "
                << layout.narrow_ids << ", block " << layout.block_bytes;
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
                << "length " << length << ", narrow " << layout.narrow_ids << ", block "
                << layout.block_bytes;
        }
    }
}

// A run of whole code points of `text` from about `at`, at most `chars` long, sometimes with
// ASCII case flipped.
std::string piece_at(const std::string& text, std::size_t at, std::size_t chars, bool flip) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        --at;
    }
    std::size_t end = at;
    for (std::size_t k = 0; k < chars && end < text.size(); ++k) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    std::string out = text.substr(at, end - at);
    if (flip) {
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

// Mostly ASCII with a few other characters here and there, as in real mail: blocks go back and
// forth between being walked in place and being lower-cased first, and occurrences, their word
// boundaries and their overlaps straddle the edges between the two kinds.
TEST(KeywordMatcherProperty, BlockEdgesBetweenAsciiAndOtherText) {
    const char* ascii[] = {"bank", "Bank", "account", "x-x", "_id", "acct:", "5512",
                           " ",    " ",    "\n",      "-",   ".",   ",",     "pass word"};
    const char* other[] = {
        "\xce\xa3",                          // Σ
        "\xce\x9f\xce\x94\xce\x9f\xce\xa3",  // ΟΔΟΣ: final sigma
        "\xc4\xb0",                          // İ
        "\xc4\xb0stanbul",                   // İstanbul
        "\xe2\x84\xaa",                      // Kelvin sign
        "\xe1\xba\x9e",                      // ẞ
        "\xc3\xa9",                          // é
        "\xcc\x81",                          // combining acute
        "\xe4\xb8\xad",                      // 中
        "\xff",                              // ill-formed
    };
    std::mt19937 rng(21);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t size = 100 + rng() % 2500;
        while (text.size() < size) {
            text +=
                rng() % 12 == 0 ? other[rng() % std::size(other)] : ascii[rng() % std::size(ascii)];
        }
        std::vector<std::string> keywords;
        for (std::size_t k = 1 + rng() % 8; k > 0; --k) {
            keywords.push_back(piece_at(text, rng() % text.size(), 1 + rng() % 12, rng() % 2));
        }
        const KeywordCounts expected = keyword_reference::count(keywords, text);
        for (const std::size_t block : {1, 3, 16, 64, 65536}) {
            for (const bool narrow : {true, false}) {
                const KeywordMatcher::Layout layout{.narrow_ids = narrow, .block_bytes = block};
                ASSERT_EQ(KeywordMatcher(keywords, layout).count(text), expected)
                    << "round " << round << ", block " << block << ", narrow " << narrow;
            }
        }
    }
}

// Lines with letters of other scripts, for the real-text test below: Greek capitals (Σ within
// and at the end of words), Turkish İ, German ß and ẞ, accents, a combining mark, Cyrillic,
// Japanese and the Kelvin sign.
const char* const kOtherScriptLines[] = {
    "\xce\x9f \xce\x9b\xce\x9f\xce\x93\xce\x91\xce\xa1\xce\x99\xce\x91\xce\xa3\xce\x9c\xce\x9f\xce"
    "\xa3 \xce\x95\xce\x99\xce\x9d\xce\x91\xce\x99 \xce\x9a\xce\x9b\xce\x95\xce\x99\xce\xa3\xce\xa4"
    "\xce\x9f\xce\xa3. \xce\x9f\xce\xb4\xcf\x8c\xcf\x82 "
    "\xce\xa3\xcf\x84\xce\xb1\xce\xb4\xce\xaf\xce"
    "\xbf\xcf\x85 5\n",
    "\xc4\xb0STANBUL \xc5\x9fubesi: hesap numaras\xc4\xb1 \xc4\xb0\xc5\x9f Bankas\xc4\xb1, "
    "\xc4\xb0stanbul\n",
    "Stra\xc3\x9f"
    "e und GRO\xe1\xba\x9e"
    "E \xc3\x9c"
    "berweisung an die Bank\n",
    "Caf\xc3\xa9, r\xc3\xa9sum\xc3\xa9 et fa\xc3\xa7"
    "ade du compte na\xc3\xaf"
    "f\n",
    "e\xcc\x81"
    "cole: mot de passe oubli\xc3\xa9\n",
    "\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c \xd0\xbe\xd1\x82 \xd0\xa1\xd0\xa7\xd0\x81\xd0"
    "\xa2\xd0\x90: \xd0\xb1\xd0\xb0\xd0\xbd\xd0\xba\n",
    "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\x8f\xa3\xe5\xba\xa7\xe7\x95\xaa\xe5\x8f\xb7 "
    "\xe3\x83\x91\xe3\x82\xb9\xe3\x83\xaf\xe3\x83\xbc\xe3\x83\x89\n",
    "cooled to 200 \xe2\x84\xaa before the transfer\n",
};

// The project's real mail (some of it not even valid UTF-8), with every eighth line one of the
// lines above: the counts of a list of the text's own words and of words in other scripts equal
// the reference search, with the default blocks and with small ones.
TEST(KeywordMatcherProperty, RealMixedTextAgreesWithReference) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testing_support::real_data_dir() / "mail")) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u);
    std::string text;
    std::size_t lines = 0;
    for (int copy = 0; copy < 3; ++copy) {
        for (const auto& file : files) {
            const std::string bytes = testing_support::read_bytes(file);
            for (std::size_t at = 0; at < bytes.size();) {
                if (++lines % 8 == 0) {
                    text += kOtherScriptLines[(lines / 8) % std::size(kOtherScriptLines)];
                    continue;
                }
                std::size_t end = bytes.find('\n', at);
                end = end == std::string::npos ? bytes.size() : end + 1;
                text.append(bytes, at, end - at);
                at = end;
            }
        }
    }
    std::vector<std::string> keywords = {
        "\xce\x9b\xce\x9f\xce\x93\xce\x91\xce\xa1\xce\x99\xce\x91\xce\xa3\xce\x9c\xce\x9f\xce\xa3",
        "\xce\xbf\xce\xb4\xcf\x8c\xcf\x82",
        "\xc4\xb0stanbul",
        "istanbul",
        "stra\xc3\x9f"
        "e",
        "gro\xc3\x9f"
        "e",
        "CAF\xc3\x89",
        "E\xcc\x81"
        "cole",
        "\xd1\x81\xd1\x87\xd1\x91\xd1\x82\xd0\xb0",
        "\xe3\x83\x91\xe3\x82\xb9\xe3\x83\xaf\xe3\x83\xbc\xe3\x83\x89",
        "200 k",
        "mot de passe",
    };
    // The text's own words, two-word phrases and words with the character that follows them.
    std::vector<std::pair<std::size_t, std::size_t>> words;  // [start, end)
    for (std::size_t i = 0, start = std::string::npos; i <= text.size();) {
        std::size_t length = i < text.size() ? unicode_text::valid_sequence_length(text, i) : 1;
        const bool word = length != 0 && i < text.size() &&
                          unicode_text::is_word_char(unicode_text::decode_at(text, i));
        length = std::max<std::size_t>(length, 1);
        if (word && start == std::string::npos) {
            start = i;
        } else if (!word && start != std::string::npos) {
            if (i - start >= 3) {
                words.emplace_back(start, i);
            }
            start = std::string::npos;
        }
        i += length;
    }
    std::mt19937 rng(3);
    while (keywords.size() < 120) {
        const std::size_t k = rng() % (words.size() - 1);
        const auto [start, end] = words[k];
        const std::size_t stop = rng() % 4 == 0   ? words[k + 1].second
                                 : rng() % 4 == 0 ? end + 1
                                                  : end;
        std::string keyword = piece_at(text, start, stop - start, rng() % 3 == 0);
        keyword.resize(std::min(keyword.size(), stop - start));
        if (unicode_text::is_valid_utf8(keyword) &&
            std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) {
            keywords.push_back(std::move(keyword));
        }
    }
    const KeywordCounts expected = keyword_reference::count(keywords, text);
    std::size_t other_scripts_found = 0;
    for (const auto& entry : expected) {
        if (std::find(keywords.begin(), keywords.begin() + 12, entry.keyword) !=
            keywords.begin() + 12) {
            ++other_scripts_found;
        }
    }
    // Only "istanbul" cannot count: İ lower-cases to i and a combining dot.
    ASSERT_EQ(other_scripts_found, 11u) << testing::PrintToString(expected);
    ASSERT_GE(expected.size(), 60u);
    for (const std::size_t block : {std::size_t{65536}, std::size_t{100}, std::size_t{7}}) {
        for (const bool narrow : {true, false}) {
            const KeywordMatcher::Layout layout{.narrow_ids = narrow, .block_bytes = block};
            EXPECT_EQ(KeywordMatcher(keywords, layout).count(text), expected)
                << "block " << block << ", narrow " << narrow;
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
