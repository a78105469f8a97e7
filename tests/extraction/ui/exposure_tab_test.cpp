// The Sync check box and the results window's classes, through the real tab and windows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <optional>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "extraction/ui/email_details_window.h"
#include "extraction/ui/pst_extractor_app.h"
#include "extraction/ui/results_window.h"
#include "support/accessed_items.h"
#include "support/fake_readpst_on_path.h"
#include "support/gui_wait.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Which access type a test record carries; item() turns it into the record's access_type text.
enum class Basis { bind, sync };

// Records made here differ only in access type, Message-ID and folder; mailbox, client address,
// session and time are the same for every call. Sync items in these tests are made with an empty
// ID.
testing_support::TestItem item(Basis basis, const std::string& id, const std::string& folder) {
    testing_support::TestItem item;
    item.record.access_type = basis == Basis::sync ? "Sync" : "Bind";
    item.record.time = int64_t{1709600400} * 1000000;  // 2024-03-05T01:00:00 UTC
    item.record.mailbox = "m@x";
    item.record.client_ip = "203.0.113.7";
    item.record.session = "session-1";
    item.item.folder_path = folder;
    item.item.message_id = id;
    return item;
}

// Wraps the support helper's AccessLog in the shared const pointer that the hand-off's access_log
// holds, so it can be moved straight into it.
std::shared_ptr<const AccessLog> log_of(const std::vector<testing_support::TestItem>& items) {
    return std::make_shared<AccessLog>(testing_support::log_of(items));
}

// Builds the whole main window and reaches the extraction tab through it, so imports pass through
// the real shared hand-off. Members are destroyed in reverse declaration order, so the window goes
// before the dialogs object it was given and before the readpst helper and the temporary
// directory.
class ExposureTab : public ::testing::Test {
  protected:
    void SetUp() override {
        readpst.emplace(dir.path());
        window = std::make_unique<BreachAnalysisApp>(dialogs);
        tab = window->email_extractor;
    }

    // Every import hands off the same two identifiers, "<Wanted@X>" and "<gone@x>"; only the log
    // changes between calls. The Import button then reads the hand-off as the analyst's click
    // does.
    void import(std::shared_ptr<const AccessLog> log) {
        window->shared_data.handoff.compromised_emails = {"<Wanted@X>", "<gone@x>"};
        window->shared_data.handoff.access_log = std::move(log);
        tab->import_button->click();
    }

    TempDir dir;
    std::optional<FakeReadpstOnPath> readpst;
    ScriptedDialogs dialogs;
    std::unique_ptr<BreachAnalysisApp> window;
    // Borrowed from window, which owns it; valid only while window lives.
    PSTExtractorApp* tab = nullptr;
};

}  // namespace

// The box is off, and open only while the imported access log holds Sync items.
TEST_F(ExposureTab, SyncBoxFollowsTheImportedLog) {
    // Looked up by object name as well as through the member, so the name is pinned too.
    QCheckBox* box = tab->main_frame->findChild<QCheckBox*>("scan_sync_folders_check");
    ASSERT_EQ(box, tab->scan_sync_folders_check);
    EXPECT_EQ(box->text(), "Also scan messages in folders read by Sync");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());

    import(log_of({item(Basis::bind, "<Wanted@X>", "\\Inbox")}));
    EXPECT_FALSE(box->isEnabled());
    // The tab keeps the very pointer that was handed off: this compares shared_ptr addresses, not
    // log contents.
    EXPECT_EQ(tab->access_log(), window->shared_data.handoff.access_log);

    import(log_of({item(Basis::sync, "", "\\Sent")}));
    // One Sync item is enough to enable the box, even one with no Message-ID, and enabling does
    // not tick it.
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    // A real mouse click, so the tick comes through Qt's event handling; it only takes because the
    // box is enabled.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());

    // A later hand-off without Sync items closes and clears it.
    import(log_of({item(Basis::bind, "<Wanted@X>", "\\Inbox")}));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
}

// The mailbox choice lists the mailboxes of the imported log; with several, a run waits for the
// analyst to name the one the PST holds.
TEST_F(ExposureTab, MailboxChoiceFollowsTheImportedLog) {
    QComboBox* choice = tab->main_frame->findChild<QComboBox*>("mailbox_choice");
    ASSERT_EQ(choice, tab->mailbox_choice);
    EXPECT_FALSE(choice->isEnabled());

    testing_support::TestItem other = item(Basis::bind, "<Wanted@X>", "\\Inbox");
    // The same record for a second mailbox, so the log names m@x in two records and cfo@x in one.
    other.record.mailbox = "cfo@x";
    import(log_of({item(Basis::bind, "<Wanted@X>", "\\Inbox"),
                   item(Basis::bind, "<gone@x>", "\\Inbox"), other}));
    ASSERT_TRUE(choice->isEnabled());
    // One prompt entry plus one entry per mailbox: 1 + 2 = 3.
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0), "Choose the mailbox this PST holds");
    // m@x has two records with one item each; cfo@x has one of each, and the singular forms are
    // used.
    EXPECT_EQ(choice->itemText(1), "m@x (2 items in 2 records)");
    EXPECT_EQ(choice->itemText(2), "cfo@x (1 item in 1 record)");

    // The run is refused before readpst starts; every path is valid so that the mailbox check is
    // the one that fails.
    testing_support::write_bytes(dir / "mailbox.pst", "exit 0\n");
    testing_support::write_bytes(dir / "keywords.csv", "budget\n");
    fs::create_directories(dir / "out");
    tab->pst_file_path.set_value(QString::fromStdString((dir / "mailbox.pst").string()));
    tab->output_dir_path.set_value(QString::fromStdString((dir / "out").string()));
    tab->keywords_csv_path.set_value(QString::fromStdString((dir / "keywords.csv").string()));
    // Cleared so that the box checked below comes from this click and not from the import.
    dialogs.clear();
    tab->extract_button->click();
    ASSERT_FALSE(dialogs.boxes().empty());
    // The count is of distinct mailboxes (two), not of records (three); no run starts and the log
    // gets a line of its own.
    EXPECT_EQ(dialogs.box_lines().back(),
              "error: Error: The audit log names 2 mailboxes. Choose the mailbox this PST holds.");
    EXPECT_FALSE(tab->run_in_progress());
    EXPECT_TRUE(tab->log_text->toPlainText().contains("Error: no mailbox chosen for this PST."));

    // One mailbox: chosen already, nothing to choose.
    import(log_of({item(Basis::bind, "<Wanted@X>", "\\Inbox")}));
    // With one mailbox there is no prompt entry: the single entry is current and carries the
    // mailbox name as its data.
    EXPECT_FALSE(choice->isEnabled());
    ASSERT_EQ(choice->count(), 1);
    EXPECT_EQ(choice->currentData().toString(), "m@x");
}

// A run with the imported log opens the results window with a tab per class; a double-click on
// a copy found several times opens that message.
TEST_F(ExposureTab, RunShowsEveryClassAndOpensMessages) {
    const char* wanted = "Message-ID: <Wanted@X>\r\nSubject: Budget\r\nFrom: a@x\r\n\r\nbudget\r\n";
    const char* sent = "Message-ID: <sent@x>\r\nSubject: Sent mail\r\nFrom: a@x\r\n\r\nbudget\r\n";
    testing_support::write_bytes(dir / "wanted", wanted);
    testing_support::write_bytes(dir / "sent", sent);
    // The wanted message is copied into two folders, Inbox and Archive, and the sent message into
    // Sent; two copies of one Message-ID make "<Wanted@X>" a found-several-times case.
    testing_support::write_bytes(dir / "mailbox.pst",
                                 "copy Box/Inbox/1 " + (dir / "wanted").string() +
                                     "\ncopy Box/Archive/1 " + (dir / "wanted").string() +
                                     "\ncopy Box/Sent/1 " + (dir / "sent").string() + "\n");
    testing_support::write_bytes(dir / "keywords.csv", "budget\n");
    fs::create_directories(dir / "out");
    tab->pst_file_path.set_value(QString::fromStdString((dir / "mailbox.pst").string()));
    tab->output_dir_path.set_value(QString::fromStdString((dir / "out").string()));
    tab->keywords_csv_path.set_value(QString::fromStdString((dir / "keywords.csv").string()));
    import(log_of({item(Basis::bind, "<Wanted@X>", "\\Inbox"),
                   item(Basis::bind, "<gone@x>", "\\Deleted Items"),
                   item(Basis::sync, "", "\\Sent")}));
    EXPECT_EQ(tab->email_ids_text->toPlainText(), "<Wanted@X>\n<gone@x>");
    // Ticked so the Sent folder's messages are scanned; column 7 of the sync table shows the
    // effect.
    tab->scan_sync_folders_check->setChecked(true);

    // The spy exists before the click, so the finished signal cannot be missed.
    QSignalSpy finished(tab, &PSTExtractorApp::extraction_finished);
    tab->extract_button->click();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "exposure_report.html"));

    const auto windows = window->findChildren<ResultsWindow*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(windows.size(), 1);
    ResultsWindow* results = windows[0];
    ASSERT_NE(results->class_tabs, nullptr);
    QStringList titles;
    for (int i = 0; i < results->class_tabs->count(); ++i) {
        titles << results->class_tabs->tabText(i);
    }
    // Titles count identifiers while tables list copies: "<Wanted@X>" counts once under Found
    // several times but fills two rows, Inbox and Archive. Its only copies are duplicates, so
    // Found stays at zero.
    EXPECT_EQ(titles, (QStringList{"Scanned messages", "Found (0)", "Found several times (1)",
                                   "Not found (1)", "Presumed read by Sync (1)"}));
    EXPECT_EQ(results->found_table->rowCount(), 0);
    ASSERT_EQ(results->several_table->rowCount(), 2);
    EXPECT_EQ(results->several_table->item(0, 0)->text(), "read by Bind");
    EXPECT_EQ(results->several_table->item(0, 1)->text(), "<Wanted@X>");
    ASSERT_EQ(results->not_found_table->rowCount(), 1);
    EXPECT_EQ(results->not_found_table->item(0, 0)->text(), "<gone@x>");
    // With no copy found, column 4 keeps the folder from the audit record.
    EXPECT_EQ(results->not_found_table->item(0, 4)->text(), "\\Deleted Items");
    ASSERT_EQ(results->sync_table->rowCount(), 1);
    EXPECT_EQ(results->sync_table->item(0, 2)->text(), "Sent mail");
    // Column 3 holds the copy's folder in the PST: Box/Sent/1 shows as Sent.
    EXPECT_EQ(results->sync_table->item(0, 3)->text(), "Sent");
    EXPECT_EQ(results->sync_table->item(0, 7)->text(), "1");  // scanned: the box was on

    results->show();
    // The window must be on screen before visualRect gives real coordinates for the clicks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(results));
    results->class_tabs->setCurrentWidget(results->several_table);
    QTableWidget* table = results->several_table;
    // Centre of row 1, column 2: the second of the two copies of "<Wanted@X>".
    const QPoint at = table->visualRect(table->model()->index(1, 2)).center();
    // The single click selects the row; the double-click then opens that row's message.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    const auto details = window->findChildren<EmailDetailsWindow*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0]->email_data().subject, "Budget");

    // A not-found row has no message to open.
    results->class_tabs->setCurrentWidget(results->not_found_table);
    results->not_found_table->selectRow(0);
    // Called directly to read its result: nullptr means no details window was made.
    EXPECT_EQ(results->on_class_double_click(results->not_found_table), nullptr);
}

// From the hand-made export of the Enron mailbox's accesses to the results window: the audit
// tab's hand-off gives the identifiers and their accessed items, the extraction tab runs the real
// readpst on the real PST, and the window shows every class.
TEST(ExposureTabsEnron, FromTheAuditExportToTheClasses) {
    const fs::path pst =
        testing_support::fetched_data_dir() / "pst" / "pst-extractor-1.12.0__enron.pst";
    // Reads a real PST from the fetched test data; the message tells how to get it.
    ASSERT_TRUE(fs::exists(pst)) << "run scripts/fetch-test-data first";
    TempDir dir;
    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    AuditLogViewer* viewer = window.audit_viewer;
    viewer->load_csv_file(QString::fromStdString(
        (testing_support::source_dir() / "tests/fixtures/exposure/enron_access.csv").string()));
    // Loading runs in the background, so the test waits on busy() before sending; sending is
    // waited on the same way.
    ASSERT_TRUE(testing_support::wait_until([&] { return !viewer->busy(); }));
    viewer->send_emails_to_extraction_tab();
    ASSERT_TRUE(testing_support::wait_until([&] { return !viewer->busy(); }));
    ASSERT_EQ(window.shared_data.handoff.compromised_emails.size(), 6u);
    // The hand-off left the accessed items of the same rows beside the identifiers.
    ASSERT_NE(window.shared_data.handoff.access_log, nullptr);
    // The hand-off's log holds seven accessed items for six identifiers, and one throttled window
    // in its coverage.
    EXPECT_EQ(window.shared_data.handoff.access_log->items.size(), 7u);
    EXPECT_EQ(window.shared_data.handoff.access_log->coverage.throttled_windows.size(), 1u);

    PSTExtractorApp* tab = window.email_extractor;
    tab->import_button->click();
    // The box is enabled because the log holds Sync items but left unticked, so the Sync rows
    // below read "not scanned".
    EXPECT_TRUE(tab->scan_sync_folders_check->isEnabled());
    testing_support::write_bytes(dir / "keywords.csv", "transwestern\ntahoe\n");
    fs::create_directories(dir / "out");
    tab->pst_file_path.set_value(QString::fromStdString(pst.string()));
    tab->output_dir_path.set_value(QString::fromStdString((dir / "out").string()));
    tab->keywords_csv_path.set_value(QString::fromStdString((dir / "keywords.csv").string()));
    QSignalSpy finished(tab, &PSTExtractorApp::extraction_finished);
    tab->extract_button->click();
    ASSERT_TRUE(finished.wait(120000));

    const auto windows = window.findChildren<ResultsWindow*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(windows.size(), 1);
    ResultsWindow* results = windows[0];
    ASSERT_NE(results->class_tabs, nullptr);
    EXPECT_EQ(results->found_table->rowCount(), 4);
    EXPECT_EQ(results->several_table->rowCount(), 0);  // the mailbox holds no Message-ID twice
    // Six identifiers split as four found, two not found and none found twice.
    ASSERT_EQ(results->not_found_table->rowCount(), 2);
    EXPECT_EQ(results->not_found_table->item(1, 0)->text(),
              "<moved-to-another-mailbox.0815@mail.enron.com>");
    // Column 5 holds the client address from the audit record.
    EXPECT_EQ(results->not_found_table->item(1, 5)->text(), "192.0.2.44");
    ASSERT_EQ(results->sync_table->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(results->sync_table->item(row, 3)->text(),
                  "lokay-m/MLOKAY (Non-Privileged)/Sent Items");
        EXPECT_EQ(results->sync_table->item(row, 7)->text(), "not scanned");
    }
    // Column 0 is the basis text; one row can join several bases with "; ".
    QStringList bases;
    for (int row = 0; row < results->found_table->rowCount(); ++row) {
        bases << results->found_table->item(row, 0)->text();
    }
    // The mailbox's messages all arrived before the throttled window's end: those no other
    // basis names have a tab of their own.
    EXPECT_EQ(bases.count("read by Bind; presumed read (throttled window)"), 4);
    const auto exposure_json =
        nlohmann::json::parse(testing_support::read_bytes(dir / "out" / "exposure_report.json"));
    size_t throttled_only = 0;
    // Counts the messages whose class is the throttled window alone; the throttled tab must list
    // exactly these.
    for (const auto& message : exposure_json["messages"]) {
        throttled_only += message["class"] == "presumed read (throttled window)" ? 1 : 0;
    }
    // At least one such message must exist for the tab checks below to mean anything.
    ASSERT_GT(throttled_only, 0u);
    ASSERT_NE(results->throttled_table, nullptr);
    EXPECT_EQ(results->throttled_table->rowCount(), static_cast<int>(throttled_only));
    EXPECT_EQ(results->class_tabs->tabText(results->class_tabs->indexOf(results->throttled_table)),
              QString("Presumed read (throttled window) (%1)").arg(throttled_only));
    EXPECT_EQ(results->throttled_table->item(0, 0)->text(), "presumed read (throttled window)");
    EXPECT_EQ(results->sent_table, nullptr);  // the log names no message sent
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "exposure_report.html"));
    // The tab hands the run its address source: the report's network column and data line.
    const auto report =
        nlohmann::json::parse(testing_support::read_bytes(dir / "out" / "exposure_report.json"));
    EXPECT_EQ(report["not_found"][1]["network"], nlohmann::json::array({"documentation"}));
    const auto& coverage = report["coverage"];
    ASSERT_GE(coverage.size(), 2u);
    // rfind at position 0 can only match at the start, so each side is a starts-with test; the
    // line may be last or next to last.
    EXPECT_TRUE(coverage.back().get<std::string>().rfind("Address data: ", 0) == 0 ||
                coverage[coverage.size() - 2].get<std::string>().rfind("Address data: ", 0) == 0)
        << coverage.dump(1);
}
