/*
 * Drives ExtractionRun from start to finish against a fake readpst, checking what each run logs,
 * records and writes. Each test writes lines for the fake readpst into the PST path, runs
 * extract_emails (or process_file directly), and then checks several things: the observer's log,
 * boxes and progress; the scan records; and the evidence and reports written into a temporary
 * output folder. RunFixture supplies a fresh temporary folder, a two-word keyword file and
 * matching RunInputs. RecordingObserver records what the run reports and can ask it to stop after
 * a number of steps. Checksum files are verified by running the system sha256sum through QProcess,
 * and manifests are read back with nlohmann::json.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "extraction/run/evidence_manifest.h"

#include "extraction/attachments/container_text.h"
#include "extraction/report/scan_reports.h"
#include "extraction/run/message_id.h"
#include "extraction/search/extraction_run.h"
#include "support/archive_maker.h"
#include "support/recording_observer.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::RecordingObserver;
using testing_support::TempDir;

namespace {

// Expands the FAKE_READPST macro, which this file does not define; every RunFixture input uses
// this path unless a test passes another one.
std::string fake_readpst() {
    return FAKE_READPST;
}

// A matched message with every awkward part at once: an empty To header, so recipients come only
// from Cc and Bcc; a +0100 date; two attachments that both reduce to notes.txt, one through a
// ../../ path; one named only '..'; and one whose type no reader handles. Its identifier differs
// in case from the one the tests ask for.
const char* kMessage =
    "Message-ID: <Match-1@Example.COM>\r\nFrom: Alice <a@x>\r\nTo: \r\nCc: c@x\r\nBcc: b@x\r\n"
    "Subject: Q3 payroll\r\nDate: Tue, 5 Mar 2024 14:07:09 +0100\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nThe payroll password is here.\r\n"
    "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\npayroll payroll\r\n"
    "--b\r\nContent-Type: text/plain; name=\"../../notes.txt\"\r\n\r\npassword\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=\"..\"\r\n\r\nx\r\n"
    "--b\r\nContent-Type: application/x-thing; name=\"blob.xyz\"\r\n\r\ndata\r\n"
    "--b--\r\n";

// Same subject and same attachment name as kMessage but a different identifier, so a run after a
// kMessage run wants the same file names and must choose new ones.
const char* kSecondRunMessage =
    "Message-ID: <Match-2@Example.COM>\r\nFrom: Bob <b@x>\r\nSubject: Q3 payroll\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nSecond run.\r\n"
    "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\nsecond run notes\r\n"
    "--b--\r\n";

// Every regular file under `root` by its path relative to `root`, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
    // Keys are relative paths, so two snapshots of one folder can be compared name by name, and a
    // removed key or a changed value shows up.
    std::map<std::string, std::string> files;
    // Recurses into the attachment and run folders too; directories themselves get no entry, so an
    // empty folder leaves no trace in the map.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = testing_support::read_bytes(entry);
        }
    }
    return files;
}

// `sha256sum -c SUMS` run in `folder`: its exit status and its lines.
struct ChecksumRun {
    // -1 stands for a run that did not exit normally, so it can never equal sha256sum's success
    // status of 0.
    int status = -1;
    std::vector<std::string> lines;
};
// sums is given relative to folder, because sha256sum resolves the names inside the sums file from
// the working directory; the default checks the top-level file.
ChecksumRun check_sums(const fs::path& folder, const std::string& sums = "SHA256SUMS") {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start("sha256sum", {"-c", QString::fromStdString(sums)});
    // -1 waits without any time limit.
    process.waitForFinished(-1);
    ChecksumRun run;
    // A crash reports -1 instead of whatever exit code Qt holds, so a crashed sha256sum never
    // passes as status 0.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Only standard output is split, giving one line per checked file in the form 'name: OK' or a
    // failure; empty pieces, such as the one after the final line feed, are dropped.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            run.lines.push_back(line.toStdString());
        }
    }
    return run;
}

// Reads the top-level manifest, which the run tests below treat as the latest run's copy.
nlohmann::json read_manifest(const fs::path& out) {
    return nlohmann::json::parse(testing_support::read_bytes(out / "evidence_manifest.json"));
}

// Each test builds its own fixture, and the failure loop builds one per case, so every run starts
// in a fresh temporary folder.
struct RunFixture {
    TempDir dir;
    // Records the run's log lines, boxes, progress and steps; its stop_after_steps and keep fields
    // steer the run.
    RecordingObserver observer;
    // Created by the constructor; the tests expect every file the run writes to land under it.
    fs::path out = dir / "out";
    // Passed as the PST path; tests write into it the lines the fake readpst acts on (copy, write,
    // stdout, stderr, exit) and rewrite it before each run.
    fs::path script = dir / "script.pst";
    // The manifest records this file, with its size and digest, as the keyword-file input.
    fs::path keywords = dir / "keywords.txt";

    RunFixture() {
        fs::create_directories(out);
        // One word per line, the same two words the matcher in inputs() is built with, so the
        // manifest's keyword list and the counts agree.
        testing_support::write_bytes(keywords, "payroll\npassword\n");
    }

    // Designated initializers must follow RunInputs' member order, so a reordered struct stops
    // this from compiling. temp_dir_name is fixed so tests can look for the temporary folder by
    // name. The ids are given in the lower-case, bracket-free form that the records carry.
    RunInputs inputs(std::set<std::string> ids, std::string readpst = fake_readpst()) {
        return RunInputs{.pst_path = script.string(),
                         .output_dir = out.string(),
                         .ids = std::move(ids),
                         .matcher = std::make_shared<KeywordMatcher>(
                             std::vector<std::string>{"payroll", "password"}),
                         .readpst = std::move(readpst),
                         .temp_dir_name = "temp_pst_extract_20240315093007",
                         .data_dir = "",
                         .keywords_path = keywords.string(),
                         .access_log = nullptr,
                         .scan_sync_folders = false,
                         .ip_context = nullptr};
    }
};

TEST(ExtractionRun, MatchesSavesEvidenceAndWritesTheCsv) {
    RunFixture f;
    // msg matches, other carries a different identifier, and the fourth file is written with no
    // headers, so four files are counted but only the two copies of msg match.
    testing_support::write_bytes(f.dir / "msg", kMessage);
    testing_support::write_bytes(f.dir / "other", "Message-ID: <other@x>\r\n\r\nbody\r\n");
    // msg is copied twice under the same last name '1' (Inbox and Sent), so the second copy's
    // evidence must take the _2 names; the leading stdout line gives readpst output that the run
    // must log.
    testing_support::write_bytes(
        f.script, "stdout processing\ncopy Inbox/1 " + (f.dir / "msg").string() + "\ncopy Sent/1 " +
                      (f.dir / "msg").string() + "\ncopy 2 " + (f.dir / "other").string() +
                      "\nwrite Inbox/Sub/3 no headers at all\n");
    // The asked identifier is lower-case while the header's is mixed-case, so matching has to go
    // through the cleaned form.
    ExtractionRun run(f.inputs({"match-1@example.com"}), f.observer);
    const RunOutcome outcome = run.extract_emails();
    ASSERT_EQ(outcome.kind, RunOutcome::Kind::success) << outcome.description;
    // A successful run shows no message box at all.
    EXPECT_TRUE(f.observer.boxes.empty());

    // The folder's own file first, then subfolders depth-first.
    EXPECT_EQ(f.observer.progress, std::vector<std::string>{"init 4"});
    // One progress step per counted file: 4 files give 4 steps.
    EXPECT_EQ(f.observer.steps, 4);
    EXPECT_TRUE(f.observer.logged("File counting complete: Found 4 files to process."));
    EXPECT_TRUE(f.observer.logged("Finished parsing 4 potential email files."));
    // The log keeps the identifier as written in the header and names the source only by its last
    // component.
    EXPECT_TRUE(
        f.observer.logged("  Found Message-ID in PST: <Match-1@Example.COM> (from file: 1)"));
    EXPECT_TRUE(f.observer.logged("  *** MATCH FOUND for Message-ID: <Match-1@Example.COM> ***"));
    // The headerless file gives a warning, not an error, and still counts toward the four.
    EXPECT_TRUE(f.observer.logged_prefix("  Warning: No Message-ID found for file: 3 in "));
    EXPECT_TRUE(f.observer.logged("readpst stdout:\nprocessing"));
    // Two matching emails: both copies of msg, even though they share one identifier.
    EXPECT_TRUE(f.observer.logged("Successfully extracted and scanned 2 matching emails."));
    EXPECT_TRUE(f.observer.logged("Cleaned up temporary directory: " +
                                  (f.out / "temp_pst_extract_20240315093007").string()));
    // The temporary readpst folder is removed after the run unless the observer asks to keep it
    // (see NoFilesAndKeptTemporaryFolder).
    EXPECT_FALSE(fs::exists(f.out / "temp_pst_extract_20240315093007"));

    ASSERT_EQ(run.email_scan_results.size(), 2u);
    const EmailScanResult& r = run.email_scan_results[0];
    // The stored identifier is cleaned: angle brackets dropped and letters lower-cased.
    EXPECT_EQ(r.message_id, "match-1@example.com");
    EXPECT_EQ(r.author, "Alice <a@x>");
    // To is empty, so the recipients are Cc then Bcc, joined by ', '.
    EXPECT_EQ(r.recipients, "c@x, b@x");
    // The delivery time keeps the sender's wall clock, 14:07:09, while the +0100 is kept apart as
    // 3600 seconds instead of being folded into the time.
    EXPECT_EQ(r.delivery_time, "2024-03-05 14:07:09");
    EXPECT_EQ(r.date.offset_seconds, 3600);
    EXPECT_EQ(r.subject, "Q3 payroll");
    // The subject line is a source of its own, first.
    ASSERT_EQ(r.sensitive_matches.size(), 4u);
    EXPECT_EQ(r.sensitive_matches[0],
              (std::pair<std::string, KeywordCounts>{"Subject", {{"payroll", 1}}}));
    // The body text joins every text/plain part, attachments included, with nothing between:
    // "...here.payroll payrollpassword" counts the second "payroll" and "password" nowhere.
    EXPECT_EQ(r.sensitive_matches[1].first, "Email Body");
    EXPECT_EQ(r.sensitive_matches[1].second, (KeywordCounts{{"payroll", 2}, {"password", 1}}));
    // The second "notes.txt" is saved under a new name and keeps its own counts.
    EXPECT_EQ(r.sensitive_matches[2],
              (std::pair<std::string, KeywordCounts>{"notes.txt", {{"payroll", 2}}}));
    // '../../notes.txt' reduces to its last part, notes.txt, which is already taken in
    // attachments_1, so it becomes notes_2.txt; its 'password' is counted here and not under
    // notes.txt.
    EXPECT_EQ(r.sensitive_matches[3],
              (std::pair<std::string, KeywordCounts>{"notes_2.txt", {{"password", 1}}}));
    // The total is summed over sources: Subject 1, body 2+1=3, notes.txt 2 and notes_2.txt 1,
    // giving 7, the same figure the CSV shows.
    EXPECT_EQ(r.total_matches, 1u + 3u + 2u + 1u);
    // Two errors in part order: first the '..' attachment, which cannot be saved, then blob.xyz,
    // whose type has no reader; rfind(prefix, 0) == 0 tests that each one starts with its prefix.
    ASSERT_EQ(r.scan_errors.size(), 2u);
    EXPECT_EQ(r.scan_errors[0].rfind("Failed to process attachment ..: ", 0), 0u)
        << r.scan_errors[0];
    EXPECT_EQ(r.scan_errors[1].rfind("blob.xyz: ", 0), 0u) << r.scan_errors[1];

    // Evidence: nothing outside the output folder, nothing of this run replaced.
    EXPECT_TRUE(fs::exists(f.out / "attachments_1" / "notes.txt"));
    EXPECT_TRUE(fs::exists(f.out / "attachments_1" / "notes_2.txt"));
    // The second copy's attachments go to attachments_1_2, so the first copy's folder is never
    // written twice.
    EXPECT_TRUE(fs::exists(f.out / "attachments_1_2" / "notes.txt"));
    // The ../../ name did not escape: nothing appears in the parent folder of out.
    EXPECT_FALSE(fs::exists(f.dir / "notes.txt"));
    // Each saved copy is byte-for-byte the readpst file, named from the subject plus the source
    // file's last name, with _2 added on the clash.
    EXPECT_EQ(testing_support::read_bytes(f.out / "Q3 payroll_1.eml"), kMessage);
    EXPECT_EQ(testing_support::read_bytes(f.out / "Q3 payroll_1_2.eml"), kMessage);
    // The body's entry, pointing at the saved copy, comes after the attachments' entries.
    EXPECT_EQ(r.file_paths.back(), (std::pair<std::string, std::string>{
                                       "Email Body", (f.out / "Q3 payroll_1.eml").string()}));
    EXPECT_EQ(run.email_scan_results[1].file_paths.back().second,
              (f.out / "Q3 payroll_1_2.eml").string());

    // The CSV uses CRLF line ends and quotes the recipients because they hold a comma. Keyword
    // Matches shows 7 and Scan Errors shows the count 2. Each copy of msg gets its own row.
    EXPECT_EQ(
        testing_support::read_bytes(f.out / "compromised_emails_report.csv"),
        "Message ID,Author,Recipients,Date & Time,Subject,Keyword Matches,Scan Errors\r\n"
        "match-1@example.com,Alice <a@x>,\"c@x, b@x\",2024-03-05 14:07:09,Q3 payroll,7,2\r\n"
        "match-1@example.com,Alice <a@x>,\"c@x, b@x\",2024-03-05 14:07:09,Q3 payroll,7,2\r\n");
}

// The run writes every report itself, so whoever drives it (the tab, a command line) gets the
// same files: the CSV, then the JSON and the page built from the run's own records.
TEST(ExtractionRun, WritesAllThreeReportsWithoutATab) {
    RunFixture f;
    testing_support::write_bytes(f.dir / "msg", kMessage);
    testing_support::write_bytes(f.script, "copy Inbox/1 " + (f.dir / "msg").string() + "\n");
    ExtractionRun run(f.inputs({"match-1@example.com"}), f.observer);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    ASSERT_EQ(run.email_scan_results.size(), 1u);

    // Each file's contents equal what the report function returns for the run's records, so the
    // run adds nothing of its own to them.
    EXPECT_EQ(testing_support::read_bytes(f.out / "keyword_scan_report.json"),
              keyword_scan_json(run.email_scan_results));
    EXPECT_EQ(testing_support::read_bytes(f.out / "email_scan_results.html"),
              scan_results_page(run.email_scan_results, f.out.string()));
    // The report lines must appear in this order, with the success line last.
    const std::vector<std::string> in_order = {
        "CSV report generated: " + (f.out / "compromised_emails_report.csv").string(),
        "Detailed keyword scan report generated: " + (f.out / "keyword_scan_report.json").string(),
        "Interactive HTML report generated: " + (f.out / "email_scan_results.html").string(),
        "Successfully extracted and scanned 1 matching emails.",
    };
    // Each search starts at the previous hit, so a line found only before its predecessor counts
    // as out of order.
    auto at = f.observer.lines.begin();
    for (const std::string& line : in_order) {
        at = std::find(at, f.observer.lines.end(), line);
        ASSERT_NE(at, f.observer.lines.end()) << "missing or out of order: " << line;
    }
    // Nothing but the evidence, the reports and the manifest is left in the output folder.
    std::vector<std::string> names;
    // Only the top level is listed, so the run folder under runs and attachments_1 each appear as
    // a single name.
    for (const auto& entry : fs::directory_iterator(f.out)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator's order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    // Besides the three scan reports, the run writes the exposure report in three forms, the
    // manifest, SHA256SUMS and the runs folder.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Q3 payroll_1.eml", "SHA256SUMS", "attachments_1",
                         "compromised_emails_report.csv", "email_scan_results.html",
                         "evidence_manifest.json", "exposure_report.csv", "exposure_report.html",
                         "exposure_report.json", "keyword_scan_report.json", "runs"}));
}

// readpst's reason reaches the box and the log: its error output as captured, or, when that is
// empty, the last lines of its standard output, where readpst explains a damaged, truncated or
// empty PST file.
TEST(ExtractionRun, ReadpstFailuresAreReportedOnceWithReadpstsReason) {
    // Each case pairs the lines for the fake readpst with the reason the run must quote.
    const struct {
        std::string script;
        std::string reason;
    } failed[] = {
        {"stderr bad pst\nexit 1\n", "bad pst\n"},
        {"exit 1\n", ""},
        {"stdout Opening PST file and indexes...\nstdout Could not get root record\nexit 1\n",
         "Opening PST file and indexes...\nCould not get root record"},
        {"stdout one\nstdout two\nstdout   three\nstdout four\nstdout \nexit 2\n",
         "two\n  three\nfour"},
        {"stdout progress\nstderr the real reason\nexit 1\n", "the real reason\n"},
        {"stderr   \nstdout Error opening File\nexit 1\n", "Error opening File"},
    };
    // Taken together, the cases show the rule. stderr is quoted as captured, trailing line feed
    // included, and stderr of blanks alone counts as empty. Failing that, the last three non-blank
    // stdout lines are used, joined by line feeds, with leading blanks kept (so 'one' falls off in
    // the fourth case). With neither, the reason is empty; exit 2 fails like exit 1.
    for (const auto& c : failed) {
        // A fresh fixture per case, so the file checks below see only this case's output.
        RunFixture f;
        testing_support::write_bytes(f.script, c.script);
        ExtractionRun run(f.inputs({"x"}), f.observer);
        // reported_failure means the run told the user itself, unlike the escaped outcome.
        EXPECT_EQ(run.extract_emails().kind, RunOutcome::Kind::reported_failure);
        // Exactly one box; the same reason also goes to the log behind a different lead-in.
        EXPECT_EQ(f.observer.boxes,
                  std::vector<std::string>{"readpst Error: readpst command failed: " + c.reason +
                                           ". Check your PST file or readpst installation."})
            << c.script;
        EXPECT_TRUE(f.observer.logged("readpst command failed with error: " + c.reason +
                                      ". Check your PST file or readpst installation."))
            << c.script;
        // A failed readpst leaves no report, no manifest and no temporary folder behind.
        EXPECT_FALSE(fs::exists(f.out / "compromised_emails_report.csv"));
        EXPECT_FALSE(fs::exists(f.out / "evidence_manifest.json"));
        EXPECT_FALSE(fs::exists(f.out / "temp_pst_extract_20240315093007"));
    }
    RunFixture f;
    // A readpst path that does not exist gives its own message about installing libpst instead of
    // the command-failed one.
    ExtractionRun run(f.inputs({"x"}, "/nonexistent/readpst"), f.observer);
    EXPECT_EQ(run.extract_emails().kind, RunOutcome::Kind::reported_failure);
    EXPECT_EQ(f.observer.boxes, std::vector<std::string>{
                                    "Error: 'readpst' command not found. Please install 'libpst' "
                                    "via Homebrew (`brew install libpst`)."});
}

// A second run into the folder of an earlier one never writes into or over the earlier run's
// evidence, nor into a folder that anyone else made: names held on disk count as taken. Only
// the top-level copies of the reports, the manifest and the checksums are replaced whole; the
// first run's own records stay in its run folder.
TEST(ExtractionRun, ASecondRunIntoTheSameFolderLeavesTheFirstRunsEvidenceAlone) {
    RunFixture f;
    testing_support::write_bytes(f.dir / "first", kMessage);
    testing_support::write_bytes(f.dir / "second", kSecondRunMessage);
    testing_support::write_bytes(f.script, "copy Inbox/1 " + (f.dir / "first").string() + "\n");
    ExtractionRun first(f.inputs({"match-1@example.com"}), f.observer);
    ASSERT_EQ(first.extract_emails().kind, RunOutcome::Kind::success);
    // Snapshot every file after the first run, then drop the eight top-level names that a later
    // run may replace.
    std::map<std::string, std::string> first_evidence = files_under(f.out);
    for (const char* replaced :
         {"compromised_emails_report.csv", "keyword_scan_report.json", "email_scan_results.html",
          "exposure_report.html", "exposure_report.csv", "exposure_report.json",
          "evidence_manifest.json", "SHA256SUMS"}) {
        // erase returning 1 proves that each of those eight exists after a successful run.
        ASSERT_EQ(first_evidence.erase(replaced), 1u) << replaced;
    }
    // The copy and three saved attachments, and the run's own records: six reports, the
    // manifest and the checksums in its run folder.
    EXPECT_EQ(first_evidence.size(), 12u);
    // An empty folder made outside the run takes the name the second run would choose next for its
    // attachments, so the run has to move on to attachments_1_3.
    fs::create_directory(f.out / "attachments_1_2");  // someone else's folder

    // The same file name and the same subject, so the same names are wanted.
    testing_support::write_bytes(f.script, "copy Inbox/1 " + (f.dir / "second").string() + "\n");
    // A new observer, so the log checks below see only the second run.
    RecordingObserver observer;
    ExtractionRun second(f.inputs({"match-2@example.com"}), observer);
    ASSERT_EQ(second.extract_emails().kind, RunOutcome::Kind::success);

    for (const auto& [name, bytes] : first_evidence) {
        EXPECT_EQ(testing_support::read_bytes(f.out / name), bytes) << name;
    }
    // The foreign folder stays empty: the run did not adopt it.
    EXPECT_TRUE(fs::is_empty(f.out / "attachments_1_2"));
    ASSERT_EQ(second.email_scan_results.size(), 1u);
    // attachments_1 belongs to the first run and attachments_1_2 to the outside folder, so the
    // next is _3. The copy's name, Q3 payroll_1.eml, is already taken, so it becomes _1_2.
    EXPECT_EQ(second.email_scan_results[0].file_paths,
              (std::vector<std::pair<std::string, std::string>>{
                  {"notes.txt", (f.out / "attachments_1_3" / "notes.txt").string()},
                  {"Email Body", (f.out / "Q3 payroll_1_2.eml").string()}}));
    EXPECT_TRUE(observer.logged("  Saved matched email: Q3 payroll_1_2.eml"));
    EXPECT_EQ(testing_support::read_bytes(f.out / "Q3 payroll_1_2.eml"), kSecondRunMessage);
    // Each attachments folder holds one message's files of one run.
    std::vector<std::string> folder;
    for (const auto& entry : fs::directory_iterator(f.out / "attachments_1_3")) {
        folder.push_back(entry.path().filename().string());
    }
    // Only the second run's notes.txt, with no suffix, since this folder is new.
    EXPECT_EQ(folder, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(testing_support::read_bytes(f.out / "attachments_1_3" / "notes.txt"),
              "second run notes");

    // The reports and the manifest describe the second run alone.
    EXPECT_EQ(testing_support::read_bytes(f.out / "compromised_emails_report.csv"),
              "Message ID,Author,Recipients,Date & Time,Subject,Keyword Matches,Scan Errors\r\n"
              "match-2@example.com,Bob <b@x>,N/A,N/A,Q3 payroll,1,0\r\n");
    // The CSV above shows N/A for the absent recipients and date, and 1 match, payroll in the
    // subject. The manifest likewise lists only the second run's message, with its own folder and
    // copy.
    const nlohmann::json manifest = read_manifest(f.out);
    ASSERT_EQ(manifest["messages"].size(), 1u);
    EXPECT_EQ(manifest["messages"][0]["message_id"], "match-2@example.com");
    EXPECT_EQ(manifest["messages"][0]["attachments_folder"], "attachments_1_3");
    EXPECT_EQ(manifest["messages"][0]["copy"]["path"], "Q3 payroll_1_2.eml");
    // The top-level SHA256SUMS passes with the replaced top-level files, so it describes the
    // second run's bytes.
    EXPECT_EQ(check_sums(f.out).status, 0);
}

// Every run into one output folder keeps its manifest, its checksums and its reports in a
// folder of its own under runs/, so each run's SHA256SUMS still passes sha256sum -c after any
// number of later runs, a cancelled one among them; nothing a run wrote is ever changed or
// removed, except the latest copies at the top of the folder.
TEST(ExtractionRun, EveryRunsChecksumsStillPassAfterLaterRuns) {
    RunFixture f;
    testing_support::write_bytes(f.dir / "first", kMessage);
    testing_support::write_bytes(f.dir / "second", kSecondRunMessage);
    // The names a later run may overwrite; every other file is checked to stay exactly as it was.
    const std::set<std::string> latest_copies = {
        "compromised_emails_report.csv", "keyword_scan_report.json",
        "email_scan_results.html",       "exposure_report.html",
        "exposure_report.csv",           "exposure_report.json",
        "evidence_manifest.json",        "SHA256SUMS"};
    // A stop_after_steps of -1 lets a run finish; 1 makes the observer ask the second run to stop
    // after its first file.
    const struct {
        std::string script;
        std::string id;
        int stop_after_steps;
    } runs[] = {
        {"copy Inbox/1 " + (f.dir / "first").string() + "\n", "match-1@example.com", -1},
        // Stopped after its first file: it saved evidence, but writes no reports.
        {"copy Inbox/1 " + (f.dir / "second").string() + "\ncopy Inbox/Sub/2 " +
             (f.dir / "first").string() + "\n",
         "match-2@example.com", 1},
        {"copy Inbox/1 " + (f.dir / "second").string() + "\n", "match-2@example.com", -1},
        {"copy Inbox/1 " + (f.dir / "first").string() + "\n", "match-1@example.com", -1},
    };
    std::map<std::string, std::string> before;  // every file after the previous run
    std::vector<std::string> run_folders;
    // The first run's top-level reports, kept for a later comparison with its own run folder's
    // copies.
    std::vector<std::string> first_run_reports;
    for (const auto& r : runs) {
        testing_support::write_bytes(f.script, r.script);
        RecordingObserver observer;
        observer.stop_after_steps = r.stop_after_steps;
        ExtractionRun run(f.inputs({r.id}), observer);
        const RunOutcome outcome = run.extract_emails();
        // Finished runs succeed, and the stopped one reports cancelled rather than a failure.
        ASSERT_EQ(outcome.kind,
                  r.stop_after_steps < 0 ? RunOutcome::Kind::success : RunOutcome::Kind::cancelled);
        // Even the cancelled run gets a run folder and logs where it is.
        ASSERT_FALSE(run.run_folder.empty());
        EXPECT_TRUE(observer.logged("This run's manifest, checksums and reports are kept in: " +
                                    run.run_folder));
        // Stored relative to out with '/' separators, the form the manifest uses.
        run_folders.push_back(fs::relative(run.run_folder, f.out).generic_string());
        if (run_folders.size() == 1) {
            first_run_reports.push_back(
                testing_support::read_bytes(f.out / "keyword_scan_report.json"));
            first_run_reports.push_back(
                testing_support::read_bytes(f.out / "email_scan_results.html"));
        }
        const std::map<std::string, std::string> after = files_under(f.out);
        // Every file present before this run, other than the eight latest copies, must still exist
        // unchanged.
        for (const auto& [name, bytes] : before) {
            if (latest_copies.count(name)) {
                continue;
            }
            const auto kept = after.find(name);
            ASSERT_NE(kept, after.end()) << name << " removed by run " << run_folders.size();
            EXPECT_EQ(kept->second, bytes) << name << " changed by run " << run_folders.size();
        }
        before = after;
        // The top-level copies are the latest run's.
        EXPECT_EQ(
            testing_support::read_bytes(f.out / "evidence_manifest.json"),
            testing_support::read_bytes(f.out / run_folders.back() / "evidence_manifest.json"));
    }

    // runs/<UTC time>-<n>, n counting the runs.
    ASSERT_EQ(run_folders.size(), 4u);
    for (std::size_t i = 0; i < run_folders.size(); ++i) {
        const std::string& folder = run_folders[i];
        // substr(5, 16) skips 'runs/' (5 characters) and takes yyyyMMddTHHmmssZ, which is 8+1+6+1
        // = 16 characters.
        EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(folder.substr(5, 16)),
                                          "yyyyMMdd'T'HHmmss'Z'")
                        .isValid())
            << folder;
        // The trailing -n counts the runs into this folder from 1 to 4, the cancelled one
        // included.
        EXPECT_TRUE(folder.starts_with("runs/") && folder.ends_with("-" + std::to_string(i + 1)))
            << folder;
        const nlohmann::json manifest = nlohmann::json::parse(
            testing_support::read_bytes(f.out / folder / "evidence_manifest.json"));
        EXPECT_EQ(manifest["run_folder"], folder);
        // Only the second, cancelled run's manifest has a cancelled entry, and it lists no
        // reports; the others list six.
        EXPECT_EQ(manifest.contains("cancelled"), i == 1) << folder;
        EXPECT_EQ(manifest["reports"].size(), i == 1 ? 0u : 6u) << folder;

        // Every run's own checksums pass, every line of them OK, after all four runs.
        const ChecksumRun sums = check_sums(f.out, folder + "/SHA256SUMS");
        EXPECT_EQ(sums.status, 0) << folder;
        // These are lower bounds only: 2 lines for the cancelled run, 8 for a finished one.
        EXPECT_GE(sums.lines.size(), i == 1 ? 2u : 8u) << folder;
        for (const std::string& line : sums.lines) {
            EXPECT_TRUE(line.ends_with(": OK")) << line;
        }
    }
    // The first run's reports as it wrote them, though three runs have replaced the top-level
    // names since.
    EXPECT_EQ(testing_support::read_bytes(f.out / run_folders[0] / "keyword_scan_report.json"),
              first_run_reports[0]);
    EXPECT_EQ(testing_support::read_bytes(f.out / run_folders[0] / "email_scan_results.html"),
              first_run_reports[1]);
    // The last run matched the first message and the third run the second, so their reports
    // differ; this shows the top-level copy is the latest run's and not a leftover.
    EXPECT_NE(testing_support::read_bytes(f.out / "keyword_scan_report.json"),
              testing_support::read_bytes(f.out / run_folders[2] / "keyword_scan_report.json"));
    // The top-level checksums check the latest run whole, its top-level copies included.
    const ChecksumRun latest = check_sums(f.out);
    EXPECT_EQ(latest.status, 0);
    // The top-level list includes the latest run folder's own SHA256SUMS as a file to check.
    for (const std::string& name :
         std::vector<std::string>{"keyword_scan_report.json", "evidence_manifest.json",
                                  run_folders[3] + "/SHA256SUMS"}) {
        EXPECT_NE(std::find(latest.lines.begin(), latest.lines.end(), name + ": OK"),
                  latest.lines.end())
            << name;
    }
    // A changed report of an earlier run no longer checks.
    testing_support::write_bytes(f.out / run_folders[0] / "keyword_scan_report.json", "changed");
    // Only that run's checksum file has to notice the change.
    EXPECT_NE(check_sums(f.out, run_folders[0] + "/SHA256SUMS").status, 0);
}

// A bound of the container walk is said as such, never as a read failure, and the notes of a
// reader (a PDF's pages read by OCR) reach the manifest's attachment entry, both scan reports
// and the exposure report: for a scanned PDF attached as it is and inside a zip, and for a zip
// nested one level deeper than the walk opens.
TEST(ExtractionRun, BoundsAndReaderNotesReachTheManifestAndTheReports) {
    RunFixture f;
    // A PDF fixture for which the run is expected to note 'pages 2-3 read by OCR'.
    const std::string pdf =
        testing_support::read_bytes(testing_support::fixture("attachments/scanned_pages.pdf"));
    // Builds the nesting from the inside out: core.txt goes in a zip, which is wrapped as l4.zip,
    // l3.zip, l2.zip and l1.zip in turn, so the outermost archive holds l1.zip.
    std::string deep = archive_maker::zip({{"core.txt", "payroll"}});
    for (const char* level : {"l4.zip", "l3.zip", "l2.zip", "l1.zip"}) {
        deep = archive_maker::zip({{level, deep}});
    }
    std::string message =
        "Message-ID: <notes@x>\r\nSubject: scans\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n";
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"scanned_pages.pdf", pdf},
             {"deep.zip", deep},
             {"pack.zip", archive_maker::zip({{"scanned_pages.pdf", pdf}})}}) {
        // Each attachment is base64-encoded so its binary bytes survive in the message text.
        message += "--b\r\nContent-Type: application/octet-stream; name=\"" + name +
                   "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                   archive_maker::base64(bytes) + "\r\n";
    }
    message += "--b--\r\n";
    testing_support::write_bytes(f.dir / "msg", message);
    testing_support::write_bytes(f.script, "copy Inbox/1 " + (f.dir / "msg").string() + "\n");
    ExtractionRun run(f.inputs({"notes@x"}), f.observer);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    ASSERT_EQ(run.email_scan_results.size(), 1u);

    // Names inside archives are joined by kSourceLevelSeparator, from the outer archive inward.
    const std::string packed =
        "pack.zip" + std::string(kSourceLevelSeparator) + "scanned_pages.pdf";
    // The walk opens deep.zip, l1, l2 and l3, four levels, and reports l4.zip as not searched;
    // core.txt is never read, so it adds no payroll count.
    const std::string too_deep = "deep.zip" + std::string(kSourceLevelSeparator) + "l1.zip" +
                                 std::string(kSourceLevelSeparator) + "l2.zip" +
                                 std::string(kSourceLevelSeparator) + "l3.zip" +
                                 std::string(kSourceLevelSeparator) + "l4.zip";
    const std::string ocr = "pages 2-3 read by OCR";
    const EmailScanResult& record = run.email_scan_results[0];
    // The OCR note shows up twice, once for the PDF attached directly and once for the copy inside
    // pack.zip, each under its own source path; deep.zip adds none.
    EXPECT_EQ(record.reader_notes, (std::vector<std::pair<std::string, std::string>>{
                                       {"scanned_pages.pdf", ocr}, {packed, ocr}}));
    // The bound is the only scan error, and it is worded as not searched rather than as a read
    // failure.
    EXPECT_EQ(record.scan_errors,
              std::vector<std::string>{too_deep + ": not searched: bound reached (nesting depth "
                                                  "of 4 levels)"});

    // The manifest: the bound as its own kind; the notes on the attachment they belong to.
    const nlohmann::json manifest = read_manifest(f.out);
    ASSERT_EQ(manifest["not_searched"].size(), 1u);
    EXPECT_EQ(manifest["not_searched"][0]["attachment"], too_deep);
    EXPECT_EQ(manifest["not_searched"][0]["kind"], "bound reached");
    EXPECT_EQ(manifest["not_searched"][0]["reason"], "bound reached (nesting depth of 4 levels)");
    const nlohmann::json& attachments = manifest["messages"][0]["attachments"];
    ASSERT_EQ(attachments.size(), 3u);
    // The expected reader_notes per attachment, in part order; deep.zip's entry must have none, so
    // a missing key is compared as JSON null.
    const struct {
        std::size_t attachment;
        nlohmann::json notes;
    } noted[] = {
        {0, nlohmann::json::array({{{"source", "scanned_pages.pdf"}, {"notes", ocr}}})},
        {1, nullptr},
        {2, nlohmann::json::array({{{"source", packed}, {"notes", ocr}}})},
    };
    for (const auto& n : noted) {
        const nlohmann::json& entry = attachments[n.attachment];
        EXPECT_EQ(entry.contains("reader_notes") ? entry["reader_notes"] : nlohmann::json(),
                  n.notes)
            << entry.dump();
    }

    // The scan reports: the JSON report's record and the page's data.
    const nlohmann::json scan =
        nlohmann::json::parse(testing_support::read_bytes(f.out / "keyword_scan_report.json"));
    // In the scan JSON the notes are pairs of source and note; the page embeds the same data as
    // JSON text.
    EXPECT_EQ(scan[0]["reader_notes"], nlohmann::json({{"scanned_pages.pdf", ocr}, {packed, ocr}}));
    EXPECT_EQ(scan[0]["scan_errors"], nlohmann::json(record.scan_errors));
    const std::string page = testing_support::read_bytes(f.out / "email_scan_results.html");
    // Searches for the exact serialized form, including ', ' between elements, so a change in the
    // page's JSON formatting breaks this check.
    EXPECT_NE(page.find("\"reader_notes\": [[\"scanned_pages.pdf\", \"" + ocr + "\"], [\"" +
                        packed + "\", \"" + ocr + "\"]]"),
              std::string::npos);

    // The exposure report: one field, in each of its three forms.
    const nlohmann::json exposure =
        nlohmann::json::parse(testing_support::read_bytes(f.out / "exposure_report.json"));
    // The exposure report flattens each pair to 'source: note'.
    const std::vector<std::string> exposure_notes = {"scanned_pages.pdf: " + ocr,
                                                     packed + ": " + ocr};
    EXPECT_EQ(exposure["messages"][0]["reader_notes"], nlohmann::json(exposure_notes));
    const std::string csv = testing_support::read_bytes(f.out / "exposure_report.csv");
    EXPECT_NE(csv.find(",Reader Notes,"), std::string::npos);
    // In the CSV the notes share one cell, joined by '; '.
    EXPECT_NE(csv.find("," + exposure_notes[0] + "; " + exposure_notes[1] + ","),
              std::string::npos)
        << csv;
    const std::string exposure_page = testing_support::read_bytes(f.out / "exposure_report.html");
    for (const std::string& note : exposure_notes) {
        EXPECT_NE(exposure_page.find(note), std::string::npos) << note;
    }
    EXPECT_NE(exposure_page.find("not searched: " + too_deep +
                                 ": bound reached (nesting depth of 4 levels)"),
              std::string::npos);
}

// The evidence manifest: the inputs and every file the run wrote with their digests, the tools'
// versions, the identifiers (and those no message carried), and every item whose words were not
// searched with the reason. SHA256SUMS beside it checks with sha256sum, names with blanks,
// backslashes and line feeds included.
TEST(ExtractionRun, EvidenceManifestAndChecksums) {
    RunFixture f;
    // Encodes a fixture so it can be attached with Content-Transfer-Encoding: base64.
    auto base64 = [](const fs::path& file) {
        return QByteArray::fromStdString(testing_support::read_bytes(file))
            .toBase64()
            .toStdString();
    };
    // Parts in order: a body; a text attachment; an unsupported type; an encrypted PDF; a PNG with
    // no text; one named '..'; and one whose RFC 2231 filename* decodes to a name holding a line
    // feed and a blank.
    const std::string message =
        "Message-ID: <Manifest-1@Example.COM>\r\nFrom: a@x\r\nSubject: Q3 payroll\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\npayroll\r\n"
        "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\npassword\r\n"
        "--b\r\nContent-Type: application/x-thing; name=\"blob.xyz\"\r\n\r\ndata\r\n"
        "--b\r\nContent-Type: application/pdf; name=\"locked.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        base64(testing_support::fixture("attachments/locked.pdf")) +
        "\r\n--b\r\nContent-Type: image/png; name=\"blank.png\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        base64(testing_support::fixture("attachments/blank.png")) +
        "\r\n--b\r\nContent-Type: application/octet-stream; name=\"..\"\r\n\r\nx\r\n"
        "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment;"
        " filename*=utf-8''odd%0Aname%20here.txt\r\n\r\npayroll\r\n"
        "--b--\r\n";
    testing_support::write_bytes(f.dir / "msg", message);
    // The readpst file's name holds a backslash, which must carry through to folder names, the
    // manifest and SHA256SUMS.
    testing_support::write_bytes(f.script,
                                 "copy Inbox/back\\slash " + (f.dir / "msg").string() + "\n");
    // absent@x matches nothing, so the manifest must list it as not found.
    ExtractionRun run(f.inputs({"manifest-1@example.com", "absent@x"}), f.observer);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    EXPECT_EQ(run.manifest_path, (f.out / "evidence_manifest.json").string());
    EXPECT_TRUE(f.observer.logged("Evidence manifest generated: " + run.manifest_path));

    const nlohmann::json manifest = read_manifest(f.out);
    // A file's entry: its path as named, with its size and digest as read back now.
    auto file_entry = [](const std::string& name, const fs::path& path) {
        const FileDigest digest = digest_file(path);
        return nlohmann::json{{"path", name}, {"size", digest.size}, {"sha256", digest.sha256}};
    };
    EXPECT_EQ(manifest["inputs"]["pst"], file_entry(f.script.string(), f.script));
    EXPECT_EQ(manifest["inputs"]["keyword_file"], file_entry(f.keywords.string(), f.keywords));
    // The fake readpst's version string; the OCR and PDF versions are checked only by prefix,
    // since they depend on the installed libraries.
    EXPECT_EQ(manifest["tools"]["readpst"], "fake readpst 1.0");
    EXPECT_EQ(manifest["tools"]["ocr_engine"].get<std::string>().rfind("Tesseract ", 0), 0u);
    EXPECT_EQ(manifest["tools"]["pdf_library"].get<std::string>().rfind("poppler ", 0), 0u);
    const QDateTime started = QDateTime::fromString(
        QString::fromStdString(manifest["started"].get<std::string>()), Qt::ISODate);
    const QDateTime ended = QDateTime::fromString(
        QString::fromStdString(manifest["ended"].get<std::string>()), Qt::ISODate);
    // started <= ended, so equal times are allowed for a fast run.
    EXPECT_TRUE(started.isValid() && ended.isValid() && started <= ended);
    EXPECT_EQ(manifest["keywords"]["list"], nlohmann::json({"payroll", "password"}));
    // The list is sorted, and not_found keeps only the identifiers no message carried.
    EXPECT_EQ(manifest["identifiers"],
              nlohmann::json({{"count", 2},
                              {"list", {"absent@x", "manifest-1@example.com"}},
                              {"not_found", {"absent@x"}}}));

    ASSERT_EQ(manifest["messages"].size(), 1u);
    const nlohmann::json& entry = manifest["messages"][0];
    EXPECT_EQ(entry["message_id"], "manifest-1@example.com");
    // source is the path inside readpst's output folder; the attachments folder takes its last
    // component, back\slash, as its suffix.
    EXPECT_EQ(entry["source"], "Inbox/back\\slash");
    EXPECT_EQ(entry["attachments_folder"], "attachments_back\\slash");
    std::vector<std::string> names;
    // Each listed attachment's entry must be exactly name, path, size and sha256, checked against
    // the file on disk.
    for (const auto& attachment : entry["attachments"]) {
        names.push_back(attachment["name"]);
        const std::string path = attachment["path"];
        nlohmann::json expected = {{"name", names.back()}};
        expected.update(file_entry(path, f.out / path));
        EXPECT_EQ(attachment, expected) << path;
    }
    // '..' is absent because it could not be saved; the decoded name keeps its line feed.
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "blob.xyz", "locked.pdf", "blank.png",
                                               "odd\nname here.txt"}));
    EXPECT_EQ(entry["copy"],
              file_entry("Q3 payroll_back\\slash.eml", f.out / "Q3 payroll_back\\slash.eml"));
    // The reports as the run's own folder keeps them, byte for byte the top-level copies.
    const std::string run_folder = fs::relative(run.run_folder, f.out).generic_string();
    // Paths in the manifest are relative to out and use forward slashes.
    EXPECT_EQ(manifest["run_folder"], run_folder);
    EXPECT_EQ(manifest["checksums"], run_folder + "/SHA256SUMS");
    std::vector<std::string> reports;
    // Each report path lies inside the run folder, and its bytes equal the top-level copy of the
    // same name.
    for (const auto& report : manifest["reports"]) {
        const std::string path = report["path"];
        ASSERT_TRUE(path.starts_with(run_folder + "/")) << path;
        reports.push_back(path.substr(run_folder.size() + 1));
        EXPECT_EQ(report["sha256"], digest_file(f.out / path).sha256);
        EXPECT_EQ(testing_support::read_bytes(f.out / path),
                  testing_support::read_bytes(f.out / reports.back()));
    }
    // Report order: the CSV, the keyword JSON and the scan page, then the exposure report's HTML,
    // CSV and JSON.
    EXPECT_EQ(reports,
              (std::vector<std::string>{"compromised_emails_report.csv", "keyword_scan_report.json",
                                        "email_scan_results.html", "exposure_report.html",
                                        "exposure_report.csv", "exposure_report.json"}));
    EXPECT_EQ(testing_support::read_bytes(f.out / run_folder / "evidence_manifest.json"),
              testing_support::read_bytes(f.out / "evidence_manifest.json"));
    EXPECT_TRUE(manifest["other_files"].empty());

    // What could not be searched, in part order; the text attachment and the body were read.
    std::vector<std::string> gaps;
    // Each gap is tied to its message, its saved copy and its readpst source.
    for (const auto& item : manifest["not_searched"]) {
        EXPECT_EQ(item["message_id"], "manifest-1@example.com");
        EXPECT_EQ(item["message_copy"], "Q3 payroll_back\\slash.eml");
        EXPECT_EQ(item["source"], "Inbox/back\\slash");
        gaps.push_back(item["attachment"].get<std::string>() + " | " +
                       (item["file"].is_null() ? "-" : item["file"].get<std::string>()) + " | " +
                       item["kind"].get<std::string>() + " | " + item["reason"].get<std::string>());
    }
    // One entry per unsearched attachment, in part order, with its kind: unsupported type,
    // encrypted, no text or read failed. '..' has no saved file, so its file field is null and
    // shown as '-'. notes.txt, the odd-named text part and the body were read, so they do not
    // appear.
    EXPECT_EQ(gaps, (std::vector<std::string>{
                        "blob.xyz | attachments_back\\slash/blob.xyz | unsupported type | "
                        "Unsupported file type: .xyz",
                        "locked.pdf | attachments_back\\slash/locked.pdf | encrypted | PDF read "
                        "error: the PDF document locked.pdf is password-protected",
                        "blank.png | attachments_back\\slash/blank.png | no text | OCR found no "
                        "text",
                        ".. | - | read failed | the file name '..' has no usable last component",
                    }));

    // SHA256SUMS names every file in the folder but itself, and sha256sum accepts every line.
    const ChecksumRun sums = check_sums(f.out);
    EXPECT_EQ(sums.status, 0);
    // The sums must cover every file under out except SHA256SUMS itself, the run folder's files
    // included.
    std::map<std::string, std::string> files = files_under(f.out);
    files.erase("SHA256SUMS");
    EXPECT_EQ(sums.lines.size(), files.size());
    for (const std::string& line : sums.lines) {
        EXPECT_TRUE(line.ends_with(": OK")) << line;
    }
    // sha256sum marks a line whose name holds a backslash or line feed with a leading backslash,
    // and writes those characters as a doubled backslash and \n; this line proves the odd
    // attachment name is checked in that form.
    EXPECT_NE(std::find(sums.lines.begin(), sums.lines.end(),
                        "\\attachments_back\\\\slash/odd\\nname here.txt: OK"),
              sums.lines.end());
    // A changed file no longer checks.
    testing_support::write_bytes(f.out / "attachments_back\\slash" / "notes.txt", "changed");
    EXPECT_NE(check_sums(f.out).status, 0);
}

// sha256sum's own lines for awkward names, compared with what sha256sum writes.
TEST(EvidenceManifest, ChecksumLinesAreSha256sumsOwn) {
    TempDir dir;
    // The names hold a blank, a backslash, a line feed, a carriage return, a leading blank and a
    // non-ASCII character; each file's content is its own name.
    const std::vector<std::string> names = {
        "plain.eml",     "with blank.eml",       "back\\slash.eml",
        "new\nline.txt", "carriage\rreturn.txt", " leading blank",
        "ü tf8.txt"};
    // '--' ends sha256sum's option parsing, so every following argument is read as a file name.
    QStringList arguments{"--"};
    std::string ours;
    for (const std::string& name : names) {
        testing_support::write_bytes(dir / name, name);
        arguments << QString::fromStdString(name);
        // Lines are built in the same order as the arguments, so together they must equal
        // sha256sum's output byte for byte.
        ours += sha256sum_line(digest_file(dir / name).sha256, name);
    }
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    process.start("sha256sum", arguments);
    process.waitForFinished(-1);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), ours);
}

// A file that cannot be read at all is listed as not searched, without a message.
TEST(EvidenceManifest, UnreadableFileIsListedWithoutAMessage) {
    TempDir dir;
    fs::create_directories(dir / "out");
    std::vector<std::string> lines;
    // No extraction run here: the step is driven alone, logging into lines.
    MessageStep step({"x@y"}, nullptr, dir / "out",
                     [&lines](const std::string& line) { lines.push_back(line); });
    std::vector<EmailScanResult> records;
    // The path lies under dir/readpst, which is never created, so reading the file fails.
    step.process(dir / "readpst" / "Inbox" / "7", records);
    ASSERT_EQ(step.evidence().not_searched.size(), 1u);
    // ManifestFacts holds pointers to the records and the evidence, so step and records must
    // outlive the JSON call.
    ManifestFacts facts;
    facts.output_dir = dir / "out";
    // readpst_folder is the base the source path is made relative to, giving Inbox/7.
    facts.readpst_folder = dir / "readpst";
    facts.ids = {"x@y"};
    facts.records = &records;
    facts.evidence = &step.evidence();
    const nlohmann::json manifest = nlohmann::json::parse(evidence_manifest_json(facts));
    // With no message read, message_id, message_copy, attachment and file are all null; the reason
    // carries the errno text and the full path.
    EXPECT_EQ(manifest["not_searched"],
              nlohmann::json::parse(R"([{"message_id": null, "message_copy": null,
                  "source": "Inbox/7", "attachment": null, "file": null, "kind": "read failed",
                  "reason": "[Errno 2] No such file or directory: ')" +
                                    (dir / "readpst" / "Inbox" / "7").string() + R"('"}])"));
    EXPECT_EQ(manifest["identifiers"]["not_found"], nlohmann::json({"x@y"}));
    EXPECT_TRUE(manifest["messages"].empty());
}

TEST(ExtractionRun, NoFilesAndKeptTemporaryFolder) {
    RunFixture f;
    // An empty script: readpst succeeds and writes no files.
    testing_support::write_bytes(f.script, "");
    // An earlier CSV in out must survive a run that has no matches.
    testing_support::write_bytes(f.out / "compromised_emails_report.csv", "earlier");
    // keep asks the run to leave the temporary folder in place.
    f.observer.keep = true;
    ExtractionRun run(f.inputs({"x"}), f.observer);
    EXPECT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    // With no files, progress is only hidden, never initialised.
    EXPECT_EQ(f.observer.progress, std::vector<std::string>{"hide"});
    EXPECT_TRUE(f.observer.logged("Finished parsing 0 potential email files."));
    EXPECT_TRUE(f.observer.logged("No matching emails found to generate CSV report."));
    EXPECT_EQ(testing_support::read_bytes(f.out / "compromised_emails_report.csv"), "earlier");
    EXPECT_TRUE(fs::is_directory(f.out / "temp_pst_extract_20240315093007"));
    EXPECT_FALSE(f.observer.logged_prefix("Cleaned up temporary directory"));
}

TEST(ExtractionRun, UnwritableOutputEscapesTheRun) {
    RunFixture f;
    testing_support::write_bytes(f.script, "");
    RunInputs in = f.inputs({"x"});
    testing_support::write_bytes(f.dir / "file", "x");
    in.output_dir = (f.dir / "file").string();  // a file where a folder should be
    ExtractionRun run(in, f.observer);
    const RunOutcome outcome = run.extract_emails();
    // Creating the output folder fails; the run returns escaped with a description instead of
    // showing a box.
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::escaped);
    EXPECT_FALSE(outcome.description.empty());
    EXPECT_TRUE(f.observer.boxes.empty());
}

// Bodies that are not plain text: HTML alone (in multipart/alternative, and beside an
// attachment) is scanned as the text it shows; an Outlook body that exists only as RTF, which
// readpst writes as the attachment rtf-body.rtf, is read by the RTF reader and counted under that
// name like any attachment.
TEST(ExtractionRun, HtmlAndRtfBodiesAreScanned) {
    RunFixture f;
    const fs::path mail = testing_support::fixture("mail");
    testing_support::write_bytes(
        f.script, "copy Inbox/1 " + (mail / "html_alternative.eml").string() + "\ncopy Inbox/2 " +
                      (mail / "html_with_attachment.eml").string() + "\ncopy Inbox/3 " +
                      (mail / "rtf_body.eml").string() + "\n");
    RunInputs inputs = f.inputs(
        {"html-alternative@example.com", "html-attachment@example.com", "rtf-body@example.com"});
    // The matcher is replaced, so these keywords differ from the keyword file; script and draft
    // are expected to get no count in any source.
    inputs.matcher = std::make_shared<KeywordMatcher>(
        std::vector<std::string>{"payroll", "password", "caf\xC3\xA9", "script", "draft"});
    ExtractionRun run(inputs, f.observer);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    ASSERT_EQ(run.email_scan_results.size(), 3u);
    using Matches = std::vector<std::pair<std::string, KeywordCounts>>;
    // Results are keyed by identifier so the checks do not depend on their order.
    std::map<std::string, const EmailScanResult*> by_id;
    for (const EmailScanResult& r : run.email_scan_results) {
        by_id[r.message_id] = &r;
    }
    ASSERT_EQ(by_id.size(), 3u);

    // The HTML's text: the character reference decoded; style, script and comment left out.
    const EmailScanResult& alternative = *by_id["html-alternative@example.com"];
    // Counted once per source: payroll in the subject, then payroll and password in the HTML body.
    EXPECT_EQ(alternative.sensitive_matches,
              (Matches{{"Subject", {{"payroll", 1}}},
                       {"Email Body", {{"payroll", 1}, {"password", 1}}}}));
    EXPECT_EQ(alternative.total_matches, 3u);
    EXPECT_TRUE(alternative.scan_errors.empty());

    const EmailScanResult& with_attachment = *by_id["html-attachment@example.com"];
    // No subject match here; the RTF attachment memo.rtf is counted under its own name.
    EXPECT_EQ(with_attachment.sensitive_matches,
              (Matches{{"Email Body", {{"payroll", 1}}},
                       {"memo.rtf", {{"payroll", 1}, {"password", 1}}}}));
    EXPECT_EQ(with_attachment.total_matches, 3u);

    const EmailScanResult& rtf = *by_id["rtf-body@example.com"];
    EXPECT_EQ(rtf.subject, "Payroll password");
    // The subject's 'Payroll password' counts both words despite the capital, 2, and rtf-body.rtf
    // adds three, giving 5.
    EXPECT_EQ(rtf.sensitive_matches,
              (Matches{{"Subject", {{"payroll", 1}, {"password", 1}}},
                       {"rtf-body.rtf", {{"payroll", 1}, {"password", 1}, {"caf\xC3\xA9", 1}}}}));
    EXPECT_EQ(rtf.total_matches, 5u);
    EXPECT_TRUE(rtf.scan_errors.empty());
    // The RTF body file first, then the saved copy.
    ASSERT_EQ(rtf.file_paths.size(), 2u);
    EXPECT_EQ(rtf.file_paths[0].first, "rtf-body.rtf");
    EXPECT_EQ(fs::path(rtf.file_paths[0].second), f.out / "attachments_3" / "rtf-body.rtf");
    EXPECT_TRUE(f.observer.logged("    Scanning attachment: rtf-body.rtf"));
    EXPECT_TRUE(f.observer.logged("Found 3 keyword matches in rtf-body.rtf"));
    // The saved file is the raw RTF, not its extracted text.
    EXPECT_TRUE(testing_support::read_bytes(rtf.file_paths[0].second).starts_with("{\\rtf1\\ansi"));
}

// Real, often malformed messages written by others: every one goes through the whole step.
TEST(ExtractionRun, RealMailCorpusGoesThroughTheStep) {
    RunFixture f;
    std::vector<fs::path> files;
    std::set<std::string> ids;
    // Every regular file under real_data_dir()/mail is a message to feed to the step.
    for (const auto& entry :
         fs::recursive_directory_iterator(testing_support::real_data_dir() / "mail")) {
        if (!entry.is_regular_file())
            continue;
        files.push_back(entry.path());
    }
    // A floor on the corpus size, so a missing or emptied folder fails instead of passing with
    // nothing checked.
    ASSERT_GE(files.size(), 30u);
    // Match everything that has an identifier: collect them through a first pass.
    {
        // The first pass has no identifiers, so nothing matches, but each identifier found is
        // logged, and those log lines are mined here.
        RecordingObserver probe;
        ExtractionRun first(f.inputs({}), probe);
        for (const auto& file : files)
            first.process_file(file);
        for (const auto& line : probe.lines) {
            const std::string prefix = "  Found Message-ID in PST: ";
            if (line.rfind(prefix, 0) == 0) {
                // Takes the text between the prefix and ' (from file: ', as in the log line
                // checked in the first test.
                const std::string value =
                    line.substr(prefix.size(), line.rfind(" (from file: ") - prefix.size());
                // clean_message_ids turns the raw header text into the forms the run matches on;
                // one header may give several.
                for (const std::string& id : clean_message_ids(value))
                    ids.insert(id);
            }
        }
    }
    ASSERT_GE(ids.size(), 10u);
    // The second pass uses every identifier found and calls process_file directly without
    // extract_emails, so no readpst runs and no temporary folder is made.
    ExtractionRun run(f.inputs(ids), f.observer);
    for (const auto& file : files)
        run.process_file(file);
    // Every file is counted as a potential email, malformed or not.
    EXPECT_EQ(run.eml_files_found, static_cast<int>(files.size()));
    EXPECT_EQ(run.email_scan_results.size(), static_cast<size_t>(run.extracted_count));
    EXPECT_GE(run.extracted_count, 10);
    for (const auto& r : run.email_scan_results) {
        // Each record's last path is the saved copy of the body.
        EXPECT_EQ(r.file_paths.back().first, "Email Body");
        EXPECT_TRUE(fs::exists(r.file_paths.back().second)) << r.message_id;
    }
    // The CSV is written on demand here, since extract_emails was not called.
    run.write_csv_report();
    // Nothing was written outside the output folder.
    for (const auto& entry : fs::directory_iterator(f.dir.path())) {
        const std::string name = entry.path().filename().string();
        // Only the fixture's three entries may exist in the temporary folder.
        EXPECT_TRUE(name == "out" || name == "script.pst" || name == "keywords.txt") << name;
    }
}

// A run asked to stop ends between messages: no reports, and a manifest that accounts for what
// it saved and says how far it got, so nothing it wrote is left unaccounted for.
TEST(ExtractionRun, ACancelledRunStopsBetweenMessagesAndStillWritesItsManifest) {
    RunFixture f;
    testing_support::write_bytes(f.dir / "first.eml", kMessage);
    testing_support::write_bytes(f.dir / "second.eml", kSecondRunMessage);
    testing_support::write_bytes(f.script, "copy Inbox/1 " + (f.dir / "first.eml").string() +
                                               "\ncopy Inbox/2 " + (f.dir / "second.eml").string() +
                                               "\n");
    // Stop after the first of the two files.
    f.observer.stop_after_steps = 1;
    ExtractionRun run(f.inputs({"match-1@example.com", "match-2@example.com"}), f.observer);
    EXPECT_EQ(run.extract_emails().kind, RunOutcome::Kind::cancelled);

    // readpst's folder is listed in the file system's order: either message may come first.
    ASSERT_EQ(run.email_scan_results.size(), 1u);
    // The log says how far the run got and that no reports were written.
    EXPECT_TRUE(f.observer.logged(
        "Run cancelled: 1 of 2 files examined; no reports were written. The evidence manifest "
        "lists what was saved."));
    // None of these reports exist, since the run stopped before writing them.
    for (const char* report : {"compromised_emails_report.csv", "keyword_scan_report.json",
                               "email_scan_results.html", "exposure_report.json"}) {
        EXPECT_FALSE(fs::exists(f.out / report)) << report;
    }
    const nlohmann::json manifest = read_manifest(f.out);
    // The cancelled entry records 1 of 2 files examined and no reports.
    EXPECT_EQ(
        manifest["cancelled"],
        (nlohmann::json{{"files_examined", 1}, {"files_total", 2}, {"reports_written", false}}));
    // The checksums still cover the copy saved before stopping.
    const ChecksumRun sums = check_sums(f.out);
    EXPECT_EQ(sums.status, 0);
    // The copy's name depends on which message came first: Inbox/1 gives _1, Inbox/2 gives _2.
    const std::string copy =
        "Q3 payroll_" +
        std::string(run.email_scan_results[0].message_id == "match-1@example.com" ? "1" : "2") +
        ".eml: OK";
    EXPECT_NE(std::find(sums.lines.begin(), sums.lines.end(), copy), sums.lines.end());
    EXPECT_EQ(manifest["messages"].size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
    // Constructed before any test runs, so that Qt classes the tests use, such as QProcess, have
    // an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
