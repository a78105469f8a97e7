/*
 * Runs the whole extraction end to end with the real readpst tool on the real test mailbox.
 * real_inputs assembles the RunInputs a run needs: the cleaned identifiers, a keyword matcher, the
 * readpst found on the system and a timestamped temporary folder name. Each test passes these with
 * a RecordingObserver to ExtractionRun, then checks the outcome, the observer's boxes and log
 * lines, and the files in the output folder. With keep set the run leaves readpst's folder behind,
 * so the tests can compare against it and must delete it themselves.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "extraction/run/message_id.h"
#include "extraction/run/readpst.h"
#include "extraction/search/extraction_run.h"
#include "support/recording_observer.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::enron_pst;
using testing_support::RecordingObserver;
using testing_support::TempDir;

namespace {

// A run of the real readpst on `pst` into `out` for the identifiers in `ids`.
RunInputs real_inputs(const fs::path& pst, const fs::path& out, const std::string& ids,
                      std::vector<std::string> keywords = {"transwestern"}) {
    RunInputs inputs;
    inputs.pst_path = pst.string();
    inputs.output_dir = out.string();
    // The identifiers go through the same cleaning as typed ones: normalised, lower-cased and
    // de-duplicated.
    inputs.ids = clean_message_ids(ids);
    inputs.matcher = std::make_shared<KeywordMatcher>(std::move(keywords));
    // An empty first argument and a callback that ignores its messages.
    inputs.readpst = get_readpst_executable("", [](const std::string&) {});
    // A fresh timestamped name for the temporary extraction folder.
    inputs.temp_dir_name = temp_folder_name_now();
    return inputs;
}

// The real readpst on the real Enron mailbox (fetched by scripts/fetch-test-data).
TEST(RealReadpst, EnronMailboxMatchesTheListedMessages) {
    const fs::path pst = enron_pst();
    ASSERT_TRUE(fs::exists(pst)) << "run scripts/fetch-test-data first";
    TempDir dir;
    RecordingObserver observer;
    observer.keep = true;  // the run leaves readpst's folder behind
    // The identifiers are in mixed case, with and without brackets, and one is not in the mailbox.
    RunInputs in = real_inputs(pst, dir.path(),
                               "<PU0VUSKLCQPWDDTQ0LSSBO2FMG1R1ER1B@zlsvr22>\n"
                               "GEVJBJCKEDUPV5BNYHLEZ4U535GPGVGZA@zlsvr22\n"
                               "<IHZNZ0V0NNAPEJ2DDXPKGMMYP3EWVTARA@ZLSVR22>\n"
                               "<IWTBDKF2WUUQG3I3RF3DVZAFDYEPIJCPB@zlsvr22>\n"
                               "<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@zlsvr22>\n"
                               "<not-in-the-mailbox@x>",
                               {"transwestern", "tahoe"});
    ExtractionRun run(in, observer);
    const RunOutcome outcome = run.extract_emails();
    // On failure the run's own description is printed.
    ASSERT_EQ(outcome.kind, RunOutcome::Kind::success) << outcome.description;
    // A successful run raises no message boxes.
    EXPECT_TRUE(observer.boxes.empty());
    // Both the observer and the run count the 71 .eml files that readpst wrote.
    EXPECT_EQ(observer.total_files, 71);
    EXPECT_EQ(run.eml_files_found, 71);
    // Five of the six identifiers are found; the absent one gives no result.
    ASSERT_EQ(run.email_scan_results.size(), 5u);

    std::map<std::string, const EmailScanResult*> by_id;
    for (const auto& r : run.email_scan_results)
        by_id[r.message_id] = &r;

    // Results are keyed by the normalised, lower-cased identifier.
    const EmailScanResult& pdf = *by_id.at("pu0vusklcqpwddtq0lssbo2fmg1r1er1b@zlsvr22");
    EXPECT_EQ(pdf.subject, "Check out page 7!");
    EXPECT_EQ(pdf.file_paths.front().first, "TWEOL.pdf");
    EXPECT_TRUE(pdf.scan_errors.empty()) << pdf.scan_errors.front();
    bool pdf_counted = false;
    // Some match must be attributed to the PDF attachment by name.
    for (const auto& [source, counts] : pdf.sensitive_matches)
        pdf_counted |= source == "TWEOL.pdf";
    EXPECT_TRUE(pdf_counted);

    // The doubled Date that readpst writes reads as its first date-time.
    EXPECT_EQ(pdf.delivery_time, "2001-02-01 22:31:00");
    EXPECT_EQ(pdf.date.offset_seconds, -8 * 3600);

    const EmailScanResult& dat = *by_id.at("ihznz0v0nnapej2ddxpkgmmyp3ewvtara@zlsvr22");
    EXPECT_EQ(dat.file_paths.front().first, "#1.dat");
    // The .dat attachment is not searched, and the error names the file and its extension.
    EXPECT_EQ(dat.scan_errors, std::vector<std::string>{"#1.dat: Unsupported file type: .dat"});

    const EmailScanResult& trip = *by_id.at("gevjbjckedupv5bnyhlez4u535gpgvgza@zlsvr22");
    EXPECT_EQ(trip.subject, "TRIP INFO");
    EXPECT_EQ(trip.sensitive_matches.front().first, "Email Body");
    // Five in the body and one in its legacy Word attachment.
    EXPECT_EQ(trip.total_matches, 6u);

    // Two messages whose files are both named "5" keep separate attachment folders.
    EXPECT_TRUE(fs::is_directory(dir / "attachments_5"));
    // The second claim of the same folder name receives the _2 suffix.
    EXPECT_TRUE(fs::is_directory(dir / "attachments_5_2"));

    // Every copy is byte for byte one of the files readpst wrote.
    std::set<std::string> written;
    // Collects the contents of every file that readpst wrote, to compare the copies against.
    for (const auto& entry : fs::recursive_directory_iterator(run.temp_extract_dir)) {
        if (entry.is_regular_file())
            written.insert(testing_support::read_bytes(entry.path()));
    }
    for (const auto& r : run.email_scan_results) {
        // Each result's last file entry is the message copy, labelled "Email Body".
        const fs::path copy = r.file_paths.back().second;
        EXPECT_EQ(r.file_paths.back().first, "Email Body");
        // Copies are placed directly in the output folder, not in a subfolder.
        EXPECT_EQ(copy.parent_path(), dir.path());
        EXPECT_TRUE(written.count(testing_support::read_bytes(copy))) << copy;
    }
    const std::string csv = testing_support::read_bytes(dir / "compromised_emails_report.csv");
    // The header row plus five result rows, each ending in CRLF.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 6);
    // Every message-ID that readpst produced is logged once: 71 lines.
    EXPECT_EQ(std::count_if(observer.lines.begin(), observer.lines.end(),
                            [](const std::string& l) {
                                return l.rfind("  Found Message-ID in PST: ", 0) == 0;
                            }),
              71);
    // Because keep is set, the temporary folder must be removed here.
    fs::remove_all(run.temp_extract_dir);
}

// readpst explains a damaged, truncated or empty PST file on its standard output, not on its
// error output: that explanation reaches the box and the log.
TEST(RealReadpst, DamagedTruncatedOrEmptyPstSaysWhy) {
    ASSERT_TRUE(fs::exists(enron_pst())) << "run scripts/fetch-test-data first";
    TempDir dir;
    const std::string whole = testing_support::read_bytes(enron_pst());
    // The first 100000 bytes of the real PST make the truncated file.
    testing_support::write_bytes(dir / "truncated.pst", whole.substr(0, 100000));
    testing_support::write_bytes(dir / "empty.pst", "");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"truncated.pst", "Could not get root record"},
        {"empty.pst", "Error opening File"},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh output folder, so that a manifest left by one case cannot pass
        // the next.
        fs::create_directories(dir / "out");
        RecordingObserver observer;
        observer.keep = true;  // the run leaves readpst's folder behind
        ExtractionRun run(real_inputs(dir / c.name, dir / "out", "<x@y>"), observer);
        // The failure is reported to the user rather than treated as success.
        EXPECT_EQ(run.extract_emails().kind, RunOutcome::Kind::reported_failure) << c.name;
        ASSERT_EQ(observer.boxes.size(), 1u) << c.name;
        const std::string& box = observer.boxes[0];
        EXPECT_EQ(box.rfind("readpst Error: readpst command failed: ", 0), 0u) << box;
        // The box carries readpst's own reason followed by the advice text.
        EXPECT_NE(
            box.find(std::string(c.reason) + ". Check your PST file or readpst installation."),
            std::string::npos)
            << box;
        // The log line repeats the box's text after the box prefix, behind its own prefix.
        const std::string line =
            "readpst command failed with error: " +
            box.substr(std::string("readpst Error: readpst command failed: ").size());
        EXPECT_NE(std::find(observer.lines.begin(), observer.lines.end(), line),
                  observer.lines.end())
            << line;
        // A failed run writes no manifest.
        EXPECT_FALSE(fs::exists(dir / "out" / "evidence_manifest.json"));
        fs::remove_all(run.temp_extract_dir);
        fs::remove_all(dir / "out");
    }
}

// The manifest of a real run: the PST's digest as published with the test data, and every
// attachment whose words could not be searched.
TEST(RealReadpst, EnronManifestListsWhatWasNotSearched) {
    ASSERT_TRUE(fs::exists(enron_pst())) << "run scripts/fetch-test-data first";
    TempDir dir;
    RecordingObserver observer;
    observer.keep = true;  // the run leaves readpst's folder behind
    ExtractionRun run(real_inputs(enron_pst(), dir.path(),
                                  "<IHZNZ0V0NNAPEJ2DDXPKGMMYP3EWVTARA@ZLSVR22>\n"
                                  "<EAAYYCVW5NPHU5NQQG240WE03ZLBVMANA@zlsvr22>\n"
                                  "<N0DJBVNOM04HYSKZOCT40ODV2IQQU4TQA@zlsvr22>\n"
                                  "<PU0VUSKLCQPWDDTQ0LSSBO2FMG1R1ER1B@zlsvr22>\n"
                                  "<not-in-the-mailbox@x>"),
                      observer);
    ASSERT_EQ(run.extract_emails().kind, RunOutcome::Kind::success);
    const nlohmann::json manifest =
        nlohmann::json::parse(testing_support::read_bytes(dir / "evidence_manifest.json"));
    // The PST's SHA-256 digest and size are recorded in the inputs section.
    EXPECT_EQ(manifest["inputs"]["pst"]["sha256"],
              "6152489de3472be6f1f840935d34b6dbf5f62b025dd015929ea9cf66eb5a5b46");
    EXPECT_EQ(manifest["inputs"]["pst"]["size"], 13984768);
    // The tool's version banner as readpst prints it.
    EXPECT_EQ(manifest["tools"]["readpst"].get<std::string>().rfind("ReadPST / LibPST v", 0), 0u);
    // Identifiers missing from the mailbox are listed in their normalised form.
    EXPECT_EQ(manifest["identifiers"]["not_found"], nlohmann::json({"not-in-the-mailbox@x"}));
    EXPECT_EQ(manifest["messages"].size(), 4u);

    std::map<std::string, std::string> gaps;  // attachment -> kind
    // Every not-searched entry points to the attachment file and the message copy, both relative
    // to the output folder.
    for (const auto& item : manifest["not_searched"]) {
        gaps[item["attachment"]] = item["kind"];
        EXPECT_TRUE(fs::exists(dir / item["file"].get<std::string>())) << item;
        EXPECT_TRUE(fs::exists(dir / item["message_copy"].get<std::string>())) << item;
    }
    EXPECT_EQ(gaps, (std::map<std::string, std::string>{{"#1.dat", "unsupported type"},
                                                        {"~~DLNK0.URL", "unsupported type"}}));
    // The PDF and the legacy Word file (envision_printing.doc) were read: they are no gaps.

    QProcess check;
    check.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    check.start("sha256sum", {"--quiet", "-c", "SHA256SUMS"});
    // A timeout of -1 waits for the process however long it takes.
    check.waitForFinished(-1);
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}

}  // namespace
