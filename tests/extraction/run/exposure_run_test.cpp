// Runs with an access log: the fake readpst for layouts the real mailbox lacks (one Message-ID
// in two folders), the real readpst on the real Enron mailbox for the rest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "common/sha256.h"
#include "extraction/report/exposure_reports.h"
#include "extraction/run/message_id.h"
#include "extraction/run/readpst.h"
#include "extraction/search/extraction_run.h"
#include "network/ip_context.h"
#include "support/accessed_items.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::log_of;
using testing_support::TempDir;
using testing_support::TestItem;

namespace {

// An observer that records log lines and error boxes, ignores progress, and keeps no temporary
// files.
class Quiet : public RunObserver {
  public:
    void log(const std::string& line) override { lines.push_back(line); }
    void init_progress(int) override {}
    void step_progress() override {}
    void hide_progress() override {}
    void error_box(const std::string& title, const std::string& text) override {
        boxes.push_back(title + ": " + text);
    }
    bool keep_temporary_files() override { return false; }
    std::vector<std::string> lines, boxes;
};

// One hour in microseconds, the unit of the log times.
constexpr int64_t kHour = int64_t{3600} * 1000000;
// 2024-03-05T00:00:00 UTC
constexpr int64_t kDay = int64_t{1709596800} * 1000000;

// Shadows testing_support::bind_item inside this file, fixing the session, client info and app id;
// enron_exposure_log brings the plain helper back with a using-declaration.
TestItem bind_item(const std::string& id, int64_t time, const std::string& folder) {
    TestItem item = testing_support::bind_item(id, time, folder);
    item.record.session = "9c1b-session";
    item.record.client_info = "Client=OWA;Action=ViaProxy";
    item.record.app_id = "00000002-0000-0ff1-ce00-000000000000";
    return item;
}

// Every Sync item built here shares one session and the record id "sync-record".
TestItem sync_item(const std::string& folder, int64_t time) {
    TestItem item = testing_support::sync_item(folder, time);
    item.record.session = "outlook-session";
    item.record.client_info = "Client=MSExchangeRPC";
    item.record.record_id = "sync-record";
    return item;
}

json read_json(const fs::path& file) {
    return json::parse(testing_support::read_bytes(file));
}

// The report's message rows whose class equals klass, in report order.
std::vector<json> rows_of(const json& report, const std::string& klass) {
    std::vector<json> rows;
    for (const json& row : report["messages"]) {
        if (row["class"] == klass) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Whether the coverage ends with the address data's line, or that line and its age warning.
bool ends_with_address_data(const json& coverage) {
    // The n checks keep the indexing in range, so an empty coverage list gives false.
    const size_t n = coverage.size();
    auto starts = [&](size_t i, const char* text) {
        return coverage[i].get<std::string>().rfind(text, 0) == 0;
    };
    return (n >= 1 && starts(n - 1, "Address data: ")) ||
           (n >= 2 && starts(n - 2, "Address data: ") &&
            starts(n - 1, "Warning: the address data is "));
}

const char* kMail =
    "Message-ID: <%ID%>\r\nFrom: a@x\r\nSubject: %SUBJECT%\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain\r\n\r\nThe payroll figures.\r\n";

// Replaces the first occurrence of each placeholder (4 and 9 are the lengths of "%ID%" and
// "%SUBJECT%"); a missing placeholder would make replace throw out_of_range.
std::string mail(const std::string& id, const std::string& subject) {
    std::string text = kMail;
    text.replace(text.find("%ID%"), 4, id);
    text.replace(text.find("%SUBJECT%"), 9, subject);
    return text;
}

// out and script are built from dir, so dir must stay declared before them.
struct FakeMailbox {
    TempDir dir;
    fs::path out = dir / "out";
    fs::path script = dir / "mailbox.pst";
    Quiet observer;

    // Mailbox/Inbox/1 and Mailbox/Archive/1 carry one Message-ID; the Sent
    // folder, which a Sync record names, holds two messages nobody listed.
    FakeMailbox() {
        fs::create_directories(out);
        testing_support::write_bytes(dir / "dup", mail("Dup@x", "Budget"));
        testing_support::write_bytes(dir / "s1", mail("sent-1@x", "Sent one"));
        testing_support::write_bytes(dir / "s2", mail("sent-2@x", "Sent two"));
        // The fake readpst's input: each line copies a prepared file to a folder/number path, here
        // twice to one Message-ID and twice into Sent.
        testing_support::write_bytes(
            script, "copy Mailbox/Inbox/1 " + (dir / "dup").string() + "\ncopy Mailbox/Archive/1 " +
                        (dir / "dup").string() + "\ncopy Mailbox/Sent/1 " + (dir / "s1").string() +
                        "\ncopy Mailbox/Sent/2 " + (dir / "s2").string() + "\n");
    }

    // The absent identifier was read from an address of known owner; the Sync folder from a
    // range on the known-good list.
    ExtractionRun run(bool scan_sync, std::shared_ptr<const IpContextSource> ip_context = nullptr) {
        // Its address is an IPv4-mapped IPv6 address in brackets with a port; the report below
        // shows it unchanged.
        TestItem absent = bind_item("<absent@x>", kDay + 2 * kHour, "\\Deleted Items");
        absent.record.client_ip = "[::ffff:81.2.69.144]:443";
        auto log = std::make_shared<AccessLog>(
            log_of({bind_item("<Dup@x>", kDay + kHour, "\\Inbox"), absent,
                    sync_item("\\Top of Information Store\\sent", kDay + 3 * kHour)}));
        // Only Dup and absent are listed; the two Sent messages reach the report only through the
        // Sync record.
        return ExtractionRun(RunInputs{.pst_path = script.string(),
                                       .output_dir = out.string(),
                                       .ids = clean_message_ids("<Dup@x>\n<absent@x>"),
                                       .matcher = std::make_shared<KeywordMatcher>(
                                           std::vector<std::string>{"payroll"}),
                                       .readpst = FAKE_READPST,
                                       .temp_dir_name = "temp_pst_extract_1",
                                       .access_log = log,
                                       .scan_sync_folders = scan_sync,
                                       .ip_context = std::move(ip_context)},
                             observer);
    }
};

}  // namespace

// One Message-ID in two folders: both copies are kept as evidence, each with its folder and its
// digest, and the identifier is "found several times". The Sync folder's messages are listed
// as presumed read, unscanned while the box is off.
TEST(ExposureRun, DuplicatesAreAllKeptAndSyncFolderIsListed) {
    FakeMailbox box;
    // The known-good range given here is the one the Sync helper's address falls in, which the
    // sync rows below show as "known".
    ExtractionRun run =
        box.run(false, std::make_shared<const IpContextSource>(
                           testing_support::ip_data_dir(), parse_known_good("198.51.100.0/24\n")));
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    ASSERT_EQ(run.email_scan_results.size(), 2u);
    ASSERT_EQ(run.evidence().messages.size(), 2u);
    EXPECT_NE(run.evidence().messages[0].copy, run.evidence().messages[1].copy);

    const json report = read_json(box.out / "exposure_report.json");
    // The identifier counts are per identifier, so Dup counts once as found and once as found
    // several times; keyword hits count the two copies separately.
    EXPECT_EQ(report["headline"]["found"], 1);
    EXPECT_EQ(report["headline"]["found_several_times"], 1);
    EXPECT_EQ(report["headline"]["not_found"], 1);
    EXPECT_EQ(report["headline"]["presumed_read_by_sync"], 2);
    EXPECT_EQ(report["headline"]["messages_with_keyword_hits"], 2);
    const std::vector<json> several = rows_of(report, "found several times");
    ASSERT_EQ(several.size(), 2u);
    std::vector<std::string> folders;
    for (const json& row : several) {
        folders.push_back(row["pst_folder"]);
        EXPECT_EQ(row["message_id"], "<Dup@x>");
        EXPECT_EQ(row["basis"], "read by Bind");
        // The digest of the file at evidence_path, taken relative to the output folder, must equal
        // the row's sha256.
        EXPECT_EQ(row["sha256"],
                  digest_file(box.out / row["evidence_path"].get<std::string>()).sha256);
        EXPECT_EQ(row["snippets"][0]["text"], "The payroll figures.");
        EXPECT_EQ(row["addresses"], json::array({"203.0.113.7"}));
        EXPECT_EQ(row["network"], json::array({"documentation"}));
    }
    // Sorted because the two copies' rows come in no fixed order.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"Archive", "Inbox"}));

    ASSERT_EQ(report["not_found"].size(), 1u);
    EXPECT_EQ(report["not_found"][0]["message_id"], "<absent@x>");
    EXPECT_EQ(report["not_found"][0]["folders"], json::array({"\\Deleted Items"}));
    EXPECT_EQ(report["not_found"][0]["addresses"], json::array({"[::ffff:81.2.69.144]:443"}));
    EXPECT_EQ(report["not_found"][0]["network"],
              json::array({"GB \u00B7 AS20712 Andrews & Arnold Ltd"}));
    // The address data's date closes the coverage statement, with its warning when the data is
    // old.
    EXPECT_TRUE(ends_with_address_data(report["coverage"])) << report["coverage"].dump(1);

    // Unscanned, so no evidence copy is kept; their address falls in the known-good range given
    // above.
    const std::vector<json> sync = rows_of(report, "presumed read by Sync");
    ASSERT_EQ(sync.size(), 2u);
    for (const json& row : sync) {
        EXPECT_EQ(row["pst_folder"], "Sent");
        EXPECT_EQ(row["basis"], "presumed by Sync");
        EXPECT_FALSE(row["scanned"].get<bool>());
        EXPECT_EQ(row["evidence_path"], "");
        EXPECT_EQ(row["addresses"], json::array({"198.51.100.9"}));
        EXPECT_EQ(row["network"], json::array({"known \u00B7 documentation"}));
    }
    // The CSV carries the same column beside the addresses, for messages and identifiers.
    const std::string csv = testing_support::read_bytes(box.out / "exposure_report.csv");
    EXPECT_NE(csv.find(",Addresses,Network,Sessions,"), std::string::npos);
    EXPECT_NE(csv.find(",[::ffff:81.2.69.144]:443,GB \u00B7 AS20712 Andrews & Arnold Ltd,"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",198.51.100.9,known \u00B7 documentation,"), std::string::npos);
    std::map<std::string, std::string> subjects;  // readpst's files come in no fixed order
    for (const json& row : sync) {
        subjects[row["message_id"]] = row["subject"];
    }
    EXPECT_EQ(subjects, (std::map<std::string, std::string>{{"sent-1@x", "Sent one"},
                                                            {"sent-2@x", "Sent two"}}));

    // The reports are in the manifest and the checksums.
    const json manifest = read_json(box.out / "evidence_manifest.json");
    std::vector<std::string> reports;
    for (const json& entry : manifest["reports"]) {
        reports.push_back(fs::path(entry["path"].get<std::string>()).filename().string());
    }
    for (const char* name : kExposureReportNames) {
        EXPECT_NE(std::find(reports.begin(), reports.end(), name), reports.end()) << name;
        EXPECT_NE(testing_support::read_bytes(box.out / "SHA256SUMS").find(name),
                  std::string::npos);
    }
}

// With the box on, the Sync folder's messages are scanned like listed ones: records, evidence
// copies and keyword hits.
TEST(ExposureRun, SyncFolderScannedWhenAsked) {
    FakeMailbox box;
    ExtractionRun run = box.run(true);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    // Four records: the two Dup copies and the two Sent messages.
    EXPECT_EQ(run.email_scan_results.size(), 4u);
    const json report = read_json(box.out / "exposure_report.json");
    const std::vector<json> sync = rows_of(report, "presumed read by Sync");
    ASSERT_EQ(sync.size(), 2u);
    for (const json& row : sync) {
        EXPECT_TRUE(row["scanned"].get<bool>());
        // One payroll in the shared body of each message.
        EXPECT_EQ(row["keyword_total"], 1);
        EXPECT_TRUE(fs::is_regular_file(box.out / row["evidence_path"].get<std::string>()));
    }
    EXPECT_EQ(report["headline"]["messages_with_keyword_hits"], 4);
    // Without an address source the network column stays empty and the coverage has no
    // address-data line.
    EXPECT_EQ(report["not_found"][0]["network"], json::array());
    for (const json& line : report["coverage"]) {
        EXPECT_EQ(line.get<std::string>().find("Address data"), std::string::npos);
    }
}

namespace {

// A fetched file; each test using it checks that it exists first.
fs::path enron_pst() {
    return testing_support::fetched_data_dir() / "pst" / "pst-extractor-1.12.0__enron.pst";
}

}  // namespace

// 2001-10-26T00:00:00 UTC and 2001-02-01T00:00:00 UTC, in the Enron mailbox's own time.
constexpr int64_t kOct26 = int64_t{1004054400} * 1000000;
constexpr int64_t kFeb01 = int64_t{980985600} * 1000000;

// The access log of the real Enron mailbox's exposure, made by hand. The intruder's contexts are
// s-1 (Bind) and s-sync (Sync); s-owner is the owner's, ceo@enron.com another mailbox.
std::shared_ptr<AccessLog> enron_exposure_log() {
    using testing_support::bind_item;
    using testing_support::kDay;
    using testing_support::kHour;
    using testing_support::sync_item;
    // It has an empty Message-ID, but its item id is among the listed identifiers, which gives
    // r.store_ids 1; the report shows its folder as the helper's default.
    TestItem no_id = bind_item("", kDay + 5 * kHour);
    no_id.item.item_id = "LgAAAAB-store-1";
    no_id.item.size = "2048";
    no_id.record.record_id = "rec-no-id";
    // The same identifier as a listed one, read only by the unselected s-owner context, which
    // gives unselected_only 1.
    TestItem owner = bind_item("<IHZNZ0V0NNAPEJ2DDXPKGMMYP3EWVTARA@zlsvr22>", kDay, "\\Personal");
    owner.record.session = "s-owner";
    owner.record.client_ip = "10.0.0.5";
    TestItem elsewhere = bind_item("<elsewhere.1@mail.enron.com>", kDay);
    elsewhere.record.mailbox = "ceo@enron.com";
    // The owner's Outlook, throttled: its window ends on 2001-02-01, whoever's record opened it.
    TestItem throttled = sync_item("\\Junk E-mail", kFeb01 - kThrottledWindowMicros);
    throttled.record.session = "s-owner";
    throttled.record.record_id = "t-1";
    throttled.record.throttled = true;
    // Later, every TW-Commercial Group message delivered at or after kOct26 is counted in
    // after_last_sync, 7 of them.
    TestItem tw = sync_item("\\TW-Commercial Group", kOct26);
    tw.record.record_id = "sync-tw";
    const std::vector<TestItem> items = {
        bind_item("<GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22>", kDay + kHour, "\\Personal"),
        bind_item("<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@zlsvr22>", kDay + 30 * kHour, "\\Systems"),
        bind_item("<PU0VUSKLCQPWDDTQ0LSSBO2FMG1R1ER1B@zlsvr22>", kDay + 2 * kHour, "\\Personal"),
        bind_item("<deleted-before-export@zlsvr22>", kDay + 3 * kHour, "\\Deleted Items"),
        sync_item("\\Top of Information Store\\Sent Items", kDay + 4 * kHour),
        tw,
        no_id,
        owner,
        elsewhere,
        throttled};
    return std::make_shared<AccessLog>(log_of(items));
}

// Adjacent string literals join, so the identifier split across the first two literals is whole;
// typed-by-hand@x is named by no log item.
std::string enron_ids() {
    return "<GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22>\n<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@"
           "zlsvr22>\n"
           "<PU0VUSKLCQPWDDTQ0LSSBO2FMG1R1ER1B@zlsvr22>\n<deleted-before-export@zlsvr22>\n"
           "<IHZNZ0V0NNAPEJ2DDXPKGMMYP3EWVTARA@zlsvr22>\n<elsewhere.1@mail.enron.com>\n"
           "LgAAAAB-store-1\n<typed-by-hand@x>\n";
}

// s-owner is left out, so the owner's reads and window fall outside the selected contexts.
AccessSelection enron_selection() {
    AccessSelection selection;
    selection.mailbox = "lokay-m@enron.com";
    selection.sessions = {"s-1", "s-sync"};
    return selection;
}

// An empty root makes the run find the root from the audit's folder names; a non-empty one is used
// as given; readpst's lookup log is discarded.
ExtractionRun enron_run(const fs::path& out, Quiet& observer, std::shared_ptr<AccessLog> log,
                        std::string root = {}) {
    return ExtractionRun(RunInputs{.pst_path = enron_pst().string(),
                                   .output_dir = out.string(),
                                   .ids = clean_message_ids(enron_ids()),
                                   .matcher = std::make_shared<KeywordMatcher>(
                                       std::vector<std::string>{"transwestern", "tahoe"}),
                                   .readpst = get_readpst_executable("", [](const std::string&) {}),
                                   .temp_dir_name = temp_folder_name_now(),
                                   .access_log = std::move(log),
                                   .selection = enron_selection(),
                                   .mailbox_root = std::move(root)},
                         observer);
}

// The real readpst on the real Enron mailbox with the log above: every class exactly. (The
// mailbox holds no Message-ID twice; the fake mailbox above covers that.)
TEST(ExposureRun, RealEnronMailboxInAllClasses) {
    ASSERT_TRUE(fs::exists(enron_pst())) << "run scripts/fetch-test-data first";
    TempDir dir;
    Quiet observer;
    const std::shared_ptr<AccessLog> log = enron_exposure_log();
    ExtractionRun run = enron_run(dir.path(), observer, log);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    EXPECT_TRUE(observer.boxes.empty());
    ASSERT_TRUE(run.reconciliation);
    const Reconciliation& r = *run.reconciliation;
    EXPECT_EQ(r.root.path, "lokay-m/MLOKAY (Non-Privileged)");
    EXPECT_EQ(r.root.how, MailboxRoot::How::found);
    EXPECT_EQ(r.unselected_only, 1u);     // IHZNZ…: only the owner's context read it
    EXPECT_EQ(r.other_mailbox_only, 1u);  // elsewhere.1: only ceo@enron.com's item names it
    EXPECT_EQ(r.store_ids, 1u);           // the store Id the hand-off sent for the item
    // After_last_sync counts the seven TW-Commercial Group rows below.
    EXPECT_EQ(r.after_last_sync, 7u);     // TW-Commercial Group, delivered on 26 Oct or later

    const json report = read_json(dir / "exposure_report.json");
    // Every message row: class, bases, folder below the root, subject.
    const std::string root = "lokay-m/MLOKAY (Non-Privileged)/";
    std::vector<std::vector<std::string>> rows;
    for (const json& row : report["messages"]) {
        std::string bases;
        for (const json& basis : row["bases"]) {
            bases += (bases.empty() ? "" : ",") + basis.get<std::string>();
        }
        const std::string folder = row["pst_folder"];
        ASSERT_EQ(folder.rfind(root, 0), 0u) << folder;
        EXPECT_EQ(row["delivered_from"], "Date header");  // the PST kept no Received dates
        rows.push_back({row["class"], bases, folder.substr(root.size()), row["subject"]});
    }
    // Indices 3 to 11 are the nine Sync rows, and the end iterator is exclusive; the three found
    // rows before them and the two throttled rows after them keep report order.
    std::sort(rows.begin() + 3, rows.begin() + 12);  // the Sync rows come in readpst's order
    const std::vector<std::vector<std::string>> expected = {
        {"found once", "bind", "Personal", "TRIP INFO"},
        {"found once", "bind", "Systems", "Sending customer information from ENVISION"},
        {"found once", "bind", "Personal", "Check out page 7!"},
        {"presumed read by Sync", "sync", "Sent Items",
         "Accepted: Updated: Finalize Transwestern Presentations"},
        {"presumed read by Sync", "sync", "Sent Items", "Cirque du Soleil - Dralion"},
        {"presumed read by Sync", "sync", "TW-Commercial Group",
         "EOL Confirmation -Transwestern Pipeline Company"},
        {"presumed read by Sync", "sync", "TW-Commercial Group",
         "EOL Confirmation -Transwestern Pipeline Company"},
        {"presumed read by Sync", "sync", "TW-Commercial Group",
         "I/B Link Capacity for November and December 2001"},
        {"presumed read by Sync", "sync", "TW-Commercial Group", "New OBA's"},
        {"presumed read by Sync", "sync", "TW-Commercial Group", "New PNR points for Transwestern"},
        {"presumed read by Sync", "sync", "TW-Commercial Group", "TW EOLs"},
        {"presumed read by Sync", "sync", "TW-Commercial Group", "West Texas Capacity"},
        {"presumed read (throttled window)", "throttled", "Systems", "eRequest"},
        {"presumed read (throttled window)", "throttled", "Personal",
         "Fwd: Enjoy fall in an Alamo midsize car -- just $169 a week!"},
    };
    EXPECT_EQ(rows, expected);
    for (const json& row : rows_of(report, "presumed read by Sync")) {
        // The fixed-width timestamp text orders the same way as time, so string comparison checks
        // delivery no later than each folder's Sync record time.
        EXPECT_LE(row["delivered"].get<std::string>(),
                  row["pst_folder"].get<std::string>().ends_with("Sent Items")
                      ? std::string("2024-03-05T04:00:00 UTC")
                      : std::string("2001-10-26T00:00:00 UTC"));
    }
    const json trip = rows_of(report, "found once").at(0);
    EXPECT_EQ(trip["message_id"], "<GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22>");
    EXPECT_EQ(trip["keyword_total"], 6);  // five in the body, one in its .doc attachment
    EXPECT_EQ(trip["first_access"], "2024-03-05T01:00:00 UTC");
    EXPECT_EQ(trip["record_ids"], json::array({"rec-<GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22>"}));
    EXPECT_EQ(trip["audit_folders"], json::array({"\\Personal"}));
    EXPECT_EQ(trip["sessions"], json::array({"s-1"}));
    // The third found-once row is the one with a PDF attachment, and its digest is checked against
    // the copy on disk.
    const json pdf = rows_of(report, "found once").at(2);
    EXPECT_EQ(pdf["attachments"], json::array({"TWEOL.pdf"}));
    EXPECT_EQ(pdf["sha256"], digest_file(dir / pdf["evidence_path"].get<std::string>()).sha256);
    EXPECT_EQ(rows_of(report, "presumed read (throttled window)").at(0)["record_ids"],
              json::array({"t-1"}));

    std::vector<std::pair<std::string, json>> missing;
    for (const json& row : report["not_found"]) {
        missing.emplace_back(row["message_id"], row["bases"]);
    }
    // The hand-typed identifier appears without its angle brackets, the normalised form, and its
    // only basis is "listed".
    EXPECT_EQ(missing, (std::vector<std::pair<std::string, json>>{
                           {"<deleted-before-export@zlsvr22>", json::array({"bind"})},
                           {"typed-by-hand@x", json::array({"listed"})}}));
    EXPECT_EQ(report["unmatchable"], json::parse(R"j([{"record_id": "rec-no-id",
        "item_id": "LgAAAAB-store-1", "folder": "\\Inbox", "time": "2024-03-05T05:00:00 UTC",
        "size": "2048"}])j"));
    EXPECT_EQ(report["other_mailboxes"], json::parse(R"j([{"mailbox": "ceo@enron.com",
        "message_ids": ["<elsewhere.1@mail.enron.com>"], "records": 1}])j"));
    EXPECT_EQ(report["mailbox_root"], json::parse(R"j({"path": "lokay-m/MLOKAY (Non-Privileged)",
        "how": "found from the audit's folder names", "found": true
})j"));
    EXPECT_EQ(report["scope"]["mailbox"], "lokay-m@enron.com");
    EXPECT_EQ(report["scope"]["selection"]["sessions"], json::array({"s-1", "s-sync"}));
    EXPECT_EQ(report["scope"]["selection"]["statement"],
              json(selection_statement(*log, enron_selection())));
    // A single line for the only throttled record, naming its window and record.
    EXPECT_EQ(report["scope"]["throttled_windows"],
              json::array({"Throttled window 2001-01-31T00:00:00 UTC to 2001-02-01T00:00:00 UTC "
                           "(record t-1): 2 messages delivered before its end presumed read; no "
                           "selected context had a record within it"}));
    std::vector<std::tuple<std::string, bool, int, int, int>> contexts;
    for (const json& c : report["contexts"]) {
        contexts.emplace_back(c["session"], c["selected"], c["records"], c["bind_items"],
                              c["sync_folders"]);
    }
    // s-1 holds the four listed Bind records plus no_id's, s-sync holds the two Sync folders, and
    // s-owner holds one read and one throttled Sync record.
    EXPECT_EQ(contexts,
              (std::vector<std::tuple<std::string, bool, int, int, int>>{
                  {"s-1", true, 5, 5, 0}, {"s-sync", true, 2, 0, 2}, {"s-owner", false, 2, 1, 1}}));
    const json& h = report["headline"];
    EXPECT_EQ(h["found"], 3);
    EXPECT_EQ(h["not_found"], 2);
    EXPECT_EQ(h["presumed_read_by_sync"], 9);
    EXPECT_EQ(h["presumed_read_throttled"], 2);
    EXPECT_EQ(h["cannot_be_matched"], 1);
    EXPECT_EQ(h["read_only_by_contexts_not_chosen"], 1);
    EXPECT_EQ(h["arrived_after_last_sync"], 7);
    // The report's own last coverage line is copied in as it is, so only the lines before it are
    // compared with coverage_statement.
    EXPECT_EQ(report["coverage"], json([&] {
                  std::vector<std::string> lines =
                      coverage_statement(mailbox_coverage(*log, "lokay-m@enron.com"));
                  lines.push_back(report["coverage"].back());
                  return lines;
              }()));
    // The CSV: a header, one line per message row and not-found identifier, then the item
    // without a Message-ID, the other mailbox, the three contexts and the scope's lines.
    const std::string csv = testing_support::read_bytes(dir / "exposure_report.csv");
    // Line count: 1 header, 14 message rows, 2 not-found identifiers, 1 unmatchable item, 1 other
    // mailbox, 3 contexts, then 10 scope lines, with every line ending in a newline.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 14 + 2 + 1 + 1 + 3 + (4 + 1 + 4 + 1));
    EXPECT_NE(csv.find("cannot be matched: no Message-ID in the log"), std::string::npos);
}

// A root the analyst gives is used as given: below lokay-m there is no Sent Items folder, so the
// Sync records name nothing in this PST.
TEST(ExposureRun, RealEnronMailboxWithAGivenRoot) {
    ASSERT_TRUE(fs::exists(enron_pst())) << "run scripts/fetch-test-data first";
    TempDir dir;
    Quiet observer;
    // The given root is one level above the found one, and no Sent Items folder lies directly
    // below it.
    ExtractionRun run = enron_run(dir.path(), observer, enron_exposure_log(), "lokay-m");
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    const Reconciliation& r = *run.reconciliation;
    EXPECT_EQ(r.root.how, MailboxRoot::How::given);
    // With the given root, the Sync records name no folder in this PST, while the three Bind reads
    // are still found once.
    EXPECT_TRUE(r.sync_presumed.empty());
    EXPECT_EQ(r.after_last_sync, 0u);
    EXPECT_EQ(r.found_once.size(), 3u);
    EXPECT_EQ(read_json(dir / "exposure_report.json")["mailbox_root"]["how"],
              "given by the analyst");
}
