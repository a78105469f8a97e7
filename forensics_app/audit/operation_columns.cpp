#include "audit/operation_columns.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

std::vector<OperationColumn> operation_columns(const AuditView& view) {
    std::vector<OperationColumn> columns;
    const AuditTable& table = *view.table;
    const auto op_index = table.find("Operation");
    if (!op_index || table.column(*op_index).is_instant) {
        return columns;
    }
    const TextColumn& operations = table.column(*op_index).text;
    std::unordered_map<std::string_view, size_t> index;
    for (uint32_t row : view.rows) {
        if (operations.is_missing(row)) {
            continue;
        }
        const std::string_view name = operations.text(row);
        auto [it, added] = index.try_emplace(name, columns.size());
        if (added) {
            columns.push_back(OperationColumn{std::string(name), {}});
        }
        columns[it->second].rows.push_back(row);
    }
    const InstantColumn* times = nullptr;
    if (auto dt = table.find("DateTime"); dt && table.column(*dt).is_instant) {
        times = &table.column(*dt).instants;
    }
    for (OperationColumn& column : columns) {
        if (!times) {
            continue;
        }
        std::stable_sort(column.rows.begin(), column.rows.end(), [times](uint32_t a, uint32_t b) {
            const bool ma = times->is_missing(a);
            const bool mb = times->is_missing(b);
            if (ma || mb) {
                return !ma && mb;
            }
            return times->values()[a] < times->values()[b];
        });
    }
    std::sort(columns.begin(), columns.end(),
              [](const OperationColumn& a, const OperationColumn& b) {
                  return a.operation < b.operation;
              });
    return columns;
}

size_t operation_grid_rows(const std::vector<OperationColumn>& columns) {
    size_t rows = 0;
    for (const auto& column : columns) {
        rows = std::max(rows, column.rows.size());
    }
    return rows;
}
