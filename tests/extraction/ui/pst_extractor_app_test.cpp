/*
 * Tests the extraction tab as a widget of its own, on a plain page, with the output directory of a
 * SharedData bound to a separate line edit the way the main window's bottom bar is. The tab is
 * created in the fixture's member initializers with the page as its Qt parent, so the page owns
 * and deletes it; the binding is made afterwards, in the constructor. ScriptedDialogs answers file
 * choosers and records boxes, so browse, import and drop paths run without real dialogs. The tests
 * cover the placeholder in the shared field, browse and drop input, audit import, the status log,
 * the progress row and its minute timer driven by an injected clock, and keyword loading and
 * scanning. A last test checks the same sharing inside the real main window.
 */
#include "extraction/ui/pst_extractor_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/breach_analysis_app.h"
#include "shell/app_style.h"
#include "shell/colors.h"
#include "support/drop_events.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace {

using testing_support::TempDir;
using testing_support::write_bytes;

// The tab on a page of its own, next to an entry bound to the shared output directory the way
// the main window's bottom bar is.
class ExtractionTab : public testing::Test {
  protected:
    ExtractionTab() {
        page.resize(1000, 700);
        // After binding, the bar entry shows and writes the same value as the tab's output field;
        // shared is declared before page and bar_entry, so it is destroyed after both.
        shared.output_directory.bind(&bar_entry);
    }

    QStringList log_lines() const {
        // The final line break leaves one empty entry after the split; only that one is dropped.
        QStringList lines = tab->log_text->toPlainText().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }

    void focus_in() {
        // Focus events are sent straight to the field, so the placeholder logic runs without
        // showing the page or moving real focus.
        QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(tab->output_dir_entry, &event);
    }
    void focus_out() {
        QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(tab->output_dir_entry, &event);
    }
    QColor output_text_color() const {
        // Style sheets take effect at polish time, so polishing first makes the palette report the
        // colour actually drawn.
        tab->output_dir_entry->ensurePolished();
        return tab->output_dir_entry->palette().color(QPalette::Text);
    }

    Colors colors;
    SharedData shared;
    AppStyle style{colors};
    ScriptedDialogs dialogs;
    QWidget page;
    QLineEdit bar_entry;
    // Owned by page through Qt's parent, not by the fixture; it is created after page and
    // bar_entry, which precede it in declaration order.
    PSTExtractorApp* tab = new PSTExtractorApp(&page, shared, colors, style, dialogs);
};

TEST_F(ExtractionTab, StartsIdleWithNamedWidgets) {
    for (const char* name :
         {"main_frame", "output_dir_entry", "email_ids_text", "extract_button", "progress_frame",
          "progress_label", "progress_bar", "progress_text", "log_text"}) {
        // Each named widget must be findable under page by its object name.
        EXPECT_NE(page.findChild<QWidget*>(name), nullptr) << name;
    }
    EXPECT_TRUE(tab->progress_frame->isHidden());
    EXPECT_TRUE(tab->log_text->isReadOnly());
    EXPECT_TRUE(tab->log_text->toPlainText().isEmpty());
    EXPECT_FALSE(tab->email_ids_text->isReadOnly());
    EXPECT_FALSE(tab->disable_cleanup());
    EXPECT_FALSE(tab->progress_timer_pending());
    EXPECT_FALSE(tab->extraction_start_time.has_value());
    EXPECT_EQ(tab->extract_button->text(), "Extract && Scan Emails");  // shows one "&"
    EXPECT_EQ(tab->extract_button->property("role").toString(), "secondary");
    EXPECT_EQ(tab->progress_label->text(), "Progress:");
    // The field shows placeholder text although the shared value is empty.
    EXPECT_EQ(tab->output_dir_entry->text(), "(Investigation Output Directory by default)");
    EXPECT_TRUE(tab->keywords_list.empty());
}

TEST_F(ExtractionTab, PlaceholderIsDisplayOnly) {
    // Gray marks the placeholder and black a real value; the colour is the only thing telling them
    // apart on screen.
    const QColor gray("#BEBEBE");
    const QColor black("#000000");
    EXPECT_EQ(output_text_color(), gray);

    focus_in();
    EXPECT_EQ(tab->output_dir_entry->text(), "");
    EXPECT_EQ(output_text_color(), black);
    focus_out();
    EXPECT_EQ(tab->output_dir_entry->text(), tab->output_dir_placeholder);
    EXPECT_EQ(output_text_color(), gray);
    // The placeholder never became the value.
    EXPECT_EQ(shared.output_directory.value(), "");
    EXPECT_EQ(bar_entry.text(), "");

    // Typing in the tab's field reaches the bottom bar, and the value stays on focus out.
    focus_in();
    // Focus-in cleared the placeholder, so the typed text is the whole value; each keystroke
    // reaches the shared value and the bar at once.
    QTest::keyClicks(tab->output_dir_entry, "/cases/42");
    EXPECT_EQ(shared.output_directory.value(), "/cases/42");
    EXPECT_EQ(bar_entry.text(), "/cases/42");
    focus_out();
    EXPECT_EQ(tab->output_dir_entry->text(), "/cases/42");
    // A real value keeps its black colour after focus leaves.
    EXPECT_EQ(output_text_color(), black);
}

TEST_F(ExtractionTab, BottomBarValueShowsInBlackAndEmptyBringsPlaceholderBack) {
    // Typed into the bar, not the tab: the tab shows the value in black without ever having had
    // focus.
    QTest::keyClicks(&bar_entry, "/evidence");
    EXPECT_EQ(tab->output_dir_entry->text(), "/evidence");
    EXPECT_EQ(output_text_color(), QColor("#000000"));

    bar_entry.selectAll();
    QTest::keyClick(&bar_entry, Qt::Key_Delete);
    EXPECT_EQ(shared.output_directory.value(), "");
    // Emptying the shared value from the bar brings the gray placeholder back in the tab.
    EXPECT_EQ(tab->output_dir_entry->text(), tab->output_dir_placeholder);
    EXPECT_EQ(output_text_color(), QColor("#BEBEBE"));
}

TEST_F(ExtractionTab, BrowseButtonsSetTheirValueAndLog) {
    TempDir dir;
    const QString keywords = QString::fromStdString((dir / "kw.csv").string());
    write_bytes(dir / "kw.csv", "bank,wire transfer\n");

    // Answers are queued in order, one for each chooser that gets opened.
    dialogs.answer("/cases/mailbox.pst");
    tab->browse_pst_file();
    dialogs.answer("/cases/out");
    tab->browse_output_dir();
    dialogs.answer(keywords);
    tab->browse_keywords_csv();

    EXPECT_EQ(tab->pst_file_path.value(), "/cases/mailbox.pst");
    EXPECT_EQ(tab->pst_file_entry->text(), "/cases/mailbox.pst");
    EXPECT_EQ(shared.output_directory.value(), "/cases/out");
    EXPECT_EQ(bar_entry.text(), "/cases/out");
    EXPECT_EQ(tab->output_dir_entry->text(), "/cases/out");
    EXPECT_EQ(tab->keywords_csv_entry->text(), keywords);
    // The file's single line, "bank,wire transfer", splits at the comma into two keywords.
    EXPECT_EQ(tab->keywords_list.size(), 2u);
    EXPECT_EQ(log_lines(),
              (QStringList{
                  "PST file selected: /cases/mailbox.pst", "Output directory selected: /cases/out",
                  "Keywords file selected: " + keywords, "Loaded 2 unique keywords for scanning.",
                  "Sample keywords: bank, wire transfer..."}));

    // One chooser per browse call, each with its own kind, title and filters.
    ASSERT_EQ(dialogs.choosers().size(), 3u);
    EXPECT_EQ(dialogs.choosers()[0].title, "Select PST File");
    EXPECT_TRUE(dialogs.choosers()[0].filters.startsWith("PST files (*.pst)"));
    EXPECT_EQ(dialogs.choosers()[1].kind, "choose_directory");
    EXPECT_EQ(dialogs.choosers()[1].title, "Select Output Directory");
    EXPECT_EQ(dialogs.choosers()[2].title, "Select Keywords CSV File");
    EXPECT_TRUE(dialogs.choosers()[2].filters.startsWith("CSV files (*.csv);;Text files (*.txt)"));
}

TEST_F(ExtractionTab, CancelledBrowseChangesNothing) {
    shared.output_directory.set_value("/kept");
    // Each browse is called through a member pointer while the chooser is cancelled.
    for (auto browse : {&PSTExtractorApp::browse_pst_file, &PSTExtractorApp::browse_output_dir,
                        &PSTExtractorApp::browse_keywords_csv}) {
        dialogs.cancel();
        (tab->*browse)();
    }
    EXPECT_EQ(tab->pst_file_path.value(), "");
    // The value set before the cancelled browse stays in place, and no line is logged.
    EXPECT_EQ(shared.output_directory.value(), "/kept");
    EXPECT_EQ(tab->keywords_csv_path.value(), "");
    EXPECT_TRUE(log_lines().isEmpty());
}

TEST_F(ExtractionTab, DroppedFilesFillTheirFieldsAsChosenOnesDo) {
    TempDir dir;
    // The upper-case ".PST" extension is still taken as a PST file.
    const QString pst = QString::fromStdString((dir / "Mailbox.PST").string());
    const QString keywords = QString::fromStdString((dir / "words.csv").string());
    const QString other = QString::fromStdString((dir / "notes.docx").string());
    write_bytes(dir / "Mailbox.PST", "pst");
    write_bytes(dir / "words.csv", "bank,wire transfer\n");
    write_bytes(dir / "notes.docx", "x");

    // A PST dropped on the keyword field still goes to the PST field, typed nowhere.
    EXPECT_TRUE(testing_support::drop_files(tab->keywords_csv_entry, {pst}));
    EXPECT_EQ(tab->pst_file_path.value(), pst);
    EXPECT_EQ(tab->pst_file_entry->text(), pst);
    EXPECT_TRUE(tab->keywords_csv_entry->text().isEmpty());

    // Both at once, in any order, on the identifier box; other files are passed over.
    EXPECT_TRUE(
        testing_support::drop_files(tab->email_ids_text->viewport(), {keywords, other, pst}));
    EXPECT_EQ(tab->keywords_csv_path.value(), keywords);
    EXPECT_EQ(tab->keywords_list, (std::vector<std::string>{"bank", "wire transfer"}));
    EXPECT_TRUE(tab->email_ids_text->toPlainText().isEmpty());
    EXPECT_EQ(
        log_lines(),
        (QStringList{"PST file selected: " + pst, "Keywords file selected: " + keywords,
                     "Loaded 2 unique keywords for scanning.",
                     "Sample keywords: bank, wire transfer...", "PST file selected: " + pst}));

    // A drag with nothing the tab reads is refused, and text drags are left to the fields.
    EXPECT_FALSE(testing_support::drop_files(&page, {other}));
    EXPECT_FALSE(testing_support::drop_files(&page, {dir.path().string().c_str()}));
    QMimeData text;
    text.setText("<id@example.com>");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // A plain-text drag is not accepted at page level, leaving it to whichever field takes text.
    QApplication::sendEvent(&page, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // No drop opened a chooser.
    EXPECT_TRUE(dialogs.choosers().empty());
}

TEST_F(ExtractionTab, ImportWithoutIdentifiersWarnsAndKeepsTypedText) {
    tab->email_ids_text->setPlainText("<typed@example.com>");
    // With no identifiers in the hand-off, a warning box appears, nothing is logged and the typed
    // text is kept.
    tab->import_emails_from_audit();
    EXPECT_EQ(tab->email_ids_text->toPlainText(), "<typed@example.com>");
    EXPECT_TRUE(log_lines().isEmpty());
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"warning: No IDs Available: No MailItemsAccessed IDs are available from "
                          "the Audit Tab.\n\nPlease load audit logs and use the 'Send "
                          "MailItemsAccessed IDs to Extraction Tab' button first."});
}

TEST_F(ExtractionTab, ImportReplacesTypedIdentifiersAsTheyStand) {
    tab->email_ids_text->setPlainText("<typed@example.com>");
    shared.handoff.compromised_emails = {"<A1@Mail.Example>", "b2@example.com"};
    tab->import_emails_from_audit();
    // The hand-off's identifiers replace the typed text as they stand, case and brackets included,
    // one per line.
    EXPECT_EQ(tab->email_ids_text->toPlainText(), "<A1@Mail.Example>\nb2@example.com");
    EXPECT_EQ(log_lines(), QStringList{"Imported 2 MailItemsAccessed IDs from Audit Tab"});
    EXPECT_EQ(dialogs.box_lines(),
              QStringList{"information: MailItemsAccessed IDs Imported: Successfully imported 2 "
                          "MailItemsAccessed IDs from the Audit Log Analysis tab."});
}

// Counts the paint events that a widget receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    // Returns false so each paint still reaches the viewport after being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

TEST_F(ExtractionTab, LogLinesAppearAtOnceAndAtTheEnd) {
    page.show();
    QApplication::processEvents();  // let the first show settle; nothing is pending after it
    PaintCounter counter;
    // Installed after the first show has settled, so only paints caused by log_message are
    // counted.
    tab->log_text->viewport()->installEventFilter(&counter);

    // No event loop runs between the call and the check: the line must already be painted.
    tab->log_message("first line");
    EXPECT_GT(counter.paints, 0);
    // Each message is written followed by its own line break.
    EXPECT_EQ(tab->log_text->toPlainText(), "first line\n");
    EXPECT_TRUE(tab->log_text->isReadOnly());

    for (int i = 0; i < 200; ++i) {
        tab->log_message(QString("  line %1").arg(i));
    }
    EXPECT_EQ(log_lines().size(), 201);
    EXPECT_EQ(log_lines().back(), "  line 199");
    const QScrollBar* bar = tab->log_text->verticalScrollBar();
    // A maximum above zero shows the 201 lines overflow the view, so the check that the bar sits
    // at its maximum really tests the scroll to the end.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The analyst cannot type into it.
    QTest::keyClicks(tab->log_text, "typed");
    // Typed keys change nothing: the log stays at 201 lines.
    EXPECT_EQ(log_lines().size(), 201);
}

TEST_F(ExtractionTab, ProgressRowCountsFiles) {
    tab->show_indeterminate_progress();
    EXPECT_FALSE(tab->progress_frame->isHidden());
    EXPECT_EQ(tab->progress_bar->maximum(), 0);  // busy
    EXPECT_EQ(tab->progress_text->text(), "Extracting PST file...");

    tab->init_progress_bar(100);
    EXPECT_EQ(tab->progress_bar->maximum(), 100);
    // The percentage is a whole number; 1 of 3 below shows as 33%.
    EXPECT_EQ(tab->progress_text->text(), "0/100 (0%)");
    for (int i = 0; i < 29; ++i) {
        tab->update_progress_bar();
    }
    EXPECT_EQ(tab->progress_bar->value(), 29);
    EXPECT_EQ(tab->progress_text->text(), "29/100 (28%)");

    tab->hide_progress_bar();
    EXPECT_TRUE(tab->progress_frame->isHidden());
    // Hiding resets both counters but leaves the last text in place.
    EXPECT_EQ(tab->total_files, 0);
    EXPECT_EQ(tab->current_file_index, 0);
    EXPECT_EQ(tab->progress_text->text(), "29/100 (28%)");  // stays until the next run

    tab->init_progress_bar(3);
    tab->update_progress_bar();
    EXPECT_EQ(tab->progress_text->text(), "1/3 (33%)");
    tab->init_progress_bar(0);
    EXPECT_EQ(tab->progress_text->text(), "0/0 (0%)");
    EXPECT_NE(tab->progress_bar->maximum(), 0);  // an empty run is not shown as busy
}

TEST_F(ExtractionTab, ElapsedTimeLinesEveryMinuteUntilStopped) {
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 0, 0));
    QDateTime now = start;
    // The injected clock sets the time that each tick reads.
    tab->set_clock([&now] { return now; });
    tab->extraction_start_time = start;

    tab->start_progress_updates();  // the immediate call writes nothing
    EXPECT_TRUE(log_lines().isEmpty());
    ASSERT_TRUE(tab->progress_timer_pending());
    // The timer is set to fire once a minute.
    EXPECT_EQ(tab->progress_timer->interval(), 60000);

    // Three ticks in a run of three and a half minutes.
    for (int tick : {60, 120, 181}) {
        // Ticks at 60.4, 120.4 and 181.4 seconds write "01:00", "02:00" and "03:01": elapsed
        // minutes and seconds, with the fraction dropped.
        now = start.addMSecs(tick * 1000 + 400);
        tab->update_progress();
        // Each tick leaves the timer pending again for the next minute.
        EXPECT_TRUE(tab->progress_timer_pending());
    }
    now = start.addSecs(210);
    // Stopping at 3.5 minutes writes no line of its own and clears the start time.
    tab->stop_progress_updates();
    EXPECT_FALSE(tab->progress_timer_pending());
    EXPECT_FALSE(tab->extraction_start_time.has_value());
    tab->update_progress();  // a late tick does nothing and does not come back
    EXPECT_FALSE(tab->progress_timer_pending());

    EXPECT_EQ(log_lines(),
              (QStringList{"01:00 - Search in progress...", "02:00 - Search in progress...",
                           "03:01 - Search in progress..."}));
}

TEST_F(ExtractionTab, FailedLoadsAndMissingFiles) {
    TempDir dir;
    write_bytes(dir / "good.csv", "bank,ssn,iban\n");
    // bad.csv fails to load for a reason other than being missing.
    write_bytes(dir / "bad.csv", "bank,\xff\xfe\n");
    write_bytes(dir / "plain.rtf", "{\\rtf1 bank, ssn}\n");
    auto load = [&](const std::string& name) {
        tab->keywords_csv_path.set_value(QString::fromStdString((dir / name).string()));
        // load_keywords reads the file named by keywords_csv_path and reports success as a bool.
        return tab->load_keywords();
    };

    EXPECT_TRUE(load("good.csv"));
    EXPECT_EQ(tab->keywords_list.size(), 3u);
    // A missing file keeps the list in place.
    EXPECT_FALSE(load("missing.csv"));
    EXPECT_EQ(tab->keywords_list.size(), 3u);
    EXPECT_EQ(log_lines().back(), "Error: Keywords file not found.");
    // Any other failure empties it.
    EXPECT_FALSE(load("bad.csv"));
    EXPECT_TRUE(tab->keywords_list.empty());
    EXPECT_TRUE(log_lines().back().startsWith("Error loading keywords file: "));
    EXPECT_TRUE(load("good.csv"));
    // RTF is detected from the file's content; the failed parse empties the list and leaves two
    // log lines.
    EXPECT_FALSE(load("plain.rtf"));
    EXPECT_TRUE(tab->keywords_list.empty());
    EXPECT_EQ(log_lines().mid(log_lines().size() - 2),
              (QStringList{"Detected RTF format, extracting keywords...",
                           "Could not parse RTF keywords file."}));
}

TEST_F(ExtractionTab, ScanUsesTheCurrentListAndLogsTotals) {
    tab->keywords_list = {"bank", "Bank"};
    // Matching ignores case, so "BANK" and "bank" count for both keywords and "banking" does not:
    // 2 each, logged as a total of 4.
    EXPECT_EQ(tab->scan_text_for_keywords("BANK bank banking", "Email Body"),
              (KeywordCounts{{"bank", 2}, {"Bank", 2}}));
    EXPECT_EQ(log_lines(), QStringList{"Found 4 keyword matches in Email Body"});

    // A new list gives a new matcher; a scan with no match logs nothing.
    tab->keywords_list = {"ssn"};
    // A scan with no match logs nothing, so only two lines are in the log at the end.
    EXPECT_TRUE(tab->scan_text_for_keywords("BANK bank", "report.pdf").empty());
    EXPECT_EQ(tab->scan_text_for_keywords("SSN: 1", "report.pdf"), (KeywordCounts{{"ssn", 1}}));
    EXPECT_EQ(log_lines().size(), 2);
    EXPECT_EQ(log_lines().back(), "Found 1 keyword matches in report.pdf");
}

// The tab inside the main window: both Browse buttons write the one shared value.
TEST(ExtractionTabInMainWindow, SharesTheOutputDirectoryWithTheBottomBar) {
    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    PSTExtractorApp* tab = window.email_extractor;
    ASSERT_NE(tab, nullptr);
    // The tab's parent member is the main window's email tab page.
    EXPECT_EQ(tab->parent, window.email_tab);
    EXPECT_EQ(tab->output_dir_entry->text(), tab->output_dir_placeholder);
    // The bottom bar starts empty while the tab shows its placeholder.
    EXPECT_EQ(window.output_directory_entry->text(), "");

    dialogs.answer("/cases/from-bar");
    window.browse_output_directory();
    EXPECT_EQ(tab->output_dir_entry->text(), "/cases/from-bar");

    dialogs.answer("/cases/from-tab");
    tab->browse_output_dir();
    // Each Browse button writes the one shared value, so the other field follows it.
    EXPECT_EQ(window.output_directory_entry->text(), "/cases/from-tab");
}

}  // namespace
