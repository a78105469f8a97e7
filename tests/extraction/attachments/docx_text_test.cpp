// Word attachments: top-level paragraphs of the main part, however the package names it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "support/test_paths.h"

namespace {

// Split runs joined; a run's tab kept but tab stops not; breaks as line breaks; deleted text and
// field instructions out, field results in; tables and text boxes out; content controls in.
TEST(DocxAttachment, ReadsTheTextOfTopLevelParagraphs) {
    EXPECT_EQ(fixture_text("docx_features.docx"),
              "Wire transfer\n"
              "Col1\tCol2\n"
              "line1\nline2\nafter page break\n"
              "Keep inserted\n"
              "shown link\n"
              "\n"
              "Link texte\u2011mail\n"
              "In content control\n"
              "Before box\n"
              "Last paragraph");
}

class DocxPackageLayout : public testing::TestWithParam<std::string> {};

TEST_P(DocxPackageLayout, FindsTheParagraphs) {
    EXPECT_EQ(fixture_text(GetParam()), "First paragraph\nSecond paragraph");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocxPackageLayout,
                         testing::Values("docx_prefix_ns0.docx",   // namespace prefix ns0:
                                         "docx_default_ns.docx",   // no prefix at all
                                         "docx_relocated.docx"));  // main part content/main.xml

TEST(DocxAttachment, DocumentWithoutParagraphsIsAnEmptySuccess) {
    EXPECT_EQ(fixture_text("docx_empty.docx"), "");
}

TEST(DocxAttachment, WorkbookNamedDocxIsAWordReadError) {
    testing_support::TempDir dir;
    const std::string path = copy_fixture(dir, "xlsx_workbook.xlsx", "memo.docx");
    const AttachmentText result = extract_attachment_text(path, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Word document read error: the main part xl/workbook.xml of memo.docx is not a Word "
              "document");
}

TEST(DocxAttachment, TruncatedPackageIsAWordReadError) {
    testing_support::TempDir dir;
    const std::string bytes =
        testing_support::read_bytes(testing_support::fixture("attachments/docx_features.docx"));
    const auto path = dir / "cut.docx";
    testing_support::write_bytes(path, bytes.substr(0, bytes.size() / 2));
    const AttachmentText result = extract_attachment_text(path.string(), {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Word document read error: cannot open cut.docx", 0), 0u)
        << result.error();
}

}  // namespace
