/*
 * Turns a saved attachment into an AttachmentText. extract_attachment_text picks a reader by the
 * lower-cased extension, runs it, and hands its text to success, where has_words makes text of
 * only white space and page or slide markers count as no_text. An encrypted-document exception
 * becomes an encrypted failure at once. Any other exception first tries read_as_what_it_is, which
 * looks at the file's first 8 bytes for a reader of the same family. Only when that yields nothing
 * does fail log the full path and return an error whose path sanitize_error_message cuts to its
 * base name.
 */
#include "extraction/attachments/attachment_text.h"

#include <exception>
#include <optional>
#include <string_view>

#include "common/unicode_text.h"
#include "extraction/attachments/reader_table.h"
#include "extraction/attachments/readers.h"

namespace {

// On Windows both slashes separate components, elsewhere only '/'; "a/b.txt" gives "b.txt", and a
// path ending in a separator gives an empty view.
std::string_view last_component(std::string_view path) {
#ifdef _WIN32
    const auto cut = path.find_last_of("/\\");
#else
    const auto cut = path.rfind('/');
#endif
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Only the bytes 'A' to 'Z' change; every other byte, including those of multi-byte UTF-8
// sequences, is copied as it is.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Full Unicode lower-casing (root locale) for the rare extension with non-ASCII letters; bytes
// that are not valid UTF-8 keep the ASCII-only mapping.
std::string lower_text(std::string_view text) {
    return unicode_text::is_valid_utf8(text) ? unicode_text::to_lower(text) : lower_ascii(text);
}

// The log line carries the reader's log prefix and the full path; the returned error carries its
// error prefix and the message with that path reduced to its base name.
AttachmentText fail(const attachment_readers::ReaderDescriptor& reader, const std::string& path,
                    const std::string& what, const AttachmentLog& log,
                    NotSearched why = NotSearched::read_failed) {
    if (log) {
        log(std::string(reader.log_prefix) + path + ": " + what);
    }
    return AttachmentText::failure(
        std::string(reader.error_prefix) + sanitize_error_message(what, path), why);
}

// When a workbook's extension names the wrong format, the reader of the format that its bytes
// carry reads it. Nothing when there is no such reader or it fails as well.
std::optional<std::string> read_as_what_it_is(const attachment_readers::ReaderDescriptor& failed,
                                              const std::string& path, const AttachmentLog& log) {
    if (failed.family.empty()) {
        return std::nullopt;
    }
    // Any exception from reading the head, choosing the reader or reading the file is swallowed,
    // so the caller falls back to the first reader's error.
    try {
        const attachment_readers::ReaderDescriptor* reader = attachment_readers::stand_in_reader(
            failed, attachment_readers::read_file_head(path, 8));
        if (reader == nullptr) {
            return std::nullopt;
        }
        std::string text = reader->read(path);
        if (log) {
            log("    " + path + " is really " + std::string(reader->format_name) +
                "; read as such");
        }
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

AttachmentText fail_unless_misnamed(const attachment_readers::ReaderDescriptor& reader,
                                    const std::string& path, const std::string& what,
                                    const AttachmentLog& log) {
    if (std::optional<std::string> text = read_as_what_it_is(reader, path, log)) {
        return AttachmentText::success(std::move(*text));
    }
    return fail(reader, path, what, log);
}

// Page and slide markers stand in front of each page's or slide's text: "\n--- Page N ---\n",
// with how the page was read after the number for some ("--- Page 3 (OCR) ---").
bool is_page_marker(std::string_view line) {
    // Neither prefix matching leaves `rest` empty, which cannot end with " ---", so the line is
    // rejected there.
    constexpr std::string_view kClose = " ---";
    std::string_view rest;
    for (const std::string_view open :
         {std::string_view("--- Page "), std::string_view("--- Slide ")}) {
        if (line.starts_with(open)) {
            rest = line.substr(open.size());
        }
    }
    if (!rest.ends_with(kClose)) {
        return false;
    }
    rest.remove_suffix(kClose.size());
    const size_t digits = rest.find_first_not_of("0123456789");
    // A page number is required: "--- Page  ---" leaves `rest` empty and "--- Page x ---" starts
    // with a non-digit.
    if (digits == 0 || rest.empty()) {
        return false;
    }
    if (digits == std::string_view::npos) {
        return true;
    }
    // " (how)": letters and blanks in brackets.
    const std::string_view how = rest.substr(digits);
    // " (OCR)" passes: it has 6 characters, starts with " (", ends with ')' and the part between,
    // "OCR", holds only letters and blanks; " ()" fails the length test.
    return how.size() > 3 && how.starts_with(" (") && how.ends_with(')') &&
           how.substr(2, how.size() - 3)
                   .find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ") ==
               std::string_view::npos;
}

}  // namespace

// The text is kept either way; only the status and the reason depend on whether it has words.
AttachmentText AttachmentText::success(std::string text, std::string_view no_text_reason,
                                       std::string notes) {
    if (has_words(text)) {
        return AttachmentText(std::move(text), {}, NotSearched::no, {}, std::move(notes));
    }
    return AttachmentText(std::move(text), {}, NotSearched::no_text, std::string(no_text_reason),
                          std::move(notes));
}

// Lines are split on '\n'. The `<=` also visits the piece after the last break, so empty text is
// one empty line and yields false. For "\n--- Page 1 ---\n" every line is blank or a marker:
// false.
bool has_words(std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t\r\f\v") != std::string_view::npos &&
            !is_page_marker(line)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// ".bashrc" and "notes." give empty, "a.tar.gz" gives ".gz", and "x.tar." gives "." because its
// last dot is not its only one.
std::string attachment_extension(const std::string& attachment_path) {
    const std::string_view name = last_component(attachment_path);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const bool only_dot = name.find('.') == dot;
    if (only_dot && (dot == 0 || dot + 1 == name.size())) {
        return {};
    }
    return lower_text(name.substr(dot));
}

std::string sanitize_error_message(const std::string& error_message,
                                   const std::string& attachment_path) {
    // An empty path must return early: find with an empty needle matches at every position, and
    // the loop would never end.
    if (attachment_path.empty()) {
        return error_message;
    }
    const std::string_view base = last_component(attachment_path);
    std::string out;
    out.reserve(error_message.size());
    size_t from = 0;
    for (;;) {
        // Occurrences are replaced left to right without overlap; "cannot open /tmp/a/b.pdf"
        // becomes "cannot open b.pdf".
        const size_t hit = error_message.find(attachment_path, from);
        if (hit == std::string::npos) {
            break;
        }
        out.append(error_message, from, hit - from);
        out.append(base);
        from = hit + attachment_path.size();
    }
    out.append(error_message, from, std::string::npos);
    return out;
}

AttachmentText extract_attachment_text(const std::string& attachment_path,
                                       const AttachmentLog& log) {
    const std::string extension = attachment_extension(attachment_path);
    const attachment_readers::ReaderDescriptor* reader =
        attachment_readers::reader_for_extension(extension);
    if (reader == nullptr) {
        // No reader means no log line; a file without an extension gives "Unsupported file type: "
        // with nothing after it.
        return AttachmentText::failure("Unsupported file type: " + extension,
                                       NotSearched::unsupported_type);
    }
    try {
        attachment_readers::ReaderOutput output =
            attachment_readers::run_reader(*reader, attachment_path);
        return AttachmentText::success(std::move(output.text), reader->no_text,
                                       std::move(output.notes));
    } catch (const attachment_readers::EncryptedDocument& e) {
        return fail(*reader, attachment_path, e.what(), log, NotSearched::encrypted);
    } catch (const std::exception& e) {
        return fail_unless_misnamed(*reader, attachment_path, e.what(), log);
    } catch (...) {
        return fail_unless_misnamed(*reader, attachment_path, "unknown failure", log);
    }
}
