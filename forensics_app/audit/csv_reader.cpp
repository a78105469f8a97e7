#include "audit/csv_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUELVANE_WIDE_UNESCAPE 1
#else
#define QUELVANE_WIDE_UNESCAPE 0
#endif

#include "audit/parallel_parts.h"

namespace {

constexpr uint32_t kMissing = kCsvMissing;
constexpr uint32_t kRawFlag = kCsvRawFlag;
// UTF-8 is checked this far ahead of the row being split, so the check and the split both work
// on memory that is in the cache.
constexpr size_t kCheckBlock = size_t{1} << 18;

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// One slice of the text, scanned by one thread.
struct Chunk {
    size_t begin = 0;  // where its first row starts (a guess until checked)
    size_t end = 0;    // rows starting before this belong to the chunk
    size_t stop = 0;   // where scanning actually stopped: the next chunk must begin here
    size_t rows = 0;
    std::vector<MappedArray<uint64_t>> offsets;
    std::vector<MappedArray<uint32_t>> lengths;
    std::string error;
    bool not_utf8 = false;
    size_t error_row = 0;  // the row (within the chunk) the error belongs to
    size_t error_pos = 0;
};

// The quote that closes a quoted field whose text starts at `pos`: a quote that another does not
// follow (a pair stands for one quote). Returns its position, or `size` when there is none;
// sets `doubled` when a pair was passed. Looks at 16 bytes at a time: exports quote JSON, so
// pairs come every few bytes.
size_t closing_quote(const char* text, size_t size, size_t pos, bool& doubled) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    while (pos + 16 <= size) {
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos)), quote)));
        bool moved = false;
        while (mask != 0) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(mask));
            const size_t at = pos + i;
            if (at + 1 < size && text[at + 1] == '"') {
                doubled = true;
                if (i == 15) {
                    pos = at + 2;  // the pair's second quote opens the next block
                    moved = true;
                    break;
                }
                mask &= ~(3u << i);
                continue;
            }
            return at;
        }
        if (!moved) {
            pos += 16;
        }
    }
#endif
    for (;;) {
        const void* q = std::memchr(text + pos, '"', size - pos);
        if (!q) {
            return size;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(q) - text);
        if (at + 1 < size && text[at + 1] == '"') {
            doubled = true;
            pos = at + 2;
            continue;
        }
        return at;
    }
}

// Scans one record starting at `pos` (not a blank line). Calls `cell(offset, length)` per
// field; lengths carry kRawFlag when the field must be unescaped. Returns false on an
// unterminated quote. On return `pos` is past the record's line end.
template <typename CellFn>
bool scan_record(const char* text, size_t size, char sep, size_t& pos, CellFn&& cell) {
    for (;;) {
        const size_t field_start = pos;
        bool raw = false;
        if (pos < size && text[pos] == '"') {
            pos = closing_quote(text, size, pos + 1, raw);
            if (pos >= size) {
                return false;
            }
            ++pos;
            // Bytes after the closing quote and before the next separator are kept as data.
            while (pos < size && text[pos] != sep && !is_line_end(text[pos])) {
                raw = true;
                ++pos;
            }
            if (raw) {
                cell(field_start, static_cast<uint32_t>(pos - field_start) | kRawFlag);
            } else {
                cell(field_start + 1, static_cast<uint32_t>(pos - field_start - 2));
            }
        } else {
            while (pos < size && text[pos] != sep && !is_line_end(text[pos])) {
                ++pos;
            }
            cell(field_start, static_cast<uint32_t>(pos - field_start));
        }
        if (pos < size && text[pos] == sep) {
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

// Checks text[from, to) as UTF-8 up to a character boundary at or before `to` (or `size`);
// returns where checking stopped, or SIZE_MAX when the bytes are not UTF-8.
size_t check_utf8_until(const char* text, size_t size, size_t from, size_t to) {
    to = std::min(to, size);
    if (to < size) {
        const size_t floor = to > from + 4 ? to - 4 : from;
        while (to > floor && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) {
            --to;
        }
    }
    if (to <= from) {
        return from;
    }
    return simdjson::validate_utf8(text + from, to - from) ? to : SIZE_MAX;
}

// The first offset where the text stops being UTF-8 (only called once checking failed).
size_t first_invalid_utf8(const char* text, size_t from, size_t size) {
    size_t lo = from;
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

// Scans the rows of a chunk. Once its first rows show how long a row is, room is made for the
// rows of `room_for` bytes (the chunk's own, or the whole body for a first chunk that the others
// are appended to), so that the cells are not copied as they grow; room never written costs no
// memory.
void scan_chunk(const char* text, size_t size, char sep, size_t columns, bool check_utf8,
                size_t room_for, Chunk& chunk) {
    chunk.offsets.assign(columns, {});
    chunk.lengths.assign(columns, {});
    constexpr size_t kSampleRows = 256;
    size_t checked = chunk.begin;
    auto check = [&](size_t to) {
        if (!check_utf8 || checked >= to) {
            return true;
        }
        const size_t reached = check_utf8_until(text, size, checked, to);
        if (reached == SIZE_MAX) {
            chunk.not_utf8 = true;
            chunk.error_pos = first_invalid_utf8(text, checked, size);
            chunk.error = "the file is not UTF-8 text";
            return false;
        }
        checked = reached;
        return true;
    };
    size_t pos = skip_blank_lines(text, size, chunk.begin);
    while (pos < size && pos < chunk.end) {
        if (pos + kCheckBlock / 2 > checked && !check(pos + kCheckBlock)) {
            chunk.stop = size;
            return;
        }
        size_t field = 0;
        bool too_long = false;
        const size_t row_start = pos;
        const bool ok = scan_record(text, size, sep, pos, [&](uint64_t offset, uint32_t length) {
            if (field < columns) {
                chunk.offsets[field].push_back(offset);
                chunk.lengths[field].push_back(length == 0 ? kMissing : length);
            } else {
                too_long = true;
            }
            ++field;
        });
        if (!ok) {
            if (!check(size)) {
                chunk.stop = size;
                return;
            }
            chunk.error = "unexpected end of file inside a quoted field";
            chunk.error_row = chunk.rows;
            chunk.error_pos = row_start;
            chunk.stop = size;
            return;
        }
        if (too_long) {
            if (!check(pos)) {
                chunk.stop = size;
                return;
            }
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
        if (chunk.rows == kSampleRows) {
            // Short first rows must not make room for far more rows than the text can hold: no
            // more than one per 32 bytes (shorter rows grow their cells as before). The room is
            // advice only: when it cannot be had, the cells grow as they are found.
            const double row_bytes = std::max(32.0, double(pos - chunk.begin) / kSampleRows);
            const auto rows = static_cast<size_t>(1.1 * double(room_for) / row_bytes) + kSampleRows;
            try {
                for (size_t c = 0; c < columns; ++c) {
                    chunk.offsets[c].reserve(rows);
                    chunk.lengths[c].reserve(rows);
                }
            } catch (const std::bad_alloc&) {
            }
        }
    }
    chunk.stop = std::max(pos, std::min(chunk.end, size));
    check(chunk.stop);
}

// A guess at the first row that starts at or after `from`: after a line feed, where the next two
// records each have as many fields as the header. (A line feed inside a quoted field seldom
// passes; a wrong guess is caught later and costs only speed.)
size_t likely_row_start(const char* text, size_t size, size_t from, char sep, size_t columns) {
    size_t first = size;
    size_t pos = from;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const void* lf = std::memchr(text + pos, '\n', size - pos);
        if (!lf) {
            break;
        }
        const size_t candidate = static_cast<size_t>(static_cast<const char*>(lf) - text) + 1;
        first = std::min(first, candidate);
        size_t p = candidate;
        bool plausible = true;
        for (int n = 0; n < 2 && p < size && plausible; ++n) {
            size_t fields = 0;
            plausible = scan_record(text, size, sep, p, [&](uint64_t, uint32_t) { ++fields; }) &&
                        fields == columns;
            p = skip_blank_lines(text, size, p);
        }
        if (plausible) {
            return candidate;
        }
        pos = candidate;
    }
    return first;
}

size_t line_number_at(const char* text, size_t pos) {
    return static_cast<size_t>(std::count(text, text + pos, '\n')) + 1;
}

// The end of the line that starts at `pos` (before its line break).
size_t line_end(const char* text, size_t size, size_t pos) {
    while (pos < size && !is_line_end(text[pos])) {
        ++pos;
    }
    return pos;
}

bool starts_with(const char* text, size_t size, size_t pos, std::string_view prefix) {
    return size - pos >= prefix.size() &&
           std::memcmp(text + pos, prefix.data(), prefix.size()) == 0;
}

// The separator the header line at `pos` uses most often outside quotes.
char detect_separator(const char* text, size_t size, size_t pos) {
    size_t commas = 0;
    size_t tabs = 0;
    size_t semicolons = 0;
    bool quoted = false;
    for (; pos < size; ++pos) {
        const char c = text[pos];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && is_line_end(c)) {
            break;
        } else if (!quoted) {
            commas += c == ',';
            tabs += c == '\t';
            semicolons += c == ';';
        }
    }
    if (tabs > commas && tabs >= semicolons) {
        return '\t';
    }
    if (semicolons > commas && semicolons > tabs) {
        return ';';
    }
    return ',';
}

}  // namespace

namespace csv_detail {

void unescape_portable(std::string_view raw, std::string& out) {
    const size_t start = out.size();
    // Room for the text and for 16-byte stores past its end.
    out.resize(start + raw.size() + 16);
    char* w = out.data() + start;
    const char* r = raw.data();
    const char* const end = raw.data() + raw.size();
    bool quoted = false;
    if (r < end && *r == '"') {
        quoted = true;
        ++r;
#if defined(__SSE2__)
        // The quoted part, 16 bytes at a time: copy, then step to the first quote if any.
        const __m128i quote = _mm_set1_epi8('"');
        while (end - r >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), block);
            const auto mask =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
            if (mask == 0) {
                r += 16;
                w += 16;
                continue;
            }
            const unsigned i = static_cast<unsigned>(__builtin_ctz(mask));
            r += i;
            w += i;
            if (r + 1 < end && r[1] == '"') {
                *w++ = '"';
                r += 2;
                continue;
            }
            quoted = false;  // the closing quote
            ++r;
            break;
        }
#endif
    }
    while (r < end) {
        const char c = *r;
        if (c != '"') {
            *w++ = c;
            ++r;
        } else if (quoted && r + 1 < end && r[1] == '"') {
            *w++ = '"';
            r += 2;
        } else if (quoted) {
            quoted = false;  // closing quote
            ++r;
        } else {
            *w++ = '"';  // a quote outside quotes is data
            ++r;
        }
    }
    out.resize(static_cast<size_t>(w - out.data()));
}

}  // namespace csv_detail

#if QUELVANE_WIDE_UNESCAPE
namespace {

constexpr uint64_t kEvenBits = 0x5555555555555555ULL;

// The quotes of a block that open a pair: in each run of quotes, the first, third, fifth, ...
// (bit i stands for byte i). With `carry`, byte 0 closes the pair that the previous block's last
// byte opened, and the run is counted from byte 1.
uint64_t pair_openers(uint64_t quotes, bool carry) {
    const uint64_t own = quotes & ~uint64_t(carry);
    const uint64_t starts = own & ~(own << 1);
    // Adding a run's lowest bit clears the run: the runs that start on an even byte.
    const uint64_t even_runs = own & ~(own + (starts & kEvenBits));
    const uint64_t odd_runs = own & ~even_runs;
    return (even_runs & kEvenBits) | (odd_runs & ~kEvenBits);
}

// The quoted part of a field from `r` on, 64 bytes at a time: each "" written as one quote, up to
// the closing quote (a quote that opens no pair), which it steps over. Returns where reading
// stopped; `w` is left where writing did. Writes up to 64 bytes past what it keeps.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"))) const char*
unescape_quoted_wide(const char* r, const char* end, char*& w) {
    const __m512i quote = _mm512_set1_epi8('"');
    bool carry = false;
    while (r < end) {
        const auto n = static_cast<unsigned>(std::min<ptrdiff_t>(end - r, 64));
        const uint64_t valid = _bzhi_u64(~uint64_t{0}, n);
        const __m512i block = _mm512_maskz_loadu_epi8(valid, r);
        const uint64_t quotes = _mm512_cmpeq_epi8_mask(block, quote) & valid;
        const uint64_t openers = pair_openers(quotes, carry);
        const uint64_t partners = quotes & ~openers;
        uint64_t next_is_quote = quotes >> 1;
        if (n == 64 && r + 64 < end && r[64] == '"') {
            next_is_quote |= uint64_t{1} << 63;
        }
        const uint64_t closing = openers & ~next_is_quote;
        const unsigned length = closing ? static_cast<unsigned>(_tzcnt_u64(closing)) : n;
        const uint64_t keep = ~partners & _bzhi_u64(~uint64_t{0}, length);
        _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(keep, block));
        w += _mm_popcnt_u64(keep);
        if (closing) {
            return r + length + 1;
        }
        carry = (openers >> 63) != 0;
        r += n;
    }
    return r;
}

bool wide_unescape_available() {
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    return available;
}

}  // namespace
#endif

namespace csv_detail {

bool unescape_wide(std::string_view raw, std::string& out) {
#if QUELVANE_WIDE_UNESCAPE
    if (!wide_unescape_available()) {
        return false;
    }
    const size_t start = out.size();
    // Room for the text and for the 64-byte stores past its end.
    out.resize(start + raw.size() + 64);
    char* w = out.data() + start;
    const char* r = raw.data();
    const char* const end = raw.data() + raw.size();
    if (r < end && *r == '"') {
        r = unescape_quoted_wide(r + 1, end, w);
    }
    // What follows the closing quote (nothing, in a well-formed field) is data, quotes too.
    for (; r < end; ++r) {
        *w++ = *r;
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return true;
#else
    (void)raw;
    (void)out;
    return false;
#endif
}

}  // namespace csv_detail

void unescape_csv_field(std::string_view raw, std::string& out) {
    if (!csv_detail::unescape_wide(raw, out)) {
        csv_detail::unescape_portable(raw, out);
    }
}

std::optional<CsvError> parse_csv(const char* text, size_t size, unsigned threads, bool check_utf8,
                                  CsvColumns& out) {
    out = CsvColumns{};
    size_t pos = 0;
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        pos = 3;
    }
    pos = skip_blank_lines(text, size, pos);
    // Lines that tools put before the header: PowerShell's type line and Excel's separator line.
    std::optional<char> named_separator;
    for (;;) {
        const size_t end = line_end(text, size, pos);
        if (starts_with(text, size, pos, "#TYPE")) {
            out.skipped_lines.emplace_back(text + pos, end - pos);
        } else if (starts_with(text, size, pos, "sep=") && end - pos <= 5) {
            out.skipped_lines.emplace_back(text + pos, end - pos);
            if (end - pos == 5) {
                named_separator = text[pos + 4];
            }
        } else {
            break;
        }
        pos = skip_blank_lines(text, size, end);
    }
    if (pos >= size) {
        return CsvError{false, "No columns to parse from file"};
    }
    const char sep = named_separator ? *named_separator : detect_separator(text, size, pos);
    out.separator = sep;
    const size_t header_start = pos;
    std::vector<std::pair<uint64_t, uint32_t>> header_cells;
    if (!scan_record(text, size, sep, pos, [&](uint64_t offset, uint32_t length) {
            header_cells.emplace_back(offset, length);
        })) {
        return CsvError{false, "unexpected end of file inside a quoted field of the header"};
    }
    if (check_utf8 && check_utf8_until(text, size, 0, pos) == SIZE_MAX) {
        return CsvError{
            true, "the file is not UTF-8 text (invalid bytes near line " +
                      std::to_string(line_number_at(text, first_invalid_utf8(text, 0, pos))) + ")"};
    }
    (void)header_start;
    for (auto [offset, length] : header_cells) {
        std::string name;
        if (length != 0 && (length & kRawFlag)) {
            unescape_csv_field(std::string_view(text + offset, length & ~kRawFlag), name);
        } else {
            name.assign(text + offset, length);
        }
        out.header.push_back(std::move(name));
    }
    const size_t columns = out.header.size();
    const size_t body = pos;

    // Chunks start at a guessed row boundary; each guess is checked against where the previous
    // chunk really stopped.
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    const size_t min_chunk = size_t{4} << 20;
    const size_t count = std::clamp<size_t>((size - body) / min_chunk, 1, threads);
    std::vector<Chunk> chunks(count);
    chunks[0].begin = body;
    for (size_t k = 1; k < count; ++k) {
        const size_t guess = std::max(body + (size - body) * k / count, chunks[k - 1].begin);
        chunks[k].begin = likely_row_start(text, size, guess, sep, columns);
        chunks[k - 1].end = chunks[k].begin;
    }
    chunks[count - 1].end = size;
    run_parts(static_cast<unsigned>(count), [&](unsigned k) {
        const Chunk& chunk = chunks[k];
        scan_chunk(text, size, sep, columns, check_utf8,
                   k == 0 ? size - body : chunk.end - chunk.begin, chunks[k]);
    });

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
        scan_chunk(text, size, sep, columns, check_utf8, size - body, chunks[0]);
    }
    // Invalid UTF-8 anywhere outweighs a syntax error: the text may be in another encoding.
    for (const Chunk& chunk : chunks) {
        if (chunk.not_utf8) {
            return CsvError{true, "the file is not UTF-8 text (invalid bytes near line " +
                                      std::to_string(line_number_at(text, chunk.error_pos)) + ")"};
        }
    }
    size_t rows_before = 0;
    for (const Chunk& chunk : chunks) {
        if (!chunk.error.empty()) {
            return CsvError{false, "Error tokenizing data in data row " +
                                       std::to_string(rows_before + chunk.error_row + 1) +
                                       " (line " +
                                       std::to_string(line_number_at(text, chunk.error_pos)) +
                                       "): " + chunk.error};
        }
        rows_before += chunk.rows;
    }

    out.rows = rows_before;
    out.offsets.resize(columns);
    out.lengths.resize(columns);
    // The chunks' cells are joined column by column, the columns shared among the threads.
    const unsigned joiners = chunks.size() == 1 ? 1 : std::min<unsigned>(threads, columns);
    // The first chunk's cells have room for the others' (see scan_chunk).
    run_parts(joiners, [&](unsigned k) {
        for (size_t c = k; c < columns; c += joiners) {
            out.offsets[c] = std::move(chunks[0].offsets[c]);
            out.lengths[c] = std::move(chunks[0].lengths[c]);
            out.offsets[c].reserve(out.rows);
            out.lengths[c].reserve(out.rows);
            for (Chunk& chunk : std::span(chunks).subspan(1)) {
                out.offsets[c].insert(out.offsets[c].end(), chunk.offsets[c].begin(),
                                      chunk.offsets[c].end());
                out.lengths[c].insert(out.lengths[c].end(), chunk.lengths[c].begin(),
                                      chunk.lengths[c].end());
                MappedArray<uint64_t>().swap(chunk.offsets[c]);
                MappedArray<uint32_t>().swap(chunk.lengths[c]);
            }
        }
    });
    return std::nullopt;
}
