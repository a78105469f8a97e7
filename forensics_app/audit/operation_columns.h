#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audit/audit_table.h"

// One operation's entries: row labels ordered by DateTime, earliest first, missing times last,
// ties in table order.
struct OperationColumn {
    std::string operation;
    std::vector<uint32_t> rows;
};

// Groups a view's rows by exact Operation text (rows without one are left out) and orders the
// groups by byte-wise comparison of their names.
std::vector<OperationColumn> operation_columns(const AuditView& view);

// The number of grid rows: the length of the longest column.
size_t operation_grid_rows(const std::vector<OperationColumn>& columns);
