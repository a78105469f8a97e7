#pragma once

#include <QString>

class Dialogs;
class QWidget;

// Opens `file_path` with the desktop's default application for its type (xdg-open or open, run
// with the path as its only argument and waited for; the shell's open action on Windows).
// Problems are reported in message boxes over `parent`.
void open_file_with_system(QWidget* parent, const QString& file_path, Dialogs& dialogs);
