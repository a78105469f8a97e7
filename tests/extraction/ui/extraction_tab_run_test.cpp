/*
 * Runs the extraction tab from its Extract button inside the full main window, from the input
 * checks to the end of a run. The fixture sets up FakeReadpstOnPath on the temporary directory,
 * writes one message and a keyword file, and replaces show_results_window with a counter, so runs
 * end without opening a results window. Each test calls fill() to write the PST's lines and set
 * every input. It then clicks Extract and waits for extraction_finished, which the tests expect
 * after success, failure and cancel alike. Boxes are read back from ScriptedDialogs rather than
 * shown.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <filesystem>
#include <optional>

#include "app/breach_analysis_app.h"
#include "extraction/ui/pst_extractor_app.h"
#include "support/fake_readpst_on_path.h"
#include "support/gui_wait.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// One message in CRLF form whose subject and body both hold the keyword; its Message-ID differs in
// case from the one fill() types.
const char* kMessage =
    "Message-ID: <Wanted@X>\r\nSubject: Budget\r\nFrom: a@x\r\n\r\nbudget figures\r\n";

class ExtractionTabRun : public ::testing::Test {
  protected:
    void SetUp() override {
        readpst.emplace(dir.path());

        window = std::make_unique<BreachAnalysisApp>(dialogs);
        tab = window->email_extractor;
        // Counts the results instead of opening a window; shown_results stays 0 when a run ends
        // without success.
        tab->show_results_window = [this](const std::vector<EmailScanResult>& results) {
            shown_results = results.size();
        };
        testing_support::write_bytes(dir / "msg", kMessage);
        testing_support::write_bytes(dir / "keywords.csv", "budget\n");
        fs::create_directories(dir / "out");
    }

    void fill(const std::string& script) {
        testing_support::write_bytes(dir / "mailbox.pst", script);
        tab->pst_file_path.set_value(QString::fromStdString((dir / "mailbox.pst").string()));
        tab->output_dir_path.set_value(QString::fromStdString((dir / "out").string()));
        tab->keywords_csv_path.set_value(QString::fromStdString((dir / "keywords.csv").string()));
        // "<WANTED@x>" against the message's "<Wanted@X>": the run lists it as "wanted@x" and
        // still reports a match, so identifiers are compared without brackets and without regard
        // to case.
        tab->email_ids_text->setPlainText("<WANTED@x>\n");
    }

    bool run_to_end() {
        // The spy is made before the click, so the signal is caught even if the run ends quickly.
        QSignalSpy finished(tab, &PSTExtractorApp::extraction_finished);
        tab->extract_button->click();
        return finished.wait(60000);
    }

    // The status log's lines (each line ends with a line break).
    QStringList log() const {
        QStringList lines = tab->log_text->toPlainText().split('\n');
        // The final line break leaves one empty entry after the split; only that one is dropped.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    TempDir dir;
    std::optional<FakeReadpstOnPath> readpst;
    ScriptedDialogs dialogs;
    std::unique_ptr<BreachAnalysisApp> window;
    PSTExtractorApp* tab = nullptr;
    size_t shown_results = 0;
};

// Starts with every input bad and repairs one per step; each click must report only the first
// check still failing, so the steps also pin the order in which the checks run.
TEST_F(ExtractionTabRun, ChecksTheInputsInOrder) {
    const QString missing = QString::fromStdString((dir / "missing").string());
    struct Step {
        std::function<void()> change;
        QString box;
        QString line;
    };
    fill("");
    tab->pst_file_path.set_value(missing);
    tab->output_dir_path.set_value(missing);
    tab->keywords_csv_path.set_value(QString());
    // Whitespace only, which counts as no IDs entered at all.
    tab->email_ids_text->setPlainText("  \n ");
    const Step steps[] = {
        {[] {}, "Please select a valid PST file.", "Error: No valid PST file selected."},
        {[&] {
             tab->pst_file_path.set_value(QString::fromStdString((dir / "mailbox.pst").string()));
         },
         "Please select a valid output directory.", "Error: No valid output directory selected."},
        {[&] { tab->output_dir_path.set_value(QString::fromStdString((dir / "out").string())); },
         "Please select a valid keywords file.", "Error: No valid keywords file selected."},
        {[&] {
             // A path to a file that does not exist fails the same check as no path.
             tab->keywords_csv_path.set_value(QString::fromStdString((dir / "msg").string() + "x"));
         },
         "Please select a valid keywords file.", "Error: No valid keywords file selected."},
        {[&] {
             tab->keywords_csv_path.set_value(
                 QString::fromStdString((dir / "keywords.csv").string()));
         },
         "Please enter at least one email ID.", "Error: No email IDs entered."},
        {[&] { tab->email_ids_text->setPlainText("<>\n<<>>"); },
         "No valid email IDs found after cleaning input.",
         "Error: No valid email IDs found after cleaning input."},
    };
    for (const Step& step : steps) {
        dialogs.clear();
        step.change();
        tab->extract_button->click();
        // One box per click: checking stops at the first failure.
        ASSERT_EQ(dialogs.boxes().size(), 1u) << step.box.toStdString();
        EXPECT_EQ(dialogs.boxes()[0].title, "Error");
        EXPECT_EQ(dialogs.boxes()[0].text, step.box);
        EXPECT_EQ(log().last(), step.line);
        // Nothing was started, so the button is never left disabled.
        EXPECT_TRUE(tab->extract_button->isEnabled());
    }
}

TEST_F(ExtractionTabRun, RunsOnTheWorkerAndRestoresTheTab) {
    fill("copy Inbox/1 " + (dir / "msg").string() + "\n");
    QSignalSpy finished(tab, &PSTExtractorApp::extraction_finished);
    tab->extract_button->click();
    // The click returns while the worker is still running, so the button is already disabled and
    // relabelled.
    EXPECT_FALSE(tab->extract_button->isEnabled());
    // Qt takes a single "&" as a mnemonic marker, so the label holds "&&"; the replace compares
    // the text as it appears on the button.
    EXPECT_EQ(tab->extract_button->text().replace("&&", "&"), "Extracting & Scanning...");
    ASSERT_TRUE(finished.wait(60000));

    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"information: Success: Email extraction and keyword scanning complete!"});
    EXPECT_TRUE(tab->extract_button->isEnabled());
    EXPECT_EQ(tab->extract_button->text().replace("&&", "&"), "Extract & Scan Emails");
    EXPECT_EQ(shown_results, 1u);
    ASSERT_EQ(tab->email_scan_results.size(), 1u);
    // "Budget" once in the subject line, once in the body.
    EXPECT_EQ(tab->email_scan_results[0].total_matches, 2u);
    const QStringList lines = log();
    EXPECT_TRUE(lines.contains("Input IDs to search for (1):"));
    EXPECT_TRUE(lines.contains("  - wanted@x"));
    EXPECT_TRUE(lines.contains("Starting extraction and keyword scanning process..."));
    EXPECT_TRUE(lines.contains("  *** MATCH FOUND for Message-ID: <Wanted@X> ***"));
    EXPECT_EQ(lines.last(), "Email extraction and keyword scanning complete.");
    // The run's temporary extraction folder is cleared from the tab once it ends.
    EXPECT_TRUE(tab->temp_extract_dir.isEmpty());
    // The saved copy is named from its subject plus a counter: "Budget" gives Budget_1.eml.
    EXPECT_TRUE(fs::exists(dir / "out" / "Budget_1.eml"));
    EXPECT_TRUE(fs::exists(dir / "out" / "compromised_emails_report.csv"));
    EXPECT_TRUE(fs::exists(dir / "out" / "keyword_scan_report.json"));
    EXPECT_TRUE(fs::exists(dir / "out" / "email_scan_results.html"));
}

TEST_F(ExtractionTabRun, FailuresEndWithoutSuccess) {
    // readpst writes "broken" to standard error and exits with 3; the box quotes that error
    // output, its line break included.
    fill("stderr broken\nexit 3\n");
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"error: readpst Error: readpst command failed: broken\n. Check your PST "
                          "file or readpst installation."});
    EXPECT_EQ(shown_results, 0u);
    EXPECT_TRUE(tab->extract_button->isEnabled());

    // A temporary folder that cannot be created (a file stands in its place): the run's box.
    dialogs.clear();
    fill("");
    // The temporary folder name is the prefix plus the current time to the second, so files at the
    // names of the next 30 seconds block it, provided the run starts within that span.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 30; ++s) {
        const std::string name =
            "temp_pst_extract_" + now.addSecs(s).toString("yyyyMMddHHmmss").toStdString();
        testing_support::write_bytes(dir / "out" / name, "in the way");
    }
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "Extraction Error");
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("An error occurred: "));
    // The failure reaches both a box with its own title and the status log.
    EXPECT_TRUE(log().last().startsWith("Extraction Error: "));
    EXPECT_TRUE(tab->extract_button->isEnabled());
}

// Cancel stops a run that is still in readpst: readpst is stopped, no report is written, the
// manifest accounts for the run, and the tab is ready again without a success box.
TEST_F(ExtractionTabRun, CancelStopsTheRunAndKeepsItsManifest) {
    // readpst copies one message and then sleeps, so the run is still inside readpst when
    // cancelled.
    fill("copy Inbox/1 " + (dir / "msg").string() + "\nsleep 60\n");
    // Cancel is only enabled while a run is under way.
    EXPECT_FALSE(tab->cancel_button->isEnabled());
    QSignalSpy finished(tab, &PSTExtractorApp::extraction_finished);
    tab->extract_button->click();
    EXPECT_TRUE(tab->cancel_button->isEnabled());
    // Stopped while readpst is still at work.
    ASSERT_TRUE(testing_support::wait_until(
        [&] { return tab->log_text->toPlainText().contains("Running command:"); }, 60000));
    tab->cancel_button->click();
    // Disabled straight after the click, so one run cannot be cancelled twice.
    EXPECT_FALSE(tab->cancel_button->isEnabled());
    ASSERT_TRUE(finished.wait(60000));

    EXPECT_TRUE(dialogs.boxes().empty()) << dialogs.box_lines().join("; ").toStdString();
    EXPECT_EQ(shown_results, 0u);
    EXPECT_TRUE(tab->extract_button->isEnabled());
    EXPECT_FALSE(tab->run_in_progress());
    const QStringList lines = log();
    EXPECT_TRUE(lines.contains("readpst stopped: the run was cancelled."));
    EXPECT_TRUE(lines.contains("Extraction cancelled."));
    EXPECT_FALSE(fs::exists(dir / "out" / "compromised_emails_report.csv"));
    const std::string manifest =
        testing_support::read_bytes(dir / "out" / "evidence_manifest.json");
    // The manifest is still written, and it records the run as cancelled.
    EXPECT_NE(manifest.find("\"cancelled\""), std::string::npos);
}

// Closing the window during a run asks first: No keeps the run going, Yes stops it.
TEST_F(ExtractionTabRun, ClosingTheWindowDuringARunAsksFirst) {
    fill("sleep 60\n");
    QSignalSpy finished(tab, &PSTExtractorApp::extraction_finished);
    // Shown so that close() goes through the window's close handling as the analyst's close would.
    window->show();
    tab->extract_button->click();
    ASSERT_TRUE(tab->run_in_progress());

    // The scripted answer is No: close() reports that the window stays open and the run carries
    // on.
    dialogs.answer_question(false);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(tab->run_in_progress());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].kind, "question");
    EXPECT_EQ(dialogs.boxes()[0].title, "Extraction Under Way");

    // Yes lets the window close and cancels the run, which still ends with the finished signal.
    dialogs.answer_question(true);
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(tab->run_in_progress());
    EXPECT_TRUE(log().contains("Extraction cancelled."));
}

}  // namespace
