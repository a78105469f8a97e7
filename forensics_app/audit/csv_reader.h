#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The cells of a CSV text, column by column, as byte ranges of the text itself.
struct CsvColumns {
    std::vector<std::string> header;
    size_t rows = 0;
    // Per column, per row: where the cell starts and how long it is (UINT32_MAX: missing).
    std::vector<std::vector<uint64_t>> offsets;
    std::vector<std::vector<uint32_t>> lengths;
};

// Reads RFC 4180 CSV from `text[0, size)`: an optional UTF-8 byte-order mark, a header line,
// then data rows; blank lines are skipped; a field may be quoted, with "" standing for one quote
// and commas and line breaks as data. Empty fields are missing; short rows are padded with
// missing cells; a row longer than the header, an unterminated quote, text that is not UTF-8 or
// a text without a header line is an error (the returned description).
//
// Quoted fields are unescaped where they stand, so cell ranges point into `text`, which must be
// writable. The work is split over `threads` threads (0: one per core).
std::optional<std::string> parse_csv_in_place(char* text, size_t size, unsigned threads,
                                              CsvColumns& out);
