// What the window remembers from one start to the next, and what it never stores.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "extraction/ui/pst_extractor_app.h"
#include "support/gui_wait.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Reports a missing child by name through EXPECT_NE and still returns the pointer, null included.
QPushButton* button(QObject* in, const char* name) {
    auto* found = in->findChild<QPushButton*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// One window sets places and choices, types case data and closes; a second window must restore the
// first kind and none of the second.
TEST(RememberedSettings, PlacesAndChoicesSurviveARestartCaseDataNever) {
    TempDir dir;
    fs::create_directories(dir / "exports");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "keywords");
    fs::copy_file(testing_support::real_purview_export(), dir / "exports" / "audit.csv");
    testing_support::write_bytes(dir / "keywords" / "words.txt", "invoice\nwire\n");
    // The PST file name holds "falcon", so the scan of the settings file below would catch its
    // path if it were stored.
    const QString case_pst = qpath(dir / "mailbox-of-falcon.pst");
    testing_support::write_bytes(dir / "mailbox-of-falcon.pst", "not a real PST");

    {
        // Each answer is queued before the click that opens the chooser it answers.
        ScriptedDialogs dialogs;
        BreachAnalysisApp window(dialogs);
        window.show();
        AuditLogViewer* viewer = window.audit_viewer;
        PSTExtractorApp* tab = window.email_extractor;

        dialogs.answer(qpath(dir / "out"));
        button(&window, "browse_button")->click();
        viewer->timezone_combo->setCurrentText("Europe/Paris");
        viewer->toggle_timezone_checkbox->setChecked(true);
        dialogs.answer(qpath(dir / "keywords" / "words.txt"));
        button(tab->main_frame, "keywords_csv_browse_button")->click();
        dialogs.answer(qpath(dir / "exports" / "audit.csv"));
        viewer->load_button->click();
        // The load runs while the window stays responsive; waiting on busy() keeps the case typing
        // below from racing it.
        testing_support::wait_until([&] { return !viewer->busy(); });
        ASSERT_TRUE(viewer->has_table());

        // Case data typed into the window.
        viewer->html_title_entry->setText("Operation Falcon");
        viewer->comments_text->setPlainText("Mailbox of the finance director");
        tab->email_ids_text->setPlainText("<falcon-42@example.com>");
        dialogs.answer(case_pst);
        // The PST chooser's folder, the temporary root, may be remembered, but the chosen PST path
        // must not be.
        button(tab->main_frame, "pst_file_browse_button")->click();

        // An unusual size, so that finding it after the restart shows the geometry was restored.
        window.resize(1234, 777);
        // Closed inside the block, so the first window is destroyed before the second one starts.
        window.close();
    }

    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    AuditLogViewer* viewer = window.audit_viewer;
    PSTExtractorApp* tab = window.email_extractor;

    // One stored directory must reach the shared value and both entry fields bound to it.
    EXPECT_EQ(window.shared_data.output_directory.value(), qpath(dir / "out"));
    EXPECT_EQ(window.output_directory_entry->text(), qpath(dir / "out"));
    EXPECT_EQ(tab->output_dir_entry->text(), qpath(dir / "out"));
    EXPECT_EQ(viewer->selected_timezone(), "Europe/Paris");
    EXPECT_TRUE(viewer->display_local_time());
    EXPECT_EQ(tab->keywords_csv_path.value(), qpath(dir / "keywords" / "words.txt"));
    EXPECT_EQ(window.size(), QSize(1234, 777));

    // Each chooser opens where it was last answered; one never answered opens where the
    // platform likes.
    dialogs.cancel();
    viewer->load_button->click();
    dialogs.cancel();
    button(tab->main_frame, "pst_file_browse_button")->click();
    dialogs.cancel();
    button(tab->main_frame, "keywords_csv_browse_button")->click();
    dialogs.cancel();
    button(&window, "browse_button")->click();
    // The entries follow the click order: audit export, PST, keywords, output.
    ASSERT_EQ(dialogs.choosers().size(), 4u);
    EXPECT_EQ(dialogs.choosers()[0].folder, qpath(dir / "exports"));
    // The PST chooser opens where the case PST was chosen.
    EXPECT_EQ(dialogs.choosers()[1].folder, qpath(dir.path()));
    EXPECT_EQ(dialogs.choosers()[2].folder, qpath(dir / "keywords"));
    EXPECT_EQ(dialogs.choosers()[3].folder, qpath(dir / "out"));

    // Nothing of the case came back, and nothing of it was stored.
    EXPECT_FALSE(viewer->has_table());
    // The default title returns, not the typed "Operation Falcon".
    EXPECT_EQ(viewer->html_title_entry->text(), "Audit Log Report");
    EXPECT_TRUE(viewer->comments_text->toPlainText().isEmpty());
    EXPECT_TRUE(tab->email_ids_text->toPlainText().isEmpty());
    EXPECT_TRUE(tab->pst_file_path.value().isEmpty());
    QSettings settings;
    // sync() writes pending changes, so the file read below holds everything stored.
    settings.sync();
    QFile stored(settings.fileName());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
    const QString text = QString::fromUtf8(stored.readAll());
    // Finding the time zone shows this is the real store, so the missing case texts mean
    // something.
    EXPECT_TRUE(text.contains("Europe/Paris"));
    // Case-insensitive, so each case text is caught in any capitalisation.
    for (const char* case_text : {"Falcon", "finance director", "falcon-42", "mailbox-of-falcon"}) {
        EXPECT_FALSE(text.contains(case_text, Qt::CaseInsensitive)) << case_text;
    }
}

// A window that finds nothing remembered takes the usual defaults: 1400 by 900, no output folder,
// UTC, local time off and no keyword file.
TEST(RememberedSettings, AFirstStartUsesTheUsualDefaults) {
    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    EXPECT_EQ(window.size(), QSize(1400, 900));
    EXPECT_TRUE(window.shared_data.output_directory.value().isEmpty());
    EXPECT_EQ(window.audit_viewer->selected_timezone(), "UTC");
    EXPECT_FALSE(window.audit_viewer->display_local_time());
    EXPECT_TRUE(window.email_extractor->keywords_csv_path.value().isEmpty());
}

}  // namespace
