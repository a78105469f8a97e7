#include "audit/json_records.h"

#include "audit/parallel_parts.h"
#include "common/large_array.h"
#include "common/unicode_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kMissing = TextColumn::kMissing;

// The cells one record gives, in the order of the columns they fill.
enum Field { kId, kOperation, kUser, kRecordType, kFieldCount };

// Set on a field's length when its string holds escapes.
constexpr uint32_t kEscaped = 0x80000000u;

// One record: its AuditData object, and where its fields' values are (a string's contents
// without the quotes, or a number's token). Kept small: a file holds millions.
struct Record {
    uint64_t begin = 0;  // the AuditData object
    uint64_t at[kFieldCount] = {};
    uint32_t length[kFieldCount] = {kMissing, kMissing, kMissing, kMissing};
    uint32_t size = 0;         // of the AuditData object
    bool graph = false;        // the AuditData is the envelope's `auditData`
    bool audit_marks = false;  // the AuditData names CreationTime, Operation or RecordType
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct LaterRecords;

// A structural scan of JSON text in [0, end): it finds where values start and end, reading only
// what it must (member names of the records, the few values taken as cells). Nesting is counted,
// never recursed into, so no depth of input can exhaust the stack; what is inside a record is
// checked when the record is parsed.
class Scanner {
  public:
    Scanner(std::string_view text, size_t from, size_t end)
        : s_(text.data()), end_(end), p_(from) {}

    // For a line of JSON lines whose object runs from `record_begin` to `record_end`: once that
    // record (not one inside it, as a page's) has named its Id, Operation, RecordType and
    // UserId, and is no Graph envelope, the rest of its members are left to the parse of its
    // AuditData, which reads the whole record anyway.
    void end_record_at(size_t record_begin, size_t record_end) {
        record_begin_ = record_begin;
        record_end_ = record_end;
    }

    size_t pos() const { return p_; }
    bool at_end() { return skip_space() >= end_; }
    char peek() { return p_ < end_ ? s_[p_] : '\0'; }
    size_t skip_space() {
        while (p_ < end_ && is_space(s_[p_])) {
            ++p_;
        }
        return p_;
    }

    // At a '"': moves past the closing quote. `escaped` tells whether a backslash was inside.
    bool skip_string(bool* escaped = nullptr) {
        size_t q = p_ + 1;
        bool any_escape = false;
        for (;;) {
            q = next_quote_or_backslash(q);
            if (q >= end_) {
                return false;
            }
            if (s_[q] == '"') {
                break;
            }
            any_escape = true;
            q += 2;  // the backslash and the character it escapes
        }
        if (escaped) {
            *escaped = any_escape;
        }
        p_ = q + 1;
        return true;
    }

    // Moves past one value of any kind.
    bool skip_value() {
        const char c = peek();
        if (c == '"') {
            return skip_string();
        }
        if (c != '{' && c != '[') {
            const size_t start = p_;
            while (p_ < end_ && !is_space(s_[p_]) && s_[p_] != ',' && s_[p_] != '}' &&
                   s_[p_] != ']') {
                ++p_;
            }
            return p_ > start;
        }
        size_t depth = 0;
        while (p_ < end_) {
            const char d = s_[p_];
            if (d == '"') {
                if (!skip_string()) {
                    return false;
                }
                continue;
            }
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                --depth;
                if (depth == 0) {
                    ++p_;
                    return true;
                }
            }
            ++p_;
        }
        return false;
    }

    // At a '{': the members of a record object. `level` 0 is the record itself (which may be a
    // Graph envelope), 1 its `auditData`. With `page`, a member `value` that is an array is read
    // as the records of a Graph page.
    bool scan_object(Record& record, int level, MappedArray<Record>* page, bool& is_page) {
        if (opens_empty('}')) {
            return true;
        }
        for (bool more = true; more;) {
            skip_space();
            if (peek() != '"') {
                return false;
            }
            const size_t key_at = p_ + 1;
            if (!skip_string()) {
                return false;
            }
            const std::string_view key(s_ + key_at, p_ - 1 - key_at);
            skip_space();
            if (peek() != ':') {
                return false;
            }
            ++p_;
            skip_space();
            if (!scan_member(record, level, page, is_page, key) || !separator('}', more)) {
                return false;
            }
            if (more && level == 0 && record_end_ != 0 && record.begin == record_begin_ &&
                !is_page && has_record_cells(record)) {
                p_ = record_end_;
                return true;
            }
        }
        return true;
    }

    // At a '[': each element that is an object is a record; anything else is skipped and
    // counted. False when the array breaks off (the records before the break are kept).
    bool scan_records(MappedArray<Record>& out, size_t& not_records) {
        if (opens_empty(']')) {
            return true;
        }
        return scan_elements(out, not_records, true);
    }

    // The elements of an array of records from the one at the current position on: up to and
    // past the closing bracket with `close`, else up to it.
    bool scan_elements(MappedArray<Record>& out, size_t& not_records, bool close) {
        for (bool more = true; more;) {
            skip_space();
            if (later_ && p_ == later_start_ && take_later(out, not_records)) {
                return separator(']', more);  // the later part ends at the closing bracket
            }
            if (peek() == '{') {
                Record record;
                if (!scan_record(record, nullptr, nullptr)) {
                    return false;
                }
                out.push_back(record);
            } else {
                if (!skip_value()) {
                    return false;
                }
                ++not_records;
            }
            skip_space();
            if (!close && peek() == ']') {
                return true;
            }
            if (!separator(']', more)) {
                return false;
            }
        }
        return true;
    }

    // Where the records of a later part of the text, scanned beside this scan, are to be
    // taken in (see LaterRecords).
    void take_later_at(LaterRecords* later, size_t start) {
        later_ = later;
        later_start_ = start;
    }

    // At a '{': one record (or, with `page`, a Graph page whose records go there).
    bool scan_record(Record& record, MappedArray<Record>* page, bool* is_page) {
        record.begin = p_;
        bool unused = false;
        if (!scan_object(record, 0, page, is_page ? *is_page : unused)) {
            return false;
        }
        if (!record.graph) {
            record.size = static_cast<uint32_t>(std::min<size_t>(p_ - record.begin, kMissing));
        }
        return true;
    }

    size_t page_not_records = 0;

  private:
    // At an opening bracket: moves past it; true when the closing one follows at once.
    bool opens_empty(char close) {
        ++p_;
        skip_space();
        if (peek() == close) {
            ++p_;
            return true;
        }
        return false;
    }

    // After a member or an element: moves past a ',' (`more`) or the closing bracket; false at
    // anything else.
    bool separator(char close, bool& more) {
        skip_space();
        more = peek() == ',';
        if (more || peek() == close) {
            ++p_;
            return true;
        }
        return false;
    }

    // The first '"' or '\\' at or after `q`, or end_ when there is none.
    size_t next_quote_or_backslash(size_t q) const {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i slash = _mm_set1_epi8('\\');
        while (q + 16 <= end_) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + q));
            const int hits = _mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, slash)));
            if (hits != 0) {
                return q + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
            }
            q += 16;
        }
#endif
        while (q < end_ && s_[q] != '"' && s_[q] != '\\') {
            ++q;
        }
        return q;
    }

    bool scan_member(Record& record, int level, MappedArray<Record>* page, bool& is_page,
                     std::string_view key) {
        const char c = peek();
        if (level == 0 && c == '{' && key == "auditData") {
            Record inner;
            inner.begin = p_;
            bool unused = false;
            if (!scan_object(inner, 1, nullptr, unused)) {
                return false;
            }
            record.graph = true;
            record.begin = inner.begin;
            record.size = static_cast<uint32_t>(std::min<size_t>(p_ - inner.begin, kMissing));
            // The AuditData's own values win over the envelope's.
            for (int f = 0; f < kFieldCount; ++f) {
                if (inner.length[f] != kMissing) {
                    record.at[f] = inner.at[f];
                    record.length[f] = inner.length[f];
                }
            }
            record.audit_marks = inner.audit_marks;
            return true;
        }
        if (page && c == '[' && key == "value") {
            is_page = true;
            return scan_records(*page, page_not_records);
        }
        int slot = -1;
        bool envelope = false;  // a Graph envelope's value, which the AuditData's replaces
        if (key == "Id") {
            slot = kId;
        } else if (key == "Operation") {
            slot = kOperation;
        } else if (key == "UserId") {
            slot = kUser;
        } else if (key == "RecordType") {
            slot = kRecordType;
        } else if (level == 0) {
            envelope = true;
            if (key == "id") {
                slot = kId;
            } else if (key == "operation") {
                slot = kOperation;
            } else if (key == "userPrincipalName") {
                slot = kUser;
            } else if (key == "auditLogRecordType") {
                slot = kRecordType;
            }
        }
        if (key == "CreationTime" || key == "Operation" || key == "RecordType") {
            record.audit_marks = true;
        }
        const size_t start = p_;
        bool escaped = false;
        const bool is_string = c == '"';
        if (!(is_string ? skip_string(&escaped) : skip_value())) {
            return false;
        }
        if (slot >= 0 && (is_string || c == '-' || (c >= '0' && c <= '9')) &&
            !(envelope && (record.graph || record.length[slot] != kMissing))) {
            const size_t at = is_string ? start + 1 : start;
            const size_t length = (is_string ? p_ - 1 : p_) - at;
            if (length > 0 && length < kEscaped) {
                record.at[slot] = at;
                record.length[slot] = static_cast<uint32_t>(length) | (escaped ? kEscaped : 0);
            }
        }
        return true;
    }

    static bool has_record_cells(const Record& record) {
        if (record.graph || !record.audit_marks) {
            return false;
        }
        for (int f = 0; f < kFieldCount; ++f) {
            if (record.length[f] == kMissing) {
                return false;
            }
        }
        return true;
    }

    bool take_later(MappedArray<Record>& out, size_t& not_records);

    const char* s_;
    size_t end_;
    size_t p_;
    size_t record_begin_ = 0;
    size_t record_end_ = 0;
    LaterRecords* later_ = nullptr;
    size_t later_start_ = 0;
};

// The records of an array's second half, scanned on a thread of their own from a guessed
// element boundary to the array's closing bracket, while the first half is scanned from the
// start. The guess is only used when the scan from the start reaches that very position as the
// start of an element of an array of records: then the elements from there on are the ones
// scanned here, and the scan goes on after them. Anywhere else (the guess fell inside a record,
// or this scan broke off) the scan from the start reads on as if there were no guess.
struct LaterRecords {
    size_t start = 0;
    MappedArray<Record> records;
    size_t not_records = 0;
    size_t end = 0;  // at the closing bracket
    bool ok = false;
    bool taken = false;  // the scan from the start took these records in
    std::thread thread;

    LaterRecords(std::string_view text, size_t at) : start(at) {
        thread = std::thread([this, text] {
            try {
                records.reserve((text.size() - start) / 1024 + 16);
                Scanner scanner(text, start, text.size());
                ok = scanner.scan_elements(records, not_records, false);
                end = scanner.pos();
            } catch (...) {
                ok = false;
            }
        });
    }
    LaterRecords(const LaterRecords&) = delete;
    LaterRecords& operator=(const LaterRecords&) = delete;
    ~LaterRecords() { wait(); }
    void wait() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

bool Scanner::take_later(MappedArray<Record>& out, size_t& not_records) {
    LaterRecords* later = later_;
    later_ = nullptr;
    later->wait();
    if (!later->ok) {
        return false;
    }
    later->taken = true;
    out.insert(out.end(), later->records.begin(), later->records.end());
    MappedArray<Record>().swap(later->records);
    not_records += later->not_records;
    p_ = later->end;
    return true;
}

// A guess at where an element of an array of records starts, near the middle of [start, end):
// a '{' after a '}' and a ',' (white space between them allowed) whose first member is named
// as records' first members usually are. 0 when none is found close by.
size_t guess_record_start(std::string_view text, size_t start) {
    constexpr size_t kLookAhead = 4u << 20;
    size_t at = start + (text.size() - start) / 2;
    const size_t stop = std::min(text.size(), at + kLookAhead);
    // The first members of a Management Activity API record and of a Graph auditLogRecord (an
    // "Id" would also match the items nested in many records).
    static constexpr std::string_view kFirstMembers[] = {"\"CreationTime\"", "\"id\""};
    while (at < stop) {
        const size_t comma = text.find(',', at);
        if (comma == std::string_view::npos || comma >= stop) {
            return 0;
        }
        at = comma + 1;
        size_t before = comma;
        while (before > start && is_space(text[before - 1])) {
            --before;
        }
        if (before == start || text[before - 1] != '}') {
            continue;
        }
        size_t open = comma + 1;
        while (open < stop && is_space(text[open])) {
            ++open;
        }
        if (open >= stop || text[open] != '{') {
            continue;
        }
        size_t key = open + 1;
        while (key < stop && is_space(text[key])) {
            ++key;
        }
        for (const std::string_view first : kFirstMembers) {
            if (text.substr(key, first.size()) == first) {
                return open;
            }
        }
    }
    return 0;
}

std::string count_text(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Every top-level value of the text, in order: arrays of records, pages, single records. With
// `lines`, each line is one value, and a line that cannot be read is skipped and counted.
struct Scan {
    MappedArray<Record> records;
    // The records in parts, one after another (a part per thread for JSON lines).
    std::vector<MappedArray<Record>> lists;
    size_t not_records = 0;  // array elements that are no object
    size_t bad_lines = 0;    // JSON lines that could not be read
    size_t broken_at = 0;    // where the text breaks off (with `broken`)
    bool broken = false;
    bool broken_at_start = false;  // in the first value
    bool any_page = false;
    bool any_array = false;
    bool lines = false;
    unsigned parts = 1;  // scanned at once
};

// Texts from this size on are scanned in two halves at once.
constexpr size_t kPartedScan = 1u << 20;

bool scan_value(Scanner& scanner, Scan& scan) {
    const char c = scanner.peek();
    if (c == '[') {
        scan.any_array = true;
        return scanner.scan_records(scan.records, scan.not_records);
    }
    if (c != '{') {
        return false;
    }
    Record record;
    MappedArray<Record> page;
    // A file that is one page fills the room made for its records; a line of JSON lines is rarely
    // a page, and room made for it would only be given back.
    page.reserve(!scan.lines && scan.records.empty() ? scan.records.capacity() : 0);
    bool is_page = false;
    if (!scanner.scan_record(record, &page, &is_page)) {
        if (is_page) {
            // The page's records before the break are kept.
            scan.records.insert(scan.records.end(), page.begin(), page.end());
        }
        return false;
    }
    if (is_page) {
        scan.any_page = true;
        if (scan.records.empty()) {
            scan.records.swap(page);  // the usual file: one page, nothing to copy
        } else {
            scan.records.insert(scan.records.end(), page.begin(), page.end());
        }
        scan.not_records += scanner.page_not_records;
        scanner.page_not_records = 0;
        return true;
    }
    scan.records.push_back(record);
    return true;
}

// Whether the text is JSON lines: its first line holds an object from start to end. A record
// is rarely more than a few kilobytes, so the first line is looked for only in the first
// megabytes: a blob or a page on one line is not read through for it. (JSON lines whose first
// record is longer are still read, as values one after another.)
bool first_line_is_an_object(std::string_view text, size_t start) {
    constexpr size_t kLongestFirstLine = 4u << 20;
    if (start >= text.size() || text[start] != '{') {
        return false;
    }
    const size_t newline = text.substr(0, start + kLongestFirstLine).find('\n', start);
    if (newline == std::string_view::npos) {
        return false;
    }
    size_t last = newline;
    while (last > start && is_space(text[last - 1])) {
        --last;
    }
    return last > start && text[last - 1] == '}' &&
           text.find_first_not_of(" \t\r\n", newline) != std::string_view::npos;
}

Scan scan_text(std::string_view text, size_t start, unsigned threads) {
    Scan scan;
    scan.lines = first_line_is_an_object(text, start);
    if (!scan.lines) {
        // Records are rarely shorter than this; a guess that saves most of the regrowing.
        scan.records.reserve(text.size() / 1024 + 16);
        Scanner scanner(text, start, text.size());
        // A large array (a blob, a page) is scanned in two halves at once.
        std::optional<LaterRecords> later;
        if (threads > 1 && text.size() - start >= kPartedScan) {
            if (const size_t at = guess_record_start(text, start); at != 0) {
                later.emplace(text, at);
                scanner.take_later_at(&*later, at);
            }
        }
        while (!scanner.at_end()) {
            const size_t at = scanner.pos();
            if (!scan_value(scanner, scan)) {
                scan.broken = true;
                scan.broken_at = scanner.pos();
                scan.broken_at_start = at == start;
                break;
            }
        }
        scan.lists.push_back(std::move(scan.records));
        scan.parts = later && later->taken ? 2 : 1;
        return scan;
    }
    // Every line is a record, so the lines are split in parts, one per thread, at line ends.
    const size_t span = text.size() - start;
    const unsigned parts = span < (1u << 20) ? 1 : std::max(1u, threads);
    std::vector<size_t> cuts{start};
    for (unsigned k = 1; k < parts; ++k) {
        const size_t guess = std::max(cuts.back(), start + span / parts * k);
        const size_t newline = text.find('\n', guess);
        cuts.push_back(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    cuts.push_back(text.size());
    scan.parts = parts;
    std::vector<Scan> part_scans(parts);
    run_parts(parts, [&](unsigned k) {
        Scan& part = part_scans[k];
        part.lines = true;
        part.records.reserve((cuts[k + 1] - cuts[k]) / 1024 + 16);
        size_t line = cuts[k];
        while (line < cuts[k + 1]) {
            size_t newline = text.find('\n', line);
            if (newline == std::string_view::npos || newline > cuts[k + 1]) {
                newline = cuts[k + 1];
            }
            Scanner scanner(text, line, newline);
            size_t last = newline;
            while (last > line && is_space(text[last - 1])) {
                --last;
            }
            if (!scanner.at_end() && last > line && text[last - 1] == '}') {
                scanner.end_record_at(scanner.pos(), last);
            }
            if (!scanner.at_end()) {
                const size_t kept = part.records.size();
                if (!scan_value(scanner, part) || !scanner.at_end()) {
                    part.records.resize(kept);
                    ++part.bad_lines;
                }
            }
            line = newline + 1;
        }
    });
    MappedArray<Record>().swap(scan.records);
    for (Scan& part : part_scans) {
        scan.lists.push_back(std::move(part.records));
        scan.bad_lines += part.bad_lines;
        scan.not_records += part.not_records;
        scan.any_page = scan.any_page || part.any_page;
        scan.any_array = scan.any_array || part.any_array;
    }
    return scan;
}

// A column of byte ranges of the text, made in the column's compact form at once when every
// range fits it (`cell(record)` gives a range as {offset, length}, length kMissing for none);
// nothing otherwise.
template <typename Cell>
std::optional<TextColumn> compact_column(const std::vector<MappedArray<Record>>& lists, size_t rows,
                                         const std::shared_ptr<const void>& owner,
                                         std::string_view text, Cell cell) {
    for (const MappedArray<Record>& records : lists) {
        for (const Record& record : records) {
            const auto [at, length] = cell(record);
            if (length != kMissing && (length >= TextColumn::kLongest16 || at > UINT32_MAX)) {
                return std::nullopt;
            }
        }
    }
    std::vector<uint32_t> offsets(rows);
    std::vector<uint16_t> lengths(rows);
    size_t r = 0;
    for (const MappedArray<Record>& records : lists) {
        for (const Record& record : records) {
            const auto [at, length] = cell(record);
            offsets[r] = length == kMissing ? 0 : static_cast<uint32_t>(at);
            lengths[r] =
                length == kMissing ? TextColumn::kMissing16 : static_cast<uint16_t>(length);
            ++r;
        }
    }
    return TextColumn(owner, text, std::move(offsets), std::move(lengths));
}

// One column of cells taken from the records: byte ranges of the text, and the escaped ones
// unescaped into an arena of their own.
TextColumn field_column(const std::vector<MappedArray<Record>>& lists, size_t rows, Field field,
                        const std::shared_ptr<const void>& owner, std::string_view text) {
    // Escaped values (rare) make the column one of two sources; anything else is compact.
    auto range = [field](const Record& record) {
        const uint32_t length = record.length[field];
        const bool escaped = length != kMissing && (length & kEscaped);
        return std::pair<uint64_t, uint32_t>(record.at[field],
                                             escaped ? TextColumn::kLongest16 : length);
    };
    if (std::optional<TextColumn> column = compact_column(lists, rows, owner, text, range)) {
        return std::move(*column);
    }
    std::vector<uint64_t> offsets(rows, 0);
    std::vector<uint32_t> lengths(rows, kMissing);
    auto arena = std::make_shared<std::string>();
    size_t r = 0;
    for (const MappedArray<Record>& records : lists) {
        for (const Record& record : records) {
            const uint32_t length = record.length[field];
            if (length != kMissing && !(length & kEscaped)) {
                offsets[r] = record.at[field];
                lengths[r] = length;
            } else if (length != kMissing) {
                const size_t at = arena->size();
                append_json_unescaped(text.substr(record.at[field], length & ~kEscaped), *arena);
                if (arena->size() > at) {
                    offsets[r] = TextColumn::in_source(1, at);
                    lengths[r] = static_cast<uint32_t>(arena->size() - at);
                }
            }
            ++r;
        }
    }
    std::vector<TextColumn::Source> sources{{owner, text}};
    if (!arena->empty()) {
        const std::string_view bytes = *arena;
        sources.push_back({std::move(arena), bytes});
    }
    return TextColumn(std::move(sources), std::move(offsets), std::move(lengths));
}

// The AuditData column: each record's object, in the text.
TextColumn audit_data_column(const std::vector<MappedArray<Record>>& lists, size_t rows,
                             const std::shared_ptr<const void>& owner, std::string_view text) {
    auto range = [](const Record& record) {
        return std::pair<uint64_t, uint32_t>(
            record.begin, record.size < TextColumn::kRawFlag ? record.size : kMissing);
    };
    if (std::optional<TextColumn> column = compact_column(lists, rows, owner, text, range)) {
        return std::move(*column);
    }
    // A record of 32 KiB or more, or a text past 4 GiB: the wider arrays, narrowed where they can
    // be.
    std::vector<uint64_t> offsets(rows);
    std::vector<uint32_t> lengths(rows);
    size_t r = 0;
    for (const MappedArray<Record>& records : lists) {
        for (const Record& record : records) {
            std::tie(offsets[r], lengths[r]) = range(record);
            ++r;
        }
    }
    return TextColumn(owner, text, std::move(offsets), std::move(lengths));
}

// The four hex digits at `at`, or -1.
int32_t hex4(std::string_view raw, size_t at) {
    if (at + 4 > raw.size()) {
        return -1;
    }
    int32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = raw[i];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value |= c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value |= c - 'A' + 10;
        } else {
            return -1;
        }
    }
    return value;
}

}  // namespace

void append_json_unescaped(std::string_view raw, std::string& out) {
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\\' || i + 1 >= raw.size()) {
            out.push_back(c);
            continue;
        }
        const char e = raw[++i];
        static constexpr std::string_view kLetters = "bfnrt";
        static constexpr std::string_view kControls = "\b\f\n\r\t";
        if (const size_t k = kLetters.find(e); k != std::string_view::npos) {
            out.push_back(kControls[k]);
            continue;
        }
        switch (e) {
            case 'u': {
                int32_t code = hex4(raw, i + 1);
                if (code < 0) {
                    out.push_back(e);
                    break;
                }
                i += 4;
                if (code >= 0xD800 && code < 0xDC00) {
                    const int32_t low =
                        i + 2 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u'
                            ? hex4(raw, i + 3)
                            : -1;
                    if (low >= 0xDC00 && low < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    } else {
                        code = 0xFFFD;
                    }
                } else if (code >= 0xDC00 && code < 0xE000) {
                    code = 0xFFFD;
                }
                unicode_text::append_utf8(out, static_cast<char32_t>(code));
                break;
            }
            default:
                out.push_back(e);
                break;
        }
    }
}

bool looks_like_json(std::string_view text) {
    size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    return at < text.size() && (text[at] == '{' || text[at] == '[');
}

std::string unknown_shape_message() {
    return "not an audit log this program reads. It reads: the compliance portal's audit search "
           "export (CSV, current and older layouts), Search-UnifiedAuditLog | Export-Csv, Graph "
           "audit log query results (JSON pages of auditLogRecord), Office 365 Management "
           "Activity API content (a JSON array of AuditData records), JSON lines of either, and "
           "Defender XDR CloudAppEvents exports (CSV with RawEventData)";
}

JsonRecordsResult read_json_records(std::shared_ptr<const void> owner, std::string_view text,
                                    unsigned threads) {
    JsonRecordsResult result;
    size_t start = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (start < text.size() && is_space(text[start])) {
        ++start;
    }
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    Scan scan = scan_text(text, start, threads);
    std::vector<MappedArray<Record>>& lists = scan.lists;
    size_t scanned = 0;
    size_t rows = 0;
    bool graph = false;
    for (MappedArray<Record>& records : lists) {
        scanned += records.size();
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [](const Record& r) { return !r.graph && !r.audit_marks; }),
                      records.end());
        rows += records.size();
        for (const Record& record : records) {
            graph = graph || record.graph;
        }
    }
    const size_t unmarked = scanned - rows;
    // An empty array or page is a blob or page without records; anything else needs a record.
    const bool known =
        rows > 0 || scan.any_page || (scan.any_array && unmarked == 0 && scan.not_records == 0);
    if (!known) {
        result.error =
            scan.broken && scan.broken_at_start && scanned == 0
                ? "the JSON cannot be read from its first value on; " + unknown_shape_message()
                : unknown_shape_message();
        return result;
    }
    result.scanned_parts = scan.parts;
    result.shape = graph ? "Graph audit log query records" : "Management Activity API records";
    if (scan.lines) {
        result.shape += " (JSON lines)";
    }
    if (scan.broken) {
        const std::string where =
            std::to_string(scan.broken_at) + (scan.broken_at == text.size() ? " (its end)" : "");
        result.problems.push_back("the JSON breaks off at byte " + where + "; the " +
                                  count_text(rows, "record", "records") + " before it " +
                                  (rows == 1 ? "was" : "were") + " read, nothing after it");
    }
    if (scan.bad_lines > 0) {
        result.problems.push_back(count_text(scan.bad_lines, "line is", "lines are") +
                                  " not a JSON record and " +
                                  (scan.bad_lines == 1 ? "was" : "were") + " left out");
    }
    if (scan.not_records + unmarked > 0) {
        result.problems.push_back(
            count_text(scan.not_records + unmarked, "entry holds", "entries hold") +
            " no audit record and " + (scan.not_records + unmarked == 1 ? "was" : "were") +
            " left out");
    }
    // The columns are independent of one another: each is made on one of the load's threads.
    constexpr Field kFields[] = {kId, kRecordType, kOperation, kUser};
    constexpr size_t kColumns = std::size(kFields) + 1;  // and the AuditData column
    std::vector<TextColumn> columns(kColumns);
    const unsigned makers = std::min<unsigned>(threads, kColumns);
    run_parts(makers, [&](unsigned part) {
        for (size_t c = part; c < kColumns; c += makers) {
            columns[c] = c < std::size(kFields) ? field_column(lists, rows, kFields[c], owner, text)
                                                : audit_data_column(lists, rows, owner, text);
        }
    });
    std::vector<MappedArray<Record>>().swap(lists);
    auto table = std::make_shared<AuditTable>();
    table->set_row_count(rows);
    table->set_text_column("RecordId", std::move(columns[0]));
    table->set_text_column("CreationDate", TextColumn::missing(rows));
    table->set_text_column("RecordType", std::move(columns[1]));
    table->set_text_column("Operation", std::move(columns[2]));
    table->set_text_column("UserId", std::move(columns[3]));
    table->set_text_column("AuditData", std::move(columns[4]));
    table->set_text_column("AssociatedAdminUnits", TextColumn::missing(rows));
    table->set_text_column("AssociatedAdminUnitsNames", TextColumn::missing(rows));
    result.table = std::move(table);
    return result;
}
