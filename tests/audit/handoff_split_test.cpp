/*
 * Covers the hand-off of message identifiers from MailItemsAccessed rows and the split of a table
 * into one CSV per client address. load builds tables from CSV text: it parses, then runs
 * process_audit_data to add the derived columns both features read. The hand-off tests check the
 * match pattern alone, then collect_message_ids with its JSON pass, pattern fallback and backup
 * scan, its counters and its summary text. The split tests write into a temporary folder and read
 * the files back with the project's own reader, and a last test runs both on the real export.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "audit/audit_loader.h"
#include "audit/ip_split.h"
#include "audit/message_ids.h"
#include "support/test_paths.h"

namespace {

using testing_support::TempDir;

std::string quoted(const std::string& text) {
    std::string cell = "\"";
    for (char c : text) {
        cell += c;
        if (c == '"')
            cell += '"';
    }
    return cell + "\"";
}

// Parsing alone leaves the derived columns out. process_audit_data appends ClientIPAddress,
// CreationDate and DateTime after the file's own columns, as columns_list below shows.
std::shared_ptr<AuditTable> load(const std::string& csv) {
    auto result = parse_audit_csv(csv);
    EXPECT_TRUE(result.ok()) << result.error;
    process_audit_data(*result.table);
    return result.table;
}

// Collects every match in the order the callback gives them.
std::vector<std::string> matches(std::string_view text) {
    std::vector<std::string> out;
    for_each_message_id_match(text, [&](std::string_view m) { out.emplace_back(m); });
    return out;
}

TEST(MessageIds, PatternMatchesLeftToRightWithoutOverlap) {
    // "<<q1>" yields "<q1>", while "<a-b@c>" and "<>" yield nothing, and two matches with nothing
    // between them are both found.
    EXPECT_EQ(matches("a <x@y.z> b <<q1> <a-b@c> <> <ok.2@h><next@h>"),
              (std::vector<std::string>{"<x@y.z>", "<q1>", "<ok.2@h>", "<next@h>"}));
    EXPECT_TRUE(matches("<unterminated@x").empty());
}

TEST(MessageIds, JsonPassFallbackAndBackupScan) {
    // Rows 1, 2, 3 and 5 are selected, four of five. Row 3 counts even though its operation has a
    // trailing letter; row 4's Send does not.
    const std::string csv =
        "RecordId,Operation,AuditData,ObjectId\n"
        // Both members: only InternetMessageId; empty InternetMessageId: the Id.
        "1,MailItemsAccessed," +
        quoted(
            R"({"Folders":[{"FolderItems":[{"InternetMessageId":"<a1@x.com>","Id":"ID1"},{"InternetMessageId":"","Id":"ID-2"},{}]}]})") +
        ",\n" +
        // Not JSON: every bracketed match, once under fallback; again in the backup scan.
        "2,MailItemsAccessed,not json <b1@x> <b2@x>,<c1@x>\n" +
        // FolderItems null: breaks off, falls back to the pattern.
        "3,MailItemsAccessedX," + quoted(R"({"Folders":[{"FolderItems":null,"Note":"<d1@x>"}]})") +
        ",\n" +
        // Not selected.
        "4,Send," + quoted(R"({"Folders":[{"FolderItems":[{"InternetMessageId":"<e1@x>"}]}]})") +
        ",\n" +
        // No AuditData at all.
        "5,MailItemsAccessed,,\n";
    const auto table = load(csv);
    const HandoffResult result = collect_message_ids(AuditView::whole(table));
    ASSERT_EQ(result.status, HandoffResult::Status::found);
    EXPECT_EQ(result.operations_column, "Operation");
    EXPECT_EQ(
        result.columns_list,
        "['RecordId', 'Operation', 'AuditData', 'ObjectId', 'ClientIPAddress', 'CreationDate', "
        "'DateTime']");
    // Identifiers from the JSON pass and the fallback come first, in row order, then those only
    // the backup scan found, so <c1@x> from ObjectId is last. ID-2 has no brackets and is never
    // seen by the pattern, which is why the backup scan counts five and the final list six.
    EXPECT_EQ(result.ids, (std::vector<std::string>{"<a1@x.com>", "ID-2", "<b1@x>", "<b2@x>",
                                                    "<d1@x>", "<c1@x>"}));
    const HandoffCounters& c = result.counters;
    EXPECT_EQ(c.total_rows, 5u);
    EXPECT_EQ(c.mailaccess_count, 4u);
    EXPECT_EQ(c.debug_audit_entries, 4u);
    EXPECT_EQ(c.debug_folders_processed, 2u);
    // Three folder items: the two with members and the empty object in row 1.
    EXPECT_EQ(c.debug_folder_items_processed, 3u);
    EXPECT_EQ(c.debug_internetmsgid_found, 1u);
    EXPECT_EQ(c.debug_itemid_found, 1u);
    EXPECT_EQ(c.debug_regex_fallback, 2u);
    EXPECT_EQ(c.debug_backup_ids, 5u);  // a1, b1, b2, d1 in AuditData; c1 in ObjectId
    // The summary shows three sample identifiers and counts the other three as "... and 3 more".
    EXPECT_EQ(handoff_summary(result),
              "=== DEBUGGING EXTRACTION ===\n"
              "\u2022 Total rows in current view: 5\n"
              "\u2022 MailItemsAccessed rows: 4\n"
              "\u2022 Audit entries processed: 4\n"
              "\u2022 Folders processed: 2\n"
              "\u2022 Folder items processed: 3\n"
              "\u2022 InternetMessageId found: 1\n"
              "\u2022 ItemId found: 1\n"
              "\u2022 JSON parse failures (regex fallback): 2\n"
              "\u2022 Backup regex IDs: 5\n"
              "\u2022 FINAL UNIQUE IDs: 6\n\n"
              "These have been sent to the Email Extraction tab.\n\n"
              "Note: Compare this with HTML Export 'Export IDs' count.\n\n"
              "Sample IDs:\n<a1@x.com>\nID-2\n<b1@x>\n... and 3 more");
}

TEST(MessageIds, OutcomesOtherThanFound) {
    // Capitals-only operations column, no AuditData: only the backup scan over ObjectId runs.
    auto table = load("OPERATION,ObjectId\nMailItemsAccessed,<z@x>\n");
    HandoffResult result = collect_message_ids(AuditView::whole(table));
    EXPECT_EQ(result.status, HandoffResult::Status::found);
    EXPECT_EQ(result.counters.debug_audit_entries, 0u);
    EXPECT_EQ(result.ids, std::vector<std::string>{"<z@x>"});
    // With a single identifier, the sample list ends after it, with no "and more" line.
    EXPECT_EQ(handoff_summary(result).substr(handoff_summary(result).rfind("Sample IDs:")),
              "Sample IDs:\n<z@x>");

    // With no operations column, the result is no_operations_column even though a cell says
    // MailItemsAccessed.
    table = load("RecordId,Kind\n1,MailItemsAccessed\n");
    EXPECT_EQ(collect_message_ids(AuditView::whole(table)).status,
              HandoffResult::Status::no_operations_column);

    table = load("RecordId,Operation,AuditData\n1,Send,x\n");
    result = collect_message_ids(AuditView::whole(table));
    EXPECT_EQ(result.status, HandoffResult::Status::none_found);
    EXPECT_EQ(handoff_none_found(result),
              "No MailItemsAccessed IDs were found in the current displayed audit log data.\n\n"
              "DEBUG INFO:\n\u2022 Total rows: 1\n\u2022 MailItemsAccessed rows: 0\n"
              "\u2022 Audit entries processed: 0\n\n"
              "Try clearing any active filters if you expect to see MailItemsAccessed operations.");

    // A view over the table with no rows gives no_data rather than none_found.
    EXPECT_EQ(collect_message_ids(AuditView{table, {}}).status, HandoffResult::Status::no_data);
}

TEST(MessageIds, AuditDataOfTheWrongShapeFallsBackToThePattern) {
    // Valid JSON that is not the expected object, alone in a view beside one well-formed row:
    // the row is read with the pattern (identifiers the JSON pass took before it broke off
    // stay), and the hand-off goes on to the next row.
    struct Case {
        const char* what;
        const char* audit_data;
        std::vector<std::string> ids;  // of the odd row, then <ok@x> of the row after it
        size_t folders, items, message_ids;
    };
    // Every expected count includes the well-formed second row's one folder, one item and one
    // InternetMessageId; anything above that comes from the odd row before it broke off. For the
    // number, only <ok@x> is found. For the item array, the JSON pass counts <i1@x> and the
    // pattern finds it again, yet it appears once.
    const Case cases[] = {
        {"object written again as a string",
         R"("{\"Folders\":[{\"FolderItems\":[{\"InternetMessageId\":\"<s1@x>\"}]}]}")",
         {"<s1@x>", "<ok@x>"},
         1,
         1,
         1},
        {"array",
         R"([{"Folders":[{"FolderItems":[{"InternetMessageId":"<a1@x>"}]}]}])",
         {"<a1@x>", "<ok@x>"},
         1,
         1,
         1},
        {"number", "5", {"<ok@x>"}, 1, 1, 1},
        {"folder as a string",
         R"({"Folders":["<f1@x>",{"FolderItems":[{"InternetMessageId":"<f2@x>"}]}]})",
         {"<f1@x>", "<f2@x>", "<ok@x>"},
         3,
         1,
         1},
        {"folder item as an array",
         R"({"Folders":[{"FolderItems":[{"InternetMessageId":"<i1@x>"},["<i2@x>"]]}]})",
         {"<i1@x>", "<i2@x>", "<ok@x>"},
         2,
         3,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = load(
            "RecordId,Operation,AuditData\n1,MailItemsAccessed," + quoted(c.audit_data) +
            "\n2,MailItemsAccessed," +
            quoted(R"({"Folders":[{"FolderItems":[{"InternetMessageId":"<ok@x>"}]}]})") + "\n");
        const HandoffResult result = collect_message_ids(AuditView::whole(table));
        ASSERT_EQ(result.status, HandoffResult::Status::found) << result.error;
        EXPECT_EQ(result.ids, c.ids);
        const HandoffCounters& counters = result.counters;
        EXPECT_EQ(counters.debug_audit_entries, 2u);
        EXPECT_EQ(counters.debug_regex_fallback, 1u);
        EXPECT_EQ(counters.debug_folders_processed, c.folders);
        EXPECT_EQ(counters.debug_folder_items_processed, c.items);
        EXPECT_EQ(counters.debug_internetmsgid_found, c.message_ids);
        // Every identifier here is bracketed and inside AuditData, so the backup scan finds each
        // of them.
        EXPECT_EQ(counters.debug_backup_ids, c.ids.size());
    }
}

// Reads a written file back with the project's reader and gives its cells.
std::vector<std::vector<std::string>> read_back(const std::filesystem::path& file) {
    // Reads through read_audit_csv, so the quoting the split wrote must survive the same reader
    // that loads exports.
    auto result = read_audit_csv(file.string());
    EXPECT_TRUE(result.ok()) << result.error;
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 0; r < result.table->row_count(); ++r) {
        std::vector<std::string> row;
        for (const auto& column : result.table->columns()) {
            row.emplace_back(column.text.cell(r).value_or("<missing>"));
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(IpSplit, OneFilePerAddressThatReadsBackCellForCell) {
    TempDir dir;
    // The subject holds a comma, escaped quotes and a line break, so the written cell must be
    // quoted to read back whole. The time has a quarter second.
    const std::string tricky =
        R"({"ClientIPAddress":"10.0.0.1","CreationTime":"2024-03-01T12:34:56.25","Subject":"a, \"b\"\nc"})";
    // r2's address turns into the same token as r0's, and r3's is empty. r4's is null and r5's
    // AuditData is broken, so those two get no file. r6 has an address but no time.
    const auto table = load(
        "RecordId,Operation,AuditData\n"
        "r0,Op," +
        quoted(tricky) + "\n" + "r1,Op," +
        quoted(R"({"ClientIPAddress":"2001:db8::1","CreationTime":"2024-03-01T00:00:00"})") + "\n" +
        "r2,Op," + quoted(R"({"ClientIPAddress":"10_0_0_1"})") + "\n" + "r3,Op," +
        quoted(R"({"ClientIPAddress":""})") + "\n" + "r4,Op," +
        quoted(R"({"ClientIPAddress":null})") + "\n" + "r5,,broken\n" + "r6,Op," +
        quoted(R"({"ClientIPAddress":"10.0.0.1"})") + "\n");
    // Each character outside the token's set becomes one underscore, so "::" becomes "__".
    EXPECT_EQ(ip_token("2001:db8::1"), "2001_db8__1");
    // One '_' per character, however many bytes it takes; a stray byte is a character too.
    EXPECT_EQ(ip_token("caf\xC3\xA9 \xF0\x9F\x99\x82.1"), "caf____1");
    EXPECT_EQ(ip_token("a\xE9z\xC3"), "a_z_");
    // Addresses come in order of first appearance, each once. The empty address counts; the null
    // and unreadable ones do not.
    EXPECT_EQ(split_addresses(*table),
              (std::vector<std::string>{"10.0.0.1", "2001:db8::1", "10_0_0_1", ""}));

    const SplitResult result = split_by_ip(*table, dir.path());
    ASSERT_TRUE(result.failed_ip.empty()) << result.error;
    // Four files. The third, for r2's address, would clash with the first's name, so it gets the
    // suffix _2 and is marked renamed. The empty address gives a file with nothing after the
    // prefix.
    ASSERT_EQ(result.written.size(), 4u);
    EXPECT_EQ(result.written[0].file_name, "audit_log_ip_10_0_0_1.csv");
    EXPECT_EQ(result.written[2].file_name, "audit_log_ip_10_0_0_1_2.csv");
    EXPECT_TRUE(result.written[2].renamed);
    EXPECT_EQ(result.written[3].file_name, "audit_log_ip_.csv");

    const auto first = read_back(dir / "audit_log_ip_10_0_0_1.csv");
    ASSERT_EQ(first.size(), 2u);
    // The three file cells come back unchanged, the tricky JSON included. CreationDate is cut to
    // whole seconds, while DateTime keeps the fraction to six digits, so .25 reads as .250000.
    EXPECT_EQ(first[0],
              (std::vector<std::string>{"r0", "Op", tricky, "10.0.0.1", "2024-03-01T12:34:56",
                                        "2024-03-01 12:34:56.250000"}));
    EXPECT_EQ(first[1][0], "r6");
    // r6 has no time, so its DateTime cell is absent, not empty.
    EXPECT_EQ(first[1][5], "<missing>");
    EXPECT_EQ(read_back(dir / "audit_log_ip_10_0_0_1_2.csv")[0][0], "r2");
    EXPECT_EQ(read_back(dir / "audit_log_ip_2001_db8__1.csv")[0][5], "2024-03-01 00:00:00");
    // Read raw to check the header line and that no carriage return appears anywhere, so lines end
    // in a bare newline.
    const std::string raw = testing_support::read_bytes(dir / "audit_log_ip_.csv");
    EXPECT_EQ(raw.substr(0, raw.find('\n') + 1),
              "RecordId,Operation,AuditData,ClientIPAddress,CreationDate,DateTime\n");
    EXPECT_EQ(raw.find('\r'), std::string::npos);

    // A second run replaces the files of the first.
    EXPECT_TRUE(split_by_ip(*table, dir.path()).failed_ip.empty());
    // Still two rows after the second run, so the file was overwritten rather than appended to.
    EXPECT_EQ(read_back(dir / "audit_log_ip_10_0_0_1.csv").size(), 2u);
}

TEST(IpSplit, NoAddressesAndUnwritableFolder) {
    const auto none = load("RecordId,Operation\n1,Op\n");
    // With no address column there is nothing to write, so the missing folder is never touched and
    // no_addresses is set.
    EXPECT_TRUE(split_by_ip(*none, "/nonexistent").no_addresses);

    const auto table =
        load("RecordId,AuditData\n1," + quoted(R"({"ClientIPAddress":"1.2.3.4"})") + "\n");
    // The write fails: failed_ip names the address, and error includes the full path of the file
    // it tried to write.
    const SplitResult result = split_by_ip(*table, "/nonexistent/folder");
    EXPECT_EQ(result.failed_ip, "1.2.3.4");
    EXPECT_NE(result.error.find("/nonexistent/folder/audit_log_ip_1_2_3_4.csv"), std::string::npos);
}

TEST(RealExport, HandOffAndSplit) {
    const auto path = testing_support::real_purview_export();
    auto loaded = read_audit_csv(path.string());
    ASSERT_TRUE(loaded.ok());
    process_audit_data(*loaded.table);
    // The export holds no MailItemsAccessed rows.
    const HandoffResult result = collect_message_ids(AuditView::whole(loaded.table));
    EXPECT_EQ(result.status, HandoffResult::Status::none_found);
    // All 219 rows are in the view, and none is selected.
    EXPECT_EQ(result.counters.total_rows, 219u);

    TempDir dir;
    const SplitResult split = split_by_ip(*loaded.table, dir.path());
    ASSERT_TRUE(split.failed_ip.empty()) << split.error;
    size_t rows = 0;
    // Every written file is read back, and each of its rows must hold, in the ClientIPAddress
    // position, the address the file was written for.
    for (const SplitFile& file : split.written) {
        const auto back = read_back(dir / file.file_name);
        rows += back.size();
        for (const auto& row : back) {
            EXPECT_EQ(row[8], file.ip);  // ClientIPAddress follows the file's columns
        }
    }
    // 219 − 128 = 91 rows land in files; the other 128 get no file.
    EXPECT_EQ(rows, 219u - 128u);
}

}  // namespace
