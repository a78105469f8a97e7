#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/unicode_text.h"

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
// Per page: the page marker and the page's text.
std::string read_pdf_text(const std::string& path);
// Top-level body paragraphs joined by "\n".
std::string read_docx_text(const std::string& path);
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
