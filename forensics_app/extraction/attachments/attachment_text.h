#pragma once

#include <functional>
#include <string>
#include <string_view>

// Receives one status-log line (UTF-8, without a line break).
using AttachmentLog = std::function<void(const std::string&)>;

// Why the words of an attachment were not searched.
enum class NotSearched {
    no,                // they were
    unsupported_type,  // no reader reads files of its extension
    encrypted,         // the document needs a password
    read_failed,       // its reader failed
    no_text,           // its reader found no text (OCR read no words, a PDF without a text layer)
    limit,             // a bound of the container walk was reached before it (depth, items, bytes)
};

// The outcome of reading one saved attachment: exactly one of a text (possibly empty) or an
// error text, and whether its words could be searched at all.
class AttachmentText {
  public:
    // A text; one without words (see has_words) counts as not searched, for `no_text_reason`.
    // `notes` says how the reader read it, where that matters ("pages 3, 5 read by OCR").
    static AttachmentText success(std::string text,
                                  std::string_view no_text_reason = "no text found",
                                  std::string notes = {});
    static AttachmentText failure(std::string error, NotSearched why = NotSearched::read_failed) {
        std::string reason = error;
        return AttachmentText({}, std::move(error), why, std::move(reason));
    }

    // An item left unread because a bound was reached, `bound` naming it ("nesting depth of 4
    // levels"): the error "not searched: bound reached (nesting depth of 4 levels)", the reason
    // "bound reached (nesting depth of 4 levels)".
    static AttachmentText bound_reached(std::string_view bound) {
        std::string reason = "bound reached (" + std::string(bound) + ")";
        return AttachmentText({}, "not searched: " + reason, NotSearched::limit, reason);
    }

    bool ok() const {
        return not_searched_ == NotSearched::no || not_searched_ == NotSearched::no_text;
    }
    // The extracted text; empty on failure.
    const std::string& text() const { return text_; }
    // The error text; empty on success.
    const std::string& error() const { return error_; }
    // Whether, and why not, the attachment's words were searched.
    NotSearched not_searched() const { return not_searched_; }
    // Why not, in words: the error text, or what its reader says of a file without text ("OCR
    // found no text"); empty when the words were searched.
    const std::string& reason() const { return reason_; }
    // How the reader read the file, when that is worth recording: pages read by OCR, pages whose
    // OCR failed or that were left out; empty otherwise.
    const std::string& notes() const { return notes_; }

  private:
    AttachmentText(std::string text, std::string error, NotSearched why, std::string reason,
                   std::string notes = {})
        : text_(std::move(text)),
          error_(std::move(error)),
          not_searched_(why),
          reason_(std::move(reason)),
          notes_(std::move(notes)) {}

    std::string text_;
    std::string error_;
    NotSearched not_searched_ = NotSearched::no;
    std::string reason_;
    std::string notes_;
};

// Whether `text` holds anything but white space and the page and slide markers that readers put
// in front of each page or slide ("--- Page N ---", "--- Page N (OCR) ---", "--- Slide N ---").
bool has_words(std::string_view text);

// Turns the saved attachment at `attachment_path` into plain text. The reader is chosen by the
// lower-cased extension of the file name. Only when that reader fails are the file's first bytes
// looked at: a document that is really in another format of its family (an .xlsx package named
// .xls, a .docx package or an RTF file named .doc, and the reverse) is read by that format's
// reader, with one line to `log` saying so. Never throws:
// every failure becomes an error text that names the file by its base name, after one line about
// it (with the full path) to `log`.
AttachmentText extract_attachment_text(const std::string& attachment_path,
                                       const AttachmentLog& log);

// `error_message` with every occurrence of the whole `attachment_path` text replaced by the path's
// last component.
std::string sanitize_error_message(const std::string& error_message,
                                   const std::string& attachment_path);

// The part of the last path component from its last "." on, lower-cased; empty when that
// component has no dot, or its only dot is its first or last character.
std::string attachment_extension(const std::string& attachment_path);
