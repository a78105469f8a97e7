/*
 * Rewrites rows of an audit table as CSV text in one of several column layouts and byte encodings.
 * layout_columns picks the output columns, each read from a named table column or computed per
 * row. write_export_variant looks those names up once, writes an optional type line and the
 * heading row, then each row, and hands buffered text to the sink through emit, which re-encodes
 * it. export_variant gathers every piece into one string; export_rows writes a row range through
 * the table's own CSV writer.
 */
#include "support/export_variants.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "audit/ip_split.h"

namespace {

// One column of the output: a heading and where its cells come from.
struct OutColumn {
    std::string heading;
    std::string source;  // a column of the table; empty for `value`
    // Takes the row's position within the written range, so 0 for the first row written whatever
    // `begin` is; when set it is used instead of `source`.
    std::function<std::string(size_t index)> value;
};

// `rows` only feeds ResultCount when the variant leaves result_count at 0; for rows [10, 25) every
// row then says 15.
std::vector<OutColumn> layout_columns(const AuditTable& raw, const ExportVariant& v, size_t rows) {
    std::vector<OutColumn> columns;
    auto from = [](const char* heading, const char* source) {
        return OutColumn{heading, source, nullptr};
    };
    switch (v.layout) {
        case ExportLayout::current:
            for (const auto& column : raw.columns()) {
                columns.push_back(OutColumn{column.name, column.name, nullptr});
            }
            break;
        case ExportLayout::older_portal:
            // Headings differ from the table's names here: UserIds reads UserId and Operations
            // reads Operation.
            columns = {from("CreationDate", "CreationDate"), from("UserIds", "UserId"),
                       from("Operations", "Operation"), from("AuditData", "AuditData")};
            break;
        case ExportLayout::cmdlet:
        case ExportLayout::cmdlet_with_type: {
            const uint64_t count = v.result_count ? v.result_count : rows;
            // Eleven columns, six read from the table (Identity from RecordId) and five computed,
            // of which ResultIndex counts from 1 within the written range.
            columns = {
                OutColumn{
                    "RunspaceId", "",
                    [](size_t) { return std::string("5d1b6c1e-3f0a-4c55-9d43-0b7c6f1e2a90"); }},
                from("RecordType", "RecordType"),
                from("CreationDate", "CreationDate"),
                from("UserIds", "UserId"),
                from("Operations", "Operation"),
                from("AuditData", "AuditData"),
                OutColumn{"ResultIndex", "", [](size_t i) { return std::to_string(i + 1); }},
                OutColumn{"ResultCount", "", [count](size_t) { return std::to_string(count); }},
                from("Identity", "RecordId"),
                OutColumn{"IsValid", "", [](size_t) { return std::string("True"); }},
                OutColumn{"ObjectState", "", [](size_t) { return std::string("Unchanged"); }},
            };
            break;
        }
    }
    return columns;
}

// Quotes when forced or when the text holds the separator, a double quote, CR or LF, doubling each
// quote inside; with ';' as separator a,b stays bare.
void append_field(std::string& out, std::string_view text, char sep, bool always_quote) {
    const bool quote = always_quote || text.find_first_of(std::string{sep, '"', '\r', '\n'}) !=
                                           std::string_view::npos;
    if (!quote) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// The next code point of UTF-8 text at `i` (the text is valid UTF-8).
uint32_t next_code_point(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length and 0x7F >> length keeps its payload bits; each continuation
    // byte adds six bits. For C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t code = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += length;
    return code;
}

// Code points above 0xFFFF become a surrogate pair, each unit low byte first: 0x1F600 gives 0xD83D
// then 0xDE00.
void append_utf16le(std::string& out, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = next_code_point(utf8, i);
        auto unit = [&](uint32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        };
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
}

// ASCII and 0xA0 to 0xFF are written as the byte of the same value; any other code point is looked
// up in kHigh, where position p gives byte 0x80 + p.
void append_windows1252(std::string& out, std::string_view utf8) {
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t code = next_code_point(utf8, i);
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            out.push_back(static_cast<char>(code));
            continue;
        }
        const auto* at = std::find(std::begin(kHigh), std::end(kHigh), code);
        out.push_back(at == std::end(kHigh) ? '?' : static_cast<char>(0x80 + (at - kHigh)));
    }
}

}  // namespace

void write_export_variant(const AuditTable& raw, const ExportVariant& v,
                          const std::function<void(std::string_view)>& sink) {
    // Clamping end first and begin to end keeps end - begin from underflowing: begin 50 on a
    // 20-row table gives headings only.
    const size_t end = std::min(v.end, raw.row_count());
    const size_t begin = std::min(v.begin, end);
    const std::vector<OutColumn> columns = layout_columns(raw, v, end - begin);
    // Cmdlet layouts quote every field, headings included, and write "" for a missing cell where
    // other layouts leave it empty.
    const bool cmdlet =
        v.layout == ExportLayout::cmdlet || v.layout == ExportLayout::cmdlet_with_type;
    std::vector<const TextColumn*> sources;
    for (const OutColumn& column : columns) {
        const auto index = column.source.empty() ? std::nullopt : raw.find(column.source);
        sources.push_back(index ? &raw.column(*index).text : nullptr);
    }
    std::string line;
    std::string encoded;
    // Converts the buffered text at once; the byte order mark goes only on the first piece. Pieces
    // end at row ends, so no character is split between them.
    auto emit = [&](bool first) {
        encoded.clear();
        switch (v.encoding) {
            case ExportEncoding::utf8:
                encoded = line;
                break;
            case ExportEncoding::utf8_bom:
                encoded = (first ? "\xEF\xBB\xBF" : "") + line;
                break;
            case ExportEncoding::utf16le_bom:
                if (first) {
                    encoded = "\xFF\xFE";
                }
                append_utf16le(encoded, line);
                break;
            case ExportEncoding::windows1252:
                append_windows1252(encoded, line);
                break;
        }
        sink(encoded);
        line.clear();
    };
    // The type line shares the first piece with the headings, so any byte order mark comes before
    // it.
    if (v.layout == ExportLayout::cmdlet_with_type) {
        line = "#TYPE System.Management.Automation.PSCustomObject\r\n";
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c) {
            line.push_back(v.separator);
        }
        append_field(line, columns[c].heading, v.separator, cmdlet);
    }
    line += "\r\n";
    emit(true);
    std::string scratch;
    for (size_t r = begin; r < end; ++r) {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c) {
                line.push_back(v.separator);
            }
            if (columns[c].value) {
                append_field(line, columns[c].value(r - begin), v.separator, cmdlet);
            } else if (sources[c] && !sources[c]->is_missing(r)) {
                append_field(line, sources[c]->read(r, scratch), v.separator, cmdlet);
            } else if (cmdlet) {
                line += "\"\"";
            }
        }
        line += "\r\n";
        // Flushes once the buffer passes 65,536 bytes or at the last row, so every piece holds
        // whole rows.
        if (line.size() > (1u << 16) || r + 1 == end) {
            emit(false);
        }
    }
}

std::string export_variant(const AuditTable& raw, const ExportVariant& variant) {
    std::string out;
    write_export_variant(raw, variant, [&](std::string_view piece) { out.append(piece); });
    return out;
}

// end - begin is the row count, so begin must not exceed end; begin 3 and end 6 give rows 3, 4 and
// 5.
std::string export_rows(const AuditTable& table, uint32_t begin, uint32_t end) {
    std::vector<uint32_t> rows(end - begin);
    std::iota(rows.begin(), rows.end(), begin);
    std::string out;
    append_table_csv(out, table, rows, "\r\n");
    return out;
}
