/*
 * Splits a view's rows into one list per Operation text for the report grid, grouping in parallel
 * for large views. Each part groups a consecutive slice of the view, and the slices are joined in
 * part order, so every group keeps view order. When DateTime is an instant column, each group is
 * then stable-sorted by time, with the groups shared among threads, before the groups themselves
 * are sorted by name. run_parts carries out both parallel steps and rethrows a part's exception on
 * the calling thread.
 */
#include "audit/operation_columns.h"

#include <algorithm>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "audit/parallel_parts.h"

namespace {

// Views from this many rows on are grouped and ordered on every core.
constexpr size_t kRowsForParts = 1u << 16;

// The rows [begin, end) of the view grouped by operation, in view order.
std::vector<OperationColumn> group_rows(const TextColumn& operations,
                                        const std::vector<uint32_t>& rows, size_t begin,
                                        size_t end) {
    // A group is created at a name's first appearance, so groups come in order of first appearance
    // and rows within a group in slice order; missing cells are skipped.
    std::vector<OperationColumn> columns;
    std::unordered_map<std::string_view, size_t> index;
    for (size_t i = begin; i < end; ++i) {
        const uint32_t row = rows[i];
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
    return columns;
}

}  // namespace

std::vector<OperationColumn> operation_columns(const AuditView& view) {
    // view.table must be set; it is dereferenced without a check.
    const AuditTable& table = *view.table;
    const auto op_index = table.find("Operation");
    if (!op_index || table.column(*op_index).is_instant) {
        return {};
    }
    const TextColumn& operations = table.column(*op_index).text;
    const size_t n = view.rows.size();
    // One part below 65536 rows; otherwise the core count capped at 8, with a floor of 1 because
    // hardware_concurrency may report 0.
    const unsigned parts =
        n < kRowsForParts ? 1 : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // Each part groups its share of the rows; the parts' groups are then joined in view order.
    std::vector<std::vector<OperationColumn>> grouped(parts);
    run_parts(parts, [&](unsigned k) {
        // Part k takes [n*k/parts, n*(k+1)/parts): with n = 100000 and 8 parts, part 0 gets rows 0
        // to 12499 and part 7 gets 87500 to 99999, so the slices cover the view without gaps.
        grouped[k] = group_rows(operations, view.rows, n * k / parts, n * (k + 1) / parts);
    });
    std::vector<OperationColumn> columns = std::move(grouped[0]);
    std::unordered_map<std::string_view, size_t> index;
    for (size_t c = 0; c < columns.size(); ++c) {
        index.emplace(columns[c].operation, c);
    }
    // A group already known gets the part's rows appended, which keeps view order because the
    // slices are consecutive; a new group goes after all earlier ones.
    for (unsigned k = 1; k < parts; ++k) {
        for (OperationColumn& column : grouped[k]) {
            const auto it = index.find(column.operation);
            if (it == index.end()) {
                columns.push_back(std::move(column));
                index.emplace(columns.back().operation, columns.size() - 1);
            } else {
                std::vector<uint32_t>& into = columns[it->second].rows;
                into.insert(into.end(), column.rows.begin(), column.rows.end());
            }
        }
    }
    const auto dt = table.find("DateTime");
    // Without an instant DateTime column the rows stay in view order.
    if (dt && table.column(*dt).is_instant && !columns.empty()) {
        const InstantColumn* times = &table.column(*dt).instants;
        // The columns are ordered at once, each part taking every sorters-th.
        const unsigned sorters = static_cast<unsigned>(std::min<size_t>(parts, columns.size()));
        run_parts(sorters, [&](unsigned k) {
            for (size_t c = k; c < columns.size(); c += sorters) {
                std::vector<uint32_t>& rows = columns[c].rows;
                std::stable_sort(rows.begin(), rows.end(), [times](uint32_t a, uint32_t b) {
                    const bool ma = times->is_missing(a);
                    const bool mb = times->is_missing(b);
                    // Missing times go after present ones; two missing ones compare equal, so
                    // stable_sort keeps their view order.
                    if (ma || mb) {
                        return !ma && mb;
                    }
                    return times->values()[a] < times->values()[b];
                });
            }
        });
    }
    // std::string's operator< compares bytes, so names starting with an uppercase letter come
    // before lowercase ones.
    std::sort(columns.begin(), columns.end(),
              [](const OperationColumn& a, const OperationColumn& b) {
                  return a.operation < b.operation;
              });
    return columns;
}

// Zero for no columns.
size_t operation_grid_rows(const std::vector<OperationColumn>& columns) {
    size_t rows = 0;
    for (const auto& column : columns) {
        rows = std::max(rows, column.rows.size());
    }
    return rows;
}
