#include "audit/audit_table.h"

#include <algorithm>
#include <numeric>

TextColumn::TextColumn(std::shared_ptr<const std::string> arena, std::vector<uint64_t> offsets,
                       std::vector<uint32_t> lengths)
    : owner_(arena), bytes_(*arena), offsets_(std::move(offsets)), lengths_(std::move(lengths)) {}

TextColumn::TextColumn(std::shared_ptr<const void> owner, std::string_view bytes,
                       std::vector<uint64_t> offsets, std::vector<uint32_t> lengths)
    : owner_(std::move(owner)),
      bytes_(bytes),
      offsets_(std::move(offsets)),
      lengths_(std::move(lengths)) {}

void TextColumnBuilder::reserve(size_t rows, size_t bytes) {
    offsets_.reserve(rows);
    lengths_.reserve(rows);
    arena_.reserve(bytes);
}

void TextColumnBuilder::push(std::string_view text) {
    offsets_.push_back(arena_.size());
    lengths_.push_back(static_cast<uint32_t>(text.size()));
    arena_.append(text);
}

void TextColumnBuilder::push_missing() {
    offsets_.push_back(arena_.size());
    lengths_.push_back(TextColumn::kMissing);
}

void TextColumnBuilder::append(TextColumnBuilder&& other) {
    const uint64_t shift = arena_.size();
    arena_.append(other.arena_);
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
    return TextColumn(arena, std::string_view(*arena).substr(0, used), std::move(offsets_),
                      std::move(lengths_));
}

std::optional<size_t> AuditTable::find(std::string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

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

AuditTable::Column& AuditTable::slot(std::string name) {
    if (auto index = find(name)) {
        return columns_[*index];
    }
    columns_.push_back(Column{std::move(name), false, {}, {}});
    return columns_.back();
}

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
