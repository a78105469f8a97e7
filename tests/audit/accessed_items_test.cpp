// The accessed items of an audit view: the hand-made export of tests/fixtures/audit holds Bind
// records of several items, a Sync record, a throttled record, records whose AuditData is broken
// in different ways, a record in an older shape, and hostile text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "audit/accessed_exports.h"
#include "audit/accessed_items.h"
#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/filters.h"
#include "audit/message_ids.h"
#include "common/csv_field.h"
#include "common/date_time.h"
#include "network/ip_context.h"
#include "support/accessed_items.h"
#include "support/export_variants.h"
#include "support/purview_generator.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::flat;
using testing_support::FlatItem;
using testing_support::TempDir;

namespace {

// Dereferences the parsed optional without a check, so only for texts the tests know will parse.
int64_t at(const char* iso) {
    return *parse_iso_datetime(iso);
}

// Imports through the same multi-file import the app uses; the table is returned whatever the
// outcome, so a failure shows first as the expectation's message.
std::shared_ptr<AuditTable> load(const fs::path& path) {
    AuditImport loaded = import_audit_exports({path});
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    return loaded.table;
}

std::shared_ptr<AuditTable> fixture_table() {
    return load(testing_support::fixture("audit/accessed_items.csv"));
}

// Binary mode keeps line endings untranslated; getline splits on '\n' only, and a final newline
// yields no empty last line.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(AccessedItems, OneItemPerBindFolderItemAndOnePerSyncFolderWithTheRecordsContext) {
    const auto table = fixture_table();
    const AccessLog log = build_access_log(AuditView::whole(table), {});

    struct Expected {
        const char* record_id;
        bool sync;
        const char* folder;
        const char* message_id;
        const char* size;
        const char* client_ip;
        const char* mailbox;
        bool throttled;
    };
    // Lets the expected rows read bind or sync instead of bare false or true.
    enum B : bool { bind = false, sync = true };
    const std::vector<Expected> expected = {
        {"id-1", B::bind, "\\Inbox", "<a1@mail.example>", "1234", "203.0.113.5",
         "victim@contoso.com", false},
        {"id-1", B::bind, "\\Inbox", "<a2@mail.example>", "2000", "203.0.113.5",
         "victim@contoso.com", false},
        {"id-1", B::bind, "\\Sent Items", "<a3@mail.example>", "99", "203.0.113.5",
         "victim@contoso.com", false},
        {"id-2", B::sync, "\\Inbox\\Finance", "", "", "198.51.100.7", "victim@contoso.com", false},
        {"id-3", B::bind, "\\Inbox", "<a4@mail.example>", "10", "203.0.113.5", "victim@contoso.com",
         true},
        // The well-formed item of a record whose other item is not an object.
        {"id-6", B::bind, "\\Archive", "<a6@mail.example>", "512", "203.0.113.5",
         "victim@contoso.com", false},
        // An older shape: ClientIP, MailboxOwnerUPN, no OperationProperties, an item without
        // an InternetMessageId.
        {"id-9", B::bind, "\\Inbox", "", "7", "192.0.2.1", "owner@contoso.com", false},
        {"id-10", B::bind, "\\Inbox\\<img src=x onerror=alert(1)>",
         "<\"quoted\",comma@evil.example>", "5", "203.0.113.5", "victim@contoso.com", false},
    };
    // ASSERT rather than EXPECT, so the loop below never indexes past the end of log.items; the
    // ten records of the fixture give these eight items, record id-1 alone three of them.
    ASSERT_EQ(log.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Tags every failure in this iteration with the item's index.
        SCOPED_TRACE("item " + std::to_string(i));
        const FlatItem item = flat(log, i);
        EXPECT_EQ(item.record_id, expected[i].record_id);
        EXPECT_EQ(item.sync, expected[i].sync);
        EXPECT_EQ(item.folder_path, expected[i].folder);
        EXPECT_EQ(item.message_id, expected[i].message_id);
        EXPECT_EQ(item.size, expected[i].size);
        EXPECT_EQ(item.client_ip, expected[i].client_ip);
        EXPECT_EQ(item.mailbox, expected[i].mailbox);
        EXPECT_EQ(item.throttled, expected[i].throttled);
    }

    // The first record's context, with values of other JSON types kept as their JSON text.
    const FlatItem first = flat(log, 0);
    EXPECT_EQ(first.time, at("2024-03-01T10:00:00"));
    EXPECT_EQ(first.user, "attacker@evil.example");
    EXPECT_EQ(first.session, "sess-1");
    // The AAD session is not carried by FlatItem, so it is read through the item's record and
    // resolved from its interned text.
    EXPECT_EQ(log.text(log.record(log.items[0]).aad_session), "aad-1");
    EXPECT_EQ(first.access_type, "Bind");
    // The client text is ClientInfoString, AppId and ClientAppId joined with "; ":
    // "Client=OWA;Mozilla/5.0 (X11)", "app-1" and "client-app-1" here.
    EXPECT_EQ(first.client, "Client=OWA;Mozilla/5.0 (X11); app-1; client-app-1");
    // The AppAccessContext object is kept as its compact JSON text, with no spaces.
    EXPECT_EQ(first.app_access_context,
              R"({"AADSessionId":"aad-1","IssuedAtTime":"2024-03-01T09:00:00"})");
    // A number and a boolean in AuditData become the texts "0" and "false".
    EXPECT_EQ(first.logon_type, "0");
    EXPECT_EQ(first.external_access, "false");
    EXPECT_EQ(first.subject, "Quarterly figures");
    // Item 1 shares record id-1 but its own FolderItems entry has no Subject, so it is empty and
    // not copied from item 0.
    EXPECT_EQ(flat(log, 1).subject, "");
    // A null AppId and an empty ClientAppId leave the client text alone.
    EXPECT_EQ(flat(log, 3).client, "Client=REST;Outlook");
    EXPECT_EQ(flat(log, 3).logon_type, "1");
    EXPECT_EQ(flat(log, 3).access_type, "Sync");
    EXPECT_EQ(flat(log, 6).access_type, "");
    EXPECT_EQ(flat(log, 6).user, "owner@contoso.com");
}

TEST(AccessedItems, CoverageCountsRecordsWindowsGapsAndUnreadableRecords) {
    const auto table = fixture_table();
    // The single gap text is not checked against the table; it reappears unchanged in
    // coverage.export_gaps.
    const AccessLog log = build_access_log(AuditView::whole(table), {"a gap in the export"});
    const AccessCoverage& c = log.coverage;
    // All ten records of the view are counted, not only MailItemsAccessed ones; of those 8, 6 are
    // Bind and 1 is Sync, so the counts need not add up.
    EXPECT_EQ(c.records, 10u);
    EXPECT_EQ(c.first, at("2024-03-01T10:00:00"));
    EXPECT_EQ(c.last, at("2024-03-04T00:00:00"));
    EXPECT_EQ(c.mail_items_accessed_records, 8u);
    EXPECT_EQ(c.bind_records, 6u);
    EXPECT_EQ(c.sync_records, 1u);
    // The throttled record id-3 opens one window for its mailbox, from its own time to 24 hours
    // later: 2024-03-02T08:00:00 to 2024-03-03T08:00:00.
    ASSERT_EQ(c.throttled_windows.size(), 1u);
    EXPECT_EQ(c.throttled_windows[0].mailbox, "victim@contoso.com");
    EXPECT_EQ(c.throttled_windows[0].start, at("2024-03-02T08:00:00"));
    EXPECT_EQ(c.throttled_windows[0].end, at("2024-03-03T08:00:00"));
    EXPECT_EQ(c.throttled_windows[0].record_id, "id-3");
    // Not JSON (the grid's RecordId), Folders not an array, an item not an object.
    EXPECT_EQ(c.unreadable_records, (std::vector<std::string>{"r4", "id-5", "id-6"}));
    EXPECT_EQ(c.export_gaps, std::vector<std::string>{"a gap in the export"});

    const auto statement = coverage_statement(c);
    // Joins the statement's lines with newlines so the finds below can search the whole text at
    // once.
    const std::string text = [&] {
        std::string all;
        for (const auto& line : statement) {
            all += line + "\n";
        }
        return all;
    }();
    EXPECT_NE(text.find("MailItemsAccessed records: 8 (6 Bind, 1 Sync)."), std::string::npos);
    EXPECT_NE(
        text.find("victim@contoso.com: from 2024-03-02T08:00:00 UTC to 2024-03-03T08:00:00 UTC"),
        std::string::npos);
    EXPECT_NE(text.find("Records whose identifiers could not be read: 3 (r4, id-5, id-6)."),
              std::string::npos);
}

TEST(AccessedItems, FollowsTheViewAndTheHandOffsChoiceOfRows) {
    const auto table = fixture_table();
    // The grid's filters apply: only 198.51.100.7's rows.
    FilterCriteria criteria;
    criteria.ip = "198.51.100.7";
    FilterOutcome filtered = apply_filters(*table, criteria);
    // The view holds only the filtered rows of the shared table, so the log is built from them
    // alone.
    const AccessLog log = build_access_log(AuditView{table, filtered.rows}, {});
    ASSERT_EQ(log.items.size(), 1u);
    EXPECT_TRUE(flat(log, 0).sync);
    EXPECT_EQ(log.coverage.records, 1u);
    // The throttled record lies outside the view, so no window is reported: coverage follows the
    // view, not the table.
    EXPECT_TRUE(log.coverage.throttled_windows.empty());

    // Split across threads, the items keep the table's order.
    const AccessLog one = build_access_log(AuditView::whole(table), {}, {}, 1);
    const AccessLog four = build_access_log(AuditView::whole(table), {}, {}, 4);
    ASSERT_EQ(one.items.size(), four.items.size());
    for (size_t i = 0; i < one.items.size(); ++i) {
        EXPECT_EQ(flat(one, i).message_id, flat(four, i).message_id);
    }

    // The hand-off chooses by the operations column, whatever its case: so does the build.
    const std::string exported =
        "RecordId,OPERATION,AuditData\n"
        "x1,MailItemsAccessed,\"{\"\"Folders\"\":[{\"\"Path\"\":\"\"\\\\Inbox\"\","
        "\"\"FolderItems\"\":"
        "[{\"\"InternetMessageId\"\":\"\"<m@x>\"\"}]}]}\"\n";
    AuditImport loaded = import_audit_bytes({{"upper.csv", exported}});
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const AccessLog upper = build_access_log(AuditView::whole(loaded.table), {});
    ASSERT_EQ(upper.items.size(), 1u);
    EXPECT_EQ(flat(upper, 0).message_id, "<m@x>");
    EXPECT_EQ(flat(upper, 0).record_id, "x1");
    // The export has no date column, so the item has no time rather than a made-up one.
    EXPECT_FALSE(flat(upper, 0).time.has_value());
}

// Records of shapes real exports differ in, or that are simply broken: the build never fails
// (the hand-off's JSON pass stops at some of these), keeps what it can and names the rest.
TEST(AccessedItems, OddShapesGiveWhatTheyCanAndAreNamedWhenIncomplete) {
    // Each case gives AuditData, the item count, whether the record is named unreadable, and the
    // first item's message id and path. A non-object record, a missing, null or non-array Folders,
    // or null FolderItems names the record; an empty Folders or a folder without FolderItems does
    // not. A non-object folder such as 7 names the record yet keeps the next folder's item. The
    // numbers 12 and 34 are kept as their JSON text.
    const struct {
        const char* audit_data;
        size_t items;
        bool unreadable;
        const char* message_id;  // of the first item
        const char* path;        // of the first item
    } cases[] = {
        {R"([1,2])", 0, true, "", ""},
        {R"({"Folders":null})", 0, true, "", ""},
        {R"({"Folders":{"Path":"\\Inbox"}})", 0, true, "", ""},
        {R"({})", 0, true, "", ""},
        {R"({"Folders":[]})", 0, false, "", ""},
        {R"({"Folders":[{"Path":"\\Inbox"}]})", 0, false, "", ""},
        {R"({"Folders":[{"Path":"\\Inbox","FolderItems":null}]})", 0, true, "", ""},
        {R"({"Folders":[7,{"Path":"\\B","FolderItems":[{"InternetMessageId":"<b@x>"}]}]})", 1, true,
         "<b@x>", "\\B"},
        {R"({"Folders":[{"Path":12,"FolderItems":[{"InternetMessageId":34,"SizeInBytes":1.5}]}]})",
         1, false, "34", "12"},
        {R"({"OperationProperties":"Sync","Folders":[{"FolderItems":[{}]}]})", 1, false, "", ""},
        {R"({"OperationProperties":[{"Name":"MailAccessType","Value":"Sync"}],"Folders":[{"Path":"\\S","FolderItems":[{"InternetMessageId":"<s@x>"}]}]})",
         1, false, "", "\\S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audit_data);
        std::string quoted;
        // Doubles every quote so the JSON can sit in one quoted CSV field.
        for (const char* p = c.audit_data; *p; ++p) {
            quoted += *p == '"' ? std::string("\"\"") : std::string(1, *p);
        }
        AuditImport loaded = import_audit_bytes(
            {{"odd.csv",
              "RecordId,Operation,AuditData\nrow-id,MailItemsAccessed,\"" + quoted + "\"\n"}});
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        const AccessLog log = build_access_log(AuditView::whole(loaded.table), {});
        ASSERT_EQ(log.items.size(), c.items);
        // Each case has one record, so at most one id is named.
        EXPECT_EQ(log.coverage.unreadable_records.size(), c.unreadable ? 1u : 0u);
        if (c.unreadable) {
            EXPECT_EQ(log.coverage.unreadable_records[0], "row-id");
        }
        if (c.items > 0) {
            EXPECT_EQ(flat(log, 0).message_id, c.message_id);
            EXPECT_EQ(flat(log, 0).folder_path, c.path);
            EXPECT_EQ(flat(log, 0).record_id, "row-id");
        }
    }
}

TEST(AccessedItems, RealExportWithoutMailItemsAccessedSaysTheLogCannotTell) {
    // The real export holds 219 records and none of them MailItemsAccessed, so no items come out.
    const auto table = load(testing_support::real_purview_export());
    const AccessLog log = build_access_log(AuditView::whole(table), {});
    EXPECT_TRUE(log.items.empty());
    EXPECT_EQ(log.coverage.records, 219u);
    const auto statement = coverage_statement(log.coverage);
    ASSERT_GE(statement.size(), 2u);
    // The last time is formatted with the same function the statement uses, so the test does not
    // hard-code the export's final record.
    EXPECT_EQ(statement[0], "Records loaded: 219 records, from 2023-09-20T04:05:03 UTC to " +
                                format_datetime(*log.coverage.last) + " UTC.");
    // rfind from position 0 returns 0 only when the line starts with the text: a starts-with
    // check.
    EXPECT_EQ(statement[1].rfind("No MailItemsAccessed records: this log cannot tell which items "
                                 "were read.",
                                 0),
              0u);
}

TEST(AccessedItems, CellsShowTheDisplayZoneAndMarkSyncFolders) {
    testing_support::TestItem folder =
        testing_support::sync_item("\\Inbox", at("2024-07-01T12:34:56"));
    // The throttled flag lives on the record, and the cell reads it from there.
    folder.record.throttled = true;
    testing_support::TestItem untimed_item = testing_support::bind_item("<u@x>", 0);
    // Removing the record's time is how an untimed item is made; the cells below must not fail on
    // it.
    untimed_item.record.time.reset();
    const AccessLog log = testing_support::log_of({folder, untimed_item});
    const AccessedItem& sync = log.items[0];
    const AccessedItem& untimed = log.items[1];
    // With local display off the zone is ignored and times show in UTC. Paris is +02:00 in July,
    // so 12:34:56 shows as 14:34:56; in January it is +01:00, and New York's -05:00 moves 00:00
    // back into 2023-12-31.
    ItemTimeFormat utc(false, "Europe/Paris");  // local display off: UTC
    ItemTimeFormat paris(true, "Europe/Paris");
    // The cell shows the wall time without an offset; iso below adds the offset.
    EXPECT_EQ(accessed_item_cell(log, sync, AccessedColumn::time, utc), "2024-07-01T12:34:56");
    EXPECT_EQ(accessed_item_cell(log, sync, AccessedColumn::time, paris), "2024-07-01T14:34:56");
    EXPECT_EQ(paris.iso(log.record(sync).time), "2024-07-01T14:34:56+02:00");
    EXPECT_EQ(paris.iso(at("2024-01-01T00:00:00")), "2024-01-01T01:00:00+01:00");
    ItemTimeFormat new_york(true, "America/New_York");
    EXPECT_EQ(new_york.iso(at("2024-01-01T00:00:00")), "2023-12-31T19:00:00-05:00");
    // A sync item names a folder, not a message, so its message id cell carries this text instead.
    EXPECT_EQ(accessed_item_cell(log, sync, AccessedColumn::message_id, utc),
              "whole folder presumed read");
    EXPECT_EQ(accessed_item_cell(log, sync, AccessedColumn::throttled, utc), "Yes");
    // An item without a time shows "N/A" whatever the zone.
    EXPECT_EQ(accessed_item_cell(log, untimed, AccessedColumn::time, paris), "N/A");
    EXPECT_EQ(accessed_item_cell(log, untimed, AccessedColumn::throttled, paris), "No");
}

TEST(AccessedExports, CsvReadsBackWithTheViewsColumnsAndHostileTextIntact) {
    const auto table = fixture_table();
    const AccessLog log = build_access_log(AuditView::whole(table), {});
    TempDir dir;
    ItemTimeFormat format(true, "Europe/Paris");
    // An empty selection means every item, so written equals the item count.
    const ExportOutcome outcome = write_accessed_items_csv(log, {}, dir / "items.csv", format);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.written, log.items.size());

    // Read back with the app's own audit CSV reader, which checks that quoting and embedded
    // newlines survive the trip.
    AuditLoadResult back = read_audit_csv((dir / "items.csv").string());
    ASSERT_TRUE(back.ok()) << back.error;
    const AuditTable& csv = *back.table;
    ASSERT_EQ(csv.row_count(), log.items.size());
    ASSERT_EQ(csv.column_count(), kAccessedColumnHeadings.size());
    for (size_t c = 0; c < kAccessedColumnHeadings.size(); ++c) {
        EXPECT_EQ(csv.column(c).name, kAccessedColumnHeadings[c]);
    }
    // The first item at 10:00:00 UTC is written in Paris time in March, +01:00.
    EXPECT_EQ(csv.cell(0, "Time"), "2024-03-01T11:00:00+01:00");
    EXPECT_EQ(csv.cell(3, "InternetMessageId"), "whole folder presumed read");
    EXPECT_EQ(csv.cell(4, "Throttled"), "Yes");
    EXPECT_EQ(csv.cell(7, "InternetMessageId"), "<\"quoted\",comma@evil.example>");
    // A quote, a comma and a newline in the client text all come back unchanged.
    EXPECT_EQ(csv.cell(7, "Client"), "Client=\"evil\",\nagent; app-1; client-app-1");
    EXPECT_EQ(csv.cell(7, "Folder Path"), "\\Inbox\\<img src=x onerror=alert(1)>");

    // Without networks the column is there and empty; with them, each item's address has its
    // network, each distinct address looked up once, the known-good one marked.
    EXPECT_EQ(csv.cell(0, "Network").value_or(""), "");
    const IpContextSource source(testing_support::ip_data_dir(),
                                 parse_known_good("198.51.100.7\n"));
    const ItemNetworks networks = item_networks(log, source);
    EXPECT_EQ(networks, (ItemNetworks{{"203.0.113.5", "documentation"},
                                      {"198.51.100.7", "known \u00B7 documentation"},
                                      {"192.0.2.1", "documentation"}}));
    ASSERT_TRUE(write_accessed_items_csv(log, {}, dir / "networks.csv", format, &networks).ok);
    AuditLoadResult with_networks = read_audit_csv((dir / "networks.csv").string());
    ASSERT_TRUE(with_networks.ok());
    size_t known = 0;
    // For every row, the Network column is the map's label for its Client IP, or empty when the
    // row has no IP; at least one row must carry the known label.
    for (uint32_t r = 0; r < with_networks.table->row_count(); ++r) {
        const std::string ip(with_networks.table->cell(r, "Client IP").value_or(""));
        const std::string network(with_networks.table->cell(r, "Network").value_or(""));
        EXPECT_EQ(network, ip.empty() ? "" : networks.at(ip)) << r;
        known += network == "known \u00B7 documentation" ? 1 : 0;
    }
    EXPECT_GT(known, 0u);
    // A timeline line carries the network label only when the map is passed; without it the field
    // is an empty string.
    const auto line = nlohmann::json::parse(item_timesketch_line(log, log.items[0], &networks));
    EXPECT_EQ(line["network"], networks.at(flat(log, 0).client_ip));
    EXPECT_EQ(nlohmann::json::parse(item_timesketch_line(log, log.items[0]))["network"], "");

    // Only the items asked for, in the order asked for.
    const ExportOutcome two = write_accessed_items_csv(log, {4, 0}, dir / "two.csv", format);
    ASSERT_TRUE(two.ok);
    AuditLoadResult two_back = read_audit_csv((dir / "two.csv").string());
    ASSERT_TRUE(two_back.ok());
    ASSERT_EQ(two_back.table->row_count(), 2u);
    EXPECT_EQ(two_back.table->cell(0, "InternetMessageId"), "<a4@mail.example>");
    EXPECT_EQ(two_back.table->cell(1, "InternetMessageId"), "<a1@mail.example>");

    // A folder that cannot be written to: an error, and nothing left behind.
    const ExportOutcome failed =
        write_accessed_items_csv(log, {}, dir / "missing" / "items.csv", format);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A large log's lines are made in blocks on every core: they come out in the order asked for,
// the same as made one by one, the untimed ones counted, in a zone other than UTC too.
TEST(AccessedExports, LargeLogsAreWrittenInOrder) {
    std::vector<testing_support::TestItem> items;
    // Record i/3 holds three items, and each record is a fixed step later than the one before,
    // starting just before Paris moves to summer time.
    for (int i = 0; i < 40000; ++i) {
        // Records of three items, some without a time, across a daylight-saving change.
        testing_support::TestItem item = testing_support::bind_item(
            "<m" + std::to_string(i) + "@x>", at("2024-03-30T00:00:00") + int64_t{i / 3} * 7000000);
        item.record.record_id = "rec-" + std::to_string(i / 3);
        // Records 0, 331, ..., 13240 are untimed: 41 records of three items each, hence 41 * 3
        // below.
        if (i / 3 % 331 == 0) {
            item.record.time.reset();
        }
        items.push_back(item);
    }
    const AccessLog log = testing_support::log_of(items);
    // A reversed selection checks that the block-wise writer emits lines in the order asked for.
    std::vector<uint32_t> backwards(log.items.size());
    for (uint32_t i = 0; i < backwards.size(); ++i) {
        backwards[i] = static_cast<uint32_t>(backwards.size() - 1 - i);
    }
    TempDir dir;
    ItemTimeFormat paris(true, "Europe/Paris");
    const ExportOutcome csv = write_accessed_items_csv(log, backwards, dir / "items.csv", paris);
    ASSERT_TRUE(csv.ok) << csv.error;
    EXPECT_EQ(csv.written, log.items.size());
    const auto csv_lines = lines_of(dir / "items.csv");
    // One header line plus one line per item.
    ASSERT_EQ(csv_lines.size(), log.items.size() + 1);
    for (size_t i = 0; i < log.items.size(); ++i) {
        const AccessedItem& item = log.items[backwards[i]];
        const std::string& line = csv_lines[i + 1];
        // Each line must start with its item's Paris time followed by a comma; rfind at 0 is a
        // starts-with check.
        ASSERT_EQ(line.rfind(paris.iso(log.record(item).time) + ",", 0), 0u) << i << ": " << line;
        ASSERT_NE(line.find("," + std::string(log.message_id(item)) + ","), std::string::npos)
            << i << ": " << line;
    }

    const ExportOutcome timesketch = write_items_timesketch(log, {}, dir / "items.jsonl");
    ASSERT_TRUE(timesketch.ok) << timesketch.error;
    const auto lines = lines_of(dir / "items.jsonl");
    // Untimed items are left out of the timeline file and counted instead.
    EXPECT_EQ(timesketch.without_time, 41u * 3);
    ASSERT_EQ(lines.size(), log.items.size() - 41 * 3);
    EXPECT_EQ(timesketch.written, lines.size());
    size_t line = 0;
    for (const AccessedItem& item : log.items) {
        if (log.record(item).time) {
            // Lines come in the log's order and match the single-line function exactly, `line`
            // stepping only past timed items.
            ASSERT_EQ(lines[line++], item_timesketch_line(log, item)) << line;
        }
    }
}

// The log keeps a store Id only for an item without an InternetMessageId; the Timesketch lines
// read the others again from the table, in any order of items.
TEST(AccessedExports, StoreIdsAreReadAgainFromTheTableForTheItemsThatHaveAMessageId) {
    const auto table = load(testing_support::fixture("exposure/enron_intrusion.csv"));
    const AccessLog log = build_access_log(AuditView::whole(table), {});
    ASSERT_GT(log.items.size(), 5u);
    size_t kept = 0;
    for (const AccessedItem& item : log.items) {
        if (!log.is_sync(item)) {
            // For a Bind item exactly one of store id and message id is kept.
            EXPECT_EQ(item.item_id != 0, item.message_id == 0);
            kept += item.item_id != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(kept, 1u);  // the one item without an InternetMessageId

    std::vector<uint32_t> backwards(log.items.size());
    for (uint32_t i = 0; i < backwards.size(); ++i) {
        backwards[i] = static_cast<uint32_t>(backwards.size() - 1 - i);
    }
    TempDir dir;
    // Passing the table lets the writer read store ids again for items that keep only a message
    // id; the null argument means no network map.
    ASSERT_TRUE(write_items_timesketch(log, {}, dir / "in_order.jsonl", nullptr, table.get()).ok);
    ASSERT_TRUE(
        write_items_timesketch(log, backwards, dir / "backwards.jsonl", nullptr, table.get()).ok);
    ASSERT_TRUE(write_items_timesketch(log, {}, dir / "no_table.jsonl").ok);
    const auto in_order = lines_of(dir / "in_order.jsonl");
    const auto reversed = lines_of(dir / "backwards.jsonl");
    const auto without = lines_of(dir / "no_table.jsonl");
    ASSERT_EQ(in_order.size(), log.items.size());
    ASSERT_EQ(reversed.size(), log.items.size());
    // The first line's store id is read again from the table; without the table it is empty.
    EXPECT_EQ(nlohmann::json::parse(in_order[0])["item_id"], "RgAAAABGEVJBJCKEDUPV5BNYHLE");
    EXPECT_EQ(nlohmann::json::parse(without[0])["item_id"], "");
    for (size_t i = 0; i < in_order.size(); ++i) {
        const auto line = nlohmann::json::parse(in_order[i]);
        // The reversed file is the in-order file line for line, backwards, so re-reading ids does
        // not depend on item order.
        EXPECT_EQ(line, nlohmann::json::parse(reversed[in_order.size() - 1 - i])) << i;
        if (line["basis"] == "bind") {
            EXPECT_FALSE(line["item_id"].get<std::string>().empty()) << i;
        }
    }
}

// Every line one JSON object with Timesketch's three fields, the datetime ISO 8601 with offset.
void expect_timesketch_lines(const std::vector<std::string>& lines) {
    // A date, T, a time, an optional six-digit fraction and a signed hh:mm offset; regex_match
    // needs the whole string to match.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?[+-]\d\d:\d\d)");
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // nlohmann::json::parse throws on malformed text, which fails the test.
        const auto json = nlohmann::json::parse(line);  // throws on a broken line
        ASSERT_TRUE(json.is_object());
        ASSERT_TRUE(json["message"].is_string());
        EXPECT_FALSE(json["message"].get<std::string>().empty());
        ASSERT_TRUE(json["datetime"].is_string());
        EXPECT_TRUE(std::regex_match(json["datetime"].get<std::string>(), iso));
        ASSERT_TRUE(json["timestamp_desc"].is_string());
    }
}

// The intruder's actions follow the item lines, one event each, whichever items are chosen; the
// item lines are the same as without them.
TEST(AccessedExports, TimesketchLinesCarryTheActionsAsEvents) {
    const auto table = load(testing_support::fixture("exposure/enron_actions.csv"));
    AccessLog log = build_access_log(AuditView::whole(table), {});
    ASSERT_EQ(log.actions.size(), 9u);
    TempDir dir;
    const ExportOutcome outcome = write_items_timesketch(log, {}, dir / "all.jsonl");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    const auto lines = lines_of(dir / "all.jsonl");
    // Item lines come first, each the same as the per-item function gives; the nine action lines
    // follow.
    ASSERT_EQ(lines.size(), log.items.size() + log.actions.size());
    EXPECT_EQ(outcome.written, lines.size());
    expect_timesketch_lines(lines);
    for (size_t i = 0; i < log.items.size(); ++i) {
        EXPECT_EQ(lines[i], item_timesketch_line(log, log.items[i])) << i;
    }

    struct Expected {
        const char* operation;
        const char* desc;
        const char* datetime;
    };
    // The actions in the order written, each with its description and datetime in UTC.
    const std::vector<Expected> expected = {
        {"SearchQueryInitiatedExchange", "Mailbox searched", "2001-10-23T00:02:00+00:00"},
        {"SoftDelete", "Items deleted", "2001-10-23T00:10:00+00:00"},
        {"New-InboxRule", "Inbox rule changed", "2001-10-24T00:00:00+00:00"},
        {"Add-MailboxPermission", "Permission granted", "2001-10-24T00:05:00+00:00"},
        {"Consent to application.", "App consented", "2001-10-24T00:20:00+00:00"},
        {"UpdateInboxRules", "Inbox rule changed", "2001-10-25T00:00:00+00:00"},
        {"Remove-InboxRule", "Inbox rule changed", "2001-10-26T00:00:00+00:00"},
        {"Set-Mailbox", "Mailbox forwarding changed", "2001-10-29T18:00:00+00:00"},
        {"Send", "Message sent", "2001-10-30T03:53:00+00:00"},
    };
    std::vector<nlohmann::json> actions;
    // Action lines start right after the last item line.
    for (size_t i = log.items.size(); i < lines.size(); ++i) {
        actions.push_back(nlohmann::json::parse(lines[i]));
    }
    ASSERT_EQ(actions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].operation);
        EXPECT_EQ(actions[i]["operation"], expected[i].operation);
        EXPECT_EQ(actions[i]["timestamp_desc"], expected[i].desc);
        EXPECT_EQ(actions[i]["datetime"], expected[i].datetime);
        EXPECT_EQ(actions[i]["message"], log.detail(log.actions[i]));
        EXPECT_EQ(actions[i]["record_id"], std::string(log.text(log.actions[i].record_id)));
        EXPECT_FALSE(actions[i]["record_id"].get<std::string>().empty());
    }
    // Action 2, a rule change, carries its session, AAD session, IP, rule name, forwarding state,
    // destinations and whether it hides mail.
    const nlohmann::json& rule = actions[2];
    EXPECT_EQ(rule["session_id"], "6e0f6a1c-intr-4d2b-9a77-1c0de0000001");
    EXPECT_EQ(rule["aad_session_id"], "aad-intruder-1");
    EXPECT_EQ(rule["client_ip"], "203.0.113.66");
    EXPECT_EQ(rule["rule"], "<img src=x onerror=alert(1)>'s rule");
    EXPECT_EQ(rule["forwarding"], "on");
    EXPECT_EQ(rule["destinations"], nlohmann::json::array({"evil@attacker.example"}));
    EXPECT_EQ(rule["hides"], true);
    // Action 4, an app consent, is tenant-wide and has no session, written as an empty string.
    const nlohmann::json& consent = actions[4];
    EXPECT_EQ(consent["tenant"], true);
    EXPECT_EQ(consent["session_id"], "");
    EXPECT_EQ(consent["app_name"], "Mail Sync <script>alert(2)</script>");
    EXPECT_EQ(actions[7]["destinations"], nlohmann::json::array({"drop@attacker.example"}));
    EXPECT_EQ(actions[8]["internet_message_ids"],
              nlohmann::json::array({"<CTBITLRPOWHBS4AJABL1YK4IP2J3324IA@zlsvr22>"}));
    EXPECT_EQ(actions[0]["query"], "wire transfer </script><b>bold</b>");

    // Only the chosen items, but every action; an action without a time is left out and counted.
    log.actions.back().time.reset();
    const ExportOutcome chosen = write_items_timesketch(log, {0}, dir / "chosen.jsonl");
    ASSERT_TRUE(chosen.ok) << chosen.error;
    EXPECT_EQ(chosen.written, 1 + log.actions.size() - 1);
    EXPECT_EQ(chosen.without_time, 1u);
    // The chosen item's line is identical to its line in the full export.
    EXPECT_EQ(lines_of(dir / "chosen.jsonl")[0], lines[0]);
}

TEST(AccessedExports, TimesketchLinesForTheItemsAndTheWholeTable) {
    const auto table = fixture_table();
    const AccessLog log = build_access_log(AuditView::whole(table), {});
    TempDir dir;

    const ExportOutcome items = write_items_timesketch(log, {}, dir / "items.jsonl");
    ASSERT_TRUE(items.ok) << items.error;
    const auto item_lines = lines_of(dir / "items.jsonl");
    // The items, then the one message the log records as sent.
    ASSERT_EQ(log.actions.size(), 1u);
    ASSERT_EQ(item_lines.size(), log.items.size() + 1);
    expect_timesketch_lines(item_lines);
    EXPECT_EQ(nlohmann::json::parse(item_lines.back())["timestamp_desc"], "Message sent");
    const auto first = nlohmann::json::parse(item_lines[0]);
    EXPECT_EQ(first["datetime"], "2024-03-01T10:00:00+00:00");
    EXPECT_EQ(first["timestamp_desc"], "Mail item accessed");
    EXPECT_EQ(first["internet_message_id"], "<a1@mail.example>");
    EXPECT_EQ(first["subject"], "Quarterly figures");
    EXPECT_EQ(first["session_id"], "sess-1");
    EXPECT_EQ(first["inside_throttled_window"], false);
    const auto sync = nlohmann::json::parse(item_lines[3]);
    EXPECT_EQ(sync["timestamp_desc"], "Mail folder synchronised");
    EXPECT_EQ(sync["basis"], "sync");
    EXPECT_NE(sync["message"].get<std::string>().find("whole folder presumed read"),
              std::string::npos);
    // Items after the throttled record, within its 24 hours, are marked.
    EXPECT_EQ(nlohmann::json::parse(item_lines[4])["inside_throttled_window"], true);
    EXPECT_EQ(nlohmann::json::parse(item_lines[7])["inside_throttled_window"], true);
    EXPECT_EQ(nlohmann::json::parse(item_lines[7])["folder_path"],
              "\\Inbox\\<img src=x onerror=alert(1)>");

    // The table export makes one line per row that has a readable time, whatever the operation.
    const ExportOutcome whole = write_table_timesketch(*table, dir / "table.jsonl");
    ASSERT_TRUE(whole.ok) << whole.error;
    const auto table_lines = lines_of(dir / "table.jsonl");
    // r4 has a CreationTime in text the JSON parser refuses, r8 none at all: both left out.
    EXPECT_EQ(whole.without_time, 2u);
    // Ten rows minus r4 and r8 give eight lines.
    ASSERT_EQ(table_lines.size(), 8u);
    expect_timesketch_lines(table_lines);
    const auto row = nlohmann::json::parse(table_lines[0]);
    EXPECT_EQ(row["timestamp_desc"], "Audit record created");
    // The message is built from the row's operation, user and client IP.
    EXPECT_EQ(row["message"], "MailItemsAccessed by attacker@evil.example from 203.0.113.5");
    EXPECT_EQ(row["RecordId"], "r1");
    EXPECT_EQ(row["CreationDate"], "2024-03-01T10:00:00");
    // The original CreationDate stays as written; DateTime adds the timeline form with an offset.
    EXPECT_EQ(row["DateTime"], "2024-03-01T10:00:00+00:00");
    // AuditData stays a JSON string rather than a nested object, and still parses to its record.
    EXPECT_TRUE(row["AuditData"].is_string());
    EXPECT_EQ(nlohmann::json::parse(row["AuditData"].get<std::string>())["Id"], "id-1");

    // A quarter second is written with six fractional digits: .25 becomes .250000.
    EXPECT_EQ(timesketch_datetime(at("2024-01-01T10:00:00.25")),
              "2024-01-01T10:00:00.250000+00:00");
}

}  // namespace

namespace {

// Every record, item, action and coverage figure of two logs, compared by their texts (the two
// intern their texts in different orders).
void expect_same_log(const AccessLog& a, const AccessLog& b, const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(a.records.size(), b.records.size());
    for (size_t i = 0; i < a.records.size(); ++i) {
        const AccessRecord& x = a.records[i];
        const AccessRecord& y = b.records[i];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(x.row, y.row);
        EXPECT_EQ(x.time, y.time);
        EXPECT_EQ(x.operation_count, y.operation_count);
        EXPECT_EQ(x.items_named, y.items_named);
        // std::tie compares the four flags as one tuple, so a failure shows all of them together.
        EXPECT_EQ(std::tie(x.sync, x.throttled, x.unreadable, x.unparsed),
                  std::tie(y.sync, y.throttled, y.unreadable, y.unparsed));
        // Pointers to the TextId members, so the loop below compares each text through its own
        // log; the ids themselves differ between the two logs.
        const TextId AccessRecord::*texts[] = {
            &AccessRecord::record_id,     &AccessRecord::mailbox,
            &AccessRecord::user,          &AccessRecord::client_ip,
            &AccessRecord::session,       &AccessRecord::aad_session,
            &AccessRecord::client_info,   &AccessRecord::app_id,
            &AccessRecord::client_app_id, &AccessRecord::app_access_context,
            &AccessRecord::logon_type,    &AccessRecord::external_access,
            &AccessRecord::access_type};
        for (const auto member : texts) {
            EXPECT_EQ(a.text(x.*member), b.text(y.*member));
        }
    }
    ASSERT_EQ(a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) {
        const AccessedItem& x = a.items[i];
        const AccessedItem& y = b.items[i];
        EXPECT_EQ(x.record, y.record) << "item " << i;
        for (const auto member :
             {&AccessedItem::folder_path, &AccessedItem::message_id, &AccessedItem::item_id,
              &AccessedItem::size, &AccessedItem::subject}) {
            EXPECT_EQ(a.text(x.*member), b.text(y.*member)) << "item " << i;
        }
    }
    ASSERT_EQ(a.actions.size(), b.actions.size());
    for (size_t i = 0; i < a.actions.size(); ++i) {
        const MailboxAction& x = a.actions[i];
        const MailboxAction& y = b.actions[i];
        SCOPED_TRACE("action " + std::to_string(i));
        // The settings of both actions are compared together with the action's own fields as one
        // tuple.
        const ActionSettings& sx = x.settings();
        const ActionSettings& sy = y.settings();
        EXPECT_EQ(std::tie(x.row, x.time, x.kind, x.tenant, x.item_count, sx.rule, sx.destinations,
                           sx.hides, sx.query, sx.app_name, sx.app_id),
                  std::tie(y.row, y.time, y.kind, y.tenant, y.item_count, sy.rule, sy.destinations,
                           sy.hides, sy.query, sy.app_name, sy.app_id));
        for (const auto member :
             {&MailboxAction::operation, &MailboxAction::record_id, &MailboxAction::mailbox,
              &MailboxAction::user, &MailboxAction::client_ip, &MailboxAction::session,
              &MailboxAction::aad_session, &MailboxAction::client_info, &MailboxAction::detail}) {
            EXPECT_EQ(a.text(x.*member), b.text(y.*member));
        }
        // detail is compared again through the log's function, which assembles it beyond the
        // stored text.
        EXPECT_EQ(a.detail(x), b.detail(y));
        ASSERT_EQ(x.items.size(), y.items.size());
        for (size_t k = 0; k < x.items.size(); ++k) {
            for (const auto member :
                 {&ActionItem::message_id, &ActionItem::subject, &ActionItem::folder}) {
                EXPECT_EQ(a.text(x.items[k].*member), b.text(y.items[k].*member)) << "item " << k;
            }
        }
    }
    const AccessCoverage& x = a.coverage;
    const AccessCoverage& y = b.coverage;
    EXPECT_EQ(std::tie(x.records, x.first, x.last, x.mail_items_accessed_records, x.bind_records,
                       x.sync_records, x.export_gaps, x.unreadable_records, x.unparsed_records),
              std::tie(y.records, y.first, y.last, y.mail_items_accessed_records, y.bind_records,
                       y.sync_records, y.export_gaps, y.unreadable_records, y.unparsed_records));
    // The rendered statement is compared too, covering the text built from the figures.
    EXPECT_EQ(coverage_statement(x), coverage_statement(y));
}

}  // namespace

// The log made from the documents the load parses anyway is the log built from the loaded table,
// for every layout a file may have, whichever part of the load each record falls in.
TEST(AccessedItems, TheLoadsDocumentsGiveTheSameLogAsTheTable) {
    TempDir dir;
    const fs::path generated = dir / "generated.csv";
    write_purview_export(generated.string(), 20000, 7);
    const AuditLoadResult raw =
        read_audit_csv(testing_support::fixture("audit/accessed_items.csv").string());
    ASSERT_TRUE(raw.ok()) << raw.error;
    // The fixture table rewritten in the older portal layout.
    ExportVariant older;
    older.layout = ExportLayout::older_portal;
    // The records around the real mailbox as JSON: a Management Activity API blob and JSON lines.
    const AuditLoadResult actions_raw =
        read_audit_csv(testing_support::fixture("exposure/enron_actions.csv").string());
    ASSERT_TRUE(actions_raw.ok()) << actions_raw.error;
    // The blob is one JSON array of every AuditData object; `lines` puts one object per line. Row
    // 0 gets no leading comma.
    std::string blob = "[";
    std::string lines;
    for (size_t r = 0; r < actions_raw.table->row_count(); ++r) {
        // A missing AuditData cell is taken as an empty object.
        const std::string_view record = actions_raw.table->cell(r, "AuditData").value_or("{}");
        blob.append(r == 0 ? "" : ",").append(record);
        lines.append(record).append("\n");
    }
    blob += "]";
    // The generated export without its MailItemsAccessed records: each part of the load then
    // reads actions, and no records, into its pool.
    const AuditLoadResult generated_raw = read_audit_csv(generated.string());
    ASSERT_TRUE(generated_raw.ok()) << generated_raw.error;
    // A CSV of only the non-MailItemsAccessed rows; append_csv_field quotes each field as needed.
    std::string only_actions = "RecordId,Operation,AuditData\n";
    for (size_t r = 0; r < generated_raw.table->row_count(); ++r) {
        const std::string_view operation = generated_raw.table->cell(r, "Operation").value_or("");
        if (operation == "MailItemsAccessed") {
            continue;
        }
        append_csv_field(only_actions, generated_raw.table->cell(r, "RecordId").value_or(""));
        only_actions += ',';
        append_csv_field(only_actions, operation);
        only_actions += ',';
        append_csv_field(only_actions, generated_raw.table->cell(r, "AuditData").value_or(""));
        only_actions += '\n';
    }
    const std::vector<std::string> gaps = {"a gap the load found"};
    // A name for failure messages, the file's bytes, and the load's thread count.
    struct Case {
        std::string name;
        std::string bytes;
        unsigned threads;
    };
    const std::vector<Case> cases = {
        {"odd shapes, one thread",
         testing_support::read_bytes(testing_support::fixture("audit/accessed_items.csv")), 1},
        {"odd shapes, two threads",
         testing_support::read_bytes(testing_support::fixture("audit/accessed_items.csv")), 2},
        {"older portal layout", export_variant(*raw.table, older), 2},
        {"actions around a real mailbox",
         testing_support::read_bytes(testing_support::fixture("exposure/enron_actions.csv")), 2},
        {"intrusion around a real mailbox",
         testing_support::read_bytes(testing_support::fixture("exposure/enron_intrusion.csv")), 2},
        {"generated export", testing_support::read_bytes(generated), 2},
        {"generated export without MailItemsAccessed records", only_actions, 2},
        {"Management Activity API blob", blob, 1},
        {"JSON lines", lines, 1},
        {"Graph page",
         testing_support::read_bytes(testing_support::fixture("audit/graph_page.json")), 1},
        {"no Operation column",
         "RecordId,AuditData\n"
         "x1,\"{\"\"Operation\"\":\"\"MailItemsAccessed\"\",\"\"Folders\"\":[{\"\"Path\"\":"
         "\"\"\\\\Inbox\"\",\"\"FolderItems\"\":[{\"\"InternetMessageId\"\":\"\"<m@x>\"\"}]}]}\"\n"
         "x2,\"{\"\"Operation\"\":\"\"Send\"\",\"\"Item\"\":{\"\"Subject\"\":\"\"Hi\"\"}}\"\n"
         "x3,\n",
         1},
    };
    for (const Case& c : cases) {
        // Collects what the load's parse produces, so finish can turn it into a log without
        // building it again from the table.
        AccessLogDuringLoad during;
        AuditImport loaded = import_audit_bytes({{"export.csv", c.bytes}}, c.threads, &during);
        ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error;
        std::optional<AccessLog> made = during.finish(AuditView::whole(loaded.table), gaps);
        ASSERT_TRUE(made) << c.name;
        const AccessLog built = build_access_log(AuditView::whole(loaded.table), gaps, {}, 2);
        // Guards against both logs being empty and so trivially equal.
        EXPECT_FALSE(built.records.empty() && built.actions.empty()) << c.name;
        expect_same_log(*made, built, c.name);
    }

    // Several files are merged, dropping the records they share, after their documents were
    // read: the log is then built from the merged table.
    AccessLogDuringLoad during;
    const std::string bytes =
        testing_support::read_bytes(testing_support::fixture("audit/accessed_items.csv"));
    // The two identical files are merged and their shared records dropped after the documents were
    // read, so finish gives nothing.
    AuditImport loaded = import_audit_bytes({{"a.csv", bytes}, {"b.csv", bytes}}, 2, &during);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_FALSE(during.finish(AuditView::whole(loaded.table), gaps));

    // A filtered view is not what the load read: its log is built from the table.
    AccessLogDuringLoad filtered;
    loaded = import_audit_bytes({{"a.csv", bytes}}, 2, &filtered);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    FilterCriteria criteria;
    criteria.ip = "198.51.100.7";
    const AuditView view{loaded.table, apply_filters(*loaded.table, criteria).rows};
    EXPECT_FALSE(filtered.finish(view, gaps));
    EXPECT_EQ(access_log_of(view, gaps, filtered).items.size(), 1u);
}
