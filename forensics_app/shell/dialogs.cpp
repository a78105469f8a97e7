/*
 * Implements the shared choosers of Dialogs and their Qt-backed answers. Each public chooser looks
 * up the folder remembered for its title and asks the protected ask_* hook. It treats an empty
 * answer as cancelled, then remembers the folder of what was chosen before returning it. QtDialogs
 * fills the hooks with QFileDialog and the messages with QMessageBox, all parented to the
 * top-level window of the given widget.
 */
#include "shell/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "shell/remembered.h"

namespace {

// Dialogs are parented to the top-level window so they centre over it; a null parent stays null.
QWidget* top_of(QWidget* parent) {
    return parent ? parent->window() : nullptr;
}

// A remembered folder that is no longer a directory is ignored, so the chooser opens where the
// platform chooses.
QString remembered_folder(const QString& title) {
    const QString folder = remembered::chooser_folder(title);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// For a file, the folder containing it is stored; for a chosen folder, the folder itself is
// stored.
void remember_folder_of(const QString& title, const QString& path, bool is_folder) {
    const QFileInfo info(path);
    remembered::set_chooser_folder(title,
                                   is_folder ? info.absoluteFilePath() : info.absolutePath());
}

}  // namespace

// Only the file name is checked for a dot, so a dot in a folder name does not count.
// "/cases/v1.0/report" with "csv" becomes "/cases/v1.0/report.csv", while "report.old" stays as it
// is.
QString with_default_suffix(const QString& path, const QString& suffix) {
    if (suffix.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.'))) {
        return path;
    }
    return path + QLatin1Char('.') + suffix;
}

std::optional<QString> Dialogs::open_file(QWidget* parent, const QString& title,
                                          const QString& filters) {
    const auto paths = ask_open(parent, {title, filters, remembered_folder(title), {}, {}}, false);
    if (!paths || paths->isEmpty() || paths->front().isEmpty()) {
        return std::nullopt;
    }
    remember_folder_of(title, paths->front(), false);
    return paths->front();
}

std::optional<QStringList> Dialogs::open_files(QWidget* parent, const QString& title,
                                               const QString& filters) {
    auto paths = ask_open(parent, {title, filters, remembered_folder(title), {}, {}}, true);
    if (!paths) {
        return std::nullopt;
    }
    // Empty entries are dropped before the check, and only the first file's folder is remembered.
    paths->removeAll(QString());
    if (paths->isEmpty()) {
        return std::nullopt;
    }
    remember_folder_of(title, paths->front(), false);
    return paths;
}

std::optional<QString> Dialogs::save_file(QWidget* parent, const QString& title,
                                          const QString& suggested_name, const QString& filters,
                                          const QString& default_suffix) {
    const auto path = ask_save(
        parent, {title, filters, remembered_folder(title), suggested_name, default_suffix});
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    // The folder is remembered before the suffix is added, since the suffix does not change it.
    remember_folder_of(title, *path, false);
    return with_default_suffix(*path, default_suffix);
}

std::optional<QString> Dialogs::choose_directory(QWidget* parent, const QString& title) {
    const auto dir = ask_directory(parent, {title, {}, remembered_folder(title), {}, {}});
    if (!dir || dir->isEmpty()) {
        return std::nullopt;
    }
    remember_folder_of(title, *dir, true);
    return dir;
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(top_of(parent), title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(top_of(parent), title, text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(top_of(parent), title, text);
}

bool QtDialogs::confirm(QWidget* parent, const QString& title, const QString& text) {
    // No is the default button, so pressing Enter answers No.
    return QMessageBox::question(top_of(parent), title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QStringList> QtDialogs::ask_open(QWidget* parent, const Chooser& chooser,
                                               bool several) {
    if (several) {
        const QStringList paths = QFileDialog::getOpenFileNames(top_of(parent), chooser.title,
                                                                chooser.folder, chooser.filters);
        // An empty list from the dialog means cancelled, so it maps to nothing.
        return paths.isEmpty() ? std::nullopt : std::optional<QStringList>(paths);
    }
    const QString path = QFileDialog::getOpenFileName(top_of(parent), chooser.title, chooser.folder,
                                                      chooser.filters);
    return path.isEmpty() ? std::nullopt : std::optional<QStringList>(QStringList{path});
}

std::optional<QString> QtDialogs::ask_save(QWidget* parent, const Chooser& chooser) {
    // The dialog starts at the remembered folder joined with the suggested name, so folder
    // "/cases" and "mail.csv" give "/cases/mail.csv". With no folder, it starts at the bare name.
    QString start = chooser.folder;
    if (!chooser.suggested_name.isEmpty()) {
        start =
            start.isEmpty() ? chooser.suggested_name : QDir(start).filePath(chooser.suggested_name);
    }
    QFileDialog dialog(top_of(parent), chooser.title, start, chooser.filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(chooser.default_suffix);
    // Qt's own dialog adds the suffix before it asks about replacing a file, so the question
    // names the file that is really written; a platform dialog may ask about the bare name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().front();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

std::optional<QString> QtDialogs::ask_directory(QWidget* parent, const Chooser& chooser) {
    const QString dir =
        QFileDialog::getExistingDirectory(top_of(parent), chooser.title, chooser.folder);
    return dir.isEmpty() ? std::nullopt : std::optional<QString>(dir);
}
