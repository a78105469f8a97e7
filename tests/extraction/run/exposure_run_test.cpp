// Runs with an access log: the fake readpst for layouts the real mailbox lacks (one Message-ID
// in two folders), the real readpst on the real Enron mailbox for the rest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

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

constexpr int64_t kHour = int64_t{3600} * 1000000;
// 2024-03-05T00:00:00 UTC
constexpr int64_t kDay = int64_t{1709596800} * 1000000;

TestItem bind_item(const std::string& id, int64_t time, const std::string& folder) {
    TestItem item = testing_support::bind_item(id, time, folder);
    item.record.session = "9c1b-session";
    item.record.client_info = "Client=OWA;Action=ViaProxy";
    item.record.app_id = "00000002-0000-0ff1-ce00-000000000000";
    return item;
}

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

std::string mail(const std::string& id, const std::string& subject) {
    std::string text = kMail;
    text.replace(text.find("%ID%"), 4, id);
    text.replace(text.find("%SUBJECT%"), 9, subject);
    return text;
}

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
        testing_support::write_bytes(
            script, "copy Mailbox/Inbox/1 " + (dir / "dup").string() + "\ncopy Mailbox/Archive/1 " +
                        (dir / "dup").string() + "\ncopy Mailbox/Sent/1 " + (dir / "s1").string() +
                        "\ncopy Mailbox/Sent/2 " + (dir / "s2").string() + "\n");
    }

    // The absent identifier was read from an address of known owner; the Sync folder from a
    // range on the known-good list.
    ExtractionRun run(bool scan_sync, std::shared_ptr<const IpContextSource> ip_context = nullptr) {
        TestItem absent = bind_item("<absent@x>", kDay + 2 * kHour, "\\Deleted Items");
        absent.record.client_ip = "[::ffff:81.2.69.144]:443";
        auto log = std::make_shared<AccessLog>(
            log_of({bind_item("<Dup@x>", kDay + kHour, "\\Inbox"), absent,
                    sync_item("\\Top of Information Store\\sent", kDay + 3 * kHour)}));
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
    ExtractionRun run =
        box.run(false, std::make_shared<const IpContextSource>(
                           testing_support::ip_data_dir(), parse_known_good("198.51.100.0/24\n")));
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    ASSERT_EQ(run.email_scan_results.size(), 2u);
    ASSERT_EQ(run.evidence().messages.size(), 2u);
    EXPECT_NE(run.evidence().messages[0].copy, run.evidence().messages[1].copy);

    const json report = read_json(box.out / "exposure_report.json");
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
        EXPECT_EQ(row["sha256"],
                  digest_file(box.out / row["evidence_path"].get<std::string>()).sha256);
        EXPECT_EQ(row["snippets"][0]["text"], "The payroll figures.");
        EXPECT_EQ(row["addresses"], json::array({"203.0.113.7"}));
        EXPECT_EQ(row["network"], json::array({"documentation"}));
    }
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
    EXPECT_EQ(run.email_scan_results.size(), 4u);
    const json report = read_json(box.out / "exposure_report.json");
    const std::vector<json> sync = rows_of(report, "presumed read by Sync");
    ASSERT_EQ(sync.size(), 2u);
    for (const json& row : sync) {
        EXPECT_TRUE(row["scanned"].get<bool>());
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

fs::path enron_pst() {
    return testing_support::fetched_data_dir() / "pst" / "pst-extractor-1.12.0__enron.pst";
}

}  // namespace

// The real readpst on the real Enron mailbox with an access log made by hand: Bind items for
// messages in three folders and one the mailbox lacks, a Sync record for its Sent Items and a
// throttled window over one access. (The mailbox holds no Message-ID twice; the fake mailbox
// above covers that.)
TEST(ExposureRun, RealEnronMailboxInAllClasses) {
    ASSERT_TRUE(fs::exists(enron_pst())) << "run scripts/fetch-test-data first";
    TempDir dir;
    Quiet observer;
    const std::vector<TestItem> items = {
        bind_item("<GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22>", kDay + kHour, "\\Personal"),
        bind_item("<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@zlsvr22>", kDay + 30 * kHour, "\\Systems"),
        bind_item("<PU0VUSKLCQPWDDTQ0LSSBO2FMG1R1ER1B@zlsvr22>", kDay + 2 * kHour, "\\Personal"),
        bind_item("<deleted-before-export@zlsvr22>", kDay + 3 * kHour, "\\Deleted Items"),
        sync_item("\\Top of Information Store\\Sent Items", kDay + 4 * kHour)};
    auto log = std::make_shared<AccessLog>(log_of(items));
    log->coverage.records = 5;
    log->coverage.first = kDay + kHour;
    log->coverage.last = kDay + 30 * kHour;
    log->coverage.throttled_windows = {{"lokay-m@enron.com", kDay + 24 * kHour,
                                        kDay + 24 * kHour + kThrottledWindowMicros, "t-1", ""}};
    std::string ids;
    for (const TestItem& item : items) {
        ids += item.item.message_id + "\n";
    }
    ExtractionRun run(RunInputs{.pst_path = enron_pst().string(),
                                .output_dir = dir.path().string(),
                                .ids = clean_message_ids(ids),
                                .matcher = std::make_shared<KeywordMatcher>(
                                    std::vector<std::string>{"transwestern", "tahoe"}),
                                .readpst = get_readpst_executable("", [](const std::string&) {}),
                                .temp_dir_name = temp_folder_name_now(),
                                .access_log = log},
                      observer);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    EXPECT_TRUE(observer.boxes.empty());
    ASSERT_TRUE(run.reconciliation);
    const Reconciliation& r = *run.reconciliation;
    EXPECT_EQ(r.found_once.size(), 3u);
    EXPECT_TRUE(r.found_several.empty());
    ASSERT_EQ(r.not_found.size(), 1u);
    EXPECT_EQ(r.not_found[0].as_recorded, "<deleted-before-export@zlsvr22>");
    ASSERT_EQ(r.sync_presumed.size(), 2u);  // the two messages of Sent Items

    const json report = read_json(dir / "exposure_report.json");
    std::map<std::string, json> found;
    for (const json& row : rows_of(report, "found once")) {
        found[row["message_id"]] = row;
    }
    const json& trip = found.at("<GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22>");
    EXPECT_EQ(trip["pst_folder"], "lokay-m/MLOKAY (Non-Privileged)/Personal");
    EXPECT_EQ(trip["subject"], "TRIP INFO");
    EXPECT_EQ(trip["keyword_total"], 6);  // five in the body, one in its .doc attachment
    EXPECT_EQ(trip["basis"], "read by Bind");
    EXPECT_EQ(trip["first_access"], "2024-03-05T01:00:00 UTC");
    EXPECT_FALSE(trip["snippets"].empty());
    for (const json& snippet : trip["snippets"]) {
        const std::string text = snippet["text"];
        std::string lowered = text;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
        EXPECT_NE(lowered.find(snippet["keyword"].get<std::string>()), std::string::npos) << text;
    }
    const json& throttled = found.at("<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@zlsvr22>");
    EXPECT_EQ(throttled["basis"], "read by Bind; inside a throttled window");
    EXPECT_EQ(throttled["pst_folder"], "lokay-m/MLOKAY (Non-Privileged)/Systems");
    const json& pdf = found.at("<PU0VUSKLCQPWDDTQ0LSSBO2FMG1R1ER1B@zlsvr22>");
    EXPECT_EQ(pdf["attachments"], json::array({"TWEOL.pdf"}));
    EXPECT_EQ(pdf["sha256"], digest_file(dir / pdf["evidence_path"].get<std::string>()).sha256);

    std::vector<std::string> sync_subjects;
    for (const json& row : rows_of(report, "presumed read by Sync")) {
        EXPECT_EQ(row["pst_folder"], "lokay-m/MLOKAY (Non-Privileged)/Sent Items");
        EXPECT_EQ(row["basis"], "presumed by Sync");
        sync_subjects.push_back(row["subject"]);
    }
    std::sort(sync_subjects.begin(), sync_subjects.end());
    ASSERT_EQ(sync_subjects.size(), 2u);
    EXPECT_EQ(sync_subjects[1], "Cirque du Soleil - Dralion");

    EXPECT_EQ(report["coverage"], json(coverage_statement(log->coverage)));
    const std::string page = testing_support::read_bytes(dir / "exposure_report.html");
    EXPECT_NE(
        page.find("lokay-m@enron.com: from 2024-03-06T00:00:00 UTC to 2024-03-07T00:00:00 UTC"),
        std::string::npos);
    const std::string csv = testing_support::read_bytes(dir / "exposure_report.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 3 + 2 + 1);
}
