#include <gtest/gtest.h>

#include "audit/audit_loader.h"
#include "audit/entry_text.h"
#include "audit/operation_columns.h"

namespace {

std::string row(const std::string& id, const std::string& op, const std::string& time,
                const std::string& extra = "") {
    std::string json = "{\"\"CreationTime\"\":\"\"" + time + "\"\"" + extra + "}";
    return id + "," + op + ",\"" + json + "\"\n";
}

std::shared_ptr<AuditTable> table_of(const std::string& rows) {
    auto result = parse_audit_csv("RecordId,Operation,AuditData\n" + rows);
    EXPECT_TRUE(result.ok()) << result.error;
    process_audit_data(*result.table);
    return result.table;
}

TEST(OperationColumns, GroupsSortsAndOrdersByName) {
    auto table =
        table_of(row("r0", "Send", "2024-01-02T00:00:00") + row("r1", "MailItemsAccessed", "") +
                 row("r2", "MailItemsAccessed", "2024-01-03T00:00:00") +
                 row("r3", "FileAccessed", "2024-01-01T00:00:00") +
                 row("r4", "MailItemsAccessed", "2024-01-01T00:00:00") +
                 row("r5", "", "2024-01-01T00:00:00") + row("r6", "add", "2024-01-01T00:00:00") +
                 row("r7", "MailItemsAccessed", "2024-01-03T00:00:00") +
                 row("r8", "MailItemsAccessed", "bad"));
    const auto columns = operation_columns(AuditView::whole(table));
    std::vector<std::string> names;
    for (const auto& c : columns)
        names.push_back(c.operation);
    EXPECT_EQ(names,
              (std::vector<std::string>{"FileAccessed", "MailItemsAccessed", "Send", "add"}));
    // Earliest first; equal times and missing times keep table order, missing last.
    EXPECT_EQ(columns[1].rows, (std::vector<uint32_t>{4, 2, 7, 1, 8}));
    EXPECT_EQ(operation_grid_rows(columns), 5u);
}

TEST(OperationColumns, ViewsKeepTheirLabels) {
    auto table =
        table_of(row("r0", "A", "2024-01-02T00:00:00") + row("r1", "A", "2024-01-01T00:00:00") +
                 row("r2", "B", "2024-01-01T00:00:00"));
    AuditView view{table, {1, 2}};
    const auto columns = operation_columns(view);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].rows, (std::vector<uint32_t>{1}));
    EXPECT_EQ(columns[1].rows, (std::vector<uint32_t>{2}));
}

TEST(EntryText, TooltipLinesAndDetailFields) {
    auto table = table_of(
        row("r0", "MailItemsAccessed", "2024-01-02T03:04:05",
            ",\"\"ClientIPAddress\"\":\"\"\"\",\"\"Item\"\":{\"\"Subject\"\":\"\"Hello\"\"},"
            "\"\"OperationProperties\"\":[{\"\"Name\"\":\"\"MailAccessType\"\",\"\"Value\"\":"
            "\"\"Bind\"\"}]") +
        row("r1", "MailItemsAccessed", "2024-01-02T03:04:05", ",\"\"ClientIPAddress\"\":null"));
    EXPECT_EQ(entry_tooltip_text(*table, 0),
              "Operation: MailItemsAccessed\nCreation Date: 2024-01-02T03:04:05\nClient IP: \n"
              "Mail Access Type: Bind\nSubject: Hello\nRecord ID: r0");
    EXPECT_EQ(entry_tooltip_text(*table, 1),
              "Operation: MailItemsAccessed\nCreation Date: 2024-01-02T03:04:05\nClient IP: N/A\n"
              "Record ID: r1");
    EXPECT_EQ(entry_details_title(*table, 0), "\"Hello\"");
    EXPECT_EQ(entry_details_title(*table, 1), "Entry Details");

    std::vector<std::string> names;
    for (const auto& f : entry_detail_fields(*table, 0))
        names.push_back(f.name + "=" + (f.is_audit_data ? "<json>" : f.value));
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "Operation=MailItemsAccessed", "CreationDate=2024-01-02T03:04:05",
                  "ClientIPAddress=", "Mail Access Type=Bind", "RecordId=r0", "AuditData=<json>"}));
    names.clear();
    for (const auto& f : entry_detail_fields(*table, 1))
        names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Operation", "CreationDate", "RecordId", "AuditData"}));
}

}  // namespace
