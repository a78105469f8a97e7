#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/unicode_text.h"
#include "extraction/attachments/reader_table.h"

// The readers behind extract_attachment_text. Each reads the whole file and returns its text, or
// throws ReadError (or another std::exception) whose what() describes the failure.
namespace attachment_readers {

class ReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A document that cannot be read without its password.
class EncryptedDocument : public ReadError {
  public:
    using ReadError::ReadError;
};

// The whole file as bytes; throws file_io::FileError ("cannot open PATH: REASON") when it
// cannot be opened or read.
inline std::string read_file_bytes(const std::string& path) {
    return file_io::read_whole_file(path);
}
// The file's first `count` bytes (fewer when it is shorter); throws file_io::FileError.
inline std::string read_file_head(const std::string& path, size_t count) {
    return file_io::read_file_head(path, count);
}

// The marker in front of each page's text: "\n--- Page N ---\n", N counted from 1.
inline std::string page_marker(size_t page_number) {
    return "\n--- Page " + std::to_string(page_number) + " ---\n";
}

// The file as UTF-8 with invalid sequences dropped; a file that starts with a UTF-16 byte-order
// mark is decoded as UTF-16 instead.
std::string read_text_file(const std::string& path);
// The marker of a page that has no text layer: "\n--- Page N (HOW) ---\n", where HOW says how it
// was read ("OCR", "OCR failed", "not read by OCR").
inline std::string page_marker(size_t page_number, std::string_view how) {
    return "\n--- Page " + std::to_string(page_number) + " (" + std::string(how) + ") ---\n";
}

// How a PDF's pages without a text layer (scanned pages) are read by OCR.
struct PdfOcrSettings {
    // Pages recognised at once, each on its own thread with its own engine; 0: one per core.
    unsigned threads = 0;
    // At most this many pages of one document are rendered for OCR; later ones are left out
    // and noted.
    size_t max_pages = 200;
    // Rendering resolution; a page larger than `max_pixels` at it is rendered smaller.
    double dpi = 300;
    double max_pixels = 50e6;
};

// Per page: the page marker and the page's text. A page whose text layer has no visible
// characters is rendered and read by OCR, and its marker says so ("--- Page 3 (OCR) ---"); the
// notes name those pages, the pages whose OCR failed and those left out by the page limit.
ReaderOutput read_pdf(const std::string& path, const PdfOcrSettings& settings);
std::string read_pdf_text(const std::string& path);
ReaderOutput read_pdf_noted(const std::string& path);
// Top-level body paragraphs joined by "\n".
std::string read_docx_text(const std::string& path);
// A Word 97-2003 document's text (the main text, then footnotes, headers, comments and the
// other stories), paragraphs ended by "\n", table cells by "\t"; field codes are left out and
// their results kept. A password-protected document is EncryptedDocument.
std::string read_doc_text(const std::string& path);
// The text of a PowerPoint 97-2003 presentation's text records, in stream order, one block a
// line; the master slides' placeholder texts are left out.
std::string read_ppt_text(const std::string& path);
// Per slide in show order: "\n--- Slide N ---\n", the slide's paragraphs and, after "Notes:",
// its speaker notes.
std::string read_pptx_text(const std::string& path);
// An OpenDocument file's content: paragraphs and headings one a line, the slides of a
// presentation after their slide markers, the sheets of a spreadsheet as the workbook readers
// render them.
std::string read_odf_text(const std::string& path);
// An HTML document's text (text::html_to_text), decoded by its byte-order mark or declared
// character set.
std::string read_html_text(const std::string& path);
// An iCalendar, vCalendar or vCard file as "NAME (PARAMETERS): value" lines (see
// text::content_lines_to_text).
std::string read_calendar_text(const std::string& path);
// Per sheet: "\n--- Sheet: NAME ---\n" and the sheet as a text table.
std::string read_xlsx_text(const std::string& path);
std::string read_xls_text(const std::string& path);
// The text that the OCR engine recognises in the image; for an image of several pages (a TIFF
// file's pages, a GIF file's frames) each page's text after its page marker.
std::string read_image_text(const std::string& path);

// An RTF document's plain text (see text::rtf_to_text); a file that does not start as an RTF
// document is a ReadError.
std::string read_rtf_text(const std::string& path);

// Text-encoding helpers shared by the readers.
// UTF-16 without its byte-order mark as UTF-8; a trailing odd byte and unpaired surrogates are
// dropped.
std::string decode_utf16(std::string_view bytes, bool big_endian);
using unicode_text::append_utf8;
using unicode_text::drop_invalid_utf8;

}  // namespace attachment_readers
