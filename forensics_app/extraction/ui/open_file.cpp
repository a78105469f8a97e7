/*
 * Opens a file in the desktop's default application, with the method chosen at compile time. An
 * empty or missing path is rejected first with an error dialog. On Windows the shell opens the
 * file; on macOS and Linux the open or xdg-open helper runs and is waited for; any other system
 * only gets a warning asking the user to open the file by hand. Failure text gathered along the
 * way is reported in a single error dialog.
 */
#include "extraction/ui/open_file.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>

#include "shell/dialogs.h"

void open_file_with_system(QWidget* parent, const QString& file_path, Dialogs& dialogs) {
    if (file_path.isEmpty() || !QFileInfo::exists(file_path)) {
        dialogs.error(parent, "File Not Found", "The file could not be found:\n" + file_path);
        return;
    }
    QString failure;
#if defined(Q_OS_WIN)
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file_path))) {
        failure = "the shell could not open the file with its default application";
    }
#elif defined(Q_OS_MACOS) || defined(Q_OS_LINUX)
#if defined(Q_OS_MACOS)
    const QString program = "open";
#else
    const QString program = "xdg-open";
#endif
    QProcess process;
    process.setProgram(program);
    process.setArguments({file_path});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    // Neither wait has a timeout, so the calling thread blocks until the helper has exited.
    if (!process.waitForStarted(-1)) {
        failure = program + ": " + process.errorString();
    } else {
        process.waitForFinished(-1);
        // A crashed helper is reported as an abnormal end; a clean exit with code 2 becomes
        // "xdg-open returned non-zero exit status 2".
        if (process.exitStatus() != QProcess::NormalExit) {
            failure = program + " ended abnormally: " + process.errorString();
        } else if (process.exitCode() != 0) {
            failure = QStringLiteral("%1 returned non-zero exit status %2")
                          .arg(program)
                          .arg(process.exitCode());
        }
    }
#else
    dialogs.warning(parent, "Unsupported System",
                    "Cannot open files on " + QSysInfo::productType() +
                        " automatically. Please open manually:\n" + file_path);
    return;
#endif
    // An empty failure string means the open succeeded, so no dialog is shown.
    if (!failure.isEmpty()) {
        dialogs.error(parent, "Error Opening File",
                      "Could not open file:\n" + file_path + "\n\nError: " + failure);
    }
}
