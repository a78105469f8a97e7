#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/large_array.h"

// A cell's length when the cell is missing (an empty field).
inline constexpr uint32_t kCsvMissing = UINT32_MAX;
// Set on a cell's length when its bytes are a quoted field still to be unescaped.
inline constexpr uint32_t kCsvRawFlag = 0x80000000u;

// The cells of a CSV text, column by column, as byte ranges of the text itself.
struct CsvColumns {
    std::vector<std::string> header;
    size_t rows = 0;
    char separator = ',';
    // Lines before the header that are not part of the table ("#TYPE ...", "sep=;").
    std::vector<std::string> skipped_lines;
    // Per column, per row: where the cell starts and how long it is (kCsvMissing: missing; with
    // kCsvRawFlag: a quoted field, quotes included, for unescape_csv_field). Scratch that the
    // table's columns are narrowed from: mapped on its own, given back when freed.
    std::vector<MappedArray<uint64_t>> offsets;
    std::vector<MappedArray<uint32_t>> lengths;
};

struct CsvError {
    bool not_utf8 = false;  // the text is not UTF-8 (it may be in another encoding)
    std::string message;
};

// Reads RFC 4180 CSV from `text[0, size)`: an optional UTF-8 byte-order mark, optional lines
// "#TYPE ..." (PowerShell's Export-Csv) and "sep=X" (Excel), a header line, then data rows;
// blank lines are skipped; a field may be quoted, with "" standing for one quote and separators
// and line breaks as data. The separator is the one a "sep=" line names, else the one of comma,
// tab and semicolon that the header line holds most often outside quotes (comma on a tie).
// Empty fields are missing; short rows are padded with missing cells; a row longer than the
// header, an unterminated quote, a text without a header line, or (with `check_utf8`) text that
// is not UTF-8 is an error.
//
// The text is only read: cells are ranges of it, quoted ones left for unescape_csv_field. UTF-8
// is checked as the rows are split, on memory just read. The work is split over `threads`
// threads (0: one per core).
std::optional<CsvError> parse_csv(const char* text, size_t size, unsigned threads, bool check_utf8,
                                  CsvColumns& out);

// Appends the text of a raw quoted field (quotes included, as parse_csv marks it) to `out`.
void unescape_csv_field(std::string_view raw, std::string& out);

// The two ways unescape_csv_field works, for tests to hold against each other: byte by byte on
// any processor, and 64 bytes at a time where the processor has AVX-512 VBMI2 (elsewhere
// unescape_wide does nothing and returns false).
namespace csv_detail {
void unescape_portable(std::string_view raw, std::string& out);
bool unescape_wide(std::string_view raw, std::string& out);
}  // namespace csv_detail
