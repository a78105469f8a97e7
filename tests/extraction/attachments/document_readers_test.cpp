// The readers of legacy Word and PowerPoint files, PowerPoint and OpenDocument packages, HTML
// pages, calendars and contacts, and scanned PDF pages, each through extract_attachment_text on
// committed fixtures (tests/fixtures/attachments, made by scripts/make-attachment-fixtures).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "extraction/attachments/readers.h"
#include "support/test_paths.h"

namespace {

using testing_support::fixture;
using testing_support::TempDir;

size_t count_of(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// One fixture and pieces its text must hold, in this order.
struct KindCase {
    std::string fixture;
    std::vector<std::string> in_order;
    std::vector<std::string> absent = {};
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.fixture;
}

class DocumentKind : public testing::TestWithParam<KindCase> {};

TEST_P(DocumentKind, GivesItsWordsInOrder) {
    const std::string text = fixture_text(GetParam().fixture);
    size_t from = 0;
    for (const std::string& piece : GetParam().in_order) {
        const size_t at = text.find(piece, from);
        ASSERT_NE(at, std::string::npos)
            << "'" << piece << "' missing after byte " << from << " of:\n"
            << text;
        from = at + piece.size();
    }
    for (const std::string& piece : GetParam().absent) {
        EXPECT_EQ(text.find(piece), std::string::npos) << piece << " in:\n" << text;
    }
}

const std::string kLetterBody = "Please send the payment to account 4111111111111111 today.";
const std::string kLetterUnicode = "Müller & Söhne — café «Пароль» Κωδικός 東京 😀";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DocumentKind,
    testing::Values(
        // Word 97-2003 from LibreOffice: UTF-16 pieces, a table, a footnote, a page header.
        KindCase{
            "lo_letter.doc",
            {"Wire transfer request\n", kLetterBody + "\n", kLetterUnicode + "\n",
             "Tab\tseparated\nsecond line\n", "Name\tIBAN\t", "Ann\tDE89 3704 0044 0532 0130 00\t",
             "Footnote here", "Confidential source", "Internal memo header"},
            {"\x07", "\x13", "\x15"}},
        KindCase{"lo_letter.odt",
                 {"Wire transfer request\n", kLetterBody + "\n", kLetterUnicode + "\n",
                  "Tab\tseparated\nsecond line\n", "Name\nIBAN\nAnn\nDE89 3704 0044 0532 0130 00\n",
                  "Footnote here1\nConfidential source."}},
        // The same two slides in three formats: the notes of slide 1 belong to it.
        KindCase{"lo_slides.pptx",
                 {"\n--- Slide 1 ---\nQuarterly wire fraud review\n",
                  "Account 4111111111111111 flagged\nMüller & Söhne — café\n",
                  "Notes:\nSpeaker note: call the auditor\n",
                  "\n--- Slide 2 ---\nClosing slide payroll\n"}},
        KindCase{"lo_slides.odp",
                 {"\n--- Slide 1 ---\nQuarterly wire fraud review\n",
                  "Account 4111111111111111 flagged\nMüller & Söhne — café\n",
                  "Notes:\nSpeaker note: call the auditor\n",
                  "\n--- Slide 2 ---\nClosing slide payroll"}},
        KindCase{"lo_slides.ppt",
                 {"Quarterly wire fraud review\n", "Account 4111111111111111 flagged\n",
                  "Müller & Söhne — café\n", "Closing slide payroll\n"},
                 {"Click to edit the title text format", "*\n"}},
        // Declared windows-1251; UTF-16 with a byte-order mark.
        KindCase{"cp1251.html",
                 {"Пароль\n", "Wire\u00a0transfer approved", "Name\tAmount"},
                 {"charset", "<"}},
        KindCase{"utf16.htm", {"Unicode payroll memo"}},
        KindCase{"invite.ics",
                 {"BEGIN: VEVENT\n", "SUMMARY: Quarterly review, wire transfers\n",
                  "DESCRIPTION: First line\nSecond line; more\n",
                  "ATTENDEE (CN=Ann Smith; ROLE=REQ-PARTICIPANT): mailto:ann@example.com\n",
                  "LOCATION: Room 4\n"}},
        KindCase{"contact.vcf",
                 {"N: Müller, Hans\n", "FN: Hans Müller\n", "TEL (WORK; VOICE): +49 30 1234\n",
                  "ADR (WORK): Hauptstraße 5, Berlin, 10115, Germany\n",
                  "PHOTO (TYPE=JPEG): (binary data, 13 bytes)\n"},
                 {"/9j/"}}),
    [](const testing::TestParamInfo<KindCase>& info) {
        std::string name;
        for (const char c : info.param.fixture) {
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    });

// A workbook in OpenDocument is rendered like the other workbooks: the same fixture written as
// .xlsx gives the same text.
TEST(OpenDocumentSpreadsheet, RendersLikeTheOtherWorkbookFormats) {
    EXPECT_EQ(fixture_text("lo_book.ods"), fixture_text("lo_book.xlsx"));
}

// Field codes are not text: the .doc footnote mark and fields leave no control characters and
// no field instructions behind.
TEST(LegacyWord, LeavesNoControlCharacters) {
    const std::string text = fixture_text("lo_letter.doc");
    for (const char c : text) {
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t')
            << "control character " << static_cast<int>(c);
    }
}

TEST(LegacyWord, PasswordProtectedDocumentIsEncrypted) {
    std::vector<std::string> log;
    const AttachmentText result =
        extract_attachment_text(fixture("attachments/locked.doc").string(), collect_into(log));
    EXPECT_EQ(result.not_searched(), NotSearched::encrypted);
    EXPECT_EQ(result.error(),
              "Word document read error: the Word document locked.doc is password-protected");
    EXPECT_EQ(log.size(), 1u);
}

// Word saves packages and RTF under the .doc name too, and a .doc may be named .docx: each is
// read by the reader of what it really is, with a line saying so.
TEST(LegacyWord, MisnamedFilesAreReadAsWhatTheyAre) {
    TempDir dir;
    const struct {
        std::string fixture;
        std::string as;
        std::string format;
        std::string words;
    } cases[] = {
        {"docx_features.docx", "memo.doc", "a Word package (.docx)", "Wire transfer"},
        {"lo_letter.rtf", "letter.doc", "an RTF document", kLetterBody},
        {"lo_letter.doc", "letter.docx", "a Word 97-2003 document", kLetterBody},
        {"lo_slides.ppt", "deck.pptx", "a PowerPoint 97-2003 presentation", "payroll"},
        {"lo_slides.pptx", "deck.ppt", "a PowerPoint package (.pptx)", "payroll"},
    };
    for (const auto& c : cases) {
        const std::string path = copy_fixture(dir, c.fixture, c.as);
        std::vector<std::string> log;
        const AttachmentText result = extract_attachment_text(path, collect_into(log));
        ASSERT_TRUE(result.ok()) << c.as << ": " << result.error();
        EXPECT_NE(result.text().find(c.words), std::string::npos) << c.as;
        ASSERT_EQ(log.size(), 1u) << c.as;
        EXPECT_EQ(log[0], "    " + path + " is really " + c.format + "; read as such");
    }
}

// Broken and foreign files fail with their kind's error, one log line, and no text.
struct BrokenCase {
    std::string label;
    std::string name;
    std::string content;  // empty: cut `fixture` to `keep` bytes
    std::string fixture = {};
    size_t keep = 0;
    std::string error_prefix = {};
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.label;
}

class BrokenDocument : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDocument, FailsCleanly) {
    const BrokenCase& c = GetParam();
    TempDir dir;
    const auto path = dir / c.name;
    std::string bytes = c.content;
    if (!c.fixture.empty()) {
        bytes = testing_support::read_bytes(fixture("attachments/" + c.fixture)).substr(0, c.keep);
    }
    if (!c.name.starts_with("gone/")) {
        testing_support::write_bytes(path, bytes);
    }
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path.string(), collect_into(log));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.text(), "");
    EXPECT_EQ(result.error().rfind(c.error_prefix, 0), 0u) << result.error();
    EXPECT_EQ(result.not_searched(), NotSearched::read_failed);
    EXPECT_EQ(log.size(), 1u);
}

const std::string kOle2 = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

INSTANTIATE_TEST_SUITE_P(
    Kinds, BrokenDocument,
    testing::Values(
        BrokenCase{"TextNamedDoc", "memo.doc", "just text", {}, 0, "Word document read error: "},
        BrokenCase{"OleHeaderOnlyDoc",
                   "memo.doc",
                   kOle2 + std::string(504, '\0'),
                   {},
                   0,
                   "Word document read error: "},
        BrokenCase{"HalfADoc", "memo.doc", "", "lo_letter.doc", 6000, "Word document read error: "},
        BrokenCase{"TextNamedPpt", "deck.ppt", "slides", {}, 0, "PowerPoint read error: "},
        BrokenCase{"HalfAPpt", "deck.ppt", "", "lo_slides.ppt", 300000, "PowerPoint read error: "},
        BrokenCase{"HalfAPptx", "deck.pptx", "", "lo_slides.pptx", 13000,
                   "PowerPoint read error: "},
        BrokenCase{"TextNamedOdt", "letter.odt", "text", {}, 0, "OpenDocument read error: "},
        BrokenCase{"HalfAnOds", "book.ods", "", "lo_book.ods", 5000, "OpenDocument read error: "},
        BrokenCase{"TextNamedIcs",
                   "invite.ics",
                   "Meeting at noon",
                   {},
                   0,
                   "Calendar or contact read error: "},
        BrokenCase{"MissingHtml", "gone/page.html", {}, "", 0, "HTML read error: "}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.label; });

// Pages that are only images are rendered and read by OCR, marked as such in the text and in
// the notes; the page with a text layer is taken as it is.
TEST(ScannedPdf, PagesWithoutTextAreReadByOcr) {
    const AttachmentText result =
        extract_attachment_text(fixture("attachments/scanned_pages.pdf").string(), AttachmentLog());
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string& text = result.text();
    EXPECT_EQ(text.rfind("\n--- Page 1 ---\nAlpha text layer page", 0), 0u) << text;
    const size_t two = text.find("\n--- Page 2 (OCR) ---\n");
    const size_t three = text.find("\n--- Page 3 (OCR) ---\n");
    ASSERT_NE(two, std::string::npos) << text;
    ASSERT_NE(three, std::string::npos) << text;
    EXPECT_NE(text.find("Scanned invoice total", two), std::string::npos) << text;
    EXPECT_NE(text.find("Second scanned ledger", three), std::string::npos) << text;
    EXPECT_EQ(result.notes(), "pages 2-3 read by OCR");
}

// The same on one thread and on two: the pages keep their order whoever reads them.
TEST(ScannedPdf, ThreadsDoNotChangeTheText) {
    const std::string path = fixture("attachments/scanned_pages.pdf").string();
    attachment_readers::PdfOcrSettings one;
    one.threads = 1;
    attachment_readers::PdfOcrSettings two;
    two.threads = 2;
    const attachment_readers::ReaderOutput single = attachment_readers::read_pdf(path, one);
    const attachment_readers::ReaderOutput dual = attachment_readers::read_pdf(path, two);
    EXPECT_EQ(single.text, dual.text);
    EXPECT_EQ(single.notes, dual.notes);
}

// Past the page limit, pages are left out and both the markers and the notes say so.
TEST(ScannedPdf, PageLimitIsNoted) {
    attachment_readers::PdfOcrSettings settings;
    settings.max_pages = 1;
    const attachment_readers::ReaderOutput output =
        attachment_readers::read_pdf(fixture("attachments/scanned_pages.pdf").string(), settings);
    EXPECT_NE(output.text.find("\n--- Page 2 (OCR) ---\nScanned invoice total"), std::string::npos)
        << output.text;
    EXPECT_TRUE(output.text.ends_with("\n--- Page 3 (not read by OCR) ---\n")) << output.text;
    EXPECT_EQ(output.notes,
              "page 2 read by OCR; page 3 not read by OCR (at most 1 pages of a document are)");
}

// A PDF with a text layer on every page has nothing to note.
TEST(ScannedPdf, TextLayerPdfHasNoNotes) {
    const AttachmentText result =
        extract_attachment_text(fixture("attachments/two_pages.pdf").string(), AttachmentLog());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.notes(), "");
    EXPECT_EQ(count_of(result.text(), "(OCR)"), 0u);
}

TEST(PageMarkers, HowAPageWasReadIsNoWord) {
    EXPECT_FALSE(has_words("\n--- Page 1 (OCR) ---\n\n--- Slide 2 ---\n"));
    EXPECT_FALSE(has_words("\n--- Page 3 (not read by OCR) ---\n"));
    EXPECT_TRUE(has_words("--- Page 3 (OCR) --- x"));
    EXPECT_TRUE(has_words("--- Page 3 (1) ---"));
    EXPECT_TRUE(has_words("--- Slide  ---"));
}

}  // namespace
