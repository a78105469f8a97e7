/*
 * Drives the scan results window, the email details window and the system file opener, then checks
 * what they show: widget text, pixels grabbed from the screen, the windows parented to a common
 * widget, and the message boxes recorded by ScriptedDialogs as text lines. The Windows fixture
 * holds one parent widget with its colours, style and dialogs, and each test opens windows through
 * it. record() builds the scan results those windows read. On Linux, FakeOpener puts a shell
 * script named xdg-open ahead of the real one on PATH. The file-opening tests read back the
 * arguments it logged and set the exit status it returns.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "extraction/ui/email_details_window.h"
#include "extraction/ui/open_file.h"
#include "extraction/ui/results_window.h"
#include "shell/app_style.h"
#include "shell/colors.h"
#include "support/scan_records.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace scan_records;
using testing_support::TempDir;

namespace {

// Passed as the day to clock(); the date column test expects these records to show as 2024-03-05.
constexpr int64_t kMarch5 = 19787;

// Gives every record the same author, recipients and delivery time, and a message id made from the
// subject, so that only the subject and date tell records apart; the details test checks these
// fixed values in its labels.
EmailScanResult record(std::string subject, MessageDate date) {
    EmailScanResult r;
    r.message_id = subject + "@x";
    r.subject = std::move(subject);
    r.date = date;
    r.author = "a@x";
    r.recipients = "b@x";
    r.delivery_time = "2024-03-05 10:00:00";
    return r;
}

// The colour drawn at the middle of a cell's right end, where no text reaches.
QColor cell_colour(QTableWidget* table, int row, int column) {
    // Grabs what the viewport actually painted, so the check sees the background tint as drawn
    // rather than what an item's data says.
    const QImage image = table->viewport()->grab().toImage();
    const QRect rect = table->visualRect(table->model()->index(row, column));
    // Samples 3 px inside the cell's right edge at its vertical middle; text starts at the left,
    // so this pixel is background.
    return image.pixelColor(rect.right() - 3, rect.center().y());
}

// Scans every pixel for one within a total RGB distance below 40 of the given colour, so
// anti-aliased text in roughly that colour still counts.
bool has_colour_near(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40) {
                return true;
            }
        }
    }
    return false;
}

// Collects the text of column c from top to bottom; every cell in that column must hold an item.
QStringList column(QTableWidget* table, int c) {
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row) {
        cells << table->item(row, c)->text();
    }
    return cells;
}

template <typename W>
std::vector<W*> windows_of(QWidget& main) {
    std::vector<W*> found;
    // Only direct children count, so this finds windows parented straight to the given widget and
    // not windows nested inside another window.
    for (W* w : main.findChildren<W*>(Qt::FindDirectChildrenOnly)) {
        found.push_back(w);
    }
    return found;
}

#if defined(Q_OS_LINUX)
// A stand-in for the desktop opener, first on PATH: records its arguments, exits with the
// status in FAKE_OPENER_STATUS.
class FakeOpener {
  public:
    // Saves PATH before it is changed so the destructor can put it back exactly.
    FakeOpener() : old_path_(qgetenv("PATH")) {
        fs::create_directories(dir_ / "bin");
        const fs::path script = dir_ / "bin" / "xdg-open";
        // The script writes its argument count and then each argument on its own line to the log,
        // replacing the log on each run, and exits with FAKE_OPENER_STATUS, or 0 when that is
        // unset. A single-file open therefore logs "1\n<path>\n".
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << log().string()
                              << "\"\nexit ${FAKE_OPENER_STATUS:-0}\n";
        // Gives the owner read, write and execute rights; the shell will only run the script if it
        // is executable.
        fs::permissions(script, fs::perms::owner_all);
        // Puts the script's folder ahead of the old PATH, so a plain "xdg-open" lookup finds the
        // script first.
        qputenv("PATH", QByteArray::fromStdString((dir_ / "bin").string()) + ":" + old_path_);
    }
    // Restores PATH and clears the exit status so later tests see the usual opener and status 0.
    ~FakeOpener() {
        qputenv("PATH", old_path_);
        qunsetenv("FAKE_OPENER_STATUS");
    }
    fs::path log() const { return dir_ / "opened.txt"; }
    std::string opened() const {
        // Returns an empty string when the script never ran, so a test can tell "not opened" apart
        // from a logged call.
        return fs::exists(log()) ? testing_support::read_bytes(log()) : std::string();
    }
    // Writes a file into the temporary folder and returns its full path for use in a record's
    // file_paths.
    fs::path file(const std::string& name, const std::string& text = "x") const {
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }

  private:
    TempDir dir_;
    QByteArray old_path_;
};
#endif

// Members are built in declaration order, so colors exists before style is built from it. They are
// destroyed in reverse, so main and every window parented to it go before the style, colours and
// dialogs those windows were given.
struct Windows {
    Colors colors;
    AppStyle style{colors};
    ScriptedDialogs dialogs;
    QWidget main;

    // Every results window opened here is parented to main, so windows_of can find it.
    ResultsWindow* open(const std::vector<EmailScanResult>& records) {
        return show_results_window(&main, records, colors, style, dialogs);
    }
    EmailDetailsWindow* details(const EmailScanResult& r) {
        return show_email_details(&main, r, colors, dialogs);
    }
};

}  // namespace

// With no records, only an information box is recorded. No window is made, and the table row
// height stays at its default of 25; a shown window raises it to 40 (see the audit grid test).
TEST(ResultsWindow, RunWithoutRecordsShowsNoResultsBoxOnly) {
    Windows w;
    EXPECT_EQ(w.open({}), nullptr);
    EXPECT_EQ(
        w.dialogs.box_lines(),
        QStringList{"information: No Results: No emails were processed for keyword scanning."});
    EXPECT_TRUE(windows_of<ResultsWindow>(w.main).empty());
    EXPECT_EQ(w.style.table_row_height(), 25);
}

// The dates are given in input order both, errors, plain, seven. In UTC these are 13:00, 12:00
// with no zone, 08:00 (06:00 at -2 h) and 12:00. Sorted, that is plain, errors, seven, both.
// Errors and seven tie at 12:00 and keep their input order. The shown time is each record's own
// wall clock, so "both" reads 14:00 and "plain" 06:00.
TEST(ResultsWindow, SummaryRowsInDateOrderCellsAndTints) {
    Windows w;
    EmailScanResult both = record("both", zoned(clock(kMarch5, 14, 0, 0), 3600));  // 13:00Z
    both.sensitive_matches = {{"Email Body", numbered_keywords(8)}};
    both.total_matches = 36;
    both.scan_errors = {"a.pdf: broken"};
    EmailScanResult errors = record(std::string(61, 'e'), zone_less(clock(kMarch5, 12, 0, 0)));
    errors.scan_errors = {"b.pdf: broken"};
    EmailScanResult plain = record("plain <b>not bold</b>", zoned(clock(kMarch5, 6, 0, 0), -7200));
    EmailScanResult seven = record("seven", zoned(clock(kMarch5, 12, 0, 0), 0));  // ties `errors`
    seven.sensitive_matches = {{"Email Body", numbered_keywords(7)}};
    seven.total_matches = 28;

    // Two records have matches (both, seven) and two have scan errors (both, errors), which gives
    // the summary counts checked below.
    ResultsWindow* window = w.open({both, errors, plain, seven});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Email Keyword Scan Results");
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), &w.main);
    EXPECT_EQ(window->summary_label->text(),
              "Total Emails: 4 | With Sensitive Matches: 2 | With Scan Errors: 2");
    QTableWidget* table = window->results_table;
    // The first column numbers rows 1 to 4 in their sorted order, not in input order.
    EXPECT_EQ(column(table, 0), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(column(table, 1), (QStringList{"2024-03-05 06:00", "2024-03-05 12:00",
                                             "2024-03-05 12:00", "2024-03-05 14:00"}));
    // The 61-character subject is cut to 60 characters plus "...". The HTML-looking subject comes
    // through as literal text.
    EXPECT_EQ(column(table, 2),
              (QStringList{"plain <b>not bold</b>", QString(60, 'e') + "...", "seven", "both"}));
    // The expected text shows keyword kN counted N times. At most seven entries go on a line, so
    // eight keywords wrap to a second line. The totals 28 and 36 are the sums 1..7 and 1..8. A
    // record without matches shows "0".
    EXPECT_EQ(table->item(2, 3)->text(), "k1(1), k2(2), k3(3), k4(4), k5(5), k6(6), k7(7)");
    EXPECT_EQ(table->item(3, 3)->text(), "k1(1), k2(2), k3(3), k4(4), k5(5), k6(6), k7(7)\nk8(8)");
    EXPECT_EQ(table->item(0, 3)->text(), "0");
    EXPECT_EQ(table->item(0, 0)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(table->columnWidth(0), 50);
    EXPECT_EQ(table->columnWidth(2), 360);
    EXPECT_EQ(table->columnWidth(3), 500);
    // The date column is 110 px or as wide as a full date needs in the table's font.
    EXPECT_GE(table->columnWidth(1), 110);
    // The date column must be wider than the rendered text of a full date, so no date is clipped.
    EXPECT_GT(table->columnWidth(1), table->fontMetrics().horizontalAdvance("2024-03-05 06:00"));

    // The tints as drawn: normal, scan error, sensitive, sensitive with errors.
    EXPECT_EQ(cell_colour(table, 0, 2), QColor("#FFFFFF"));
    EXPECT_EQ(cell_colour(table, 1, 2), QColor("#FFF8E1"));
    EXPECT_EQ(cell_colour(table, 2, 2), QColor("#FFE6E6"));
    EXPECT_EQ(cell_colour(table, 3, 2), QColor("#FFE6E6"));
}

// Opening a results window changes the shared style. Rows become 40 px tall, and table text turns
// black, including in the audit viewer's grid, which already exists in the app.
TEST(ResultsWindow, LargeRowsAndBlackTextReachTheAuditGrid) {
    ScriptedDialogs dialogs;
    BreachAnalysisApp app(dialogs);
    QTableView* grid = app.audit_viewer->tree;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 25);

    ResultsWindow* window =
        show_results_window(&app, {record("one", zone_less(0))}, app.colors, *app.style, dialogs);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->results_table->rowHeight(0), 40);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 40);
    EXPECT_EQ(app.style->table_text_color(), QColor(Qt::black));
    EXPECT_TRUE(grid->styleSheet().contains("color: #000000")) << grid->styleSheet().toStdString();
    // The change outlasts the window.
    window->close();
    // Lets the close be processed before checking that the grid keeps the 40 px rows.
    QApplication::processEvents();
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 40);
}

// The records are sorted by date, so "Hi" (08:00) is row 0 and "late" (12:00) is row 1.
TEST(ResultsWindow, DoubleClickOpensDetailsOfTheRowsOwnRun) {
    Windows w;
    std::vector<EmailScanResult> run = {record("late", zone_less(clock(kMarch5, 12, 0, 0))),
                                        record("Hi", zone_less(clock(kMarch5, 8, 0, 0)))};
    ResultsWindow* first = w.open(run);
    ASSERT_NE(first, nullptr);
    // A later run replaces the tab's records and opens its own window.
    run = {record("next run", zone_less(0))};
    // The vector is reassigned before this second open; the first window must keep showing its own
    // two records.
    ResultsWindow* second = w.open(run);
    ASSERT_NE(second, nullptr);

    // With no row selected, the handler opens nothing and returns null.
    EXPECT_EQ(first->on_email_double_click(), nullptr);  // nothing selected

    QTableWidget* table = first->results_table;
    first->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    const QPoint at = table->visualRect(table->model()->index(0, 2)).center();
    // The single click selects the row before the double click, because the details shown come
    // from the selected row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    const auto details = windows_of<EmailDetailsWindow>(w.main);
    ASSERT_EQ(details.size(), 1u);
    // Row 0 is the "Hi" record from the first run, not the "next run" record that replaced it.
    EXPECT_EQ(details[0]->email_data().subject, "Hi");
    EXPECT_EQ(details[0]->windowTitle(), "Email Details: Hi...");
    EXPECT_EQ(details[0]->parentWidget(), &w.main);  // outlives the results window

    // Each double-click opens a further window; the first selected row counts.
    table->selectRow(1);
    // Calling the handler again opens a second details window instead of reusing the first one;
    // the count of 2 below checks this.
    EmailDetailsWindow* again = first->on_email_double_click();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->email_data().subject, "late");
    EXPECT_EQ(windows_of<EmailDetailsWindow>(w.main).size(), 2u);
    // The details windows are children of main, not of the results window, so closing it leaves
    // them visible.
    first->close();
    QApplication::processEvents();
    EXPECT_TRUE(again->isVisible());
}

// The title cuts the subject to 50 characters and adds "...". Here that is 49 's' and the 'ü',
// which is two bytes in UTF-8 but one character. So the limit counts characters, not bytes.
TEST(EmailDetailsWindow, TitleFramesGroupsOfFourAndTotals) {
    Windows w;
    EmailScanResult r = record(std::string(49, 's') + "\xC3\xBC" + "tail", zone_less(0));
    r.sensitive_matches = {{"Email Body", numbered_keywords(5)},
                           {"<b>a.pdf</b>", numbered_keywords(4)}};
    r.total_matches = 25;
    r.scan_errors = {"x.pdf: broken", "Failed to process attachment ..: bad name"};
    EmailDetailsWindow* window = w.details(r);
    EXPECT_EQ(window->windowTitle(),
              "Email Details: " + QString(49, 's') + QString::fromUtf8("\xC3\xBC") + "...");
    QTableWidget* table = window->matches_table;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(column(table, 0), (QStringList{"Email Body", "<b>a.pdf</b>"}));
    // Details group keywords four per line and write them as "kN (N)", with a space, unlike the
    // summary table. The totals 15 and 10 are the sums 1..5 and 1..4. The rows follow the order in
    // which the sources were given, and the source names are shown as plain text.
    EXPECT_EQ(column(table, 1), (QStringList{"k1 (1), k2 (2), k3 (3), k4 (4)\nk5 (5)",
                                             "k1 (1), k2 (2), k3 (3), k4 (4)"}));
    EXPECT_EQ(column(table, 2), (QStringList{"15", "10"}));
    EXPECT_EQ(table->rowHeight(0), 40);
    ASSERT_NE(window->errors_text, nullptr);
    EXPECT_TRUE(window->errors_text->isReadOnly());
    // Each scan error is a bullet line ending in a newline, the last one included.
    EXPECT_EQ(window->errors_text->toPlainText(),
              QString::fromUtf8("\u2022 x.pdf: broken\n\u2022 Failed to process attachment ..: "
                                "bad name\n"));
    QStringList labels;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains("From: a@x"));
    EXPECT_TRUE(labels.contains("To: b@x"));
    EXPECT_TRUE(labels.contains("Date: 2024-03-05 10:00:00"));

    // Green above 0, the text colour at 0; a record without matches or errors has neither frame.
    const Colors colors;
    // The total label is painted in the "secondary" colour when there are matches (25 here). With
    // 0 matches, as for "none" below, it is not.
    EXPECT_TRUE(has_colour_near(window->total_label->grab().toImage(), colors["secondary"]));
    EmailScanResult none = record("none", zone_less(0));
    EmailDetailsWindow* quiet = w.details(none);
    EXPECT_EQ(quiet->total_label->text(), "Total Keyword Matches: 0");
    EXPECT_FALSE(has_colour_near(quiet->total_label->grab().toImage(), colors["secondary"]));
    // With no matches and no scan errors, neither the matches table nor the errors box is created,
    // so both pointers are null.
    EXPECT_EQ(quiet->matches_table, nullptr);
    EXPECT_EQ(quiet->errors_text, nullptr);
}

#if defined(Q_OS_LINUX)
// The opener is xdg-open on Linux; a shell script stands in for it.
TEST(EmailDetailsWindow, OpensSavedFilesAndReportsWhatCannotBeOpened) {
    Windows w;
    FakeOpener opener;
    const fs::path body = opener.file("Re payroll_1.eml");
    const fs::path attachment = opener.file("#1 r\xC3\xA9sum\xC3\xA9.txt");
    EmailScanResult r = record("payroll", zone_less(0));
    r.sensitive_matches = {{"#1 r\xC3\xA9sum\xC3\xA9.txt", {{"payroll", 1}}},
                           {"lost.pdf", {{"payroll", 2}}}};
    r.file_paths = {{"#1 r\xC3\xA9sum\xC3\xA9.txt", attachment.string()},
                    {"Email Body", body.string()}};
    EmailDetailsWindow* window = w.details(r);

    // Opens the path stored under "Email Body"; the log shows the script got exactly that one
    // argument.
    window->open_email_file();
    EXPECT_EQ(opener.opened(), "1\n" + body.string() + "\n");
    window->matches_table->selectRow(0);
    // Row 0's source name is the key into file_paths, so the attachment's own path is opened.
    // Neither open records a box.
    window->on_match_double_click();
    EXPECT_EQ(opener.opened(), "1\n" + attachment.string() + "\n");
    EXPECT_TRUE(w.dialogs.boxes().empty());

    // Row 1's source, lost.pdf, has no entry in file_paths, so this gives the first box, an
    // information box, and the script is not run.
    window->matches_table->selectRow(1);
    window->on_match_double_click();
    // From here the script exits with 3, so the next open reports the non-zero status in an error
    // box.
    qputenv("FAKE_OPENER_STATUS", "3");
    window->open_email_file();
    // Once the file is gone, the open reports File Not Found, the third box, with no second
    // xdg-open error.
    fs::remove(body);
    window->open_email_file();
    const QString body_path = QString::fromStdString(body.string());
    EXPECT_EQ(w.dialogs.box_lines(),
              (QStringList{"information: File Not Available: No file path available for: lost.pdf",
                           "error: Error Opening File: Could not open file:\n" + body_path +
                               "\n\nError: xdg-open returned non-zero exit status 3",
                           "error: File Not Found: The file could not be found:\n" + body_path}));

    // Clears the recorded boxes so the check below sees only what happens after this point.
    w.dialogs.clear();
    window->matches_table->clearSelection();
    window->on_match_double_click();  // nothing selected: nothing happens
    EmailScanResult no_copy = record("no copy", zone_less(0));
    // A record with no "Email Body" path gives a warning box instead of running the opener.
    w.details(no_copy)->open_email_file();
    EXPECT_EQ(w.dialogs.box_lines(),
              QStringList{"warning: File Not Available: Email file path not available."});
}

TEST(OpenFileWithSystem, OpenerMissingFromPathIsAnOpeningError) {
    Windows w;
    TempDir dir;
    const fs::path file = dir / "a.txt";
    std::ofstream(file) << "x";
    const QByteArray old_path = qgetenv("PATH");
    // PATH names only a folder that does not exist, so xdg-open cannot be found at all.
    qputenv("PATH", QByteArray::fromStdString((dir / "empty").string()));
    open_file_with_system(&w.main, QString::fromStdString(file.string()), w.dialogs);
    // PATH is restored before any assertion, so a failed ASSERT cannot leave later tests without a
    // PATH.
    qputenv("PATH", old_path);
    ASSERT_EQ(w.dialogs.boxes().size(), 1u);
    EXPECT_EQ(w.dialogs.boxes()[0].title, "Error Opening File");
    EXPECT_TRUE(w.dialogs.boxes()[0].text.startsWith(
        "Could not open file:\n" + QString::fromStdString(file.string()) + "\n\nError: xdg-open"));
}
#endif
