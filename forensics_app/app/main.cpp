#include <QApplication>

#include "app/breach_analysis_app.h"
#include "extraction/attachments/ocr_threads.h"
#include "shell/dialogs.h"

int main(int argc, char** argv) {
    // OCR needs OMP_THREAD_LIMIT=1 in place before the OpenMP runtime loads.
    restart_with_openmp_thread_limit(argv);
    QApplication app(argc, argv);
    // Where the remembered folders, time zone and window size are kept (QSettings).
    QCoreApplication::setOrganizationName("Quelvane");
    QCoreApplication::setApplicationName("Quelvane");
    QtDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    // Closing the window during an extraction run asks first and stops the run; the tab waits for
    // it as the window is torn down.
    return app.exec();
}
