// The dispatcher: extensions, the error texts and status-log lines of each reader, and the
// sanitising of paths in error texts.

#include "extraction/attachments/attachment_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "extraction/attachments/attachment_test_util.h"
#include "extraction/attachments/reader_table.h"
#include "support/test_paths.h"

namespace {

using testing_support::fixture;
using testing_support::TempDir;

struct ExtensionCase {
    std::string name;
    std::string extension;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << c.name;
}

class AttachmentExtension : public testing::TestWithParam<ExtensionCase> {};

// Each name is passed straight to attachment_extension, with no file on disk, so the result
// depends on the string alone.
TEST_P(AttachmentExtension, IsTheLowerCasedSuffixOfTheLastComponent) {
    EXPECT_EQ(attachment_extension(GetParam().name), GetParam().extension);
}

// The cases pin the edges. "archive.tar.gz" gives only ".gz", the last suffix. ".profile" and
// "README" give "", so a leading dot is no extension. "name." gives "". "dir.d/file" gives "", so
// a dot in a folder name does not count. "scan.ÄBC" gives ".äbc", so lower-casing reaches
// non-ASCII letters too.
INSTANTIATE_TEST_SUITE_P(Names, AttachmentExtension,
                         testing::Values(ExtensionCase{"REPORT.PDF", ".pdf"},
                                         ExtensionCase{"report.pdf", ".pdf"},
                                         ExtensionCase{"archive.tar.gz", ".gz"},
                                         ExtensionCase{"README", ""}, ExtensionCase{".profile", ""},
                                         ExtensionCase{"name.", ""}, ExtensionCase{"a.b.", "."},
                                         ExtensionCase{"dir.d/file", ""},
                                         ExtensionCase{"/out/attachments_1/Book.XlSx", ".xlsx"},
                                         ExtensionCase{"scan.ÄBC", ".äbc"}));

// Unsupported extensions fail at once, with the lower-cased extension and no log line.
class UnsupportedAttachment : public testing::TestWithParam<ExtensionCase> {};

// The path names a folder that does not exist. If the dispatcher opened the file before checking
// the type, it would log a line and return a reader's error instead of the type error expected
// here.
TEST_P(UnsupportedAttachment, FailsWithoutReadingOrLogging) {
    std::vector<std::string> log;
    // The file does not exist: nothing may try to open it.
    const AttachmentText result =
        extract_attachment_text("/nonexistent/folder/" + GetParam().name, collect_into(log));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.text(), "");
    // The error is exact: the fixed text followed by the lower-cased extension, for example ".tif"
    // for "scan.TIF" and "" for "README".
    EXPECT_EQ(result.error(), "Unsupported file type: " + GetParam().extension);
    EXPECT_TRUE(log.empty());
}

// These types are rejected here, including ".gz" and ".eml", which read_attachment_sources opens
// as containers. ".xlsm" is rejected even though ".xlsx" is read.
INSTANTIATE_TEST_SUITE_P(
    Names, UnsupportedAttachment,
    testing::Values(ExtensionCase{"archive.tar.gz", ".gz"}, ExtensionCase{"README", ""},
                    ExtensionCase{".profile", ""}, ExtensionCase{"scan.TIF", ".tif"},
                    ExtensionCase{"photo.webp", ".webp"}, ExtensionCase{"drawing.odg", ".odg"},
                    ExtensionCase{"diagram.vsd", ".vsd"}, ExtensionCase{"macro.XLSM", ".xlsm"},
                    ExtensionCase{"mail.eml", ".eml"}));

struct SanitizeCase {
    std::string message;
    std::string path;
    std::string expected;
};

void PrintTo(const SanitizeCase& c, std::ostream* os) {
    *os << c.message;
}

class SanitizeErrorMessage : public testing::TestWithParam<SanitizeCase> {};

// sanitize_error_message takes the message and the full path, and every occurrence of that exact
// path becomes its base name.
TEST_P(SanitizeErrorMessage, ReplacesEveryWholePathByItsBaseName) {
    EXPECT_EQ(sanitize_error_message(GetParam().message, GetParam().path), GetParam().expected);
}

// The second case shows that both occurrences are replaced. A relative path that is already a base
// name leaves the message as it was, and an empty message stays empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, SanitizeErrorMessage,
    testing::Values(SanitizeCase{"cannot open /out/att/a.pdf: gone", "/out/att/a.pdf",
                                 "cannot open a.pdf: gone"},
                    SanitizeCase{"/o/x.doc vs /o/x.doc", "/o/x.doc", "x.doc vs x.doc"},
                    // Only the whole path counts; its folder alone stays.
                    SanitizeCase{"in /o/ and /o/x.doc", "/o/x.doc", "in /o/ and x.doc"},
                    SanitizeCase{"no path here", "/o/x.doc", "no path here"},
                    SanitizeCase{"relative x.doc", "x.doc", "relative x.doc"},
                    SanitizeCase{"", "/o/x.doc", ""}));

// One case per reader kind: a file that the reader cannot read, the error prefix it returns and
// the log line it writes first.
struct FailureCase {
    // The label is the gtest name of the case, set by the name generator of the instantiation.
    std::string label;
    std::string file_name;
    // These are the bytes written under file_name. They are chosen so that the reader picked by
    // the extension cannot parse them.
    std::string content;
    // result.error() must start with this prefix. The rest of the error is the reader's
    // description with the path reduced to the base name.
    std::string error_prefix;
    // The single log line starts with this prefix, followed by the full path and ": ".
    std::string log_prefix;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

class ReaderFailure : public testing::TestWithParam<FailureCase> {};

// Each reader kind must log the full path once and must return an error that holds only the base
// name.
TEST_P(ReaderFailure, LogsTheFullPathAndReturnsTheBaseName) {
    const FailureCase& c = GetParam();
    TempDir dir;
    // The folder name holds a space. The error must not contain this folder at all, while the log
    // line must contain it.
    const auto folder = dir.path() / "attachments_msg 1";
    const std::string path = (folder / c.file_name).string();
    testing_support::write_bytes(path, c.content);

    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path, collect_into(log));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.text(), "");
    // rfind with position 0 is a starts-with test: it returns 0 only when the prefix begins the
    // string.
    ASSERT_EQ(result.error().rfind(c.error_prefix, 0), 0u) << result.error();
    // The folder is missing from the error, so the path was sanitised. The base name is still
    // present, so the name was kept rather than dropped.
    EXPECT_EQ(result.error().find(folder.string()), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(c.file_name), std::string::npos) << result.error();
    ASSERT_EQ(log.size(), 1u);
    // The description is what follows the error prefix. It is reused to rebuild the expected log
    // line, which ties the log and the error to the same description.
    const std::string description = result.error().substr(c.error_prefix.size());
    // The log line holds the full path and the description before sanitising.
    EXPECT_EQ(sanitize_error_message(log[0], path),
              c.log_prefix + c.file_name + ": " + description);
    // Before sanitising, the log line must begin with the prefix, the full path and ": ".
    EXPECT_EQ(log[0].rfind(c.log_prefix + path + ": ", 0), 0u) << log[0];
}

// This is the file signature of a PNG image. Writing it under a .pdf name makes the PDF reader
// meet another known format rather than random bytes.
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// The cases cover empty files, plain text under binary names, a four-byte BMP header and a GIF
// name holding a text line. Each reader kind appears once or more.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReaderFailure,
    testing::Values(
        FailureCase{"PngNamedPdf", "scan.pdf", kPngSignature + "rest",
                    "PDF read error: ", "Error reading PDF "},
        FailureCase{"EmptyPdf", "empty.pdf", "", "PDF read error: ", "Error reading PDF "},
        FailureCase{"TextNamedDocx", "memo.docx", "just text",
                    "Word document read error: ", "Error reading Word document "},
        FailureCase{"TextNamedDoc", "memo.doc", "just text",
                    "Word document read error: ", "Error reading Word document "},
        FailureCase{"TextNamedXlsx", "book.xlsx", "a,b\n1,2\n",
                    "Excel read error: ", "Error reading Excel file "},
        FailureCase{"EmptyXls", "book.xls", "", "Excel read error: ", "Error reading Excel file "},
        FailureCase{"TextNamedPng", "photo.png", "not an image",
                    "OCR error: ", "Error performing OCR on "},
        FailureCase{"TruncatedBmp", "photo.bmp", "BM\x10\x00",
                    "OCR error: ", "Error performing OCR on "},
        FailureCase{"TextNamedGif", "image001.gif", "Attachment image001.gif not found!",
                    "OCR error: ", "Error performing OCR on "},
        FailureCase{"TextNamedRtf", "letter.rtf", "Dear Ann",
                    "RTF document read error: ", "Error reading RTF document "}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// A missing text file fails in the general path, not in a reader-specific one. The error prefix is
// "Extraction error: ".
TEST(TextAttachment, MissingFileIsAGeneralError) {
    TempDir dir;
    const std::string path = (dir.path() / "gone" / "notes.txt").string();
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(path, collect_into(log));
    ASSERT_FALSE(result.ok());
    // The description mentions the path itself, and that occurrence is also reduced to the base
    // name.
    EXPECT_EQ(result.error(), "Extraction error: cannot open notes.txt: No such file or directory");
    ASSERT_EQ(log.size(), 1u);
    // The log keeps both occurrences of the full path unsanitised.
    EXPECT_EQ(log[0], "General error extracting text from " + path + ": cannot open " + path +
                          ": No such file or directory");
}

// The type is chosen by extension alone, so a directory named "folder.log" reaches extraction and
// fails there. Only the error prefix and the single log line are checked.
TEST(TextAttachment, FolderNamedLikeATextFileIsAGeneralError) {
    TempDir dir;
    const auto folder = dir.path() / "folder.log";
    std::filesystem::create_directories(folder);
    std::vector<std::string> log;
    const AttachmentText result = extract_attachment_text(folder.string(), collect_into(log));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Extraction error: ", 0), 0u) << result.error();
    EXPECT_EQ(log.size(), 1u);
}

// A default-constructed AttachmentLog is accepted. The failure still returns its error even though
// nothing is logged.
TEST(AttachmentText, WorksWithoutALogCallback) {
    const AttachmentText result = extract_attachment_text("/nonexistent/x.pdf", AttachmentLog());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("PDF read error: ", 0), 0u);
}

// A readable PDF yields ok() true, an empty error() and no log line.
TEST(AttachmentText, SuccessLogsNothing) {
    std::vector<std::string> log;
    const AttachmentText result =
        extract_attachment_text(fixture("attachments/two_pages.pdf").string(), collect_into(log));
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.error(), "");
    EXPECT_TRUE(log.empty());
}

// Whether an attachment's words were searched, and why not: what the evidence manifest lists so
// that "no keyword found" is never taken for "not read".
TEST(AttachmentText, SaysWhyItsWordsWereNotSearched) {
    // The whitespace-only file "empty.txt" reads successfully but has no words, so it is reported
    // as no_text.
    TempDir dir;
    testing_support::write_bytes(dir / "empty.txt", " \n\t\n");
    testing_support::write_bytes(dir / "notes.txt", "payroll\n");
    const struct {
        std::string path;
        NotSearched why;
        // Reasons are compared as prefixes, because descriptions such as a reader's error text
        // vary after the fixed part.
        std::string reason_start;  // empty: no reason
    } cases[] = {
        {(dir / "notes.txt").string(), NotSearched::no, ""},
        {fixture("attachments/ocr_text.png").string(), NotSearched::no, ""},
        {fixture("attachments/two_pages.pdf").string(), NotSearched::no, ""},
        {(dir / "archive.zip").string(), NotSearched::unsupported_type,
         "Unsupported file type: .zip"},
        {fixture("attachments/locked.pdf").string(), NotSearched::encrypted,
         "PDF read error: the PDF document locked.pdf is password-protected"},
        {(dir / "absent.docx").string(), NotSearched::read_failed, "Word document read error: "},
        {fixture("attachments/blank.png").string(), NotSearched::no_text, "OCR found no text"},
        {fixture("attachments/zero_pages.pdf").string(), NotSearched::no_text, "no text layer"},
        {(dir / "empty.txt").string(), NotSearched::no_text, "no text found"},
    };
    // "archive.zip" and "absent.docx" are never written. The zip still gives unsupported_type,
    // because the type check comes before any open. The docx gives read_failed from its reader.
    for (const auto& c : cases) {
        const AttachmentText result = extract_attachment_text(c.path, AttachmentLog());
        EXPECT_EQ(result.not_searched(), c.why) << c.path;
        if (c.reason_start.empty()) {
            EXPECT_EQ(result.reason(), "") << c.path;
        } else {
            EXPECT_EQ(result.reason().rfind(c.reason_start, 0), 0u)
                << c.path << ": " << result.reason();
        }
        // A reader that found no text still succeeded; every other gap is a failure with its
        // error as the reason.
        const bool read = c.why == NotSearched::no || c.why == NotSearched::no_text;
        // For example, blank.png is no_text and still ok(), while locked.pdf is encrypted and not
        // ok().
        EXPECT_EQ(result.ok(), read) << c.path;
        if (!read) {
            // For every failure the reason is the error text itself, so the manifest and the error
            // agree.
            EXPECT_EQ(result.reason(), result.error()) << c.path;
        }
    }
}

// has_words ignores whitespace and numbered "--- Page N ---" markers. A marker with a non-numeric
// page ("one") and a "--- Sheet: ... ---" marker do count as words.
TEST(AttachmentText, PageMarkersAloneAreNoWords) {
    EXPECT_FALSE(has_words(""));
    EXPECT_FALSE(has_words("\n--- Page 1 ---\n\n--- Page 2 ---\n  \r\n"));
    EXPECT_TRUE(has_words("\n--- Page 1 ---\nx"));
    EXPECT_TRUE(has_words("--- Page one ---"));
    EXPECT_TRUE(has_words("\n--- Sheet: Sheet1 ---\n"));
}

// Every extension in the table is lower-cased with its dot and names one reader only, so the
// reader found for it is the one that lists it.
TEST(ReaderTable, EachExtensionBelongsToOneReader) {
    // This maps each extension to the first reader that listed it. A second emplace of the same
    // extension returns false, and the failure message names both readers.
    std::map<std::string, std::string> owner;
    for (const auto& reader : attachment_readers::reader_table()) {
        EXPECT_NE(reader.read, nullptr) << reader.name;
        for (const std::string_view extension : reader.extensions) {
            const std::string text(extension);
            // Prefixing "file" checks that each listed extension is exactly what
            // attachment_extension derives: lower-cased and with its dot.
            EXPECT_EQ(attachment_extension("file" + text), text) << reader.name;
            EXPECT_TRUE(owner.emplace(text, std::string(reader.name)).second)
                << text << " is listed by " << owner[text] << " and " << reader.name;
            // The lookup must return the address of this very table entry, not merely an equal
            // reader.
            EXPECT_EQ(attachment_readers::reader_for_extension(text), &reader) << text;
        }
    }
    // A name without an extension maps to no reader.
    EXPECT_EQ(attachment_readers::reader_for_extension(""), nullptr);
}

}  // namespace
