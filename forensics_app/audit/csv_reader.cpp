#include "audit/csv_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kMissing = UINT32_MAX;
// Set on a cell's length while its raw bytes still need unescaping.
constexpr uint32_t kRawFlag = 0x80000000u;

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// One slice of the text, scanned by one thread.
struct Chunk {
    size_t begin = 0;  // where its first row starts (a guess until checked)
    size_t end = 0;    // rows starting before this belong to the chunk
    size_t stop = 0;   // where scanning actually stopped: the next chunk must begin here
    size_t rows = 0;
    std::vector<std::vector<uint64_t>> offsets;
    std::vector<std::vector<uint32_t>> lengths;
    std::string error;
    size_t error_row = 0;  // the row (within the chunk) the error belongs to
    size_t error_pos = 0;
};

// Scans one record starting at `pos` (not a blank line). Calls `cell(offset, length)` per
// field; lengths carry kRawFlag when the field must be unescaped. Returns false on an
// unterminated quote. On return `pos` is past the record's line end.
template <typename CellFn>
bool scan_record(const char* text, size_t size, size_t& pos, CellFn&& cell) {
    for (;;) {
        const size_t field_start = pos;
        bool raw = false;
        if (pos < size && text[pos] == '"') {
            ++pos;
            for (;;) {
                const void* q = std::memchr(text + pos, '"', size - pos);
                if (!q) {
                    return false;
                }
                pos = static_cast<size_t>(static_cast<const char*>(q) - text);
                if (pos + 1 < size && text[pos + 1] == '"') {
                    raw = true;
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            // Bytes after the closing quote and before the next separator are kept as data.
            while (pos < size && text[pos] != ',' && !is_line_end(text[pos])) {
                raw = true;
                ++pos;
            }
            if (raw) {
                cell(field_start, static_cast<uint32_t>(pos - field_start) | kRawFlag);
            } else {
                cell(field_start + 1, static_cast<uint32_t>(pos - field_start - 2));
            }
        } else {
            while (pos < size && text[pos] != ',' && !is_line_end(text[pos])) {
                ++pos;
            }
            cell(field_start, static_cast<uint32_t>(pos - field_start));
        }
        if (pos < size && text[pos] == ',') {
            ++pos;
            if (pos >= size) {
                cell(pos, 0);
                return true;
            }
            continue;
        }
        if (pos < size && text[pos] == '\r') {
            ++pos;
        }
        if (pos < size && text[pos] == '\n') {
            ++pos;
        }
        return true;
    }
}

size_t skip_blank_lines(const char* text, size_t size, size_t pos) {
    while (pos < size && is_line_end(text[pos])) {
        ++pos;
    }
    return pos;
}

// Unescapes a raw field in place: the field starts at `start` with `length` raw bytes.
// Returns the new length; the text begins at `start`.
uint32_t unescape_in_place(char* text, size_t start, uint32_t length) {
    size_t read = start;
    size_t write = start;
    const size_t end = start + length;
    bool quoted = false;
    if (read < end && text[read] == '"') {
        quoted = true;
        ++read;
    }
    while (read < end) {
        // Move the run up to the next quote in one go.
        const void* q = std::memchr(text + read, '"', end - read);
        const size_t run_end = q ? static_cast<size_t>(static_cast<const char*>(q) - text) : end;
        if (write != read) {
            std::memmove(text + write, text + read, run_end - read);
        }
        write += run_end - read;
        read = run_end;
        if (read >= end) {
            break;
        }
        if (quoted && read + 1 < end && text[read + 1] == '"') {
            text[write++] = '"';
            read += 2;
        } else if (quoted) {
            quoted = false;  // closing quote
            ++read;
        } else {
            text[write++] = '"';  // a quote outside quotes is data
            ++read;
        }
    }
    return static_cast<uint32_t>(write - start);
}

void scan_chunk(const char* text, size_t size, size_t columns, Chunk& chunk) {
    chunk.offsets.assign(columns, {});
    chunk.lengths.assign(columns, {});
    size_t pos = skip_blank_lines(text, size, chunk.begin);
    while (pos < size && pos < chunk.end) {
        size_t field = 0;
        bool too_long = false;
        const size_t row_start = pos;
        const bool ok = scan_record(text, size, pos, [&](uint64_t offset, uint32_t length) {
            if (field < columns) {
                chunk.offsets[field].push_back(offset);
                chunk.lengths[field].push_back(length == 0 ? kMissing : length);
            } else {
                too_long = true;
            }
            ++field;
        });
        if (!ok) {
            chunk.error = "unexpected end of file inside a quoted field";
            chunk.error_row = chunk.rows;
            chunk.error_pos = row_start;
            chunk.stop = size;
            return;
        }
        if (too_long) {
            chunk.error =
                "expected " + std::to_string(columns) + " fields, saw " + std::to_string(field);
            chunk.error_row = chunk.rows;
            chunk.error_pos = row_start;
            chunk.stop = pos;
            return;
        }
        for (; field < columns; ++field) {
            chunk.offsets[field].push_back(0);
            chunk.lengths[field].push_back(kMissing);
        }
        ++chunk.rows;
        pos = skip_blank_lines(text, size, pos);
    }
    chunk.stop = std::max(pos, std::min(chunk.end, size));
}

void unescape_chunk(char* text, Chunk& chunk) {
    for (size_t c = 0; c < chunk.lengths.size(); ++c) {
        auto& lengths = chunk.lengths[c];
        auto& offsets = chunk.offsets[c];
        for (size_t r = 0; r < lengths.size(); ++r) {
            if (lengths[r] != kMissing && (lengths[r] & kRawFlag)) {
                const uint32_t n = unescape_in_place(text, offsets[r], lengths[r] & ~kRawFlag);
                lengths[r] = n == 0 ? kMissing : n;
            }
        }
    }
}

size_t line_number_at(const char* text, size_t pos) {
    return static_cast<size_t>(std::count(text, text + pos, '\n')) + 1;
}

// The first offset where the text stops being UTF-8 (only called once validation failed).
size_t first_invalid_utf8(const char* text, size_t size) {
    size_t lo = 0;
    size_t hi = size;
    // Narrow down by halves on character boundaries, then report the start of the bad region.
    while (hi - lo > 64) {
        size_t mid = lo + (hi - lo) / 2;
        while (mid > lo && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) {
            --mid;
        }
        if (mid == lo) {
            break;
        }
        if (!simdjson::validate_utf8(text + lo, mid - lo)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

}  // namespace

std::optional<std::string> parse_csv_in_place(char* text, size_t size, unsigned threads,
                                              CsvColumns& out) {
    out = CsvColumns{};
    if (!simdjson::validate_utf8(text, size)) {
        const size_t at = first_invalid_utf8(text, size);
        return "the file is not UTF-8 text (invalid bytes near line " +
               std::to_string(line_number_at(text, at)) + ")";
    }
    size_t pos = 0;
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        pos = 3;
    }
    pos = skip_blank_lines(text, size, pos);
    if (pos >= size) {
        return std::string("No columns to parse from file");
    }
    std::vector<std::pair<uint64_t, uint32_t>> header_cells;
    if (!scan_record(text, size, pos, [&](uint64_t offset, uint32_t length) {
            header_cells.emplace_back(offset, length);
        })) {
        return std::string("unexpected end of file inside a quoted field of the header");
    }
    for (auto [offset, length] : header_cells) {
        if (length & kRawFlag) {
            length = unescape_in_place(text, offset, length & ~kRawFlag);
        }
        out.header.emplace_back(text + offset, length);
    }
    const size_t columns = out.header.size();
    const size_t body = pos;

    // Chunks start after a line feed that an even number of quotes precedes: in well-formed CSV
    // that is a row boundary. Each guess is checked against where the previous chunk stopped.
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    const size_t min_chunk = size_t{4} << 20;
    const size_t count = std::clamp<size_t>((size - body) / min_chunk, 1, threads);
    std::vector<Chunk> chunks(count);
    {
        size_t quotes = 0;
        size_t counted_to = body;
        chunks[0].begin = body;
        for (size_t k = 1; k < count; ++k) {
            size_t cut = std::max(body + (size - body) * k / count, counted_to);
            quotes += static_cast<size_t>(std::count(text + counted_to, text + cut, '"'));
            counted_to = cut;
            // Move forward to a line feed outside quotes.
            while (cut < size) {
                const char c = text[cut];
                ++cut;
                if (c == '"') {
                    ++quotes;
                } else if (c == '\n' && quotes % 2 == 0) {
                    break;
                }
            }
            counted_to = cut;
            chunks[k].begin = cut;
            chunks[k - 1].end = cut;
        }
        chunks[count - 1].end = size;
    }
    auto run = [&](auto&& work) {
        std::vector<std::thread> pool;
        for (size_t k = 1; k < count; ++k) {
            pool.emplace_back([&, k] { work(chunks[k]); });
        }
        work(chunks[0]);
        for (auto& t : pool) {
            t.join();
        }
    };
    run([&](Chunk& chunk) { scan_chunk(text, size, columns, chunk); });

    bool aligned = true;
    for (size_t k = 0; k + 1 < count; ++k) {
        if (!chunks[k].error.empty() || chunks[k].stop != chunks[k + 1].begin) {
            aligned = chunks[k].error.empty() ? false : aligned;
            break;
        }
    }
    if (!aligned) {
        // A guessed boundary fell inside a record: scan the whole body in one go.
        chunks.assign(1, Chunk{});
        chunks[0].begin = body;
        chunks[0].end = size;
        scan_chunk(text, size, columns, chunks[0]);
    }
    size_t rows_before = 0;
    for (const Chunk& chunk : chunks) {
        if (!chunk.error.empty()) {
            return "Error tokenizing data in data row " +
                   std::to_string(rows_before + chunk.error_row + 1) + " (line " +
                   std::to_string(line_number_at(text, chunk.error_pos)) + "): " + chunk.error;
        }
        rows_before += chunk.rows;
    }
    if (chunks.size() == count) {
        run([&](Chunk& chunk) { unescape_chunk(text, chunk); });
    } else {
        unescape_chunk(text, chunks[0]);
    }

    out.rows = rows_before;
    out.offsets.resize(columns);
    out.lengths.resize(columns);
    for (size_t c = 0; c < columns; ++c) {
        out.offsets[c].reserve(out.rows);
        out.lengths[c].reserve(out.rows);
        for (Chunk& chunk : chunks) {
            out.offsets[c].insert(out.offsets[c].end(), chunk.offsets[c].begin(),
                                  chunk.offsets[c].end());
            out.lengths[c].insert(out.lengths[c].end(), chunk.lengths[c].begin(),
                                  chunk.lengths[c].end());
            std::vector<uint64_t>().swap(chunk.offsets[c]);
            std::vector<uint32_t>().swap(chunk.lengths[c]);
        }
    }
    return std::nullopt;
}
