/*
 * Tests for the audit log viewer's filter controls, its filter manager dialog, the hand-off of
 * message IDs to the next tab, the split-by-IP export and the known-good list. Before each test
 * the fixture writes a three-row export to disk, loads it into the viewer and drops the boxes that
 * loading produced. Each test then clicks the viewer's buttons and checks the message boxes and
 * choosers recorded by the scripted dialogs, the grid, the viewer's kept row indices and the
 * window's shared hand-off data. finish() is called after loads and exports, before their results
 * are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "audit/ui/filter_manager.h"
#include "shell/remembered.h"
#include "support/audit_window.h"
#include "support/gui_wait.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace {

// Builds one CSV line whose third cell holds the JSON. It doubles every double quote and wraps the
// whole cell in quotes, so {"a":1} becomes "{""a"":1}" and the commas inside the JSON stay in one
// field.
std::string row(const std::string& id, const std::string& op, const std::string& json) {
    std::string cell = "\"";
    for (char c : json) {
        cell += c;
        // CSV escapes a quote inside a quoted field by writing it twice.
        if (c == '"')
            cell += '"';
    }
    return id + "," + op + "," + cell + "\"\n";
}

const std::string kExport =
    "RecordId,Operation,AuditData\n" +
    row("r0", "MailItemsAccessed",
        R"({"ClientIPAddress":"10.0.0.1","CreationTime":"2024-03-01T10:00:00","Folders":[{"FolderItems":[{"InternetMessageId":"<m1@x>"},{"InternetMessageId":"<m2@x>"}]}]})") +
    row("r1", "MailItemsAccessed",
        R"({"ClientIPAddress":"10.0.0.2","CreationTime":"2024-03-02T10:00:00","Folders":[{"FolderItems":[{"InternetMessageId":"<m3@x>"}]}]})") +
    row("r2", "Send", R"({"ClientIPAddress":"10.0.0.1","CreationTime":"2024-03-03T10:00:00"})");

class AuditFiltersTab : public testing_support::AuditWindowTest {
  protected:
    void SetUp() override {
        AuditWindowTest::SetUp();
        testing_support::write_bytes(dir / "audit.csv", kExport);
        viewer->load_csv_file(QString::fromStdString((dir / "audit.csv").string()));
        finish();
        // Clears what loading recorded, so tests see only the boxes their own actions raise.
        dialogs.clear();
    }

    // Counts the rows the grid's model currently shows, after any filter.
    int grid_rows() const { return viewer->tree->model()->rowCount(); }

    // Returns the first visible manager with that object name, or nullptr when none is open.
    // Checking visibility skips a manager that has been closed but is still a child of the window.
    FilterManager* manager() const {
        for (auto* m : window->findChildren<FilterManager*>("filter_manager")) {
            if (m->isVisible())
                return m;
        }
        return nullptr;
    }

    // Dereferences manager() without a check, so callers assert that a manager is open first.
    QStringList manager_lines() const {
        QStringList lines;
        for (auto* label : manager()->findChildren<QLabel*>("filter_line"))
            lines << label->text();
        return lines;
    }
};

TEST_F(AuditFiltersTab, ApplyAndClearRedrawTheGrid) {
    // The spaces around the address still match r1, so the entry is trimmed before comparing.
    // df()->rows holds the indices of the rows that are kept.
    viewer->ip_filter_entry->setText(" 10.0.0.2 ");
    viewer->apply_ip_filter_button->click();
    EXPECT_EQ(grid_rows(), 1);
    EXPECT_EQ(viewer->df()->rows, std::vector<uint32_t>{1});

    // All rows fall before this start date, so nothing is left and an information box is shown
    // instead of an empty grid.
    viewer->start_date_entry->setText("2024-03-05");
    viewer->apply_date_filter_button->click();
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"information: No Data: No valid audit log entries found to display after "
                          "applying filters."});
    dialogs.clear();

    viewer->start_date_entry->setText("2024-03-01T00:00:00");
    viewer->end_date_entry->setText("nonsense");
    viewer->apply_date_filter_button->click();
    EXPECT_EQ(
        dialogs.box_lines(),
        QStringList{"error: Input Error: Invalid Start Date/Time format. Please use ISO format "
                    "(YYYY-MM-DD) or (YYYY-MM-DD HH:MM:SS)."});
    EXPECT_TRUE(viewer->df()->rows.empty());  // unchanged by the refused application
    dialogs.clear();

    // Clearing also unticks the exclude box and empties the entry, and all three rows come back.
    viewer->exclude_ip_checkbox->setChecked(true);
    viewer->clear_filter_button->click();
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"information: Filters Cleared: All filters have been cleared."});
    EXPECT_TRUE(viewer->ip_filter_entry->text().isEmpty());
    EXPECT_FALSE(viewer->exclude_ip_checkbox->isChecked());
    EXPECT_EQ(viewer->df()->rows.size(), 3u);
}

TEST_F(AuditFiltersTab, ManagerRemovesOneFilterAndReopens) {
    // None of these is applied. The manager lists the entries as they stand, including the exclude
    // flag and the unparsed end date.
    viewer->ip_filter_entry->setText("10.0.0.1");
    viewer->exclude_ip_checkbox->setChecked(true);
    viewer->end_date_entry->setText("not a date");
    viewer->view_filters_button->click();
    ASSERT_NE(manager(), nullptr);
    EXPECT_TRUE(manager()->isModal());
    EXPECT_EQ(manager()->windowTitle(), "Manage Applied Filters");
    EXPECT_EQ(manager_lines(), (QStringList{"IP: '10.0.0.1' (Exclude)", "End Date: 'not a date'"}));

    // Removing the IP applies what is left: the bad end date is reported, then a fresh manager
    // lists the end date alone.
    manager()->findChild<QPushButton*>("remove_ip")->click();
    // Lets the removal and the reopening of the manager run before the checks.
    QApplication::processEvents();
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"error: Input Error: Invalid End Date/Time format. Please use ISO format "
                          "(YYYY-MM-DD) or (YYYY-MM-DD HH:MM:SS)."});
    ASSERT_NE(manager(), nullptr);
    EXPECT_EQ(manager_lines(), QStringList{"End Date: 'not a date'"});
    // Removing the IP filter also unticks its exclude box.
    EXPECT_FALSE(viewer->exclude_ip_checkbox->isChecked());

    manager()->findChild<QPushButton*>("remove_end_date")->click();
    QApplication::processEvents();
    ASSERT_NE(manager(), nullptr);
    // With no filter left, one placeholder line is shown and every row is kept.
    EXPECT_EQ(manager_lines(), QStringList{"No filters currently applied."});
    EXPECT_EQ(viewer->df()->rows.size(), 3u);
    manager()->findChild<QPushButton*>("close_button")->click();
    QApplication::processEvents();
    // After closing, no visible manager remains.
    EXPECT_EQ(manager(), nullptr);
}

TEST_F(AuditFiltersTab, HandOffHonoursTheFilterAndSwitchesTabAfterTheSummary) {
    viewer->ip_filter_entry->setText("10.0.0.1");
    viewer->apply_ip_filter_button->click();
    // Records the tab that is current while the summary box is shown, to prove that the switch to
    // tab 1 happens only after it.
    int page_during_box = -1;
    dialogs.on_box = [&](const ScriptedDialogs::Box&) {
        page_during_box = window->notebook->currentIndex();
    };
    testing::internal::CaptureStdout();
    viewer->send_emails_button->click();
    finish();
    const std::string out = testing::internal::GetCapturedStdout();
    // The listed columns include ClientIPAddress, CreationDate and DateTime, which are not headers
    // of the file.
    EXPECT_EQ(out,
              "Available columns: ['RecordId', 'Operation', 'AuditData', 'ClientIPAddress', "
              "'CreationDate', 'DateTime']\nUsing operations column: Operation\n");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "MailItemsAccessed IDs Extracted - DEBUG MODE");
    EXPECT_EQ(page_during_box, 0);
    EXPECT_EQ(window->notebook->currentIndex(), 1);
    // The IP filter keeps r0 and r2. Only r0 has message IDs, so r1's <m3@x> is left out.
    EXPECT_EQ(window->shared_data.handoff.compromised_emails,
              (std::vector<std::string>{"<m1@x>", "<m2@x>"}));

    // A second hand-off replaces the list.
    window->notebook->setCurrentIndex(0);
    viewer->clear_filter();
    viewer->send_emails_to_extraction_tab();
    finish();
    // With the filter cleared, all three IDs are sent and the earlier list is not kept as a
    // prefix.
    EXPECT_EQ(window->shared_data.handoff.compromised_emails,
              (std::vector<std::string>{"<m1@x>", "<m2@x>", "<m3@x>"}));
}

TEST_F(AuditFiltersTab, ActionsWithoutATable) {
    // Uses a separate app with its own dialogs and no loaded table, so the fixture's data does not
    // interfere.
    ScriptedDialogs empty_dialogs;
    BreachAnalysisApp fresh(empty_dialogs);
    AuditLogViewer* v = fresh.audit_viewer;
    v->apply_ip_filter_button->click();
    v->clear_filter_button->click();
    v->view_filters_button->click();
    v->split_ip_button->click();
    v->send_emails_button->click();
    // Each action refuses with one warning, in click order. The hand-off does not move off tab 0.
    EXPECT_EQ(empty_dialogs.box_lines(),
              (QStringList{"warning: No Data: Please load a CSV file first.",
                           "warning: No Data: No data loaded to clear filters.",
                           "warning: No Data: Please load a CSV file first.",
                           "warning: No Data: Please load a CSV file first.",
                           "warning: No Data: Please load audit log data first."}));
    EXPECT_EQ(fresh.notebook->currentIndex(), 0);
}

TEST_F(AuditFiltersTab, SplitWritesEveryAddressOfTheWholeTable) {
    viewer->ip_filter_entry->setText("10.0.0.2");
    viewer->apply_ip_filter_button->click();
    // Cancelling the directory chooser ends the split quietly, with no box.
    dialogs.cancel();
    viewer->split_ip_button->click();
    EXPECT_TRUE(dialogs.boxes().empty());

    const QString out = QString::fromStdString((dir / "split").string());
    std::filesystem::create_directories(dir / "split");
    dialogs.answer(out);
    viewer->split_ip_button->click();
    finish();
    // The two lines, then where each address comes from (both are private, not looked up).
    EXPECT_EQ(
        dialogs.box_lines(),
        QStringList{"information: Split Complete: CSV files split by IP and saved to:\n" + out +
                    "\n\nWhere the addresses come from:\n10.0.0.1: private\n10.0.0.2: "
                    "private"});
    EXPECT_EQ(dialogs.choosers().back().title, "Select Output Directory for Split CSVs");
    EXPECT_TRUE(std::filesystem::exists(dir / "split" / "audit_log_ip_10_0_0_1.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir / "split" / "audit_log_ip_10_0_0_2.csv"));

    dialogs.clear();
    dialogs.answer("/nonexistent/dir");
    viewer->split_ip_button->click();
    finish();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Failed to save CSV for IP 10.0.0.1: "));
}

TEST_F(AuditFiltersTab, TheKnownGoodListIsChosenOnceAndMarksItsAddresses) {
    // A list with an address, a range and a line that is none: the bad line is named, the rest
    // is kept and marks the split's addresses.
    testing_support::write_bytes(dir / "known.txt",
                                 "10.0.0.2 # branch office\n10.9.0.0/16\nnot-an-address\n");
    const QString list = QString::fromStdString((dir / "known.txt").string());
    dialogs.answer(list);
    viewer->known_good_button->click();
    EXPECT_EQ(dialogs.choosers().back().title, "Select Known-Good List");
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"warning: Known-Good List: These lines of " + list +
                          " were skipped:\nline 3: \"not-an-address\" is not an address, a CIDR "
                          "range (198.51.100.0/24) or an AS number (AS123)"});
    // The chosen path is remembered even though one line was skipped.
    EXPECT_EQ(remembered::known_good_file(), list);

    // A later start uses the remembered list without asking.
    dialogs.clear();
    window.reset();
    // A new window reads the remembered list at start and shows its path in the button's tooltip.
    window = std::make_unique<BreachAnalysisApp>(dialogs);
    window->show();
    viewer = window->audit_viewer;
    EXPECT_EQ(viewer->known_good_button->toolTip(), "Known-good list: " + list);
    viewer->load_csv_file(QString::fromStdString((dir / "audit.csv").string()));
    finish();
    dialogs.clear();
    const QString out = QString::fromStdString((dir / "split").string());
    std::filesystem::create_directories(dir / "split");
    dialogs.answer(out);
    viewer->split_ip_button->click();
    finish();
    EXPECT_EQ(
        dialogs.box_lines(),
        QStringList{"information: Split Complete: CSV files split by IP and saved to:\n" + out +
                    "\n\nWhere the addresses come from:\n10.0.0.1: private\n10.0.0.2: "
                    "known \u00B7 private"});

    // A list that cannot be read is refused and the remembered one kept.
    dialogs.clear();
    dialogs.answer(QString::fromStdString((dir / "absent.txt").string()));
    viewer->known_good_button->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Failed to read the known-good list: "))
        << dialogs.boxes()[0].text.toStdString();
    // The failed read leaves the remembered path as it was.
    EXPECT_EQ(remembered::known_good_file(), list);
}

}  // namespace
