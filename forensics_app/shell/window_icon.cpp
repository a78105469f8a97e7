/*
 * Finds and installs the window icon. The path prefers the file beside the executable, then the
 * installed share folder. A file that fails to load is reported on standard output and leaves the
 * icons unchanged.
 */
#include "shell/window_icon.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

QString window_icon_path() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/favicon_512.png");
    // An installed program keeps its files in <prefix>/share/quelvane.
    const QString installed = QCoreApplication::applicationDirPath() +
                              QStringLiteral("/../share/quelvane/favicon_512.png");
    // The file beside the executable wins when present. When neither file exists, that path is
    // still returned, and install_window_icon then does nothing.
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
}

void install_window_icon(QWidget* window, const QString& path) {
    if (!QFileInfo::exists(path)) {
        return;
    }
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        const QString e = QStringLiteral("%1: %2").arg(path, reader.errorString());
        std::printf("Could not load application icon: %s\n", e.toUtf8().constData());
        // Flushed so the message shows at once even when standard output is a pipe.
        std::fflush(stdout);
        return;
    }
    const QIcon icon(QPixmap::fromImage(image));
    window->setWindowIcon(icon);
    // Setting the application icon too gives windows made later the same icon.
    QApplication::setWindowIcon(icon);
}
