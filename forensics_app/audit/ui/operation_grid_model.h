#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <vector>

#include "audit/audit_table.h"
#include "audit/operation_columns.h"

// The operation grid: a "#" column, then one column per operation listing its entries'
// CreationDate from top to bottom. Cells are produced on demand; nothing is stored per cell.
class OperationGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows the columns of `view`; rows whose MailItemsAccessed entry is a Sync access are tinted.
    void show(std::shared_ptr<AuditTable> table, std::vector<OperationColumn> columns);
    // Removes every row but keeps the headings.
    void clear_rows();

    // The row label shown at (grid row, operation), if that cell shows an entry.
    std::optional<uint32_t> label_at(int grid_row, const QString& operation) const;
    std::optional<uint32_t> label_at(int grid_row, int column) const;
    bool is_tinted(int grid_row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::shared_ptr<AuditTable> table_;
    std::vector<OperationColumn> columns_;
    QStringList headings_;
    std::vector<uint8_t> tinted_;
    int rows_ = 0;
    const TextColumn* dates_ = nullptr;
};
