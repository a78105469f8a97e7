/*
 * Checks the audit tab's HTML export from the window. It covers the warning when nothing is shown,
 * a cancelled save dialog, a written report that carries the tab's title, comments, time zone and
 * filter, and a failed write. The ExportTab fixture builds its own window on scripted dialogs
 * rather than using the shared audit-window base. Its load and apply_ip_filter helpers clear the
 * dialog log afterwards, so each test's box checks see only the export's messages.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "support/gui_wait.h"
#include "support/report_fixture.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace {

using report_fixture::csv_cell;
using testing_support::read_bytes;
using testing_support::TempDir;

// Two records with different client IPs, so an IP filter can keep one of them or none.
const std::string kExport =
    "RecordId,Operation,AuditData\n"
    "r0,Send," +
    csv_cell(R"({"CreationTime":"2024-03-01T12:34:56","ClientIPAddress":"10.0.0.1"})") +
    "\n"
    "r1,MailItemsAccessed," +
    csv_cell(R"({"CreationTime":"2024-07-01T12:34:56","ClientIPAddress":"10.0.0.2"})") + "\n";

class ExportTab : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<BreachAnalysisApp>(dialogs);
        viewer = window->audit_viewer;
    }

    void load(const std::string& content) {
        testing_support::write_bytes(dir / "audit.csv", content);
        dialogs.answer(QString::fromStdString((dir / "audit.csv").string()));
        viewer->load_button->click();
        finish();
        dialogs.clear();
    }

    // The export, like loading, ends on the event loop.
    void finish() {
        // Polls until the viewer leaves its busy state; both load and export_report depend on this
        // to see a finished result.
        testing_support::wait_until([&] { return !viewer->busy(); });
    }

    void export_report() {
        viewer->export_html_button->click();
        finish();
    }

    // No wait follows the click, so the filter has taken effect by the time the click returns.
    void apply_ip_filter(const QString& ip) {
        viewer->ip_filter_entry->setText(ip);
        viewer->apply_ip_filter_button->click();
        dialogs.clear();
    }

    QString target(const std::string& name) const {
        return QString::fromStdString((dir / name).string());
    }

    TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<BreachAnalysisApp> window;
    AuditLogViewer* viewer = nullptr;
};

TEST_F(ExportTab, NothingToExportWarnsWithoutAskingForAFile) {
    // The export before any load also warns, but load clears the log, so only the warning for the
    // filter that matches no row is left.
    export_report();
    load(kExport);
    apply_ip_filter("192.0.2.1");
    export_report();
    const QString warning =
        "warning: No Data: No data to export. Please load and/or apply filters to display data "
        "first.";
    EXPECT_EQ(dialogs.box_lines(), QStringList({warning}));
    EXPECT_TRUE(dialogs.choosers().empty());
}

TEST_F(ExportTab, CancelledSaveDialogWritesNothing) {
    load(kExport);
    dialogs.cancel();
    export_report();
    ASSERT_EQ(dialogs.choosers().size(), 1u);
    EXPECT_EQ(dialogs.choosers()[0].title, "Save Filtered Table HTML As");
    EXPECT_EQ(dialogs.choosers()[0].filters, "HTML files (*.html);;All files (*)");
    // The dialog knows the suffix it adds, so it asks about replacing the file really written.
    EXPECT_EQ(dialogs.choosers()[0].default_suffix, "html");
    EXPECT_TRUE(dialogs.boxes().empty());
    // The directory still holds only audit.csv, so nothing was written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ExportTab, ExportsTheViewWithTheTabsSettings) {
    load(kExport);
    apply_ip_filter("10.0.0.2");
    // The heading is trimmed of its surrounding spaces and its angle brackets are escaped, as the
    // checks below show.
    viewer->html_title_entry->setText("  Case <7>  ");
    viewer->comments_text->setPlainText("first\nsecond");
    viewer->timezone_combo->setCurrentText("Europe/Paris");
    viewer->toggle_timezone_checkbox->setChecked(true);
    dialogs.clear();
    dialogs.answer(target("report"));  // no extension: .html is added
    export_report();
    const QString path = target("report.html");
    EXPECT_EQ(dialogs.box_lines(),
              QStringList({"information: Export Complete: Data successfully exported to HTML "
                           "with tabs:\n" +
                           path}));
    const std::string page = read_bytes(path.toStdString());
    EXPECT_NE(page.find("<h1>Case &lt;7&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p>first<br>second</p>"), std::string::npos);
    EXPECT_NE(page.find("All times displayed (Displayed in Europe/Paris)"), std::string::npos);
    // The view holds the filtered row in Paris time; the breakdown covers both addresses.
    EXPECT_NE(page.find("Creation Date: 2024-07-01T14:34:56 (Displayed in Europe/Paris)"),
              std::string::npos);
    EXPECT_EQ(page.find("Record ID: r0"), std::string::npos);
    EXPECT_NE(page.find("id=\"ip_10_0_0_1\""), std::string::npos);
    EXPECT_NE(page.find("id=\"ip_10_0_0_2\""), std::string::npos);
    // Each address says where it comes from, and the panel names the data it was looked up in.
    EXPECT_NE(page.find("<p class=\"ip-context\"><strong>Network:</strong> private</p>"),
              std::string::npos);
    EXPECT_NE(page.find("<p class=\"ip-data-note\">Address data: "), std::string::npos);
}

TEST_F(ExportTab, FailureShowsTheErrorAndLeavesNoFile) {
    // An entry whose AuditData the trees cannot read shows its error line; a page that cannot be
    // written is an error and leaves nothing behind.
    load("RecordId,Operation,AuditData\nr0,Send," +
         csv_cell(R"({"CreationTime":"2024-03-01T12:34:56","AffectedItems":["x"]})") + "\n");
    // The parent directory does not exist, so writing the page fails.
    dialogs.answer(target("absent/report.html"));
    export_report();
    ASSERT_EQ(dialogs.box_lines().size(), 1);
    EXPECT_TRUE(dialogs.box_lines()[0].startsWith("error: Error: Failed to export to HTML: "))
        << dialogs.box_lines()[0].toStdString();
    // The failed export creates no directory on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

}  // namespace
