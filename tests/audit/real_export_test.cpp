/*
 * Loads the real export from disk and checks the row count, the derived CreationDate and
 * ClientIPAddress cells and the operation columns built from it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "audit/audit_loader.h"
#include "audit/operation_columns.h"
#include "support/test_paths.h"

namespace {

// A real Purview export: CRLF, no ClientIPAddress member anywhere, addresses under ClientIP.
TEST(RealExport, LoadsEveryRowAndDerivesAddressesFromClientIp) {
    const auto path = testing_support::real_purview_export();
    AuditLoadResult result = read_audit_csv(path.string());
    ASSERT_TRUE(result.ok()) << result.error;
    AuditTable& table = *result.table;
    EXPECT_FALSE(process_audit_data(table).audit_data_missing);
    ASSERT_EQ(table.row_count(), 219u);

    std::map<std::string, int> ips;
    size_t dated = 0;
    for (size_t r = 0; r < table.row_count(); ++r) {
        // Rows with no ClientIPAddress cell are tallied under a marker key, so the counts below
        // also show whether every row got a value.
        ips[std::string(table.cell(r, "ClientIPAddress").value_or("<missing>"))]++;
        // The export's own CreationDate column now holds the derived ISO text.
        const auto date = table.cell(r, "CreationDate");
        ASSERT_TRUE(date);
        if (*date != "N/A") {
            ++dated;
            EXPECT_EQ(date->size(), 19u);
            EXPECT_EQ(date->substr(0, 4), "2023");
        }
    }
    EXPECT_EQ(dated, 219u);
    EXPECT_EQ(ips["N/A"], 128);
    EXPECT_EQ(ips["70.37.71.50"], 4);
    // A ClientIP value that carries a port must be stored without it; the form with the port must
    // never appear.
    EXPECT_EQ(ips.count("185.73.124.135:3521"), 0u);
    EXPECT_GT(ips["185.73.124.135"], 47);

    const auto columns = operation_columns(AuditView::whole(result.table));
    EXPECT_EQ(columns.size(), 39u);
    // The grid is as tall as the longest of the 39 columns.
    EXPECT_EQ(operation_grid_rows(columns), 38u);  // New-InboxRule
    // A column that is absent from the export reads as nullopt, not as an empty string.
    EXPECT_EQ(table.cell(0, "AssociatedAdminUnits"), std::nullopt);
}

}  // namespace
