#include <QApplication>

#include "shell/breach_analysis_app.h"
#include "shell/dialogs.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QtDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    return app.exec();
}
