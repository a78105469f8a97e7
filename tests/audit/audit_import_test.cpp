/*
 * Tests import_audit_exports, which reads one or more CSV exports, merges them into one processed
 * table and, across files, drops records already seen in an earlier file. The fixture reads the
 * reference export twice: read_audit_csv gives raw rows that the tests slice into temporary files
 * with export_rows, and a whole import gives the table that merged results must match.
 * ImportObserver callbacks report bytes read and are polled for cancellation during an import.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/ip_split.h"
#include "support/export_variants.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// What the grid, filters and report derive from a table, row by row.
std::vector<std::string> derived_rows(const AuditTable& table) {
    // Only four derived columns are compared, with "<missing>" for absent cells, so tables built
    // from differently laid out files can still be matched.
    std::vector<std::string> rows;
    for (size_t r = 0; r < table.row_count(); ++r) {
        std::string line;
        for (const char* column : {"RecordId", "Operation", "ClientIPAddress", "CreationDate"}) {
            line += std::string(table.cell(r, column).value_or("<missing>")) + "|";
        }
        rows.push_back(line);
    }
    return rows;
}

class AuditImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AuditLoadResult raw = read_audit_csv(testing_support::real_purview_export().string());
        // ASSERT inside SetUp stops the test before its body when the reference export cannot be
        // loaded.
        ASSERT_TRUE(raw.ok()) << raw.error;
        raw_ = raw.table;
        AuditImport whole = import_audit_exports({testing_support::real_purview_export()});
        ASSERT_TRUE(whole.ok()) << whole.error;
        whole_ = whole.table;
    }

    std::shared_ptr<AuditTable> raw_;
    std::shared_ptr<AuditTable> whole_;
    TempDir dir_;
};

TEST_F(AuditImportTest, OverlappingExportsLoadAsTheWholeExportWithEachRecordOnce) {
    // Rows 0–150 and 100–219 overlap on the 50 rows 100–149, which are counted against the later
    // file, second.csv. The last progress value must equal the two file sizes added together.
    ASSERT_EQ(raw_->row_count(), 219u);
    testing_support::write_bytes(dir_ / "first.csv", export_rows(*raw_, 0, 150));
    testing_support::write_bytes(dir_ / "second.csv", export_rows(*raw_, 100, 219));

    std::vector<uint64_t> progress;
    ImportObserver observer;
    observer.bytes_read = [&](uint64_t done, uint64_t total) {
        EXPECT_LE(done, total);
        progress.push_back(done);
    };
    AuditImport merged = import_audit_exports({dir_ / "first.csv", dir_ / "second.csv"}, observer);
    ASSERT_TRUE(merged.ok()) << merged.error;
    EXPECT_EQ(derived_rows(*merged.table), derived_rows(*whole_));
    ASSERT_EQ(merged.duplicates.size(), 1u);
    EXPECT_EQ(fs::path(merged.duplicates[0].file).filename(), "second.csv");
    EXPECT_EQ(merged.duplicates[0].removed, 50u);
    EXPECT_EQ(duplicates_summary(merged),
              "50 records appeared more than once and were kept once. Removed:\n50 from "
              "second.csv");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(),
              fs::file_size(dir_ / "first.csv") + fs::file_size(dir_ / "second.csv"));

    // One file on its own is kept row for row, even with a record twice.
    testing_support::write_bytes(
        dir_ / "twice.csv",
        export_rows(*raw_, 0, 10) +
            export_rows(*raw_, 0, 10).substr(export_rows(*raw_, 0, 10).find('\n') + 1));
    AuditImport single = import_audit_exports({dir_ / "twice.csv"});
    ASSERT_TRUE(single.ok()) << single.error;
    EXPECT_EQ(single.table->row_count(), 20u);
    EXPECT_TRUE(single.duplicates.empty());
}

TEST_F(AuditImportTest, RecordsWithoutIdsAreMatchedByRecordIdOrWholeRow) {
    testing_support::write_bytes(dir_ / "a.csv",
                                 "RecordId,Operation,AuditData\n"
                                 "r1,Send,\"{\"\"Operation\"\":\"\"Send\"\"}\"\n"
                                 ",Send,\"{\"\"ClientIP\"\":\"\"1.2.3.4\"\"}\"\n");
    testing_support::write_bytes(dir_ / "b.csv",
                                 "Operation,RecordId,AuditData,Extra\n"
                                 "Send,r1,\"{\"\"Operation\"\":\"\"Send\"\"}\",\n"
                                 "Send,,\"{\"\"ClientIP\"\":\"\"1.2.3.4\"\"}\",\n"
                                 "Send,,\"{\"\"ClientIP\"\":\"\"5.6.7.8\"\"}\",x\n");
    AuditImport merged = import_audit_exports({dir_ / "a.csv", dir_ / "b.csv"});
    ASSERT_TRUE(merged.ok()) << merged.error;
    EXPECT_EQ(merged.table->row_count(), 3u);
    EXPECT_EQ(merged.duplicates_removed(), 2u);
    EXPECT_EQ(merged.table->cell(2, "ClientIPAddress"), "5.6.7.8");
    EXPECT_EQ(merged.table->cell(2, "Extra"), "x");
    EXPECT_EQ(merged.table->cell(0, "Extra"), std::nullopt);
}

TEST_F(AuditImportTest, AFailingFileIsNamedAndACancelledLoadGivesNoTable) {
    testing_support::write_bytes(dir_ / "good.csv", export_rows(*raw_, 0, 5));
    // A missing file fails the whole import, and the error starts with that file's name followed
    // by the errno text.
    AuditImport failed = import_audit_exports({dir_ / "good.csv", dir_ / "absent.csv"});
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error.rfind("absent.csv: [Errno 2]", 0), 0u) << failed.error;

    ImportObserver observer;
    std::atomic<int> asked{0};
    // The first poll lets the import go on and every later poll cancels it. A cancelled import is
    // not ok, yet leaves the error empty.
    observer.cancelled = [&] { return ++asked > 1; };
    AuditImport cancelled =
        import_audit_exports({dir_ / "good.csv", testing_support::real_purview_export()}, observer);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error.empty());
}

}  // namespace
