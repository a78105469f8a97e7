#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A column of text cells. Cells are byte ranges in shared memory (for columns read from a file,
// the file's own bytes); a cell can be missing, which is not the same as empty text. A cell read
// from a file may still be a quoted CSV field ("raw"): it is unescaped only when it is read.
class TextColumn {
  public:
    static constexpr uint32_t kMissing = UINT32_MAX;
    // Set on a cell's length while its bytes are a quoted CSV field still to be unescaped.
    static constexpr uint32_t kRawFlag = 0x80000000u;

    TextColumn() = default;
    TextColumn(std::shared_ptr<const std::string> arena, std::vector<uint64_t> offsets,
               std::vector<uint32_t> lengths);
    // Cells in `bytes`, which `owner` keeps alive (for example a file read into memory); lengths
    // may carry kRawFlag.
    TextColumn(std::shared_ptr<const void> owner, std::string_view bytes,
               std::vector<uint64_t> offsets, std::vector<uint32_t> lengths);
    // The same from cell ranges that stay the caller's (a reader's scratch): they are narrowed
    // into the column's own arrays as they are copied.
    TextColumn(std::shared_ptr<const void> owner, std::string_view bytes,
               std::span<const uint64_t> offsets, std::span<const uint32_t> lengths);
    // Cells in `bytes` in the compact form the column keeps: offsets that fit in 32 bits, and
    // lengths below kLongest16 (kMissing16 for a missing cell), none of them raw. For makers
    // that know the cells fit, so that no wider arrays are made only to be narrowed.
    static constexpr uint16_t kMissing16 = UINT16_MAX;
    static constexpr uint32_t kLongest16 = 0x7FFFu;
    TextColumn(std::shared_ptr<const void> owner, std::string_view bytes,
               std::vector<uint32_t> offsets, std::vector<uint16_t> lengths);
    // Bytes that cells point into, and what keeps them alive.
    struct Source {
        std::shared_ptr<const void> owner;
        std::string_view bytes;
    };
    // Cells in several sources: each offset names its source (see in_source). No cell is raw.
    TextColumn(std::vector<Source> sources, std::vector<uint64_t> offsets,
               std::vector<uint32_t> lengths);
    // The offset of a cell at `offset` in source `source`.
    static uint64_t in_source(size_t source, uint64_t offset) {
        return (uint64_t{source} << kSourceShift) | offset;
    }
    // A column of `rows` missing cells, which takes no memory per row.
    static TextColumn missing(size_t rows);

    size_t size() const { return size_; }
    bool is_missing(size_t row) const { return length(row) == kMissing; }
    // The cell's text; empty for a missing cell. The view stays valid as long as the column (or
    // a copy of it) lives: a raw cell is unescaped once and kept.
    std::string_view text(size_t row) const {
        const uint32_t len = length(row);
        if (len == kMissing) {
            return {};
        }
        if (len & kRawFlag) {
            return unescaped(row);
        }
        return stored(row, len);
    }
    // The cell's text without keeping anything: a raw cell is unescaped into `scratch`, so the
    // view is valid until `scratch` changes. For passes over every row.
    std::string_view read(size_t row, std::string& scratch) const;
    // The cell's text with at least `padding` readable bytes after it, for a parser that reads
    // past the end (their content does not matter to it): a cell in its source is read where it
    // is when enough of the source follows it; any other is copied (or unescaped) into
    // `scratch`, with zero bytes after it. The view is valid until `scratch` changes.
    std::string_view read_padded(size_t row, std::string& scratch, size_t padding) const;
    std::optional<std::string_view> cell(size_t row) const {
        if (is_missing(row)) {
            return std::nullopt;
        }
        return text(row);
    }

    // Some rows of a column, in the order given; a null column gives missing cells.
    struct Part {
        const TextColumn* column = nullptr;
        const std::vector<uint32_t>* rows = nullptr;
    };
    // The parts one after another, sharing the cells' memory (nothing is copied).
    static TextColumn concat(const std::vector<Part>& parts);

  private:
    struct Unescaped;
    // Offsets carry their source's index in the top bits.
    static constexpr int kSourceShift = 48;
    static constexpr uint64_t kOffsetMask = (uint64_t{1} << kSourceShift) - 1;

    uint32_t length(size_t row) const {
        if (!lengths16_.empty()) {
            const uint16_t length = lengths16_[row];
            return length == kMissing16 ? kMissing
                                        : (length & 0x7FFFu) | ((length & 0x8000u) << 16);
        }
        return lengths_.empty() ? kMissing : lengths_[row];
    }
    uint64_t offset(size_t row) const {
        return offsets32_.empty() ? offsets_[row] : offsets32_[row];
    }
    std::string_view stored(size_t row, uint32_t len) const {
        const uint64_t at = offset(row);
        return sources_[at >> kSourceShift].bytes.substr(at & kOffsetMask, len);
    }
    std::string_view unescaped(size_t row) const;
    // Keeps offsets in 32 bits where they fit, and nothing at all for a column of missing cells.
    void compact();
    // Fills the column's (empty) arrays with the cells, in the narrowest form they fit.
    void narrow(std::span<const uint64_t> offsets, std::span<const uint32_t> lengths);

    std::vector<Source> sources_;
    size_t size_ = 0;
    // Where each cell starts: 32 bits while every offset fits (source 0 then), else 64.
    std::vector<uint32_t> offsets32_;
    std::vector<uint64_t> offsets_;
    // Lengths in 16 bits (missing: kMissing16; the raw flag in the top bit) while every cell is
    // shorter than 32 KiB, else in 32; neither when every cell is missing.
    std::vector<uint16_t> lengths16_;
    std::vector<uint32_t> lengths_;
    std::shared_ptr<Unescaped> unescaped_;  // raw cells read so far, shared by copies
};

// Builds a TextColumn with its own arena. Cells are kept in the column's compact form (32-bit
// offsets, 16-bit lengths) until one does not fit it; then all are widened once.
class TextColumnBuilder {
  public:
    // Zero bytes kept readable after the last cell (a JSON parser's padding).
    static constexpr size_t kCellPadding = 64;

    void reserve(size_t rows, size_t bytes);
    void push(std::string_view text);
    void push_missing();
    // Appends another builder's cells after this one's.
    void append(TextColumnBuilder&& other);
    TextColumn build() &&;

  private:
    bool fits_narrow(size_t length) const {
        return !wide_ && length < TextColumn::kLongest16 && arena_.size() + length <= UINT32_MAX;
    }
    void widen();

    std::string arena_;
    bool wide_ = false;
    std::vector<uint32_t> offsets32_;  // while narrow
    std::vector<uint16_t> lengths16_;
    std::vector<uint64_t> offsets_;  // once wide
    std::vector<uint32_t> lengths_;
};

// UTC instants in microseconds since the Unix epoch; a cell can be missing.
class InstantColumn {
  public:
    static constexpr int64_t kMissing = INT64_MIN;

    InstantColumn() = default;
    explicit InstantColumn(std::vector<int64_t> values) : values_(std::move(values)) {}

    size_t size() const { return values_.size(); }
    bool is_missing(size_t row) const { return values_[row] == kMissing; }
    std::optional<int64_t> at(size_t row) const {
        return is_missing(row) ? std::nullopt : std::optional<int64_t>(values_[row]);
    }
    const std::vector<int64_t>& values() const { return values_; }

  private:
    std::vector<int64_t> values_;
};

// The audit log in memory: named columns in file order, one row per data row of the file. Row
// labels are row positions (0-based among the file's data rows); views keep them.
class AuditTable {
  public:
    struct Column {
        std::string name;
        bool is_instant = false;
        TextColumn text;         // when !is_instant
        InstantColumn instants;  // when is_instant
    };

    size_t row_count() const { return rows_; }
    size_t column_count() const { return columns_.size(); }
    const Column& column(size_t index) const { return columns_[index]; }
    const std::vector<Column>& columns() const { return columns_; }
    // The position of the first column with this name.
    std::optional<size_t> find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name).has_value(); }

    // Text of a cell by column name; nothing when the column is absent or the cell missing.
    std::optional<std::string_view> cell(size_t row, std::string_view column_name) const;

    // Adds a column, or replaces the cells of an existing one of the same name in place.
    void set_text_column(std::string name, TextColumn column);
    void set_instant_column(std::string name, InstantColumn column);
    void set_row_count(size_t rows) { rows_ = rows; }
    // Gives a column another name in place; false when there is no such column.
    bool rename_column(std::string_view from, std::string to);

    // Whether the row's AuditData names the mail access type "Sync" (worked out at load).
    bool is_sync_access(size_t row) const { return row < sync_.size() && sync_[row] != 0; }
    void set_sync_flags(std::vector<uint8_t> flags) { sync_ = std::move(flags); }
    const std::vector<uint8_t>& sync_flags() const { return sync_; }

  private:
    Column& slot(std::string name);

    size_t rows_ = 0;
    std::vector<Column> columns_;
    std::vector<uint8_t> sync_;
};

// A view of a table: the labels of the rows it holds, in table order.
struct AuditView {
    std::shared_ptr<AuditTable> table;
    std::vector<uint32_t> rows;

    static AuditView whole(std::shared_ptr<AuditTable> table);
    size_t size() const { return rows.size(); }
    bool contains_label(uint32_t label) const;
};
