/*
 * Holds an audit table's text cells as offset and length pairs into one or more shared byte
 * sources, kept in 32-bit offsets and 16-bit lengths when every cell fits and in 64/32-bit arrays
 * otherwise. A cell flagged raw holds CSV-escaped text that is unescaped only when read, either
 * into a caller's scratch string or into a per-row cache behind a mutex. TextColumnBuilder gathers
 * cells in its own arena, one builder per worker, widening its arrays when a cell does not fit;
 * append joins the builders and build freezes the result into a column. concat joins columns from
 * several tables by appending their sources and raising each offset's source index. AuditTable
 * keeps named text or instant columns found by name, and AuditView lists the row labels it shows.
 */
#include "audit/audit_table.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "audit/csv_reader.h"

// Raw cells that have been read through text(), unescaped once each.
struct TextColumn::Unescaped {
    // The mutex serializes lookups and inserts by threads that read the same column. Each string
    // sits behind a unique_ptr, so a view already handed out stays valid when the map rehashes.
    std::mutex mutex;
    std::unordered_map<size_t, std::unique_ptr<const std::string>> cells;
};

// No unescape cache is made here, unlike the forms that point into file bytes. compact then
// narrows the wide arrays at once.
TextColumn::TextColumn(std::shared_ptr<const std::string> arena, std::vector<uint64_t> offsets,
                       std::vector<uint32_t> lengths)
    : sources_{Source{arena, *arena}},
      size_(lengths.size()),
      offsets_(std::move(offsets)),
      lengths_(std::move(lengths)) {
    compact();
}

TextColumn::TextColumn(std::shared_ptr<const void> owner, std::string_view bytes,
                       std::vector<uint64_t> offsets, std::vector<uint32_t> lengths)
    : sources_{Source{std::move(owner), bytes}},
      size_(lengths.size()),
      offsets_(std::move(offsets)),
      lengths_(std::move(lengths)),
      unescaped_(std::make_shared<Unescaped>()) {
    compact();
}

// Narrows straight from the caller's spans, so the loader can release its scratch arrays as soon
// as this returns.
TextColumn::TextColumn(std::shared_ptr<const void> owner, std::string_view bytes,
                       std::span<const uint64_t> offsets, std::span<const uint32_t> lengths)
    : sources_{Source{std::move(owner), bytes}},
      size_(lengths.size()),
      unescaped_(std::make_shared<Unescaped>()) {
    narrow(offsets, lengths);
}

TextColumn::TextColumn(std::vector<Source> sources, std::vector<uint64_t> offsets,
                       std::vector<uint32_t> lengths)
    : sources_(std::move(sources)),
      size_(lengths.size()),
      offsets_(std::move(offsets)),
      lengths_(std::move(lengths)) {
    compact();
}

// These arrays are already narrow: they are kept as given, with no narrowing pass and no unescape
// cache.
TextColumn::TextColumn(std::shared_ptr<const void> owner, std::string_view bytes,
                       std::vector<uint32_t> offsets, std::vector<uint16_t> lengths)
    : sources_{Source{std::move(owner), bytes}},
      size_(lengths.size()),
      offsets32_(std::move(offsets)),
      lengths16_(std::move(lengths)) {}

// No arrays are made at all, which is the same state narrow leaves for a column whose cells are
// all missing.
TextColumn TextColumn::missing(size_t rows) {
    TextColumn column;
    column.size_ = rows;
    return column;
}

// The wide arrays are moved into locals and the members cleared, so narrow can refill only the
// arrays that fit.
void TextColumn::compact() {
    const std::vector<uint64_t> offsets = std::move(offsets_);
    const std::vector<uint32_t> lengths = std::move(lengths_);
    offsets_.clear();
    lengths_.clear();
    narrow(offsets, lengths);
}

void TextColumn::narrow(std::span<const uint64_t> offsets, std::span<const uint32_t> lengths) {
    if (std::all_of(lengths.begin(), lengths.end(),
                    [](uint32_t length) { return length == kMissing; })) {
        return;  // nothing at all for a column of missing cells
    }
    // The test is on the whole stored offset, including the source index in its high bits, not
    // only the position within the source.
    if (std::all_of(offsets.begin(), offsets.end(),
                    [](uint64_t offset) { return offset <= UINT32_MAX; })) {
        offsets32_.assign(offsets.begin(), offsets.end());
    } else {
        offsets_.assign(offsets.begin(), offsets.end());
    }
    // Lengths go to 16 bits when each present length, with the raw flag removed, is below
    // kLongest16. The flag is then moved down sixteen bits, beside the low fifteen bits of the
    // length.
    if (std::all_of(lengths.begin(), lengths.end(), [](uint32_t length) {
            return length == kMissing || (length & ~kRawFlag) < kLongest16;
        })) {
        lengths16_.resize(lengths.size());
        for (size_t i = 0; i < lengths.size(); ++i) {
            const uint32_t length = lengths[i];
            lengths16_[i] =
                length == kMissing
                    ? kMissing16
                    : static_cast<uint16_t>((length & 0x7FFFu) | ((length & kRawFlag) >> 16));
        }
    } else {
        lengths_.assign(lengths.begin(), lengths.end());
    }
}

// Unescapes a raw cell on its first request only and serves the cached copy after that. The row
// must carry the raw flag, because the stored length is read with the flag masked off.
std::string_view TextColumn::unescaped(size_t row) const {
    std::lock_guard<std::mutex> lock(unescaped_->mutex);
    auto& slot = unescaped_->cells[row];
    if (!slot) {
        auto text = std::make_unique<std::string>();
        unescape_csv_field(stored(row, length(row) & ~kRawFlag), *text);
        slot = std::move(text);
    }
    return *slot;
}

// A raw cell's view points into `scratch` and lasts only until scratch is next changed. A plain
// cell's view points into the source itself.
std::string_view TextColumn::read(size_t row, std::string& scratch) const {
    const uint32_t len = length(row);
    if (len == kMissing) {
        return {};
    }
    if (len & kRawFlag) {
        scratch.clear();
        unescape_csv_field(stored(row, len & ~kRawFlag), scratch);
        return scratch;
    }
    return stored(row, len);
}

// Example: a 30-byte cell at position 10 of a 100-byte source has 60 bytes after it. With a
// padding of 64 it is copied; in a 200-byte source (160 bytes after it) it is returned in place.
std::string_view TextColumn::read_padded(size_t row, std::string& scratch, size_t padding) const {
    const uint32_t len = length(row);
    if (len != kMissing && !(len & kRawFlag)) {
        const uint64_t at = offset(row);
        const std::string_view source = sources_[at >> kSourceShift].bytes;
        const size_t begin = at & kOffsetMask;
        if (source.size() - begin - len >= padding) {
            return source.substr(begin, len);
        }
    }
    const std::string_view text = read(row, scratch);
    // After a raw cell, `text` is already scratch. A plain cell's bytes are copied into scratch
    // here so the zeros can follow them.
    if (text.data() != scratch.data()) {
        scratch.assign(text);
    }
    const size_t size = scratch.size();
    scratch.append(padding, '\0');
    return std::string_view(scratch.data(), size);
}

// Each part gives a column and the rows to take from it. A part with no column adds missing cells,
// so the parts keep their row counts.
TextColumn TextColumn::concat(const std::vector<Part>& parts) {
    TextColumn out;
    size_t rows = 0;
    for (const Part& part : parts) {
        rows += part.rows->size();
    }
    out.offsets_.reserve(rows);
    out.lengths_.reserve(rows);
    bool any_raw = false;
    for (const Part& part : parts) {
        const TextColumn* column = part.column;
        if (!column) {
            out.offsets_.insert(out.offsets_.end(), part.rows->size(), 0);
            out.lengths_.insert(out.lengths_.end(), part.rows->size(), kMissing);
            continue;
        }
        // The part's sources go after those already gathered, so its source indices rise by this
        // many, added in the high bits of each offset.
        const uint64_t shift = out.sources_.size();
        if (shift + column->sources_.size() > (uint64_t{1} << (64 - kSourceShift))) {
            throw std::length_error("too many files in one table");
        }
        out.sources_.insert(out.sources_.end(), column->sources_.begin(), column->sources_.end());
        // Only columns that carry an unescape cache can hold raw cells, so the result needs a
        // cache only if some part had one.
        any_raw = any_raw || column->unescaped_;
        for (uint32_t row : *part.rows) {
            const uint32_t length = column->length(row);
            out.offsets_.push_back(
                length == kMissing ? 0 : column->offset(row) + (shift << kSourceShift));
            out.lengths_.push_back(length);
        }
    }
    if (any_raw) {
        out.unescaped_ = std::make_shared<Unescaped>();
    }
    out.size_ = rows;
    out.compact();
    return out;
}

void TextColumnBuilder::reserve(size_t rows, size_t bytes) {
    if (wide_) {
        offsets_.reserve(rows);
        lengths_.reserve(rows);
    } else {
        offsets32_.reserve(rows);
        lengths16_.reserve(rows);
    }
    arena_.reserve(bytes);
}

// Missing cells change marker. Swapping with empty vectors frees the narrow arrays' memory, which
// clear would keep.
void TextColumnBuilder::widen() {
    offsets_.assign(offsets32_.begin(), offsets32_.end());
    lengths_.resize(lengths16_.size());
    for (size_t i = 0; i < lengths16_.size(); ++i) {
        lengths_[i] =
            lengths16_[i] == TextColumn::kMissing16 ? TextColumn::kMissing : lengths16_[i];
    }
    std::vector<uint32_t>().swap(offsets32_);
    std::vector<uint16_t>().swap(lengths16_);
    wide_ = true;
}

void TextColumnBuilder::push(std::string_view text) {
    if (fits_narrow(text.size())) {
        offsets32_.push_back(static_cast<uint32_t>(arena_.size()));
        lengths16_.push_back(static_cast<uint16_t>(text.size()));
        arena_.append(text);
        return;
    }
    if (!wide_) {
        widen();
    }
    offsets_.push_back(arena_.size());
    lengths_.push_back(static_cast<uint32_t>(text.size()));
    arena_.append(text);
}

// A missing cell takes no arena bytes; its offset only records where the arena ends.
void TextColumnBuilder::push_missing() {
    if (fits_narrow(0)) {
        offsets32_.push_back(static_cast<uint32_t>(arena_.size()));
        lengths16_.push_back(TextColumn::kMissing16);
        return;
    }
    if (!wide_) {
        widen();
    }
    offsets_.push_back(arena_.size());
    lengths_.push_back(TextColumn::kMissing);
}

// Offsets of `other` move by this arena's size. Example: with 1000 bytes here, a cell at 5 in
// `other` becomes 1005. The narrow path is kept only while the joined arena stays addressable in
// 32 bits.
void TextColumnBuilder::append(TextColumnBuilder&& other) {
    const uint64_t shift = arena_.size();
    if (!wide_ && !other.wide_ && shift + other.arena_.size() <= UINT32_MAX) {
        arena_.append(other.arena_);
        offsets32_.reserve(offsets32_.size() + other.offsets32_.size());
        for (uint32_t offset : other.offsets32_) {
            offsets32_.push_back(static_cast<uint32_t>(offset + shift));
        }
        lengths16_.insert(lengths16_.end(), other.lengths16_.begin(), other.lengths16_.end());
        return;
    }
    if (!wide_) {
        widen();
    }
    if (!other.wide_) {
        other.widen();
    }
    arena_.append(other.arena_);
    offsets_.reserve(offsets_.size() + other.offsets_.size());
    for (uint64_t offset : other.offsets_) {
        offsets_.push_back(offset + shift);
    }
    lengths_.insert(lengths_.end(), other.lengths_.begin(), other.lengths_.end());
}

TextColumn TextColumnBuilder::build() && {
    // Cells may be handed to a JSON parser that reads a little past their end, as it may in a
    // file buffer; zeros after the last cell keep that inside the arena.
    const size_t used = arena_.size();
    arena_.append(kCellPadding, '\0');
    auto arena = std::make_shared<const std::string>(std::move(arena_));
    // The view leaves out the zero padding, so the column's cells span only the bytes that were
    // pushed.
    const std::string_view bytes = std::string_view(*arena).substr(0, used);
    if (!wide_) {
        return TextColumn(std::shared_ptr<const void>(arena), bytes, std::move(offsets32_),
                          std::move(lengths16_));
    }
    return TextColumn(arena, bytes, std::move(offsets_), std::move(lengths_));
}

std::optional<size_t> AuditTable::find(std::string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Empty for an unknown column or an instant column; otherwise whatever the text column gives for
// that row.
std::optional<std::string_view> AuditTable::cell(size_t row, std::string_view column_name) const {
    const auto index = find(column_name);
    if (!index) {
        return std::nullopt;
    }
    const Column& column = columns_[*index];
    if (column.is_instant) {
        return std::nullopt;
    }
    return column.text.cell(row);
}

// Returns the first column of that name, or appends an empty text column under it.
AuditTable::Column& AuditTable::slot(std::string name) {
    if (auto index = find(name)) {
        return columns_[*index];
    }
    columns_.push_back(Column{std::move(name), false, {}, {}});
    return columns_.back();
}

bool AuditTable::rename_column(std::string_view from, std::string to) {
    for (Column& column : columns_) {
        if (column.name == from) {
            column.name = std::move(to);
            return true;
        }
    }
    return false;
}

// Replacing an existing column keeps its place in the column order and drops its instants.
void AuditTable::set_text_column(std::string name, TextColumn column) {
    Column& target = slot(std::move(name));
    target.is_instant = false;
    target.text = std::move(column);
    target.instants = {};
}

void AuditTable::set_instant_column(std::string name, InstantColumn column) {
    Column& target = slot(std::move(name));
    target.is_instant = true;
    target.instants = std::move(column);
    target.text = {};
}

// Labels run 0 to n-1 in ascending order, which contains_label's binary search requires.
AuditView AuditView::whole(std::shared_ptr<AuditTable> table) {
    AuditView view;
    view.rows.resize(table->row_count());
    std::iota(view.rows.begin(), view.rows.end(), 0u);
    view.table = std::move(table);
    return view;
}

bool AuditView::contains_label(uint32_t label) const {
    return std::binary_search(rows.begin(), rows.end(), label);
}
