#include "shell/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

QWidget* top_of(QWidget* parent) {
    return parent ? parent->window() : nullptr;
}

std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(top_of(parent), title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(top_of(parent), title, text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(top_of(parent), title, text);
}

std::optional<QString> QtDialogs::open_file(QWidget* parent, const QString& title,
                                            const QString& filters) {
    return chosen(QFileDialog::getOpenFileName(top_of(parent), title, QString(), filters));
}

std::optional<QString> QtDialogs::save_file(QWidget* parent, const QString& title,
                                            const QString& suggested_name, const QString& filters) {
    return chosen(QFileDialog::getSaveFileName(top_of(parent), title, suggested_name, filters));
}

std::optional<QString> QtDialogs::choose_directory(QWidget* parent, const QString& title) {
    return chosen(QFileDialog::getExistingDirectory(top_of(parent), title));
}
