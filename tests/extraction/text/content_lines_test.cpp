// Calendar and contact content lines to text: unfolding, escapes, parameters and encodings.

#include "extraction/text/content_lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row per conversion: the label names the generated test, input is raw calendar or contact
// text, and expected is what content_lines_to_text must return.
struct LinesCase {
    std::string label;
    std::string input;
    std::string expected;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a parameter, so
// failures show the label instead of raw bytes.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.label;
}

class ContentLines : public testing::TestWithParam<LinesCase> {};

// Each property comes out on its own line as name, any parameters in parentheses, a colon, a space
// and the value, ending in one line feed even when the input used CR LF.
TEST_P(ContentLines, ReadAsNameAndValue) {
    EXPECT_EQ(text::content_lines_to_text(GetParam().input), GetParam().expected);
}

// Worked fold: a CR LF followed by a blank or tab joins the lines and removes that one character,
// so "  transfer" keeps one space and "\tdone" attaches directly, giving "Wire transferdone". The
// last argument names each test after its label, so labels must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentLines,
    testing::Values(LinesCase{"FoldedWithBlankAndTab", "SUMMARY:Wire\r\n  transfer\r\n\tdone\r\n",
                              "SUMMARY: Wire transferdone\n"},
                    LinesCase{"BareLineFeeds", "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n",
                              "BEGIN: VCARD\nFN: Ann\nEND: VCARD\n"},
                    LinesCase{"Escapes", "DESCRIPTION:a\\nb\\Nc\\,d\\;e\\\\f\r\n",
                              "DESCRIPTION: a\nb\nc,d;e\\f\n"},
                    LinesCase{"StructuredComponents",
                              "N:Smith;John;;Dr.;\r\nADR:;;1 Main St\\, Apt 2;Town;;;\r\n",
                              "N: Smith, John, Dr.\nADR: 1 Main St, Apt 2, Town\n"},
                    // Only N, ADR and ORG are split: a rule keeps its semicolons.
                    LinesCase{"RuleKeepsSemicolons", "RRULE:FREQ=WEEKLY;BYDAY=MO\r\n",
                              "RRULE: FREQ=WEEKLY;BYDAY=MO\n"},
                    LinesCase{"QuotedParameterWithColon",
                              "ATTENDEE;CN=\"Doe: John\";ROLE=CHAIR:mailto:j@x.org\r\n",
                              "ATTENDEE (CN=Doe: John; ROLE=CHAIR): mailto:j@x.org\n"},
                    LinesCase{"GroupPrefixDropped", "item1.EMAIL;type=INTERNET:a@b.c\r\n",
                              "EMAIL (TYPE=INTERNET): a@b.c\n"},
                    LinesCase{"QuotedPrintableSoftBreak",
                              "NOTE;ENCODING=QUOTED-PRINTABLE:caf=C3=A9 =\r\nau lait\r\n",
                              "NOTE: café au lait\n"},
                    LinesCase{"Windows1252WithoutCharset", "FN:Jos\xe9\r\n", "FN: José\n"},
                    LinesCase{"DeclaredCharset", "FN;CHARSET=ISO-8859-5:\xbf\xe0\xd8\r\n",
                              "FN: При\n"},
                    LinesCase{"Utf16WithBom",
                              std::string("\xFF\xFE"
                                          "F\0N\0:\0A\0n\0n\0\r\0\n\0",
                                          18),
                              "FN: Ann\n"},
                    LinesCase{"BinaryValue", "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n BBBB\r\n",
                              "PHOTO (TYPE=JPEG): (binary data, 6 bytes)\n"},
                    // A line that is no property is kept as it is rather than lost.
                    LinesCase{"NotAProperty", "just words\r\n", "just words\n"}),
    [](const testing::TestParamInfo<LinesCase>& info) { return info.param.label; });

// Blank lines before the first line are skipped and BEGIN is matched in any case. BEGIN on a later
// line, after other text, is not enough.
TEST(ContentLines, RecognisedByTheirFirstLine) {
    EXPECT_TRUE(text::looks_like_content_lines("\r\n  \r\nbegin:vcalendar\r\n"));
    EXPECT_TRUE(
        text::looks_like_content_lines("\xEF\xBB\xBF"
                                       "BEGIN:VCARD\r\n"));
    EXPECT_FALSE(text::looks_like_content_lines("Meeting at noon\nBEGIN:VEVENT\n"));
    // Empty input has no first line, so it is not recognised.
    EXPECT_FALSE(text::looks_like_content_lines(""));
}

}  // namespace
