/*
 * Drives the audit tab of the main window through its widgets and scripted dialogs, checking the
 * shell and status bar, help windows, the operation grid, tooltips, the details popup, time-zone
 * display, failed loads and table styling. The AuditTab fixture takes its window, viewer, dialogs,
 * temporary directory and finish() from AuditWindowTest and caches the grid's model after setup.
 * Its helpers write a CSV, queue its path as the chooser's answer, click Load and wait for the
 * work to end. The mouse helpers aim synthetic events at cell centres in the grid viewport, so
 * each test loads first and then points at cells.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "app/breach_analysis_app.h"
#include "app/help_text.h"
#include "app/help_window.h"
#include "audit/ui/audit_log_viewer.h"
#include "audit/ui/details_popup.h"
#include "audit/ui/entry_tooltip.h"
#include "shell/app_style.h"
#include "support/audit_window.h"
#include "support/gui_wait.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace {

using testing_support::TempDir;

// Wraps text as one quoted CSV field and doubles each double quote, so commas and quotes inside
// the JSON stay in the cell; for example {"a":1} becomes "{""a"":1}".
std::string json_cell(const std::string& json) {
    std::string out = "\"";
    for (char c : json) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// Builds one export line in RecordId,Operation,AuditData order; id and op go in unquoted, so they
// must hold no comma or quote.
std::string audit_row(const std::string& id, const std::string& op, const std::string& json) {
    return id + "," + op + "," + json_cell(json) + "\n";
}

// Each record covers a case. r1 has a subject, an IP and an exact "Sync" access type, r2 has a
// lower-case "sync" and no IP, and r4 has no CreationTime. MailItemsAccessed holds three entries,
// so the grid has three rows, while FileAccessed and Send have one each.
const std::string kExport =
    "RecordId,Operation,AuditData\n" +
    audit_row("r0", "Send",
              R"({"CreationTime":"2024-03-01T12:34:56","ClientIPAddress":"10.0.0.1"})") +
    audit_row(
        "r1", "MailItemsAccessed",
        R"({"CreationTime":"2024-07-01T12:34:56","ClientIPAddress":"10.0.0.2","Item":{"Subject":"Hello"},"OperationProperties":[{"Name":"MailAccessType","Value":"Sync"}]})") +
    audit_row(
        "r2", "MailItemsAccessed",
        R"({"CreationTime":"2024-07-02T00:00:00","OperationProperties":[{"Name":"MailAccessType","Value":"sync"}]})") +
    audit_row("r3", "FileAccessed", R"({"CreationTime":"2024-01-01T00:00:00"})") +
    audit_row("r4", "MailItemsAccessed", R"({"ClientIPAddress":"10.0.0.3"})");

// Adds grid readers and mouse helpers on top of the shared audit window; every helper reads or
// aims through the cached model and the grid's viewport.
class AuditTab : public testing_support::AuditWindowTest {
  protected:
    void SetUp() override {
        AuditWindowTest::SetUp();
        // Cached once after the base setup builds the window; every later read goes through this
        // same pointer, including reads after a second or failed load.
        model = viewer->tree->model();
    }

    // Writes content under the fixture's temporary directory and returns the full path in the form
    // the file chooser answers with.
    QString write(const std::string& name, const std::string& content) {
        testing_support::write_bytes(dir / name, content);
        return QString::fromStdString((dir / name).string());
    }

    // The answer is queued before the click because the click opens the chooser at once; finish()
    // then waits for the load to end, so the assertions see the loaded grid and every message box.
    void load(const std::string& content) {
        dialogs.answer(write("audit.csv", content));
        viewer->load_button->click();
        finish();
    }

    // Reads each column's horizontal header text in order, so the operation columns can be
    // compared as one list with "#" first.
    QStringList headings() const {
        QStringList out;
        for (int c = 0; c < model->columnCount(); ++c) {
            out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        return out;
    }

    // Display text of one grid cell; an empty cell reads as an empty string.
    QString cell(int row, int column) const { return model->index(row, column).data().toString(); }

    // Centre of the cell's rectangle in viewport coordinates, the frame that move_to and click_at
    // expect.
    QPoint center_of(int row, int column) const {
        return viewer->tree->visualRect(model->index(row, column)).center();
    }

    // Sends a plain move with no button pressed straight to the viewport, which is how hovering is
    // simulated; the global position is mapped from the viewport so both coordinates agree.
    void move_to(const QPoint& pos) {
        QMouseEvent move(QEvent::MouseMove, pos, viewer->tree->viewport()->mapToGlobal(pos),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer->tree->viewport(), &move);
    }

    // Presses the left button without releasing it; the press alone is what these tests expect to
    // open the details popup.
    void click_at(const QPoint& pos) {
        QTest::mousePress(viewer->tree->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    }

    // Looks the popup up among the window's children by object name; null means none is open,
    // which is how a click's effect is told.
    DetailsPopup* open_popup() const { return window->findChild<DetailsPopup*>("details_popup"); }

    QAbstractItemModel* model = nullptr;
};

TEST_F(AuditTab, MainWindowShellAndBottomBar) {
    EXPECT_EQ(window->windowTitle(), "Quelvane - Audit Logs & Email Extraction");
    EXPECT_EQ(window->minimumSize(), QSize(1000, 700));
    // The minimum size holds against a smaller resize: asking for 800 by 600 still leaves the
    // window at least 1000 wide.
    window->resize(800, 600);
    EXPECT_GE(window->width(), 1000);
    ASSERT_EQ(window->notebook->count(), 2);
    EXPECT_EQ(window->notebook->tabText(0), QString::fromUtf8("\U0001F4CA Audit Log Analysis"));
    // The tab text escapes its ampersand as "&&" so it is not read as a mnemonic; undoing that
    // gives the plain title.
    EXPECT_EQ(window->notebook->tabText(1).replace("&&", "&"),
              QString::fromUtf8("\U0001F4E7 Email Extraction & Scanning"));
    EXPECT_EQ(window->notebook->currentIndex(), 0);
    EXPECT_EQ(window->status_label->text(), "Ready");

    // The output directory is one value: typing shows in the value, choosing replaces it,
    // cancelling keeps it.
    QTest::keyClicks(window->output_directory_entry, "/cases/one");
    EXPECT_EQ(window->shared_data.output_directory.value(), "/cases/one");
    // Cancel is scripted before the click, so the chooser returns nothing and the typed value
    // survives.
    dialogs.cancel();
    window->findChild<QPushButton*>("browse_button")->click();
    EXPECT_EQ(window->shared_data.output_directory.value(), "/cases/one");
    dialogs.answer("/cases/two");
    window->findChild<QPushButton*>("browse_button")->click();
    EXPECT_EQ(window->output_directory_entry->text(), "/cases/two");
    // choosers() records every chooser opened, so back() is the one just answered.
    EXPECT_EQ(dialogs.choosers().back().title, "Select Investigation Output Directory");

    // update_status puts a fixed hex value for each colour name into the label's stylesheet; with
    // no colour it uses a third value.
    window->update_status("Working", "red");
    EXPECT_EQ(window->status_label->text(), "Working");
    EXPECT_TRUE(window->status_label->styleSheet().contains("#d32f2f", Qt::CaseInsensitive));
    window->update_status("Done", "green");
    EXPECT_TRUE(window->status_label->styleSheet().contains("#5cb85c", Qt::CaseInsensitive));
    window->update_status("Plain");
    EXPECT_TRUE(window->status_label->styleSheet().contains("#333333", Qt::CaseInsensitive));
}

TEST_F(AuditTab, HelpOpensANewReadOnlyWindowEachTime) {
    auto* help = window->findChild<QPushButton*>("help_button");
    help->click();
    help->click();
    // findChildren counts every HelpWindow still parented to the main window, so two windows mean
    // the second click did not reuse the first.
    const auto windows = window->findChildren<HelpWindow*>();
    ASSERT_EQ(windows.size(), 2);
    for (HelpWindow* w : windows) {
        EXPECT_EQ(w->windowTitle(), "Quelvane - Help");
        EXPECT_FALSE(w->isModal());
        EXPECT_TRUE(w->text_area()->isReadOnly());
        EXPECT_EQ(w->text_area()->toPlainText().toUtf8().toStdString(), kHelpText);
    }
    // Neither blocks the main window.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AuditTab, LoadShowsTheOperationGrid) {
    // The callback runs as each box is scripted, so its check sees the grid at the moment the
    // success box appears rather than after load returns.
    dialogs.on_box = [&](const ScriptedDialogs::Box& box) {
        // The grid is already drawn when the success message shows.
        if (box.title == "Success") {
            EXPECT_EQ(model->rowCount(), 3);
        }
    };
    load(kExport);
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"information: Success: CSV loaded and processed successfully!"});
    // choosers()[0] is the file chooser that load opened.
    EXPECT_EQ(dialogs.choosers()[0].title, "Select Microsoft Purview Audit Log CSV");
    // The operation columns come out in alphabetical order, not in the order their records appear
    // in the file, after a fixed "#" counter column.
    EXPECT_EQ(headings(), (QStringList{"#", "FileAccessed", "MailItemsAccessed", "Send"}));
    // The "#" column numbers rows from 1.
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(0, 2), "2024-07-01T12:34:56");
    EXPECT_EQ(cell(2, 2), "N/A");
    EXPECT_EQ(cell(1, 1), "");
    // Only an exact "Sync" tints the whole grid row.
    EXPECT_EQ(model->index(0, 3).data(Qt::BackgroundRole).value<QColor>(), QColor("#FFEEEE"));
    // r2's lower-case "sync" leaves row 1 without a background, so the role returns an invalid
    // variant.
    EXPECT_FALSE(model->index(1, 2).data(Qt::BackgroundRole).isValid());
    // The "#" column is fixed at 50 pixels wide.
    EXPECT_EQ(viewer->tree->horizontalHeader()->sectionSize(0), 50);
}

TEST_F(AuditTab, TooltipFollowsThePointerOverEntriesOnly) {
    load(kExport);
    // Row 0 of MailItemsAccessed is r1, the record with every optional field, so the tooltip shows
    // each line it can hold.
    move_to(center_of(0, 2));
    ASSERT_NE(viewer->tooltip(), nullptr);
    EXPECT_EQ(viewer->tooltip()->text(),
              "Operation: MailItemsAccessed\nCreation Date: 2024-07-01T12:34:56\n"
              "Client IP: 10.0.0.2\nMail Access Type: Sync\nSubject: Hello\nRecord ID: r1");
    move_to(center_of(1, 1));  // an empty cell
    EXPECT_EQ(viewer->tooltip(), nullptr);
    // (0,1) is r3, FileAccessed's only entry; any non-empty cell brings the tooltip back.
    move_to(center_of(0, 1));
    ASSERT_NE(viewer->tooltip(), nullptr);
    move_to(center_of(0, 0));  // the "#" column
    EXPECT_EQ(viewer->tooltip(), nullptr);
}

TEST_F(AuditTab, ClickOpensTheModalDetails) {
    load(kExport);
    click_at(center_of(1, 1));  // empty cell: nothing opens
    EXPECT_EQ(open_popup(), nullptr);
    click_at(center_of(0, 2));
    DetailsPopup* popup = open_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isModal());
    // The title is r1's Subject in quotes; an entry without a subject, such as r3 at (0,1), falls
    // back to "Entry Details".
    EXPECT_EQ(popup->windowTitle(), "\"Hello\"");
    QStringList names;
    // Labels are read in the order the popup created them, so the expected list also fixes the
    // field order.
    for (auto* label : popup->findChildren<QLabel*>("field_name"))
        names << label->text();
    EXPECT_EQ(names, (QStringList{"Operation:", "CreationDate:", "ClientIPAddress:",
                                  "Mail Access Type:", "RecordId:", "AuditData:"}));
    auto* json = popup->findChild<QPlainTextEdit*>("audit_data_text");
    ASSERT_NE(json, nullptr);
    EXPECT_TRUE(json->isReadOnly());
    EXPECT_TRUE(json->toPlainText().startsWith("{\"CreationTime\""));
    popup->findChild<QPushButton*>("close_button")->click();
    // Processing events lets the close run its course, after which the popup is no longer found
    // among the window's children.
    QApplication::processEvents();
    EXPECT_EQ(open_popup(), nullptr);

    click_at(center_of(0, 1));
    ASSERT_NE(open_popup(), nullptr);
    EXPECT_EQ(open_popup()->windowTitle(), "Entry Details");
}

TEST_F(AuditTab, TimeZoneControlsRedrawOnlyWhileLocalTimeIsOn) {
    EXPECT_EQ(viewer->timezone_combo->count(), 15);
    viewer->toggle_timezone_checkbox->setChecked(true);  // nothing loaded: nothing happens
    EXPECT_TRUE(dialogs.boxes().empty());
    viewer->toggle_timezone_checkbox->setChecked(false);

    load(kExport);
    viewer->timezone_combo->setCurrentText("Europe/Paris");
    // on_timezone_change is called by hand after the text is set; with local time still off, the
    // cell keeps the stored time.
    viewer->on_timezone_change();
    EXPECT_EQ(cell(0, 3), "2024-03-01T12:34:56");
    viewer->toggle_timezone_checkbox->setChecked(true);
    // Paris is one hour ahead of UTC in March and two in July, so r0 moves from 12:34:56 to
    // 13:34:56 and r1 to 14:34:56.
    EXPECT_EQ(cell(0, 3), "2024-03-01T13:34:56");
    EXPECT_EQ(cell(0, 2), "2024-07-01T14:34:56");
    viewer->timezone_combo->setCurrentText("Asia/Tokyo");
    viewer->on_timezone_change();
    // Tokyo is nine hours ahead of UTC, which gives 21:34:56 for r0.
    EXPECT_EQ(cell(0, 3), "2024-03-01T21:34:56");

    // Loading while the local display is on shows local times at once.
    load(kExport);
    EXPECT_EQ(cell(0, 3), "2024-03-01T21:34:56");
}

TEST_F(AuditTab, FailedLoadKeepsTheGridButDropsTheTable) {
    load(kExport);
    dialogs.clear();
    // The second line has three fields under a two-column header, which the loader rejects.
    load("a,b\n1,2,3\n");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "Error");
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Failed to load or process CSV: "));
    // has_table turns false while the model keeps its three rows, so the drawn grid stays but
    // hovering and clicking it do nothing.
    EXPECT_FALSE(viewer->has_table());
    EXPECT_EQ(model->rowCount(), 3);
    move_to(center_of(0, 2));
    EXPECT_EQ(viewer->tooltip(), nullptr);
    click_at(center_of(0, 2));
    EXPECT_EQ(open_popup(), nullptr);

    dialogs.clear();
    // A cancelled chooser after a failed load shows no box at all.
    dialogs.cancel();
    viewer->load_button->click();
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(AuditTab, MessagesForTablesWithoutEntries) {
    // A header with no rows reports No Data and then still reports success, in that order.
    load("RecordId,Operation,AuditData\n");
    EXPECT_EQ(
        dialogs.box_lines(),
        (QStringList{"information: No Data: No valid audit log entries found to display after "
                     "applying filters.",
                     "information: Success: CSV loaded and processed successfully!"}));
    dialogs.clear();
    // A missing AuditData column warns first, and the missing Operation column then fails the load
    // as an error.
    load("RecordId,Other\n1,x\n");
    EXPECT_EQ(dialogs.box_lines(),
              (QStringList{"warning: Warning: 'AuditData' column not found. Cannot extract IP and "
                           "CreationDate.",
                           "error: Error: Missing one or more required columns: Operation. Please "
                           "check your CSV."}));
    // Such a file is not taken as loaded: the tab still has no table.
    EXPECT_FALSE(viewer->has_table());
}

TEST_F(AuditTab, LargeTablesStyleReachesTheGrid) {
    load(kExport);
    // The default row height is 25 before the large-tables style and 40 after; the change reaches
    // an already loaded grid without a reload.
    EXPECT_EQ(viewer->tree->verticalHeader()->defaultSectionSize(), 25);
    window->style->use_large_tables();
    EXPECT_EQ(viewer->tree->verticalHeader()->defaultSectionSize(), 40);
    EXPECT_TRUE(viewer->tree->styleSheet().contains("#000000"));
}

}  // namespace
