// Renders the main window for the README, after doing what a user would:
//
//   window_screenshot OUT.png [--audit CSV]... [--signins LOG]... [--page N] [--pst PST]
//                     [--keywords FILE] [--output DIR] [--ids FILE] [--handoff] [--run]
//                     [--accessed PNG] [--contexts PNG] [--results PNG]
//
// --audit loads the exports (as one table), --signins the sign-in logs beside them, --page shows
// that tab, --pst, --keywords and --output fill the extraction tab's fields as choosing them
// would, --ids types the identifiers of FILE, --handoff sends the audit view's identifiers (with
// their accessed items) to the extraction tab and imports them, and --run runs the extraction
// and waits for it. --accessed also renders the Accessed Items window of the audit view,
// --contexts the same window on its Contexts view, --results the results window of the run. Run
// it under xvfb-run, so that the real platform, fonts and styles are used. Nothing it does is
// remembered.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/breach_analysis_app.h"
#include "audit/ui/accessed_items_window.h"
#include "audit/ui/audit_log_viewer.h"
#include "extraction/ui/pst_extractor_app.h"
#include "extraction/ui/results_window.h"
#include "support/scripted_dialogs.h"

namespace {

struct Options {
    QString out;
    QStringList audit;
    int page = 0;
    QString pst;
    QString keywords;
    QString output;
    QString ids;
    bool handoff = false;
    bool run = false;
    QString accessed;
    QString contexts;
    QStringList signins;
    QString results;
};

bool parse(const QStringList& args, Options& options) {
    if (args.size() < 2) {
        return false;
    }
    options.out = args[1];
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& flag = args[i];
        if (flag == "--run" || flag == "--handoff") {
            (flag == "--run" ? options.run : options.handoff) = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            return false;
        }
        const QString value = args[++i];
        if (flag == "--audit") {
            options.audit << value;
        } else if (flag == "--page") {
            options.page = value.toInt();
        } else if (flag == "--pst") {
            options.pst = value;
        } else if (flag == "--keywords") {
            options.keywords = value;
        } else if (flag == "--output") {
            options.output = value;
        } else if (flag == "--ids") {
            options.ids = value;
        } else if (flag == "--accessed") {
            options.accessed = value;
        } else if (flag == "--contexts") {
            options.contexts = value;
        } else if (flag == "--signins") {
            options.signins << value;
        } else if (flag == "--results") {
            options.results = value;
        } else {
            return false;
        }
    }
    return true;
}

void wait_for(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Options options;
    if (!parse(QCoreApplication::arguments(), options)) {
        std::fprintf(
            stderr,
            "usage: window_screenshot OUT.png [--audit CSV]... [--page N] "
            "[--pst PST] [--keywords FILE] [--output DIR] [--ids FILE] [--handoff] [--run] "
            "[--accessed PNG] [--contexts PNG] [--results PNG] [--signins LOG]\n");
        return 2;
    }
    QTemporaryDir settings_dir;
    QCoreApplication::setOrganizationName("QuelvaneScreenshots");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());

    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    AuditLogViewer* viewer = window.audit_viewer;
    PSTExtractorApp* tab = window.email_extractor;
    if (!options.audit.isEmpty()) {
        viewer->load_csv_files(options.audit);
        wait_for([&] { return !viewer->busy(); });
    }
    if (!options.signins.isEmpty()) {
        viewer->load_signin_files(options.signins);
        wait_for([&] { return !viewer->busy(); });
    }
    if (!options.output.isEmpty()) {
        window.shared_data.output_directory.set_value(options.output);
    }
    if (!options.pst.isEmpty()) {
        tab->use_pst_file(options.pst);
    }
    if (!options.keywords.isEmpty()) {
        tab->use_keywords_file(options.keywords);
    }
    if (!options.ids.isEmpty()) {
        QFile ids(options.ids);
        if (ids.open(QIODevice::ReadOnly)) {
            tab->email_ids_text->setPlainText(QString::fromUtf8(ids.readAll()).trimmed());
        }
    }
    if (options.handoff) {
        viewer->send_emails_to_extraction_tab();
        wait_for([&] { return !viewer->busy(); });
        tab->import_button->click();
    }
    if (!options.accessed.isEmpty() || !options.contexts.isEmpty()) {
        viewer->accessed_items_button->click();
        wait_for([&] { return !viewer->busy() && viewer->accessed_items_window() != nullptr; });
    }
    window.notebook->setCurrentIndex(options.page);
    if (options.run) {
        bool finished = false;
        QObject::connect(tab, &PSTExtractorApp::extraction_finished, [&] { finished = true; });
        tab->start_extraction();
        wait_for([&] { return finished || !tab->run_in_progress(); });
    }
    QTimer::singleShot(1500, [&] {
        window.activateWindow();
        window.grab().save(options.out);
        if (!options.accessed.isEmpty()) {
            viewer->accessed_items_window()->grab().save(options.accessed);
        }
        if (!options.contexts.isEmpty()) {
            AccessedItemsWindow* items = viewer->accessed_items_window();
            items->views->setCurrentIndex(items->views->count() - 1);
            QCoreApplication::processEvents();
            items->grab().save(options.contexts);
        }
        const auto results = window.findChildren<ResultsWindow*>();
        if (!options.results.isEmpty() && !results.isEmpty()) {
            results.front()->grab().save(options.results);
        }
        app.quit();
    });
    return app.exec();
}
