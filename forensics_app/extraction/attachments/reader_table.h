#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Everything extract_attachment_text knows about one attachment reader, in one place: the
// extensions it reads, how it words its failures and the function that reads.
namespace attachment_readers {

// Reads the whole file at the path and returns its text; throws on failure, with a description
// of the failure in what().
using ReadFunction = std::string (*)(const std::string& path);

// A reader's text and its notes on how it read the file ("pages 3, 5 read by OCR"; may be empty).
struct ReaderOutput {
    std::string text;
    std::string notes;
};
using NotedReadFunction = ReaderOutput (*)(const std::string& path);

struct ReaderDescriptor {
    // The kind of document, for people reading the table ("PDF", "Word document", ...).
    std::string_view name;
    // Lower-cased, with the dot; each extension belongs to one reader only.
    std::vector<std::string_view> extensions;
    // A failure writes `log_prefix`, the full path, ": " and the description to the status log,
    // and returns `error_prefix` and the description with the path reduced to its base name.
    std::string_view log_prefix;
    std::string_view error_prefix;
    ReadFunction read = nullptr;
    // The same reading with notes, for readers that have something to say; used in place of
    // `read` by run_reader when set.
    NotedReadFunction read_noted = nullptr;
    // Readers of one family (workbooks, Word documents, presentations) stand in for each other
    // when a file's extension lies:
    // when the reader that the extension chose fails and the file begins with another family
    // member's `signature`, that member reads it. Empty for readers without a family.
    std::string_view family = {};
    std::string_view signature = {};
    // The format as the status log names it when a file turns out to be in it.
    std::string_view format_name = {};
    // Why a file whose reading gave no text was not searched, for the evidence manifest.
    std::string_view no_text = "no text found";
};

// Reads the file at `path` with `reader`, with its notes where it gives some.
ReaderOutput run_reader(const ReaderDescriptor& reader, const std::string& path);

// The readers in a fixed order.
std::span<const ReaderDescriptor> reader_table();

// The reader of `extension` (as attachment_extension gives it), or nullptr when none reads it.
const ReaderDescriptor* reader_for_extension(std::string_view extension);

// The other reader of `failed`'s family whose signature `leading_bytes` begin with, or nullptr.
const ReaderDescriptor* stand_in_reader(const ReaderDescriptor& failed,
                                        std::string_view leading_bytes);

}  // namespace attachment_readers
