// The window's keys and the order in which Tab walks its controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/breach_analysis_app.h"
#include "app/help_window.h"
#include "audit/ui/audit_log_viewer.h"
#include "extraction/ui/pst_extractor_app.h"
#include "support/scripted_dialogs.h"

namespace {

class WindowKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<BreachAnalysisApp>(dialogs);
        window->show();
        window->activateWindow();
        // ASSERT in SetUp stops the test if the window never becomes active, since without an
        // active window the focus changes and key clicks below would not reach the widgets they
        // target.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        viewer = window->audit_viewer;
    }

    // Focus is set first so the shortcut is resolved from inside that widget, as when a user types
    // in it; QTest takes the key and its modifiers as separate arguments, hence the split.
    void press(QWidget* focus, QKeyCombination key) {
        focus->setFocus();
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
    }

    // Object names of the widgets Tab visits from `start`, as many as `count`.
    QStringList tab_walk(QWidget* start, int count) {
        start->setFocus();
        // The first name is the start widget itself, so `count` includes it: a count of 22 records
        // the start plus 21 Tab presses.
        QStringList names{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < count; ++i) {
            // Each press goes to whichever widget holds focus now, so the walk follows the focus
            // chain rather than pressing Tab on `start` again and again.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << QApplication::focusWidget()->objectName();
        }
        return names;
    }

    // Declared before `window`, so the dialogs are built first and destroyed after the window, as
    // members are destroyed in reverse order of declaration.
    ScriptedDialogs dialogs;
    std::unique_ptr<BreachAnalysisApp> window;
    AuditLogViewer* viewer = nullptr;
};

TEST_F(WindowKeys, KeysWorkOnEitherTabAndInsideTextFields) {
    // F1 opens Help.
    press(viewer->ip_filter_entry, Qt::Key_F1);
    // F1 pressed inside a line edit still reaches the window: exactly one help window appears as a
    // child of it.
    EXPECT_EQ(window->findChildren<HelpWindow*>().size(), 1);

    // Ctrl+O asks for audit files, from a text field of the other tab too.
    window->notebook->setCurrentIndex(1);
    // The next chooser is scripted to be cancelled, so Ctrl+O records its request and loads
    // nothing.
    dialogs.cancel();
    press(window->email_extractor->pst_file_entry, Qt::CTRL | Qt::Key_O);
    ASSERT_EQ(dialogs.choosers().size(), 1u);
    EXPECT_EQ(dialogs.choosers()[0].kind, "open_files");
    EXPECT_EQ(dialogs.choosers()[0].title, "Select Microsoft Purview Audit Log CSV");
    // Asking for audit files also brings the audit tab (index 0) back to the front.
    EXPECT_EQ(window->notebook->currentIndex(), 0);

    // Ctrl+E exports, even where a text field would take it as "end of line".
    window->notebook->setCurrentIndex(1);
    // Pressed in a plain text edit and then in a line edit; with nothing loaded each press gives
    // the same No Data warning, so the two identical lines below show that neither field kept the
    // key for itself.
    press(window->email_extractor->email_ids_text, Qt::CTRL | Qt::Key_E);
    press(viewer->html_title_entry, Qt::CTRL | Qt::Key_E);
    const QString no_data =
        "warning: No Data: No data to export. Please load and/or apply filters to display data "
        "first.";
    EXPECT_EQ(dialogs.box_lines(), (QStringList{no_data, no_data}));
    EXPECT_EQ(window->notebook->currentIndex(), 0);
}

TEST_F(WindowKeys, TabFollowsTheLayout) {
    const QStringList audit_order = {"load_button",
                                     "load_signins_button",
                                     "ip_filter_entry",
                                     "exclude_ip_checkbox",
                                     "apply_ip_filter_button",
                                     "timezone_combo",
                                     "toggle_timezone_checkbox",
                                     "start_date_entry",
                                     "end_date_entry",
                                     "apply_date_filter_button",
                                     "clear_filter_button",
                                     "view_filters_button",
                                     "split_ip_button",
                                     "export_html_button",
                                     "accessed_items_button",
                                     "known_good_button",
                                     "html_title_entry",
                                     "comments_text",
                                     "tree",
                                     "send_emails_button",
                                     "output_directory_entry",
                                     "browse_button"};
    // The 22 names are the whole expected order from the load button; moving a widget in the
    // layout or one that stops taking focus changes the list.
    EXPECT_EQ(tab_walk(viewer->load_button, 22), audit_order);

    window->notebook->setCurrentIndex(1);
    PSTExtractorApp* tab = window->email_extractor;
    // The thirteenth step leaves the extraction tab's own controls and lands on the widget named
    // output_directory_entry.
    EXPECT_EQ(tab_walk(tab->pst_file_entry, 13),
              (QStringList{"pst_file_entry", "pst_file_browse_button", "output_dir_entry",
                           "output_dir_browse_button", "keywords_csv_entry",
                           "keywords_csv_browse_button", "import_button", "email_ids_text",
                           "disable_cleanup_check", "mailbox_root_entry", "extract_button",
                           "log_text", "output_directory_entry"}));
}

}  // namespace
