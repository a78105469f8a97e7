// The audit tab's long work seen from the window: several files as one table, drops, progress,
// cancelling, and the window staying responsive while a large export loads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include "app/breach_analysis_app.h"
#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/ip_split.h"
#include "audit/ui/audit_log_viewer.h"
#include "audit/ui/import_notices.h"
#include "shell/task_progress_row.h"
#include "support/audit_window.h"
#include "support/drop_events.h"
#include "support/export_variants.h"
#include "support/gui_wait.h"
#include "support/purview_generator.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Row count of the generated export, sized so that a load is still running when the click returns
// and lasts across several 5 ms timer ticks, which the progress and cancel tests rely on.
constexpr uint64_t kLargeRows = 300000;

// Converts a filesystem path to the QString form that the dialogs and the drop helper take.
QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Adds to AuditWindowTest one shared large export, helpers that feed chosen files to Load, and
// readers of the grid and of the controls that a running task disables.
class AuditTabWork : public testing_support::AuditWindowTest {
  protected:
    // One large generated export serves every test of the suite.
    static void SetUpTestSuite() {
        // Held by pointer, so the directory and its file last from the first test until
        // TearDownTestSuite deletes them.
        large_dir_ = new TempDir;
        write_purview_export((large_dir_->path() / "large.csv").string(), kLargeRows);
    }
    static void TearDownTestSuite() {
        delete large_dir_;
        large_dir_ = nullptr;
    }
    // Path of the shared file; it is valid only between SetUpTestSuite and TearDownTestSuite.
    static QString large_export() { return qpath(large_dir_->path() / "large.csv"); }

    // Scripts a multi-file answer, so the chooser must be the open-files kind; finish() waits for
    // the load to end.
    void choose_and_load(const QStringList& files) {
        dialogs.answer_files(files);
        viewer->load_button->click();
        finish();
    }

    // The two halves of the real export, overlapping by 50 records.
    QStringList overlapping_halves() {
        // export_rows takes row ranges from begin up to but not including end: 0 to 150 and 100 to
        // 219 share rows 100 to 149, the 50 that the duplicate notice reports.
        AuditLoadResult raw = read_audit_csv(testing_support::real_purview_export().string());
        // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function and this helper
        // returns a value; a failed read is reported and the test goes on.
        EXPECT_TRUE(raw.ok()) << raw.error;
        testing_support::write_bytes(dir / "first.csv", export_rows(*raw.table, 0, 150));
        testing_support::write_bytes(dir / "second.csv", export_rows(*raw.table, 100, 219));
        return {qpath(dir / "first.csv"), qpath(dir / "second.csv")};
    }

    // What the grid shows, cell by cell.
    QStringList grid_text() const {
        QStringList cells;
        const QAbstractItemModel* model = viewer->tree->model();
        for (int c = 0; c < model->columnCount(); ++c) {
            cells << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c) {
                cells << model->index(r, c).data().toString();
            }
        }
        return cells;
    }

    // The controls that a running task disables and re-enables; a failed check prints the
    // control's object name.
    std::vector<QWidget*> table_controls() const {
        return {viewer->load_button,
                viewer->apply_ip_filter_button,
                viewer->apply_date_filter_button,
                viewer->clear_filter_button,
                viewer->view_filters_button,
                viewer->split_ip_button,
                viewer->export_html_button,
                viewer->accessed_items_button,
                viewer->known_good_button,
                viewer->send_emails_button,
                viewer->timezone_combo,
                viewer->toggle_timezone_checkbox};
    }

    static TempDir* large_dir_;
};

// Out-of-class definition of the static pointer; it stays null until SetUpTestSuite runs.
TempDir* AuditTabWork::large_dir_ = nullptr;

TEST_F(AuditTabWork, SeveralChosenFilesLoadAsOneTableAndReportTheDuplicates) {
    const QStringList halves = overlapping_halves();
    choose_and_load(halves);
    // Both files come from one chooser, picked in a single open-files dialog.
    ASSERT_EQ(dialogs.choosers().size(), 1u);
    EXPECT_EQ(dialogs.choosers()[0].kind, "open_files");
    EXPECT_EQ(dialogs.choosers()[0].title, "Select Microsoft Purview Audit Log CSV");
    EXPECT_EQ(dialogs.box_lines(),
              (QStringList{"information: Success: CSV loaded and processed successfully!",
                           "information: Duplicate Records Removed: 50 records appeared more "
                           "than once and were kept once. Removed:\n50 from second.csv"}));
    ASSERT_TRUE(viewer->has_table());
    // 150 rows plus 119 rows, less the 50 repeated ones, gives 219.
    EXPECT_EQ(viewer->original_df()->row_count(), 219u);
    const QStringList merged = grid_text();

    // The whole export chosen on its own gives the same grid, and no duplicates box.
    dialogs.clear();
    choose_and_load({qpath(testing_support::real_purview_export())});
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"information: Success: CSV loaded and processed successfully!"});
    // The merged load matches the whole export cell for cell, so the merge added no rows and lost
    // none.
    EXPECT_EQ(grid_text(), merged);
}

TEST_F(AuditTabWork, DroppedFilesLoadExactlyAsChosenOnes) {
    const QStringList halves = overlapping_halves();
    choose_and_load(halves);
    const QStringList chosen_boxes = dialogs.box_lines();
    const QStringList chosen_grid = grid_text();

    // Dropped anywhere on the tab, a text field included: the files load, nothing is typed.
    const std::vector<std::pair<const char*, QWidget* (*)(AuditLogViewer*)>> targets{
        {"the tab", [](AuditLogViewer* v) { return v->parent; }},
        {"the grid", [](AuditLogViewer* v) { return v->tree->viewport(); }},
        {"the IP entry", [](AuditLogViewer* v) -> QWidget* { return v->ip_filter_entry; }},
    };
    // The chooser-loaded window is moved aside and kept alive until the end of the test, so each
    // drop starts in a fresh window with its own dialogs and no table.
    const auto chooser_window = std::move(window);
    for (const auto& [where, target_of] : targets) {
        SCOPED_TRACE(where);
        // Fresh dialogs for each target show that a drop opens no chooser and produces the same
        // boxes as choosing did.
        ScriptedDialogs drop_dialogs;
        window = std::make_unique<BreachAnalysisApp>(drop_dialogs);
        window->show();
        viewer = window->audit_viewer;
        // drop_files reports true for these files; it reports false for the folder below.
        EXPECT_TRUE(testing_support::drop_files(target_of(viewer), halves));
        finish();
        EXPECT_EQ(drop_dialogs.box_lines(), chosen_boxes);
        EXPECT_TRUE(drop_dialogs.choosers().empty());
        // A drop on the IP entry must load the files without pasting their paths as text.
        EXPECT_TRUE(viewer->ip_filter_entry->text().isEmpty());
        EXPECT_EQ(grid_text(), chosen_grid);
        // The window is destroyed before its dialogs object leaves scope at the end of the
        // iteration.
        window.reset();
    }
    // A fresh window bound to the fixture's dialogs replaces the last drop window; viewer is
    // refreshed as well, since the old one belonged to a destroyed window.
    window = std::make_unique<BreachAnalysisApp>(dialogs);
    viewer = window->audit_viewer;

    // A drag of text, or of a folder, is not a load.
    QMimeData text;
    text.setText("10.0.0.1");
    // A drag of plain text is refused at drag-enter, so no drop can follow.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer->parent, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // A folder path is refused as a drop.
    EXPECT_FALSE(testing_support::drop_files(viewer->parent, {qpath(dir.path())}));
}

// The export's records as a Graph page and as a CloudAppEvents export, chosen or dropped
// together, give the grid of the export itself; the chooser offers the JSON files too.
TEST_F(AuditTabWork, JsonAndCloudAppEventsFilesLoadAsTheExportDoes) {
    choose_and_load({qpath(testing_support::real_purview_export())});
    const QStringList export_grid = grid_text();
    // left(55) covers exactly the first filter entry and its first separator semicolon, so later
    // entries are not checked.
    EXPECT_EQ(dialogs.choosers()[0].filters.left(55),
              "Audit logs (*.csv *.json *.jsonl *.ndjson *.log *.txt);");

    AuditLoadResult raw = read_audit_csv(testing_support::real_purview_export().string());
    ASSERT_TRUE(raw.ok()) << raw.error;
    // Rows 0 to 119 go into a JSON page as auditData objects and rows 100 to 218 into an events
    // CSV, so rows 100 to 119, twenty records, appear in both.
    std::string page = "{\"value\": [";
    std::string events = "Timestamp,ActionType,IPAddress,RawEventData\n";
    for (size_t r = 0; r < raw.table->row_count(); ++r) {
        const std::string audit(raw.table->cell(r, "AuditData").value_or(""));
        if (r < 120) {
            // A comma goes before every entry but the first, which keeps the array valid JSON.
            page += std::string(r ? "," : "") + "{\"auditData\": " + audit + "}";
        }
        if (r >= 100) {
            std::string quoted;
            // Doubles each quote so the whole JSON sits in one quoted CSV field.
            for (char c : audit) {
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            // Timestamp, ActionType and IPAddress are fixed or blank, yet the grid still matches
            // the export, so what it shows comes from RawEventData.
            events += "2023-09-20T04:05:03Z,Op,,\"" + quoted + "\"\n";
        }
    }
    testing_support::write_bytes(dir / "page.json", page + "]}");
    testing_support::write_bytes(dir / "events.csv", events);
    const QStringList files{qpath(dir / "page.json"), qpath(dir / "events.csv")};

    dialogs.clear();
    choose_and_load(files);
    EXPECT_EQ(dialogs.box_lines(),
              (QStringList{"information: Success: CSV loaded and processed successfully!",
                           "information: Duplicate Records Removed: 20 records appeared more "
                           "than once and were kept once. Removed:\n20 from events.csv"}));
    EXPECT_EQ(grid_text(), export_grid);

    ScriptedDialogs drop_dialogs;
    window = std::make_unique<BreachAnalysisApp>(drop_dialogs);
    window->show();
    viewer = window->audit_viewer;
    EXPECT_TRUE(testing_support::drop_files(viewer->tree->viewport(), files));
    finish();
    EXPECT_EQ(grid_text(), export_grid);
}

TEST_F(AuditTabWork, EmptyGridSaysWhereToStart) {
    ASSERT_NE(viewer->empty_hint, nullptr);
    EXPECT_TRUE(viewer->empty_hint->isVisible());
    EXPECT_EQ(viewer->empty_hint->text(),
              "Drop audit logs here (Purview CSV, Graph or Management API JSON,\nCloudAppEvents "
              "CSV) or use Load CSV File (Ctrl+O)");
    // The hint is sized to cover the whole viewport of the empty grid.
    EXPECT_EQ(viewer->empty_hint->geometry(), viewer->tree->viewport()->rect());

    // A failed load leaves the hint; a table replaces it.
    testing_support::write_bytes(dir / "broken.csv", "a,b\n1,2,3\n");
    choose_and_load({qpath(dir / "broken.csv")});
    EXPECT_TRUE(viewer->empty_hint->isVisible());
    choose_and_load({qpath(testing_support::real_purview_export())});
    EXPECT_FALSE(viewer->empty_hint->isVisible());
}

TEST_F(AuditTabWork, LargeLoadLeavesTheWindowRespondingAndShowsItsProgress) {
    // Counts timer ticks handled while the viewer reports busy; a nonzero count shows the event
    // loop kept running during the load.
    int ticks_while_loading = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (viewer->busy()) {
            ++ticks_while_loading;
        }
    });
    timer.start();
    // Records every value the progress bar takes, in order; the values must never go down and must
    // end at 1000.
    std::vector<int> shown;
    QObject::connect(viewer->progress_row->bar, &QProgressBar::valueChanged,
                     [&](int value) { shown.push_back(value); });

    dialogs.answer(large_export());
    viewer->load_button->click();
    // The click returns while the load is still running.
    ASSERT_TRUE(viewer->busy());
    EXPECT_TRUE(viewer->progress_row->isVisible());
    EXPECT_TRUE(viewer->progress_row->cancel_button->isVisible());
    EXPECT_EQ(viewer->progress_row->label->text(), "Loading: reading the file");
    for (QWidget* control : table_controls()) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    // Buttons that would touch the table do nothing meanwhile.
    viewer->apply_filters();
    viewer->send_emails_to_extraction_tab();
    EXPECT_TRUE(dialogs.boxes().empty());
    finish();

    EXPECT_GT(ticks_while_loading, 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 1000);
    EXPECT_FALSE(viewer->progress_row->isVisible());
    for (QWidget* control : table_controls()) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    // The generated export breaks the AuditData of one row in two hundred on purpose: the load
    // succeeds, then says how many rows it could not read.
    const QStringList boxes = dialogs.box_lines();
    // Two boxes arrive: success first, then one gaps warning that names the file.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], "information: Success: CSV loaded and processed successfully!");
    EXPECT_TRUE(boxes[1].startsWith("warning: Possible Gaps in the Evidence: \u2022 large.csv: "))
        << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains("AuditData that could not be read")) << boxes[1].toStdString();
    ASSERT_TRUE(viewer->has_table());
    // Every generated row is kept, even the rows whose AuditData could not be read.
    EXPECT_EQ(viewer->original_df()->row_count(), kLargeRows);
    EXPECT_GT(viewer->tree->model()->rowCount(), 0);
}

TEST_F(AuditTabWork, CancelledLoadKeepsTheEarlierTable) {
    choose_and_load({qpath(testing_support::real_purview_export())});
    // The table pointer is kept so that the check after the cancel compares identity, not
    // contents.
    const auto earlier = viewer->original_df();
    const QStringList earlier_grid = grid_text();
    // Local time is turned on here, so that turning it off after the cancel shows the kept table
    // still redraws.
    viewer->toggle_timezone_checkbox->setChecked(true);
    dialogs.clear();

    dialogs.answer(large_export());
    viewer->load_button->click();
    ASSERT_TRUE(viewer->busy());
    viewer->progress_row->cancel_button->click();
    // The label changes to Cancelling... at once; the load itself ends on a later turn of the
    // event loop, which finish() waits for.
    EXPECT_EQ(viewer->progress_row->label->text(), "Cancelling...");
    finish();

    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(viewer->original_df(), earlier);
    // df() is the displayed table, still the 219 rows of the earlier export.
    EXPECT_EQ(viewer->df()->rows.size(), 219u);
    EXPECT_TRUE(viewer->load_button->isEnabled());
    EXPECT_FALSE(viewer->progress_row->isVisible());
    // The earlier table still answers the time-zone switch.
    viewer->toggle_timezone_checkbox->setChecked(false);
    EXPECT_EQ(grid_text(), earlier_grid);
}

TEST_F(AuditTabWork, CancelledExportLeavesNoFileAndKeepsAnOlderOne) {
    // The large export is loaded so that the report export is still running when cancel is
    // clicked.
    choose_and_load({large_export()});
    testing_support::write_bytes(dir / "keep.html", "older report");
    dialogs.clear();

    // Chosen without a suffix, the report goes to keep.html; the cancel leaves it as it was.
    dialogs.answer(qpath(dir / "keep"));
    viewer->export_html_button->click();
    ASSERT_TRUE(viewer->busy());
    EXPECT_EQ(viewer->progress_row->label->text(), "Exporting the HTML report");
    EXPECT_TRUE(viewer->progress_row->cancel_button->isVisible());
    viewer->progress_row->cancel_button->click();
    finish();

    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(testing_support::read_bytes(dir / "keep.html"), "older report");
    std::vector<std::string> names;
    // Lists the directory: only the older keep.html remains, so the cancelled export left no
    // partial or extra file.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"keep.html"});
}

TEST_F(AuditTabWork, SplitAndHandOffShowTheirProgressWithoutCancel) {
    choose_and_load({qpath(testing_support::real_purview_export())});
    dialogs.clear();
    // The split writes into an existing directory chosen through the chooser.
    fs::create_directories(dir / "split");
    std::vector<int> shown;
    QObject::connect(viewer->progress_row->bar, &QProgressBar::valueChanged,
                     [&](int value) { shown.push_back(value); });

    dialogs.answer(qpath(dir / "split"));
    viewer->split_ip_button->click();
    ASSERT_TRUE(viewer->busy());
    EXPECT_EQ(viewer->progress_row->label->text(), "Splitting by IP: writing one CSV per address");
    // Unlike load and export, the split shows no cancel button.
    EXPECT_FALSE(viewer->progress_row->cancel_button->isVisible());
    finish();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 1000);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "Split Complete");

    shown.clear();
    dialogs.clear();
    // Handing the MailItemsAccessed IDs to the extraction tab also runs as a task with progress;
    // with this export it ends on the box saying no IDs were found.
    viewer->send_emails_button->click();
    ASSERT_TRUE(viewer->busy());
    EXPECT_EQ(viewer->progress_row->label->text(), "Collecting MailItemsAccessed IDs");
    finish();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 1000);
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_EQ(dialogs.boxes().back().title, "No MailItemsAccessed IDs Found");
}

TEST(ImportNotices, DuplicatesThenOneWarningListingEveryGap) {
    AuditImport loaded;
    // An import with no duplicates and no findings gives no notices.
    EXPECT_TRUE(import_notices(loaded).empty());

    loaded.duplicates = {{"/cases/a.csv", 3}, {"/cases/b.csv", 1}};
    loaded.findings = {"No records between 2024-03-01 and 2024-03-04",
                       "b.csv ends before a.csv begins"};
    const std::vector<ImportNotice> notices = import_notices(loaded);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, ImportNotice::Kind::information);
    EXPECT_EQ(notices[0].title, "Duplicate Records Removed");
    // Duplicate counts are summed, 3 + 1 = 4, and the files are listed by name only, in the order
    // given.
    EXPECT_EQ(notices[0].text,
              "4 records appeared more than once and were kept once. Removed:\n3 from a.csv\n1 "
              "from b.csv");
    EXPECT_EQ(notices[1].kind, ImportNotice::Kind::warning);
    EXPECT_EQ(notices[1].title, "Possible Gaps in the Evidence");
    // Each finding becomes one bulleted line of a single warning.
    EXPECT_EQ(notices[1].text,
              QString::fromUtf8("\u2022 No records between 2024-03-01 and 2024-03-04\n\u2022 "
                                "b.csv ends before a.csv begins"));

    loaded.duplicates.clear();
    // Without duplicates only the warning remains, and it is now first.
    ASSERT_EQ(import_notices(loaded).size(), 1u);
    EXPECT_EQ(import_notices(loaded)[0].title, "Possible Gaps in the Evidence");
}

}  // namespace
