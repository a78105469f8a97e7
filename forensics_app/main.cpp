#include <QApplication>

#include "extraction/attachments/ocr_threads.h"
#include "shell/breach_analysis_app.h"
#include "shell/dialogs.h"

int main(int argc, char** argv) {
    // OCR needs OMP_THREAD_LIMIT=1 in place before the OpenMP runtime loads.
    restart_with_openmp_thread_limit(argv);
    QApplication app(argc, argv);
    QtDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    return app.exec();
}
