// PDF attachments through poppler: page markers, and damaged files that poppler still "opens".

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "support/test_paths.h"

namespace {

TEST(PdfAttachment, TwoPagesGiveMarkerAndTextOfEachPageInOrder) {
    EXPECT_EQ(fixture_text("two_pages.pdf"),
              "\n--- Page 1 ---\nAlpha invoice first page\n"
              "\n--- Page 2 ---\nBeta ledger second page\n");
}

TEST(PdfAttachment, UpperCaseExtensionGoesToThePdfReader) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "two_pages.pdf", "REPORT.PDF");
    const AttachmentText result = extract_attachment_text(path, {});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text().rfind("\n--- Page 1 ---\nAlpha", 0), 0u);
}

TEST(PdfAttachment, DocumentWithoutPagesIsAnEmptySuccess) {
    EXPECT_EQ(fixture_text("zero_pages.pdf"), "");
}

struct DamagedPdf {
    std::string label;
    std::string fixture;
    std::string description_part;  // a piece of the reader's description
};

void PrintTo(const DamagedPdf& c, std::ostream* os) {
    *os << c.label;
}

class DamagedPdfAttachment : public testing::TestWithParam<DamagedPdf> {};

// A damaged file is a read error, and no text from the pages before the damage comes back.
TEST_P(DamagedPdfAttachment, IsAReadError) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, GetParam().fixture, "sub dir/" + GetParam().fixture);
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path, collect_into(log));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.text(), "");
    EXPECT_EQ(result.error().rfind("PDF read error: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find(GetParam().description_part), std::string::npos)
        << result.error();
    EXPECT_EQ(result.error().find(dir.path().string()), std::string::npos) << result.error();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Error reading PDF " + path + ": ", 0), 0u) << log[0];
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPdfAttachment,
    testing::Values(
        // Cut short: poppler gives up on the cross-reference table.
        DamagedPdf{"Truncated", "truncated.pdf", "xref"},
        // Cut before the page tree: poppler opens it with zero pages and reports errors.
        DamagedPdf{"TruncatedBeforePageTree", "truncated_pages.pdf", "pages"},
        // The page tree claims three pages but holds one; page 1 was readable.
        DamagedPdf{"MissingPages", "missing_pages.pdf", "page 2"}),
    [](const testing::TestParamInfo<DamagedPdf>& info) { return info.param.label; });

}  // namespace
