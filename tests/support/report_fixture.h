/*
 * Builds small audit tables for report tests: each Row becomes a line of a three-column CSV, which
 * is parsed, processed and given UTC display dates, as a loaded export would be.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audit/audit_loader.h"
#include "audit/audit_table.h"

namespace report_fixture {

struct Row {
    std::string record_id;
    std::string operation;  // empty: the row has no Operation
    std::string audit_data;
};

// Always quotes and doubles each quote, so commas and line breaks in AuditData stay in one cell.
inline std::string csv_cell(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// A processed table (derived columns in UTC) of RecordId, Operation and AuditData rows.
inline std::shared_ptr<AuditTable> table_of(const std::vector<Row>& rows) {
    std::string csv = "RecordId,Operation,AuditData\n";
    for (const Row& row : rows) {
        // An empty operation or audit_data leaves the cell bare, with no quotes.
        csv += csv_cell(row.record_id) + "," +
               (row.operation.empty() ? "" : csv_cell(row.operation)) + "," +
               (row.audit_data.empty() ? "" : csv_cell(row.audit_data)) + "\n";
    }
    AuditLoadResult loaded = parse_audit_csv(csv, 1);
    // A parse failure is reported with the loader's error text.
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    process_audit_data(*loaded.table, 1);
    update_display_dates(*loaded.table, false, "UTC");
    return loaded.table;
}

}  // namespace report_fixture
