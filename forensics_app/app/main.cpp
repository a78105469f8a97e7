#include <QApplication>
#include <cstdlib>

#include "app/breach_analysis_app.h"
#include "extraction/attachments/ocr_threads.h"
#include "extraction/ui/pst_extractor_app.h"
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
    const int code = app.exec();
    if (window.email_extractor && window.email_extractor->run_in_progress()) {
        // An extraction run does not keep the program alive: leave without waiting for it and
        // without tearing down what its thread still uses.
        std::_Exit(code);
    }
    return code;
}
