// RTF attachments: a document written by a word processor, and HTML mail stored as RTF.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "support/test_paths.h"

namespace {

// LibreOffice Writer's RTF: the page header, a list-numbered heading (its number is a tab),
// \uN text with fallbacks, an emoji as a surrogate pair, a table and a starred footnote.
TEST(RtfAttachment, WordProcessorDocument) {
    EXPECT_EQ(fixture_text("lo_letter.rtf"),
              "Internal memo header\n"
              "\tWire transfer request\n"
              "Please send the payment to account 4111111111111111 today.\n"
              "M\xc3\xbcller & S\xc3\xb6hne \xe2\x80\x94 caf\xc3\xa9 "
              "\xc2\xab\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c\xc2\xbb "
              "\xce\x9a\xcf\x89\xce\xb4\xce\xb9\xce\xba\xcf\x8c\xcf\x82 \xe6\x9d\xb1\xe4\xba\xac "
              "\xf0\x9f\x98\x80\n"
              "Tab\tseparated\n"
              "second line\n"
              "Name\tIBAN\t\n"
              "Ann\tDE89 3704 0044 0532 0130 00\t\n"
              "Footnote here\tConfidential source.\n");
}

// HTML mail kept as RTF is read as its HTML: the RTF-only copy of each piece is not read twice,
// and the style sheet is left out.
TEST(RtfAttachment, EncapsulatedHtmlMail) {
    EXPECT_EQ(fixture_text("encapsulated_html.rtf"),
              "Dear Ann,\n"
              "the r\xc3\xa9sum\xc3\xa9 and the card 4111\xc2\xa0"
              "1111 are attached\xe2\x80\x94\n"
              "keep it <private>.");
}

TEST(RtfAttachment, ExtensionInCapitalsIsRead) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "encapsulated_html.rtf", "MAIL.RTF");
    const AttachmentText result = extract_attachment_text(path, {});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text().rfind("Dear Ann,\n", 0), 0u);
}

// Word files named .rtf are read by the Word readers (RTF is one of the formats Word saves).
TEST(RtfAttachment, WordDocumentNamedRtfIsReadAsWord) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "lo_letter.doc", "letter.rtf");
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path, collect_into(log));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(result.text().find("Wire transfer request\n"), std::string::npos);
    EXPECT_EQ(log, std::vector<std::string>{"    " + path +
                                            " is really a Word 97-2003 document; read as such"});
}

// Anything else named .rtf stays an RTF read error.
TEST(RtfAttachment, WorkbookNamedRtfIsAnRtfReadError) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "lo_book.xls", "letter.rtf");
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path, collect_into(log));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "RTF document read error: letter.rtf is not an RTF document: it does not begin with "
              "{\\rtf");
    EXPECT_EQ(log, std::vector<std::string>{"Error reading RTF document " + path + ": " + path +
                                            " is not an RTF document: it does not begin with "
                                            "{\\rtf"});
}

}  // namespace
