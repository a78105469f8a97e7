#include "extraction/keyword_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The committed keyword files (the folder is fixed at build time, so the test does not depend on
// its working directory or environment).
fs::path fixture(const std::string& name) {
    return fs::path(KEYWORD_FIXTURES_DIR) / name;
}

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// A keyword file given either as a committed fixture or as bytes written for the test.
struct LoadCase {
    const char* name;
    const char* fixture_file;  // under tests/fixtures/keywords, or nullptr
    std::string bytes;         // used when fixture_file is nullptr
    KeywordLoadStatus status;
    std::vector<std::string> keywords;  // compared as a set
    std::string first_log_line;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class KeywordFileTest : public testing::TestWithParam<LoadCase> {};

TEST_P(KeywordFileTest, ReadsKeywordsAndLogs) {
    const LoadCase& c = GetParam();
    TempDir dir;
    fs::path path;
    if (c.fixture_file != nullptr) {
        path = fixture(c.fixture_file);
        ASSERT_TRUE(fs::exists(path)) << path;
    } else {
        path = dir / "keywords.csv";
        testing_support::write_bytes(path, c.bytes);
    }
    const KeywordLoadResult result = load_keyword_file(path);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(sorted(result.keywords), sorted(c.keywords));
    ASSERT_FALSE(result.log_lines.empty());
    EXPECT_EQ(result.log_lines.front(), c.first_log_line);
    if (c.status == KeywordLoadStatus::loaded) {
        EXPECT_EQ(result.log_lines.at(result.log_lines.size() - 2),
                  "Loaded " + std::to_string(c.keywords.size()) + " unique keywords for scanning.");
    }
}

const std::string kRtf = "Detected RTF format, extracting keywords...";
const std::string kLoaded0 = "Loaded 0 unique keywords for scanning.";

INSTANTIATE_TEST_SUITE_P(
    Files, KeywordFileTest,
    testing::Values(
        // Quoted cells: commas and line feeds inside quotes, doubled quotes, a space before the
        // opening quote keeps both quotes, one-character and blank cells dropped.
        LoadCase{"csv_quoting",
                 "quoted_cells.csv",
                 "",
                 KeywordLoadStatus::loaded,
                 {"bank account", "credit, card", "\"spaced\"", "multi\nline", "\"quoted\"",
                  "confidential"},
                 "Loaded 6 unique keywords for scanning."},
        // Duplicates are exact: forms that differ only in case are all kept.
        LoadCase{"case_distinct_duplicates",
                 "case_duplicates.txt",
                 "",
                 KeywordLoadStatus::loaded,
                 {"Confidential", "confidential", "CONFIDENTIAL", "password"},
                 "Loaded 4 unique keywords for scanning."},
        // CR and CR LF become LF; one-character, empty and blank pieces are dropped.
        LoadCase{"line_ends_and_short",
                 "line_ends_and_short.txt",
                 "",
                 KeywordLoadStatus::loaded,
                 {"alpha", "beta", "gamma", "cd"},
                 "Loaded 4 unique keywords for scanning."},
        // A spreadsheet program's "CSV UTF-8": the byte-order mark in front is no part of the
        // first keyword.
        LoadCase{"utf8_byte_order_mark",
                 "excel_utf8_bom.csv",
                 "",
                 KeywordLoadStatus::loaded,
                 {"password", "bank account", "confidential"},
                 "Loaded 3 unique keywords for scanning."},
        LoadCase{"rtf_textedit",
                 "textedit_strokec2.rtf",
                 "",
                 KeywordLoadStatus::loaded,
                 {"alpha", "beta gamma"},
                 kRtf},
        // \strokec20 and \strokec2 without white space are passed over; with no closing brace
        // the run ends at the end of the text; control words inside the run stay.
        LoadCase{"rtf_unclosed_run",
                 "strokec2_unclosed.rtf",
                 "",
                 KeywordLoadStatus::loaded,
                 {"secret", "top secret", "pass\\'e9 word"},
                 kRtf},
        LoadCase{"rtf_without_strokec2",
                 "no_strokec2.rtf",
                 "",
                 KeywordLoadStatus::rtf_unparsed,
                 {},
                 kRtf},
        // A NUL makes the CSV reading fail: the fallback split trims quotes from every piece.
        LoadCase{"fallback_on_nul",
                 nullptr,
                 std::string("alpha\0beta, \"x y\"\n\"\",q\n", 23),
                 KeywordLoadStatus::loaded,
                 {std::string("alpha\0beta", 10), "x y"},
                 "Loaded 2 unique keywords for scanning."},
        // So does a cell beyond the reader's size limit.
        LoadCase{"fallback_on_huge_cell",
                 nullptr,
                 "\"" + std::string(kMaxCsvCellBytes + 10, 'k') + "\", \"x y\"\nkey\n",
                 KeywordLoadStatus::loaded,
                 {std::string(kMaxCsvCellBytes + 10, 'k'), "x y", "key"},
                 "Loaded 3 unique keywords for scanning."},
        LoadCase{"empty_file", nullptr, "", KeywordLoadStatus::loaded, {}, kLoaded0},
        LoadCase{"only_short_pieces",
                 nullptr,
                 "a,b\n,\n\"\"\n",
                 KeywordLoadStatus::loaded,
                 {},
                 kLoaded0},
        // Lengths count code points: "é" is one character in two bytes.
        LoadCase{"code_point_lengths",
                 nullptr,
                 "\xc3\xa9,\xc3\xa9t\xc3\xa9\n",
                 KeywordLoadStatus::loaded,
                 {"\xc3\xa9t\xc3\xa9"},
                 "Loaded 1 unique keywords for scanning."},
        LoadCase{"not_utf8",
                 nullptr,
                 "bank,\xff\xfe password",
                 KeywordLoadStatus::failed,
                 {},
                 "Error loading keywords file: the file is not valid UTF-8 text"},
        LoadCase{"binary",
                 nullptr,
                 std::string("\x7f"
                             "ELF\x02\x01\x01\x00\x00\x9c\x80",
                             11),
                 KeywordLoadStatus::failed,
                 {},
                 "Error loading keywords file: the file is not valid UTF-8 text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeywordFile, MissingPathsAreNotFound) {
    TempDir dir;
    for (const fs::path& path : {fs::path(), dir / "absent.csv"}) {
        const KeywordLoadResult result = load_keyword_file(path);
        EXPECT_EQ(result.status, KeywordLoadStatus::not_found) << path;
        EXPECT_EQ(result.log_lines, std::vector<std::string>{"Error: Keywords file not found."});
    }
}

TEST(KeywordFile, DirectoryAndOversizedFileFail) {
    TempDir dir;
    const fs::path huge = dir / "huge.csv";
    testing_support::write_bytes(huge, "bank\n");
    fs::resize_file(huge, kMaxKeywordFileBytes + 1);  // sparse: nothing is written
    for (const fs::path& path : {dir.path(), huge}) {
        const KeywordLoadResult result = load_keyword_file(path);
        EXPECT_EQ(result.status, KeywordLoadStatus::failed) << path;
        EXPECT_TRUE(result.keywords.empty());
        ASSERT_EQ(result.log_lines.size(), 1u);
        EXPECT_TRUE(result.log_lines[0].starts_with("Error loading keywords file: "))
            << result.log_lines[0];
    }
}

TEST(KeywordFile, SampleLineShowsFirstFiveEntries) {
    const auto six = parse_keyword_text("k1,k2,k3\nk4,k5,k6\n");
    EXPECT_EQ(six.log_lines, (std::vector<std::string>{"Loaded 6 unique keywords for scanning.",
                                                       "Sample keywords: k1, k2, k3, k4, k5..."}));
    const auto none = parse_keyword_text("x\n");
    EXPECT_EQ(none.log_lines.back(), "Sample keywords: ...");
}

// Only a mark at the very start is dropped; with it gone, an RTF file is still recognised.
TEST(KeywordFile, ByteOrderMarkIsDroppedOnlyAtTheStart) {
    const auto marked_rtf =
        parse_keyword_text("\xef\xbb\xbf{\\rtf1\\ansi{\\colortbl;}\\strokec2 alpha, beta}");
    EXPECT_EQ(marked_rtf.log_lines.front(), "Detected RTF format, extracting keywords...");
    EXPECT_EQ(sorted(marked_rtf.keywords), sorted({"alpha", "beta"}));
    const auto inner = parse_keyword_text(
        "bank,\xef\xbb\xbf"
        "loan");
    EXPECT_EQ(sorted(inner.keywords), sorted({"bank",
                                              "\xef\xbb\xbf"
                                              "loan"}));
}

TEST(KeywordFile, LoadingTwiceGivesTheSameSet) {
    const auto path = fixture("quoted_cells.csv");
    EXPECT_EQ(sorted(load_keyword_file(path).keywords), sorted(load_keyword_file(path).keywords));
}

}  // namespace
