/*
 * Runs the command-line program as a child process and checks that its audit, extract and
 * investigate commands produce the same bytes and counts as the library calls the window makes
 * directly. Most tests build the expected files through those calls in a sibling folder and
 * compare them byte for byte. They also parse the --json summary on standard output and search
 * standard error for messages. files_under, differing, names_of and without_times turn an output
 * folder into a sorted map from names to bytes and remove what the clock changes, so two runs can
 * be compared. The CliExtract fixture writes the identifier and keyword lists and a renamed copy
 * of the fetched PST before each extraction test.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <regex>

#include "audit/accessed_exports.h"
#include "audit/accessed_items.h"
#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/filters.h"
#include "audit/ip_split.h"
#include "audit/message_ids.h"
#include "audit/report/audit_report.h"
#include "extraction/keyword_loader.h"
#include "extraction/run/message_id.h"
#include "extraction/run/readpst.h"
#include "extraction/search/extraction_run.h"
#include "network/ip_context.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// Result of one child run: status holds the exit code, or -1 when the process did not end
// normally; out and err hold the whole captured streams.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The working directory is set to dir so that every relative path in args, and every relative
// output, resolves inside the test's temporary folder. waitForFinished(-1) waits with no time
// limit, and both streams are read only after exit. A crash yields -1 rather than an exit code, so
// a check for status 0 fails instead of passing by chance.
CliRun run_cli(const QStringList& args, const fs::path& dir) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir.string()));
    process.start(QUELVANE_CLI, args);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The audit export from the real-data folder; it is the input of most audit tests and of the
// investigate run that must find nothing to search.
fs::path real_export() {
    return testing_support::real_data_dir() / "audit" / "huntress-ctf-2023_rogue-inbox_purview.csv";
}

// The PST from the fetched-data folder; CliExtract::SetUp stops each extraction test when it is
// absent.
fs::path enron() {
    return testing_support::fetched_data_dir() / "pst" / "pst-extractor-1.12.0__enron.pst";
}

// Every file under `root` by its relative path, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
    // A std::map keeps keys sorted, so two results are equal exactly when both folders hold the
    // same relative names with the same bytes, whatever order the directory walk visits them in.
    // Keys are relative to root, so folders in different places can be compared.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = read_bytes(entry.path());
        }
    }
    return files;
}

// Runs audit with the filter, the time zone, the split, the report, the title, the comments, the
// identifier list and the JSON summary all at once, then rebuilds each output through the core
// calls and compares them.
TEST(Cli, AuditWritesWhatTheWindowsCorePathWrites) {
    TempDir dir;
    // The copy's name has a blank and a non-ASCII letter, so the path must survive the conversion
    // to a QString argument and back.
    const fs::path named = dir / "export ü.csv";  // blanks and non-ASCII in paths
    fs::copy_file(real_export(), named);
    write_bytes(dir / "comments.txt", "Seen from <b>two</b> addresses.");
    // --local with --tz maps to update_display_dates(..., true, zone) below, and --json makes
    // standard output a single JSON document, which is parsed further down.
    const CliRun cli = run_cli({"audit",
                                QString::fromStdString(named.string()),
                                "--start",
                                "2023-09-20",
                                "--end",
                                "2023-09-30 23:00:00",
                                "--tz",
                                "Europe/Berlin",
                                "--local",
                                "--split",
                                "cli split",
                                "--report",
                                "cli report.html",
                                "--title",
                                "Case 7",
                                "--comments-file",
                                "comments.txt",
                                "--ids",
                                "cli ids.txt",
                                "--json"},
                               dir.path());
    // ASSERT stops the test here, so the later reads never run against output files that were not
    // written; standard error is printed on failure.
    ASSERT_EQ(cli.status, 0) << cli.err;

    // The same steps through the core, as the audit tab takes them.
    AuditImport loaded = import_audit_exports({named});
    ASSERT_TRUE(loaded.ok());
    // The first field of the filter takes the --ip value, as the accessed-items test shows, and
    // the last two take the start and the end. An empty first field means no address filter, which
    // matches the command line when --ip is not given.
    FilterOutcome filtered =
        apply_filters(*loaded.table, {"", false, "2023-09-20", "2023-09-30 23:00:00"});
    AuditView view{loaded.table, filtered.rows};
    // Display dates are switched to local time after filtering and before rendering, so the report
    // shows the times that --local asks for.
    update_display_dates(*loaded.table, true, "Europe/Berlin");
    AuditReportInput input;
    input.view = view;
    input.whole = loaded.table;
    input.title = "Case 7";
    input.comments = "Seen from <b>two</b> addresses.";
    input.timezone = "Europe/Berlin";
    input.display_local_time = true;
    // The command line finds the installed address data, as the window does.
    input.ip_context = std::make_shared<IpContextSource>(testing_support::ip_data_dir());
    // Rendering needs the time zone, the display flag and the address source, all set above, so
    // the report bytes can match the command line's.
    ASSERT_TRUE(render_audit_report(input, dir / "core report.html").ok);
    fs::create_directories(dir / "core split");
    // The split runs on the whole table, not the filtered view, so the command line's split folder
    // must cover every loaded row. An empty failed_ip list means every per-address file was
    // written.
    ASSERT_TRUE(split_by_ip(*loaded.table, dir / "core split").failed_ip.empty());

    // Byte equality of the two reports requires that the command line pass the same title, the
    // same comment text (markup included) and the same display settings.
    EXPECT_EQ(read_bytes(dir / "cli report.html"), read_bytes(dir / "core report.html"));
    const auto split = files_under(dir / "cli split");
    EXPECT_EQ(split.size(), 3u);
    EXPECT_EQ(split, files_under(dir / "core split"));
    // Identifiers come from the filtered view and are written one per line, each with a trailing
    // newline. When none are collected, expected_ids stays empty, which agrees with the count of 0
    // checked below.
    const HandoffResult ids = collect_message_ids(view);
    std::string expected_ids;
    for (const std::string& id : ids.ids) {
        expected_ids += id + "\n";
    }
    EXPECT_EQ(read_bytes(dir / "cli ids.txt"), expected_ids);

    const auto summary = nlohmann::json::parse(cli.out);
    // loaded counts every row of the export, whatever the filter does; in_view must equal the
    // number of rows the core filter kept.
    EXPECT_EQ(summary["rows"]["loaded"], 219);
    EXPECT_EQ(summary["rows"]["in_view"], view.rows.size());
    EXPECT_EQ(summary["outputs"]["split"]["files"].size(), 3u);
    EXPECT_EQ(summary["outputs"]["ids"]["count"], 0);
    // No accessed-items output asked for: the items are not built.
    EXPECT_FALSE(summary.contains("accessed"));
    // The real export has no MailItemsAccessed rows: said, not hidden. Address data older than
    // 180 days adds its one warning.
    const std::string age_warning = ip_data_age_warning(input.ip_context->status());
    // With fresh address data the only warning is the one about missing identifiers. With old data
    // the age warning comes first and the identifier warning stays last, which is why back() is
    // checked unconditionally and [0] only when age_warning is non-empty.
    ASSERT_EQ(summary["warnings"].size(), age_warning.empty() ? 1u : 2u) << summary["warnings"];
    EXPECT_NE(summary["warnings"].back().get<std::string>().find("No MailItemsAccessed IDs"),
              std::string::npos);
    if (!age_warning.empty()) {
        EXPECT_EQ(summary["warnings"][0], age_warning);
        EXPECT_NE(cli.err.find(age_warning), std::string::npos);
    }
    // Every address of the whole table with where it comes from.
    EXPECT_EQ(summary["address_data"]["available"], true) << summary["address_data"];
    EXPECT_EQ(summary["address_data"]["version"], input.ip_context->status().version);
    const auto& addresses = summary["addresses"];
    // One entry per address of the whole table, as split_addresses returns them, not only the
    // addresses of the filtered rows.
    ASSERT_EQ(addresses.size(), split_addresses(*loaded.table).size());
    for (const auto& address : addresses) {
        // Each entry's context text must be what the same source's lookup returns, formatted by
        // ip_context_text.
        const IpContext expected = input.ip_context->lookup(address["ip"].get<std::string>());
        EXPECT_EQ(address["context"], ip_context_text(expected)) << address;
        // No --known-good list was given, so no address may be marked as known.
        EXPECT_EQ(address["known"], false);
    }
    // Picks one public address from the list and checks the fields that the installed address data
    // gives it.
    const auto attacker = std::find_if(addresses.begin(), addresses.end(),
                                       [](const auto& a) { return a["ip"] == "185.73.124.135"; });
    ASSERT_NE(attacker, addresses.end()) << addresses;
    EXPECT_EQ((*attacker)["address"], "185.73.124.135");
    EXPECT_EQ((*attacker)["scope"], "public");
    EXPECT_EQ((*attacker)["country"], "EE");
    EXPECT_EQ((*attacker)["asn"], 210734);
    EXPECT_EQ((*attacker)["organisation"], "IPHOSTER OU");
    // Standard error must carry the address data's status line, built from the same status the
    // summary reports, and the loader's success message.
    EXPECT_NE(cli.err.find(ip_data_line(input.ip_context->status())), std::string::npos);
    EXPECT_NE(cli.err.find("CSV loaded and processed successfully!"), std::string::npos);
}

// Each context's sign-ins in the --json summary, whichever shape the sign-in log has (see
// tests/fixtures/signins/README.md), and the sign-ins no context matched.
TEST(Cli, AuditJoinsSignInLogsToTheContexts) {
    // The same audit fixture is joined against each of four shapes of the sign-in log. Every shape
    // must load six sign-ins and give the same joins to the same four contexts.
    TempDir dir;
    const fs::path audit = testing_support::fixture("signins/audit.csv");
    for (const char* shape :
         {"signins.csv", "signins_page.json", "signins_array.json", "signins.jsonl"}) {
        // SCOPED_TRACE tags each failure with the shape being tested, since all four share one set
        // of checks.
        SCOPED_TRACE(shape);
        const fs::path signins = testing_support::fixture(std::string("signins/") + shape);
        const CliRun cli = run_cli({"audit", QString::fromStdString(audit.string()), "--signins",
                                    QString::fromStdString(signins.string()), "--json"},
                                   dir.path());
        ASSERT_EQ(cli.status, 0) << cli.err;
        EXPECT_NE(cli.err.find("Sign-in log " + signins.string() + ": 6 sign-ins"),
                  std::string::npos)
            << cli.err;
        const auto summary = nlohmann::json::parse(cli.out);
        EXPECT_EQ(summary["signins"]["loaded"], 6);
        const auto& contexts = summary["accessed"]["contexts"];
        ASSERT_EQ(contexts.size(), 4u);
        // Each context becomes a list of "request_id join" strings in order, so one comparison
        // checks which sign-in matched, by which kind of join, and that the fourth context matched
        // none.
        std::vector<std::vector<std::string>> joins;
        for (const auto& context : contexts) {
            std::vector<std::string> of_context;
            for (const auto& signin : context["signins"]) {
                of_context.push_back(signin["request_id"].get<std::string>() + " " +
                                     signin["join"].get<std::string>());
            }
            joins.push_back(of_context);
        }
        EXPECT_EQ(joins, (std::vector<std::vector<std::string>>{
                             {"req-1 session"}, {"req-2 token"}, {"req-3 address"}, {}}));
        // The fields of the first joined sign-in pass into the JSON unchanged, markup text
        // included; position is 1 for this first entry.
        const auto& first = contexts[0]["signins"][0];
        EXPECT_EQ(first["time"], "2024-11-05T09:55:00");
        EXPECT_EQ(first["app"], "<img src=x onerror=window.__pwned=2>");
        EXPECT_EQ(first["user_agent"], "Mozilla/5.0 <script>window.__pwned=1</script>");
        EXPECT_EQ(first["address"], "203.0.113.10");
        EXPECT_EQ(first["client_app"], "Browser");
        EXPECT_EQ(first["location"], "Lagos, Lagos, NG");
        EXPECT_EQ(first["status"], "Success");
        EXPECT_EQ(first["position"], 1);
        // Unmatched sign-ins carry no join key, and they are listed in the order the command line
        // emits them, req-5 before req-4.
        std::vector<std::string> unmatched;
        for (const auto& signin : summary["accessed"]["unmatched_signins"]) {
            EXPECT_FALSE(signin.contains("join"));
            unmatched.push_back(signin["request_id"]);
        }
        EXPECT_EQ(unmatched, (std::vector<std::string>{"req-5", "req-4"}));
    }
    // Without sign-in logs the contexts carry an empty list.
    const CliRun plain = run_cli(
        {"audit", QString::fromStdString(audit.string()), "--accessed", "items.csv", "--json"},
        dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto summary = nlohmann::json::parse(plain.out);
    EXPECT_FALSE(summary.contains("signins"));
    EXPECT_EQ(summary["accessed"]["contexts"][0]["signins"], nlohmann::json::array());
    EXPECT_EQ(summary["accessed"]["unmatched_signins"], nlohmann::json::array());
}

TEST(Cli, AuditWritesTheAccessedItemsAndTimesketchLines) {
    // Runs audit with an address filter, the accessed-items CSV, both timeline JSONL outputs, an
    // explicit address-data folder and a known-good list. The same outputs are then built through
    // the core calls and compared byte for byte.
    TempDir dir;
    const fs::path fixture = testing_support::fixture("audit/accessed_items.csv");
    // The known-good list holds one CIDR range. The core side parses the same text with
    // parse_known_good, so both sides classify the filtered address identically.
    write_bytes(dir / "known.txt", "203.0.113.0/24\n");
    const CliRun cli = run_cli(
        {"audit", QString::fromStdString(fixture.string()), "--ip", "203.0.113.5", "--accessed",
         "items.csv", "--timesketch", "table.jsonl", "--timesketch-items", "items.jsonl", "--json",
         "--ip-data", QString::fromStdString(testing_support::ip_data_dir().string()),
         "--known-good", "known.txt"},
        dir.path());
    ASSERT_EQ(cli.status, 0) << cli.err;

    // The same through the core: the items of the filtered view, the whole table's lines.
    AuditImport loaded = import_audit_exports({fixture});
    ASSERT_TRUE(loaded.ok());
    FilterOutcome filtered = apply_filters(*loaded.table, {"203.0.113.5", false, "", ""});
    // The access log is built from the filtered view with an empty second argument, whereas the
    // investigate test passes loaded.findings there.
    const AccessLog log = build_access_log(AuditView{loaded.table, filtered.rows}, {});
    ASSERT_EQ(log.items.size(), 6u);
    // Item times are written in UTC without local display, because this command line gives neither
    // --tz nor --local.
    ItemTimeFormat utc(false, "UTC");
    const IpContextSource source(testing_support::ip_data_dir(),
                                 parse_known_good("203.0.113.0/24\n"));
    // The networks are computed once from the source that knows the known-good list and are shared
    // by the CSV writer and the item timeline writer, so both label addresses the same way.
    const ItemNetworks networks = item_networks(log, source);
    ASSERT_TRUE(write_accessed_items_csv(log, {}, dir / "core items.csv", utc, &networks).ok);
    ASSERT_TRUE(write_items_timesketch(log, {}, dir / "core items.jsonl", &networks).ok);
    // The table timeline is written from the whole table, not the filtered view, which is why it
    // has 8 lines while there are only 6 items.
    ASSERT_TRUE(write_table_timesketch(*loaded.table, dir / "core table.jsonl").ok);
    EXPECT_EQ(read_bytes(dir / "items.csv"), read_bytes(dir / "core items.csv"));
    EXPECT_EQ(read_bytes(dir / "items.jsonl"), read_bytes(dir / "core items.jsonl"));
    EXPECT_EQ(read_bytes(dir / "table.jsonl"), read_bytes(dir / "core table.jsonl"));
    // The item row for the filtered address carries the known-good label and the network label
    // joined by a middle dot (U+00B7).
    EXPECT_NE(read_bytes(dir / "items.csv").find(",203.0.113.5,known \u00B7 documentation,"),
              std::string::npos);

    const auto summary = nlohmann::json::parse(cli.out);
    const auto& accessed = summary["accessed"];
    // Five records of one session give six bound items; two record identifiers are reported as
    // unreadable.
    EXPECT_EQ(accessed["items"], 6);
    EXPECT_EQ(accessed["sync_folders"], 0);
    EXPECT_EQ(accessed["mail_items_accessed_records"], 5);
    ASSERT_EQ(accessed["throttled_windows"].size(), 1u);
    // The throttled window's start is written as an ISO time with a +00:00 offset.
    EXPECT_EQ(accessed["throttled_windows"][0]["start"], "2024-03-02T08:00:00+00:00");
    EXPECT_EQ(accessed["unreadable_records"], (nlohmann::json{"id-5", "id-6"}));
    // One context per session, and the mailboxes the records name.
    // The filter kept one session's records, all of one mailbox.
    EXPECT_EQ(
        accessed["mailboxes"],
        nlohmann::json::parse(R"([{"mailbox": "victim@contoso.com", "records": 5, "items": 6}])"));
    ASSERT_EQ(accessed["contexts"].size(), 1u);
    const auto& context = accessed["contexts"][0];
    EXPECT_EQ(context["session"], "sess-1");
    EXPECT_EQ(context["addresses"], nlohmann::json{"203.0.113.5"});
    EXPECT_EQ(context["clients"],
              (nlohmann::json{"Client=OWA;Mozilla/5.0 (X11)", "Client=\"evil\",\nagent", "app-1",
                              "client-app-1"}));
    EXPECT_EQ(context["users"], nlohmann::json{"attacker@evil.example"});
    EXPECT_EQ(context["first"], "2024-03-01T10:00:00+00:00");
    EXPECT_EQ(context["last"], "2024-03-03T04:00:00+00:00");
    EXPECT_EQ(context["records"], 5);
    EXPECT_EQ(context["bind_items"], 6);
    EXPECT_EQ(context["sync_folders"], 0);
    ASSERT_TRUE(accessed["coverage"].is_array());
    EXPECT_EQ(accessed["coverage"][0],
              "Records loaded: 5 records, from 2024-03-01T10:00:00 UTC to 2024-03-03T04:00:00 "
              "UTC.");
    // The address data's line closes the statement (followed by its warning when old).
    const auto& coverage = accessed["coverage"];
    // The address-data line is last, or second to last when an age warning follows it;
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_TRUE(coverage.back().get<std::string>().rfind("Address data: ", 0) == 0 ||
                coverage[coverage.size() - 2].get<std::string>().rfind("Address data: ", 0) == 0)
        << coverage.dump(1);
    EXPECT_EQ(summary["outputs"]["accessed"]["count"], 6);
    // 8 table lines, 2 of which have no time to place them by, and 6 item lines, one per item.
    EXPECT_EQ(summary["outputs"]["timesketch"]["lines"], 8);
    EXPECT_EQ(summary["outputs"]["timesketch"]["without_time"], 2);
    EXPECT_EQ(summary["outputs"]["timesketch_items"]["lines"], 6);
    // The coverage statement is said on the console as well.
    EXPECT_NE(cli.err.find("Throttled windows: 1."), std::string::npos);

    // The real export: no MailItemsAccessed records, and the summary says what that means.
    // Only an accessed-items output builds the items: a plain summary stays a load.
    const CliRun real = run_cli({"audit", QString::fromStdString(real_export().string()),
                                 "--accessed", "real items.csv", "--json"},
                                dir.path());
    ASSERT_EQ(real.status, 0) << real.err;
    const auto real_summary = nlohmann::json::parse(real.out);
    EXPECT_EQ(real_summary["accessed"]["items"], 0);
    EXPECT_EQ(real_summary["accessed"]["coverage"][1].get<std::string>().rfind(
                  "No MailItemsAccessed records: this log cannot tell", 0),
              0u);
}

// A table of bad or failing invocations, each with its expected exit status and a piece of
// standard error. Status 2 marks argument and input checks that stop before any work; status 1
// marks a load or run that fails.
TEST(Cli, UsageErrorsAndFailuresHaveTheirStatusAndMessage) {
    TempDir dir;
    // A CSV whose last field opens a quote that never closes, so the load itself must fail.
    write_bytes(dir / "broken.csv", "RecordId,Operation,AuditData\n\"unterminated\n");
    // A one-identifier file, a one-keyword file and a file named .pst that is no PST are enough
    // for the checks that run before the mailbox is read.
    write_bytes(dir / "i.txt", "<a@b>\n");
    write_bytes(dir / "k.txt", "word\n");
    write_bytes(dir / "mailbox.pst", "not read");
    const QString intrusion =
        QString::fromStdString(testing_support::fixture("exposure/enron_intrusion.csv").string());
    // A local unnamed struct is enough for the table, since only the loop below reads it.
    const struct {
        QStringList args;
        int status;
        std::string message;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"audit"}, 2, "no audit export given"},
        {{"audit", "x.csv", "--bogus"}, 2, "Unknown option 'bogus'"},
        {{"audit", QString::fromStdString(real_export().string()), "--start", "yesterday"},
         2,
         "Invalid Start Date/Time format. Please use ISO format (YYYY-MM-DD) or (YYYY-MM-DD "
         "HH:MM:SS)."},
        {{"audit", "absent.csv"}, 1, "Failed to load or process CSV: [Errno 2]"},
        {{"audit", "broken.csv"}, 1, "Failed to load or process CSV: "},
        {{"audit", QString::fromStdString(real_export().string()), "--ip", "10.9.9.9", "--report",
          "r.html"},
         1,
         "No data to export."},
        {{"audit", QString::fromStdString(real_export().string()), "--known-good", "absent.txt"},
         2,
         "cannot read the known-good list absent.txt"},
        {{"extract", "--ids", "i.txt", "--keywords", "k.txt", "--out", "o"}, 2, "no PST file"},
        {{"extract", "--pst", "broken.csv", "--ids", "i.txt", "--keywords", "k.txt", "--out", "o",
          "--known-good", "absent.txt"},
         2,
         "cannot read the known-good list absent.txt"},
        {{"investigate", "--pst", "p.pst", "--keywords", "k.txt", "--out", "o"},
         2,
         "no audit export given"},
        // A sign-in log that is not one, or is missing, stops either command before any work.
        {{"audit", QString::fromStdString(real_export().string()), "--signins", "k.txt"},
         2,
         "k.txt: not a sign-in log: expected the Entra ID portal's CSV download or Graph signIns "
         "JSON"},
        {{"investigate", intrusion, "--pst", "mailbox.pst", "--keywords", "k.txt", "--out", "o",
          "--signins", "absent.json"},
         2,
         "absent.json: "},
        {{"investigate", "a.csv", "--pst", "p.pst", "--pst", "q.pst", "--keywords", "k.txt",
          "--out", "o"},
         2,
         "give one --pst"},
        // The checks of the mailbox search, in the window's order, in the command line's words.
        {{"extract", "--pst", "absent.pst", "--ids", "i.txt", "--keywords", "absent.txt", "--out",
          "o"},
         1,
         "Error: the PST file absent.pst does not exist"},
        {{"extract", "--pst", "mailbox.pst", "--ids", "i.txt", "--keywords", "absent.txt", "--out",
          "o"},
         1,
         "Error: the keyword file absent.txt does not exist"},
        {{"extract", "--pst", "mailbox.pst", "--ids", "absent.txt", "--keywords", "k.txt", "--out",
          "o"},
         1,
         "Error: cannot read the identifier file absent.txt"},
        {{"extract", "--pst", "mailbox.pst", "--ids", "k.txt", "--keywords", "k.txt", "--out",
          "i.txt"},
         1,
         "Error: cannot use i.txt as the output folder"},
        {{"extract", "--pst", "broken.csv", "--ids", "i.txt", "--keywords", "k.txt", "--out", "o",
          "-j", "0"},
         2,
         "-j needs a whole number"},
        // A run is about one mailbox and the contexts asked for must be the log's.
        {{"investigate", intrusion, "--pst", "mailbox.pst", "--keywords", "k.txt", "--out", "o"},
         2,
         "the exports name 2 mailboxes; give the one this PST holds with --mailbox:\n"
         "  lokay-m@enron.com (8 items in 7 records)\n  cfo@enron.com (1 item in 1 record)"},
        {{"investigate", intrusion, "--pst", "mailbox.pst", "--keywords", "k.txt", "--out", "o",
          "--mailbox", "ceo@enron.com"},
         2,
         "the exports name no mailbox ceo@enron.com; they name:"},
        {{"investigate", intrusion, "--pst", "mailbox.pst", "--keywords", "k.txt", "--out", "o",
          "--mailbox", "CFO@enron.com", "--session", "6e0f6a1c-intr-4d2b-9a77-1c0de0000001"},
         2,
         "no record of mailbox cfo@enron.com has the session "
         "6e0f6a1c-intr-4d2b-9a77-1c0de0000001; its sessions:\n"
         "  c0c0c0c0-cfo0-4000-8000-000000000003 (1 record)"},
        {{"investigate", intrusion, "--pst", "mailbox.pst", "--keywords", "k.txt", "--out", "o",
          "--mailbox", "cfo@enron.com", "--exclude-ip"},
         2,
         "--exclude-ip needs --ip ADDR"},
    };
    // The message only has to appear somewhere in standard error (find, not equality); on failure
    // the joined arguments and the whole of standard error are printed.
    for (const auto& c : cases) {
        const CliRun run = run_cli(c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << c.args.join(' ').toStdString() << "\n"
            << run.err;
    }
    // The "No data to export" case must leave no report file behind.
    EXPECT_FALSE(fs::exists(dir / "r.html"));
    // --version succeeds and standard output starts with the program name; help for a command also
    // exits with 0 and is printed on standard output.
    const CliRun version = run_cli({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("quelvane-cli ", 0), 0u);
    const CliRun help = run_cli({"extract", "--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--keywords <FILE>"), std::string::npos);
}

// The names of files whose bytes differ, or that only one side has.
std::vector<std::string> differing(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
    // Names present in a but missing from b, or present in both with different bytes, come first
    // in a's sorted order; names present only in b follow. An empty vector means the maps are
    // equal, and a non-empty one lists the offending files in the failure message.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != bytes) {
            names.push_back(name);
        }
    }
    for (const auto& [name, bytes] : b) {
        if (!a.count(name)) {
            names.push_back(name);
        }
    }
    return names;
}

// The keys in the map's sorted order, for comparing two folders by name alone when their contents
// name different paths.
std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& entry : files) {
        names.push_back(entry.first);
    }
    return names;
}

// Blanks every "sha256" value and both times of an evidence manifest.
std::string manifest_without_times(const std::string& text) {
    // ordered_json keeps the manifest's keys in file order, so dumping the two sides produces
    // comparable text.
    nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(text);
    // The chained assignment sets both times to the same placeholder.
    manifest["started"] = manifest["ended"] = "T";
    // std::function lets the lambda call itself through the captured reference while it walks
    // nested objects and arrays.
    std::function<void(nlohmann::ordered_json&)> blank = [&blank](nlohmann::ordered_json& value) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // readpst's clock-seeded MIME boundaries change the copies' bytes, and with their
            // number of digits, their sizes.
            if (value.is_object() && (it.key() == "sha256" || it.key() == "size")) {
                *it = "H";
            } else if (it->is_structured()) {
                blank(*it);
            }
        }
    };
    blank(manifest);
    // Re-dumped with two-space indentation, so the result is normalised text rather than the
    // original bytes.
    return manifest.dump(2);
}

// Drops what differs between two runs of the same inputs, all from the clock: the temporary
// folder's name, the MIME boundaries readpst draws from a clock-seeded random number, and so the
// digests of the message copies in the manifest, SHA256SUMS and the exposure report (every file
// itself is compared),
// and the manifest's times; the run folder's name holds the run's start time.
std::map<std::string, std::string> without_times(std::map<std::string, std::string> files) {
    // boundary matches the readpst boundary marker with its digits, e.g. iamunique-4821_ becomes
    // iamunique-N_. digest matches any run of 64 lowercase hex digits. run_folder matches runs/
    // followed by eight digits, a T, six digits, a Z and a dash, so a stamped run folder becomes
    // runs/T-.
    static const std::regex boundary("iamunique-[0-9]+_");
    static const std::regex digest("[0-9a-f]{64}");
    static const std::regex run_folder("runs/[0-9]{8}T[0-9]{6}Z-");
    std::map<std::string, std::string> kept;
    // Each pair is taken by value, so the bytes can be rewritten in place without touching the
    // argument.
    for (auto [stamped, bytes] : files) {
        // The run folder's stamp is removed from the name and from the contents alike, so paths
        // that one file writes to another also compare equal.
        const std::string name = std::regex_replace(stamped, run_folder, "runs/T-");
        bytes = std::regex_replace(bytes, run_folder, "runs/T-");
        const std::string file = fs::path(name).filename().string();
        // Files inside a temporary extraction folder are dropped entirely; the test is made
        // against the already-rewritten name.
        if (name.find("temp_pst_extract_") != std::string::npos) {
            continue;
        }
        if (file == "evidence_manifest.json") {
            kept[name] = manifest_without_times(bytes);
        } else if (file == "SHA256SUMS") {
            // Every 64-digit hex string in the checksum list becomes H, which leaves the file
            // names and the layout to compare.
            kept[name] = std::regex_replace(bytes, digest, "H");
        } else if (file.rfind("exposure_report.", 0) == 0) {
            // The exposure report names each copy's digest, as the manifest does.
            kept[name] = std::regex_replace(std::regex_replace(bytes, digest, "H"), boundary,
                                            "iamunique-N_");
        } else {
            // Every other file keeps its digests and loses only its boundary numbers.
            kept[name] = std::regex_replace(bytes, boundary, "iamunique-N_");
        }
    }
    return kept;
}

// Each test gets a fresh temporary folder, dir_, which is also the working directory of every
// child run, so the relative names in args resolve there.
class CliExtract : public ::testing::Test {
  protected:
    void SetUp() override {
        // ASSERT inside SetUp stops the test before it uses the PST when the fetched data is
        // missing.
        ASSERT_TRUE(fs::exists(enron())) << "run scripts/fetch-test-data first";
        // Four identifiers: bracketed and bare forms, plus one that the mailbox does not hold.
        write_bytes(dir_ / "ids.txt",
                    "<IWTBDKF2WUUQG3I3RF3DVZAFDYEPIJCPB@zlsvr22>\n"
                    "<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@zlsvr22>\n"
                    "ctbitlrpowhbs4ajabl1yk4ip2j3324ia@zlsvr22\n<absent@nowhere>\n");
        write_bytes(dir_ / "keywords.txt", "enron\nmeeting\npipeline\n");
        // A copy under a name with a blank and an accented letter is a second mailbox with
        // identical content but its own output folder.
        fs::copy_file(enron(), dir_ / "second mailbox é.pst");
    }

    // Builds an extract command over both PSTs with the given output folder and job count, the
    // installed address data and a JSON summary.
    QStringList args(const std::string& out, const std::string& jobs) const {
        return {"extract",
                "--pst",
                QString::fromStdString(enron().string()),
                "--pst",
                "second mailbox é.pst",
                "--ids",
                "ids.txt",
                "--keywords",
                "keywords.txt",
                "--out",
                QString::fromStdString(out),
                "-j",
                QString::fromStdString(jobs),
                "--ip-data",
                QString::fromStdString(testing_support::ip_data_dir().string()),
                "--json"};
    }

    TempDir dir_;
};

TEST_F(CliExtract, WritesTheWindowsEvidenceAndReportsForEachMailbox) {
    // The window's core path into the folder the command line will use for the first mailbox.
    const fs::path first = dir_ / "core" / "pst-extractor-1.12.0__enron";
    fs::create_directories(first);
    SilentRunObserver quiet;
    KeywordLoadResult keywords = load_keyword_file(dir_ / "keywords.txt");
    // The run gets the same identifiers, matcher, keyword path and address data that the command
    // line builds from its arguments.
    ExtractionRun run(RunInputs{.pst_path = enron().string(),
                                .output_dir = first.string(),
                                .ids = clean_message_ids(read_bytes(dir_ / "ids.txt")),
                                .matcher = std::make_shared<KeywordMatcher>(keywords.keywords),
                                .temp_dir_name = temp_folder_name_now(),
                                .keywords_path = (dir_ / "keywords.txt").string(),
                                .ip_context = std::make_shared<const IpContextSource>(
                                    testing_support::ip_data_dir())},
                      quiet);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    // The temporary folder is removed before the snapshot, just as the command line removes its
    // own.
    run.cleanup_temp_dir();
    const auto core_files = without_times(files_under(first));
    // The core output is taken away so the command line writes to the very same path; the reports
    // name saved files by their paths, so the bytes match only in the same folder.
    fs::remove_all(dir_ / "core");

    const CliRun cli = run_cli(args((dir_ / "core").string(), "1"), dir_.path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(differing(without_times(files_under(first)), core_files), std::vector<std::string>{});
    EXPECT_EQ(core_files.count("compromised_emails_report.csv"), 1u);
    EXPECT_EQ(core_files.count("keyword_scan_report.json"), 1u);
    EXPECT_EQ(core_files.count("email_scan_results.html"), 1u);
    // The second mailbox is the same mailbox under another name: the same files, in its folder.
    EXPECT_EQ(names_of(without_times(files_under(dir_ / "core" / "second mailbox é"))),
              names_of(core_files));
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "core")) {
        EXPECT_EQ(entry.path().string().find("temp_pst_extract_"), std::string::npos)
            << "temporary folders are removed: " << entry.path();
    }

    EXPECT_EQ(core_files.count("evidence_manifest.json"), 1u);
    EXPECT_EQ(core_files.count("SHA256SUMS"), 1u);

    const auto summary = nlohmann::json::parse(cli.out);
    ASSERT_EQ(summary["mailboxes"].size(), 2u);
    // Three of the four identifiers are in the PST; the bare identifier and both bracketed ones
    // count, the absent one does not.
    EXPECT_EQ(summary["mailboxes"][0]["messages_found"], 3);
    EXPECT_EQ(summary["mailboxes"][1]["status"], "ok");
    // Each mailbox names its evidence manifest.
    EXPECT_EQ(summary["mailboxes"][0]["manifest"],
              (dir_ / "core" / "pst-extractor-1.12.0__enron" / "evidence_manifest.json").string());
    EXPECT_EQ(summary["mailboxes"][1]["manifest"],
              (dir_ / "core" / "second mailbox é" / "evidence_manifest.json").string());
}

TEST_F(CliExtract, TwoAtATimeGivesWhatOneAtATimeGives) {
    // Into the same folder each time: the reports name the saved files by their paths.
    const CliRun one = run_cli(args("out", "1"), dir_.path());
    ASSERT_EQ(one.status, 0) << one.err;
    const auto one_at_a_time = without_times(files_under(dir_ / "out"));
    fs::remove_all(dir_ / "out");
    const CliRun two = run_cli(args("out", "2"), dir_.path());
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(differing(without_times(files_under(dir_ / "out")), one_at_a_time),
              std::vector<std::string>{});
    // More than six files must exist, so the equality above is not a comparison of two empty
    // folders.
    EXPECT_GT(one_at_a_time.size(), 6u);
    // Each line of a run names its mailbox when several run.
    EXPECT_NE(two.err.find("[second mailbox é] Email extraction and keyword scanning complete."),
              std::string::npos);
}

}  // namespace

namespace {

// The first seven characters of each message's identifier by class, sorted.
std::map<std::string, std::vector<std::string>> message_classes(const nlohmann::json& report) {
    // Only the first seven characters are kept, and a bracketed identifier's opening bracket
    // counts among them. Each list is sorted, so comparisons do not depend on the report's message
    // order; a class with no messages has no key, and at() on it throws.
    std::map<std::string, std::vector<std::string>> classes;
    for (const auto& message : report["messages"]) {
        const std::string id = message["message_id"];
        classes[message["class"]].push_back(id.substr(0, 7));
    }
    for (auto& [name, ids] : classes) {
        std::sort(ids.begin(), ids.end());
    }
    return classes;
}

// From the hand-made audit export that names real Enron messages to the exposure report, in one
// command: the same files as the hand-off and the window's run with its access log.
// The hand-made intrusion around the real Enron mailbox: the intruder's session in Lokay's
// mailbox is the selection; the owner's reads, the CFO's mailbox and the unmatchable item each end
// in their own place, and every presumption is bounded (see tests/fixtures/exposure/README.md).
TEST_F(CliExtract, InvestigateCountsOnlyTheIntrudersReadsOfTheChosenMailbox) {
    // The mailbox is given in upper case and the report's scope names it in lower case, so
    // choosing a mailbox ignores case.
    const fs::path audit = testing_support::fixture("exposure/enron_intrusion.csv");
    const CliRun cli = run_cli({"investigate", QString::fromStdString(audit.string()), "--pst",
                                QString::fromStdString(enron().string()), "--keywords",
                                "keywords.txt", "--out", "case", "--mailbox", "LOKAY-M@enron.com",
                                "--session", "6e0f6a1c-intr-4d2b-9a77-1c0de0000001", "--json"},
                               dir_.path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    // The exposure report is written into the --out folder, which is relative to dir_.
    const auto report = nlohmann::json::parse(read_bytes(dir_ / "case" / "exposure_report.json"));
    const auto classes = message_classes(report);
    // Read by Bind: the intruder's three messages; the owner's read of I2OY5JK is not counted.
    EXPECT_EQ(classes.at("found once"),
              (std::vector<std::string>{"<GEVJBJ", "<N0DJBV", "<PU0VUS"}));
    // The Sync of \Personal at 2001-04-10 12:30 UTC: the 18 other messages delivered by then; the
    // 27 delivered later are not presumed.
    EXPECT_EQ(classes.at("presumed read by Sync").size(), 18u);
    // The throttled window to 2001-09-07 12:00 UTC: 51 messages delivered before its end, 30 of
    // them in no other class.
    EXPECT_EQ(classes.at("presumed read (throttled window)").size(), 30u);
    const auto& headline = report["headline"];
    // The headline's counts match the expectations above: 27 messages delivered after the last
    // Sync, one item read only by an unchosen session, and one item named only by another mailbox.
    EXPECT_EQ(headline["arrived_after_last_sync"], 27);
    EXPECT_EQ(headline["read_only_by_contexts_not_chosen"], 1);
    EXPECT_EQ(headline["named_only_by_other_mailboxes"], 1);
    ASSERT_EQ(report["not_found"].size(), 1u);
    EXPECT_EQ(report["not_found"][0]["message_id"], "<deleted-before-export.4711@mail.enron.com>");
    ASSERT_EQ(report["unmatchable"].size(), 1u);
    EXPECT_EQ(report["unmatchable"][0]["item_id"], "RgAAAABvN0MessageIdStoreItem0004");
    EXPECT_EQ(report["unmatchable"][0]["record_id"], "7b00e0a1-0004-4f00-9a00-000000000004");
    ASSERT_EQ(report["other_mailboxes"].size(), 1u);
    EXPECT_EQ(report["other_mailboxes"][0]["mailbox"], "cfo@enron.com");
    EXPECT_EQ(report["other_mailboxes"][0]["message_ids"],
              nlohmann::json::array({"<IHZNZ0V0NNAPEJ2DDXPKGMMYP3EWVTARA@zlsvr22>"}));
    EXPECT_EQ(report["scope"]["mailbox"], "lokay-m@enron.com");
    EXPECT_EQ(
        report["scope"]["selection"]["statement"],
        nlohmann::json::array({"Mailbox: lokay-m@enron.com.",
                               "Contexts chosen as the intruder's: "
                               "6e0f6a1c-intr-4d2b-9a77-1c0de0000001.",
                               "2 items of 1 other session not counted.",
                               "1 item of other mailboxes not matched against this mailbox."}));
    // The mailbox root is the folder path inside the PST, not a file path.
    EXPECT_EQ(report["mailbox_root"]["path"], "lokay-m/MLOKAY (Non-Privileged)");
    const auto summary = nlohmann::json::parse(cli.out);
    // The summary's scope lists only the session chosen with --session.
    EXPECT_EQ(summary["scope"]["sessions"],
              nlohmann::json::array({"6e0f6a1c-intr-4d2b-9a77-1c0de0000001"}));
}

// The intruder's and the owner's sign-ins beside the Enron intrusion export: the exposure report
// and the summary join them to their contexts.
TEST_F(CliExtract, InvestigateJoinsSignInsToTheReportsContexts) {
    // Three JSONL sign-ins: one with a session identifier, one at the owner's address, and one
    // failure with an error code and a reason.
    const fs::path audit = testing_support::fixture("exposure/enron_intrusion.csv");
    write_bytes(dir_ / "signins.jsonl",
                R"({"id":"r-intruder","createdDateTime":"2001-04-10T11:55:00Z",)"
                R"("ipAddress":"203.0.113.66","appDisplayName":"Office 365 Exchange Online",)"
                R"("userAgent":"<script>alert(1)</script>","sessionId":"aad-intruder-1",)"
                R"("status":{"errorCode":0}})"
                "\n"
                R"({"id":"r-owner","createdDateTime":"2001-10-30T08:30:00Z",)"
                R"("ipAddress":"198.51.100.9","appDisplayName":"Microsoft Office"})"
                "\n"
                R"({"id":"r-probe","createdDateTime":"2001-04-09T03:00:00Z",)"
                R"("ipAddress":"203.0.113.66","appDisplayName":"OfficeHome",)"
                R"("status":{"errorCode":50126,"failureReason":"Invalid password"}})"
                "\n");
    const CliRun cli =
        run_cli({"investigate", QString::fromStdString(audit.string()), "--pst",
                 QString::fromStdString(enron().string()), "--keywords", "keywords.txt", "--out",
                 "case", "--mailbox", "lokay-m@enron.com", "--signins", "signins.jsonl", "--json"},
                dir_.path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    const auto report = nlohmann::json::parse(read_bytes(dir_ / "case" / "exposure_report.json"));
    // Groups "request_id join" strings by each context's session, so a single map comparison
    // covers every join.
    std::map<std::string, std::vector<std::string>> joined;
    for (const auto& context : report["contexts"]) {
        for (const auto& signin : context["signins"]) {
            joined[context["session"]].push_back(signin["request_id"].get<std::string>() + " " +
                                                 signin["join"].get<std::string>());
        }
    }
    // The first context is joined by session, the owner's by address, and the failed sign-in by
    // neither.
    EXPECT_EQ(joined, (std::map<std::string, std::vector<std::string>>{
                          {"6e0f6a1c-intr-4d2b-9a77-1c0de0000001", {"r-intruder session"}},
                          {"0a1b2c3d-ownr-4e5f-8a9b-c0d1e2f30002", {"r-owner address"}}}));
    ASSERT_EQ(report["unmatched_signins"].size(), 1u);
    EXPECT_EQ(report["unmatched_signins"][0]["request_id"], "r-probe");
    // The failure status is built from the error code and the failure reason.
    EXPECT_EQ(report["unmatched_signins"][0]["status"], "Failure (50126: Invalid password)");
    // The page shows them, the hostile user agent as text.
    const std::string page = read_bytes(dir_ / "case" / "exposure_report.html");
    EXPECT_NE(page.find("r-intruder"), std::string::npos);
    // The user agent's markup must be absent from the page in its raw form, while its request
    // identifier is present.
    EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(page.find("Sign-ins that no context matched"), std::string::npos);
    const auto summary = nlohmann::json::parse(cli.out);
    // The summary counts all three loaded sign-ins, and its first context's first sign-in is the
    // one joined by session.
    EXPECT_EQ(summary["signins"]["loaded"], 3);
    EXPECT_EQ(summary["accessed"]["contexts"][0]["signins"][0]["request_id"], "r-intruder");
}

// The intruder's other footprints around the real Enron mailbox (see
// tests/fixtures/exposure/README.md): the rule forwards the five messages with "EOL" or
// "capacity" in the subject delivered between its creation and its removal, the mailbox
// forwarding the two messages delivered after it was set up to the end of the log (not the Sent
// Items), the sent message is scanned, and the deleted identifier says so.
TEST_F(CliExtract, InvestigateBoundsWhatTheIntruderForwardedSentAndDeleted) {
    // Uses the actions fixture with the same chosen session and checks the forwarded, sent and
    // deleted classes, the forwarding spans and the list of actions.
    const fs::path audit = testing_support::fixture("exposure/enron_actions.csv");
    const CliRun cli = run_cli(
        {"investigate", QString::fromStdString(audit.string()), "--pst",
         QString::fromStdString(enron().string()), "--keywords", "keywords.txt", "--out", "case",
         "--mailbox", "lokay-m@enron.com", "--session", "6e0f6a1c-intr-4d2b-9a77-1c0de0000001"},
        dir_.path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    const auto report = nlohmann::json::parse(read_bytes(dir_ / "case" / "exposure_report.json"));
    const auto classes = message_classes(report);
    EXPECT_EQ(classes.at("found once"), (std::vector<std::string>{"<I2OY5J"}));
    EXPECT_EQ(classes.at("sent by the intruder"), (std::vector<std::string>{"ctbitlr"}));
    EXPECT_EQ(classes.at("presumed forwarded"),
              (std::vector<std::string>{"auiikc4", "ev44p4r", "mj3q4yc", "o1nvya1", "opolgsq",
                                        "oxdaxn4", "pm5zdyo"}));
    // The message the chosen session sent is keyword-scanned, and its only basis is "sent".
    for (const auto& message : report["messages"]) {
        if (message["class"] == "sent by the intruder") {
            EXPECT_TRUE(message["scanned"]);
            EXPECT_EQ(message["bases"], nlohmann::json::array({"sent"}));
        }
    }
    const auto& forwarding = report["forwarding"];
    ASSERT_EQ(forwarding.size(), 2u);
    // The rule name keeps its markup as literal text in the JSON; the first forward closes at its
    // Remove-InboxRule, the second stays open with a null end, ended by the end of the log.
    EXPECT_EQ(forwarding[0]["rule"], "<img src=x onerror=alert(1)>'s rule");
    EXPECT_EQ(forwarding[0]["destinations"], nlohmann::json::array({"evil@attacker.example"}));
    EXPECT_EQ(forwarding[0]["start"], "2001-10-24T00:00:00 UTC");
    EXPECT_EQ(forwarding[0]["end"], "2001-10-26T00:00:00 UTC");
    EXPECT_EQ(forwarding[0]["ended_by"], "Remove-InboxRule");
    EXPECT_EQ(forwarding[0]["messages"], 5);
    EXPECT_EQ(forwarding[1]["rule"], "");
    EXPECT_EQ(forwarding[1]["destinations"], nlohmann::json::array({"drop@attacker.example"}));
    EXPECT_TRUE(forwarding[1]["end"].is_null());
    EXPECT_EQ(forwarding[1]["ended_by"], "end of the log");
    EXPECT_EQ(forwarding[1]["messages"], 2);
    ASSERT_EQ(report["not_found"].size(), 1u);
    EXPECT_EQ(report["not_found"][0]["deleted"]["text"],
              "deleted (SoftDelete) at 2001-10-23T00:10:00 UTC by session "
              "6e0f6a1c-intr-4d2b-9a77-1c0de0000001");
    // Actions outside the chosen session get the " (not chosen)" suffix; the list keeps the
    // report's order.
    std::vector<std::string> operations;
    for (const auto& action : report["actions"]) {
        operations.push_back(std::string(action["operation"]) +
                             (action["selected"] ? "" : " (not chosen)"));
    }
    EXPECT_EQ(operations,
              (std::vector<std::string>{
                  "SearchQueryInitiatedExchange", "SoftDelete", "New-InboxRule",
                  "Add-MailboxPermission", "Consent to application. (not chosen)",
                  "UpdateInboxRules (not chosen)", "Remove-InboxRule", "Set-Mailbox", "Send"}));
    // An action's detail text keeps the quoted search string and any markup in it verbatim.
    EXPECT_EQ(report["actions"][0]["detail"], "searched for 'wire transfer </script><b>bold</b>'");
    EXPECT_EQ(report["actions"][3]["detail"], "granted FullAccess to helper@attacker.example");
    EXPECT_EQ(report["actions"][4]["detail"],
              "consent to application: 'Mail Sync <script>alert(2)</script>' (app ID "
              "7a1c0e5d-3b2f-4c6d-9e8f-0a1b2c3d4e5f), permissions Mail.Read Mail.Send "
              "offline_access");
    EXPECT_EQ(report["headline"]["sent_by_intruder"], 1);
    // The headline counts agree with the classes: one message sent and seven presumed forwarded.
    EXPECT_EQ(report["headline"]["presumed_forwarded"], 7);
}

TEST_F(CliExtract, InvestigateGoesFromAuditExportsToTheExposureReport) {
    const fs::path audit = testing_support::fixture("exposure/enron_access.csv");
    // The export is passed with --audit instead of positionally, and the output folder's name
    // contains an accented letter.
    const CliRun cli = run_cli({"investigate", "--audit", QString::fromStdString(audit.string()),
                                "--pst", QString::fromStdString(enron().string()), "--keywords",
                                "keywords.txt", "--out", "case é", "--json"},
                               dir_.path());
    ASSERT_EQ(cli.status, 0) << cli.err;

    // The core path: the hand-off's identifiers and accessed items of the whole table, then the
    // run with them.
    AuditImport loaded = import_audit_exports({audit});
    ASSERT_TRUE(loaded.ok());
    // No filter options were given, so the core uses the whole table as its view.
    const AuditView view = AuditView::whole(loaded.table);
    const HandoffResult ids = collect_message_ids(view);
    std::string id_lines;
    for (const std::string& id : ids.ids) {
        id_lines += id + "\n";
    }
    const fs::path core = dir_ / "core";
    fs::create_directories(core);
    SilentRunObserver quiet;
    RunInputs inputs;
    inputs.pst_path = enron().string();
    inputs.output_dir = core.string();
    // The core run receives the identifiers as text lines, exactly as the command line writes them
    // to audit/message_ids.txt.
    inputs.ids = clean_message_ids(id_lines);
    inputs.matcher =
        std::make_shared<KeywordMatcher>(load_keyword_file(dir_ / "keywords.txt").keywords);
    inputs.temp_dir_name = temp_folder_name_now();
    inputs.keywords_path = (dir_ / "keywords.txt").string();
    // The access log is built with the loader's findings, so the core run sees what the command
    // line's run sees.
    inputs.access_log = std::make_shared<const AccessLog>(build_access_log(view, loaded.findings));
    // The one mailbox the export names is the run's, as the search's preparation makes it.
    inputs.selection.mailbox = "lokay-m@enron.com";
    // The command line finds the installed address data, as the window does.
    inputs.ip_context = std::make_shared<IpContextSource>(testing_support::ip_data_dir());
    // The inputs are moved in; none of their fields are read again after this.
    ExtractionRun run(std::move(inputs), quiet);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    run.cleanup_temp_dir();

    const fs::path out = dir_ / "case é";
    // The command line also writes an audit subfolder with the identifier list and the accessed
    // items. Those two files are checked here and then erased, because the core run writes no such
    // files.
    EXPECT_EQ(read_bytes(out / "audit" / "message_ids.txt"), id_lines);
    EXPECT_NE(read_bytes(out / "audit" / "accessed_items.csv").find("whole folder presumed read"),
              std::string::npos);
    // The addresses' networks, from the installed data: the fixture's are documentation ranges.
    EXPECT_NE(read_bytes(out / "exposure_report.csv").find("documentation"), std::string::npos);
    auto cli_files = without_times(files_under(out));
    cli_files.erase("audit/message_ids.txt");
    cli_files.erase("audit/accessed_items.csv");
    const auto core_files = without_times(files_under(core));
    EXPECT_EQ(names_of(cli_files), names_of(core_files));
    for (const char* name : {"exposure_report.json", "exposure_report.csv", "exposure_report.html",
                             "compromised_emails_report.csv"}) {
        EXPECT_EQ(cli_files[name], core_files.at(name)) << name;
    }
    // The manifests differ only in the folder they were written to.
    auto manifest = nlohmann::json::parse(cli_files["evidence_manifest.json"]);
    EXPECT_EQ(manifest["output_directory"], out.string());
    manifest["output_directory"] = core.string();
    EXPECT_EQ(manifest, nlohmann::json::parse(core_files.at("evidence_manifest.json")));

    const auto summary = nlohmann::json::parse(cli.out);
    // Six identifiers were handed off: four found in the PST and two not; two messages are
    // presumed read by Sync.
    EXPECT_EQ(summary["outputs"]["ids"]["count"], 6);
    const auto& exposure = summary["mailbox"]["exposure"];
    EXPECT_EQ(exposure["identifiers"], 6);
    EXPECT_EQ(exposure["found"], 4);
    EXPECT_EQ(exposure["not_found"], 2);
    EXPECT_EQ(exposure["presumed_read_by_sync"], 2);
    // The summary prints the report's own headline.
    EXPECT_EQ(exposure, nlohmann::json::parse(cli_files["exposure_report.json"])["headline"]);
    EXPECT_EQ(summary["accessed"]["throttled_windows"].size(), 1u);
    EXPECT_NE(cli.err.find("Throttled windows: 1."), std::string::npos);

    // The real export names no MailItemsAccessed item: nothing to search for, and it says so.
    const CliRun none = run_cli({"investigate", QString::fromStdString(real_export().string()),
                                 "--pst", QString::fromStdString(enron().string()), "--keywords",
                                 "keywords.txt", "--out", "empty case"},
                                dir_.path());
    // An export with no access records gives status 1 and both explanations, and the output folder
    // is never created.
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("No MailItemsAccessed records: this log cannot tell"),
              std::string::npos);
    EXPECT_NE(none.err.find("No message identifiers to look for"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "empty case"));
}

// The same intrusion given as a Graph audit log query page and a Management Activity API blob
// (written here from the export's own records) ends in the same exposure answer.
TEST_F(CliExtract, InvestigateTakesTheJsonShapesOfTheSameRecords) {
    const fs::path audit = testing_support::fixture("exposure/enron_intrusion.csv");
    // The raw CSV table's AuditData column holds one JSON record per row, which is what both JSON
    // shapes are built from.
    AuditLoadResult raw = read_audit_csv(audit.string());
    ASSERT_TRUE(raw.ok()) << raw.error;
    std::string page = "{\"value\": [\n";
    std::string blob = "[\n";
    // The rows are split into overlapping halves: the page takes rows with r < rows/2 + 1 and the
    // blob those with r >= rows/2. With rows = 9, the page gets rows 0 to 4 and the blob gets rows
    // 4 to 8, so row 4 appears in both files.
    const size_t rows = raw.table->row_count();
    for (size_t r = 0; r < rows; ++r) {
        // A missing AuditData cell is written as an empty string.
        const std::string data(raw.table->cell(r, "AuditData").value_or(""));
        if (r < rows / 2 + 1) {
            // The separator goes before every record except the first: r > 0 for the page, r >
            // rows/2 for the blob.
            page += std::string(r ? ",\n" : "") + "{\"id\": \"x\", \"auditData\": " + data + "}";
        }
        if (r >= rows / 2) {
            blob += std::string(r > rows / 2 ? ",\n" : "") + data;
        }
    }
    // The page wraps its records in an object under "value"; the blob is a bare array.
    write_bytes(dir_ / "page.json", page + "\n]}");
    write_bytes(dir_ / "blob.json", blob + "\n]");
    // Runs investigate over the given files, with the same mailbox and session each time, and
    // returns the parts of the report that must agree.
    const auto investigate = [&](const QStringList& files, const std::string& out) {
        QStringList args{"investigate"};
        for (const QString& file : files) {
            args << "--audit" << file;
        }
        args << "--pst" << QString::fromStdString(enron().string()) << "--keywords"
             << "keywords.txt"
             << "--out" << QString::fromStdString(out) << "--mailbox"
             << "LOKAY-M@enron.com"
             << "--session"
             << "6e0f6a1c-intr-4d2b-9a77-1c0de0000001"
             << "--json";
        const CliRun cli = run_cli(args, dir_.path());
        EXPECT_EQ(cli.status, 0) << cli.err;
        // out is relative to dir_, the child's working directory, so the report is read from the
        // same place.
        auto report = nlohmann::json::parse(read_bytes(dir_ / out / "exposure_report.json"));
        nlohmann::json answer;
        for (const char* part : {"messages", "headline", "not_found", "unmatchable",
                                 "other_mailboxes", "scope", "contexts"}) {
            answer[part] = report[part];
        }
        // The evidence files are named (and their copies' digests taken) in the order the run
        // met the messages, which threads may change: the messages are compared by identifier,
        // without their files.
        for (auto& message : answer["messages"]) {
            // The evidence path and the digest depend on the order in which the run met the
            // messages, so they are dropped before the messages are compared.
            message.erase("evidence_path");
            message.erase("sha256");
        }
        // Sorting by identifier makes the order of the messages independent of the run.
        std::sort(answer["messages"].begin(), answer["messages"].end(),
                  [](const nlohmann::json& a, const nlohmann::json& b) {
                      return a["message_id"] < b["message_id"];
                  });
        return answer;
    };
    // Each run writes into its own folder, so the second does not find the first one's files.
    const nlohmann::json from_csv = investigate({QString::fromStdString(audit.string())}, "csv");
    const nlohmann::json from_json = investigate({"page.json", "blob.json"}, "json");
    // The CSV answer must contain messages, so that agreement between the two runs is not
    // agreement between two empty reports.
    EXPECT_FALSE(from_csv["messages"].empty());
    // Every part is compared on its own, and a failure prints the JSON diff that turns the CSV
    // answer into the JSON one.
    for (const auto& [part, value] : from_csv.items()) {
        EXPECT_TRUE(from_json[part] == value)
            << part << ": " << nlohmann::json::diff(value, from_json[part]).dump();
    }
}

}  // namespace
