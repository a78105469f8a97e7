/*
 * Checks how a parsed table is split into one column per operation and how the tooltip, title and
 * detail fields of an entry are built. row() writes one CSV line at a time, table_of() parses the
 * lines under a fixed header and then runs process_audit_data, and each test builds an AuditView
 * over the result. operation_columns groups the view's rows by Operation, orders the groups by
 * name and each group by time. The large test builds its expected result separately with std::map
 * and std::stable_sort and compares column by column.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "audit/audit_loader.h"
#include "audit/entry_text.h"
#include "audit/operation_columns.h"

namespace {

// Builds one CSV line whose third field is a quoted JSON object, with its inner quotes doubled as
// CSV needs; extra must begin with a comma and double its own quotes too. An empty time still
// gives a CreationTime member holding an empty string.
std::string row(const std::string& id, const std::string& op, const std::string& time,
                const std::string& extra = "") {
    std::string json = "{\"\"CreationTime\"\":\"\"" + time + "\"\"" + extra + "}";
    return id + "," + op + ",\"" + json + "\"\n";
}

// process_audit_data runs before returning so that the tests see the derived columns, such as the
// DateTime instants that the large test reads.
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
    // Names order by byte value, so the lowercase add comes after the capitalised names, and r5,
    // whose operation is empty, gives no column.
    EXPECT_EQ(names,
              (std::vector<std::string>{"FileAccessed", "MailItemsAccessed", "Send", "add"}));
    // Earliest first; equal times and missing times keep table order, missing last.
    EXPECT_EQ(columns[1].rows, (std::vector<uint32_t>{4, 2, 7, 1, 8}));
    // The grid is as tall as its longest column: MailItemsAccessed, with five rows (r1, r2, r4,
    // r7, r8), gives 5.
    EXPECT_EQ(operation_grid_rows(columns), 5u);
}

TEST(OperationColumns, ViewsKeepTheirLabels) {
    auto table =
        table_of(row("r0", "A", "2024-01-02T00:00:00") + row("r1", "A", "2024-01-01T00:00:00") +
                 row("r2", "B", "2024-01-01T00:00:00"));
    // The view holds rows 1 and 2 only; columns list table row numbers, not positions in the view,
    // so A holds row 1 and row 0 stays out.
    AuditView view{table, {1, 2}};
    const auto columns = operation_columns(view);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].rows, (std::vector<uint32_t>{1}));
    EXPECT_EQ(columns[1].rows, (std::vector<uint32_t>{2}));
}

// A view large enough to be grouped and ordered in parts gives what one pass over it gives:
// each operation's rows in view order, ordered by time with ties and missing times as they were.
TEST(OperationColumns, LargeViewsGroupAndOrderAsOnePass) {
    const char* operations[] = {"Send", "MailItemsAccessed", "", "FileAccessed", "Update"};
    std::string rows;
    // The operation index (r*31)%5 equals r%5, so rows with r%5==2 get the empty operation; the
    // day digit 1+(r*7919)%9 takes only nine values, which gives many ties.
    for (int r = 0; r < 100000; ++r) {
        // Few distinct times, so that ties are many; every 17th row has none.
        const std::string time =
            r % 17 == 0 ? "" : "2024-01-0" + std::to_string(1 + (r * 7919) % 9) + "T00:00:00";
        rows += row("r" + std::to_string(r), operations[(r * 31) % 5], time);
    }
    auto table = table_of(rows);
    ASSERT_EQ(table->row_count(), 100000u);
    AuditView view{table, {}};
    for (uint32_t r = 0; r < 100000; ++r) {
        // Dropping every row with r%5==3 removes all FileAccessed rows, so that operation must
        // yield no column at all.
        if (r % 5 != 3) {
            view.rows.push_back(r);
        }
    }
    const InstantColumn& times = table->column(*table->find("DateTime")).instants;
    std::map<std::string, std::vector<uint32_t>> expected;
    for (uint32_t r : view.rows) {
        if (const auto op = table->cell(r, "Operation"); op && !op->empty()) {
            expected[std::string(*op)].push_back(r);
        }
    }
    for (auto& [name, labels] : expected) {
        // Rows with a missing time sort after every timed row, and stable_sort keeps view order
        // among equal times and among missing ones.
        std::stable_sort(labels.begin(), labels.end(), [&](uint32_t a, uint32_t b) {
            if (times.is_missing(a) || times.is_missing(b)) {
                return !times.is_missing(a) && times.is_missing(b);
            }
            return times.values()[a] < times.values()[b];
        });
    }
    // std::map walks the names in byte order, the order the columns are expected in, so the two
    // can be compared pair by pair.
    const auto columns = operation_columns(view);
    ASSERT_EQ(columns.size(), expected.size());
    auto want = expected.begin();
    for (const OperationColumn& column : columns) {
        EXPECT_EQ(column.operation, want->first);
        EXPECT_TRUE(column.rows == want->second) << column.operation;
        ++want;
    }
}

// Row 0 has an empty ClientIPAddress and row 1 a JSON null. The empty string gives an empty Client
// IP line and keeps its detail field. The null prints N/A and drops ClientIPAddress from the
// details.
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
    // The title quotes the subject when the entry has one and otherwise falls back to a fixed
    // title.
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
