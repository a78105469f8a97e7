// Renders the main window for the README: window_screenshot OUT.png [AUDIT.csv [PAGE]]
// Run under xvfb-run so that the real platform, fonts and styles are used.
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <QTabWidget>
#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "support/scripted_dialogs.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    if (argc > 2) {
        window.audit_viewer->load_csv_file(QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 3) {
        window.notebook->setCurrentIndex(QString::fromLocal8Bit(argv[3]).toInt());
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(1500, [&] {
        window.grab().save(out);
        app.quit();
    });
    return app.exec();
}
