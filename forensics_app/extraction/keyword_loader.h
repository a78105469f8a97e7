#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Reading an analyst's keyword file: CSV, plain text, or RTF with one comma-separated run of
// keywords after the control word \strokec2.

enum class KeywordLoadStatus {
    loaded,        // read; `keywords` holds the list, possibly empty
    not_found,     // no path, or nothing at it; the caller keeps its previous list
    failed,        // unreadable, a directory, not UTF-8, too large: the list is empty
    rtf_unparsed,  // RTF without a keyword run: the list is empty
};

struct KeywordLoadResult {
    KeywordLoadStatus status = KeywordLoadStatus::failed;
    std::vector<std::string> keywords;   // unique, each at least 2 code points, first-seen order
    std::vector<std::string> log_lines;  // the status-log lines, in order

    bool ok() const { return status == KeywordLoadStatus::loaded; }
};

// Files above this size are refused ("Error loading keywords file: {e}").
inline constexpr std::uintmax_t kMaxKeywordFileBytes = 64ull * 1024 * 1024;
// A CSV cell longer than this (in bytes) makes the CSV reading fail, so the fallback split
// takes over.
inline constexpr std::size_t kMaxCsvCellBytes = 128 * 1024;

// Reads the keyword file at `path` (UTF-8 as given; an empty path counts as missing).
KeywordLoadResult load_keyword_file(const std::filesystem::path& path);

// Parses the bytes of a keyword file, as load_keyword_file does once the file is read. A UTF-8
// byte-order mark at the start is dropped.
KeywordLoadResult parse_keyword_text(std::string_view bytes);

// The pieces of the CSV reading: every non-empty trimmed cell, row by row and left to right.
// Returns false when the text cannot be read as CSV (a NUL character, or a cell over
// kMaxCsvCellBytes).
bool read_csv_keyword_cells(std::string_view text, std::vector<std::string>& cells);
