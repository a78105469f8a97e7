#pragma once

#include <functional>
#include <string>

// Receives one status-log line (UTF-8, without a line break).
using AttachmentLog = std::function<void(const std::string&)>;

// The outcome of reading one saved attachment: exactly one of a text (possibly empty) or an
// error text.
class AttachmentText {
  public:
    static AttachmentText success(std::string text) { return AttachmentText(std::move(text), {}); }
    static AttachmentText failure(std::string error) {
        return AttachmentText({}, std::move(error), true);
    }

    bool ok() const { return !failed_; }
    // The extracted text; empty on failure.
    const std::string& text() const { return text_; }
    // The error text; empty on success.
    const std::string& error() const { return error_; }

  private:
    AttachmentText(std::string text, std::string error, bool failed = false)
        : text_(std::move(text)), error_(std::move(error)), failed_(failed) {}

    std::string text_;
    std::string error_;
    bool failed_ = false;
};

// Turns the saved attachment at `attachment_path` into plain text. The reader is chosen by the
// lower-cased extension of the file name. Only when that reader fails are the file's first bytes
// looked at: a workbook that is really in the other workbook format (an .xlsx package named .xls,
// or the reverse) is read by that format's reader, with one line to `log` saying so. Never throws:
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
