/*
 * Serves a flat table model over operation columns. Column 0 numbers the rows from 1, and every
 * other column shows the CreationDate text of the row label stored at that grid row, read from the
 * shared audit table. show() swaps in the table, columns and headings inside one model reset. It
 * also caches a pointer to the table's text CreationDate column and a tint flag per row. data()
 * and both label_at lookups read only this cached state.
 */
#include "audit/ui/operation_grid_model.h"

#include <QColor>

#include "audit/audit_fields.h"
#include "shell/colors.h"

void OperationGridModel::show(std::shared_ptr<AuditTable> table,
                              std::vector<OperationColumn> columns) {
    beginResetModel();
    table_ = std::move(table);
    columns_ = std::move(columns);
    rows_ = static_cast<int>(operation_grid_rows(columns_));
    headings_ = QStringList{"#"};
    for (const auto& column : columns_) {
        headings_ << QString::fromStdString(column.operation);
    }
    // dates_ points into the table that table_ keeps alive. It stays null when CreationDate is
    // missing or holds instants, and then every date cell is blank.
    dates_ = nullptr;
    if (auto index = table_->find("CreationDate"); index && !table_->column(*index).is_instant) {
        dates_ = &table_->column(*index).text;
    }
    // Tint flags start cleared for every grid row. Only the MailItemsAccessed column sets them: a
    // row is tinted when that column's entry at the same position is a Sync access.
    tinted_.assign(static_cast<size_t>(rows_), 0);
    for (const auto& column : columns_) {
        if (column.operation != "MailItemsAccessed") {
            continue;
        }
        for (size_t i = 0; i < column.rows.size(); ++i) {
            tinted_[i] = table_->is_sync_access(column.rows[i]) ? 1 : 0;
        }
    }
    endResetModel();
}

// The table, headings and date column are kept, so columnCount and the header stay the same while
// the grid shows no rows.
void OperationGridModel::clear_rows() {
    beginResetModel();
    columns_.clear();
    rows_ = 0;
    tinted_.clear();
    endResetModel();
}

std::optional<uint32_t> OperationGridModel::label_at(int grid_row, int column) const {
    // Column 0 is "#", so label columns run from 1 to columns_.size(); column 3, for example,
    // reads columns_[2].
    if (column < 1 || grid_row < 0 || column > static_cast<int>(columns_.size())) {
        return std::nullopt;
    }
    const auto& rows = columns_[static_cast<size_t>(column - 1)].rows;
    // A grid row past the end of a shorter column is an empty cell, not an error.
    if (static_cast<size_t>(grid_row) >= rows.size()) {
        return std::nullopt;
    }
    return rows[static_cast<size_t>(grid_row)];
}

// Headings are offset by one from columns_ because of "#". With duplicate operation names, the
// first matching column wins.
std::optional<uint32_t> OperationGridModel::label_at(int grid_row, const QString& operation) const {
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (headings_.value(static_cast<int>(c) + 1) == operation) {
            return label_at(grid_row, static_cast<int>(c) + 1);
        }
    }
    return std::nullopt;
}

bool OperationGridModel::is_tinted(int grid_row) const {
    return grid_row >= 0 && static_cast<size_t>(grid_row) < tinted_.size() &&
           tinted_[static_cast<size_t>(grid_row)] != 0;
}

int OperationGridModel::rowCount(const QModelIndex& parent) const {
    // The model is flat, so no index has children.
    return parent.isValid() ? 0 : rows_;
}

int OperationGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant OperationGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole: {
            if (index.column() == 0) {
                // The row number is shown one-based: grid row 0 displays 1.
                return index.row() + 1;
            }
            const auto label = label_at(index.row(), index.column());
            // A cell is blank when its column has no entry at this row, or when there is no text
            // date column.
            if (!label || !dates_) {
                return QString();
            }
            const std::string_view text = dates_->text(*label);
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::BackgroundRole:
            if (is_tinted(index.row())) {
                // The tint is keyed on the row only, so the whole row, including the "#" cell,
                // gets the colour.
                return QColor(kSyncTint);
            }
            return {};
        default:
            return {};
    }
}

QVariant OperationGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // QStringList::value returns an empty string for a section past the last heading.
        return headings_.value(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
