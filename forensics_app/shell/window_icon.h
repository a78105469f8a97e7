#pragma once

#include <QIcon>
#include <QString>

// Where the window icon lives: beside the program, or in the installed data folder
// (<prefix>/share/quelvane).
QString window_icon_path();

// Loads the icon at `path` and makes it the icon of `window` and of every later window.
// A missing file changes nothing; a file that cannot be loaded writes
// "Could not load application icon: {e}" to standard output.
void install_window_icon(QWidget* window, const QString& path);
