#pragma once

#include <QByteArray>
#include <QString>

// What the program keeps from one start to the next, through QSettings under the application's
// organisation and name: places and display choices only. Case data (message identifiers, report
// titles and comments, the PST file) is never stored.
namespace remembered {

QString output_directory();
void set_output_directory(const QString& path);

// The folder a file or folder chooser was last answered in, by the chooser's title.
QString chooser_folder(const QString& chooser_title);
void set_chooser_folder(const QString& chooser_title, const QString& folder);

// The audit tab's time-zone choice and its "Display Local Time" switch.
QString time_zone();
void set_time_zone(const QString& zone);
bool local_time();
void set_local_time(bool on);

// The analyst's known-good list of addresses, ranges and AS numbers (empty: none chosen).
QString known_good_file();
void set_known_good_file(const QString& path);
// The offline address data folder, when not the one installed (empty: the installed one).
QString ip_data_dir();

QString keyword_file();
void set_keyword_file(const QString& path);

QByteArray window_geometry();
void set_window_geometry(const QByteArray& geometry);

}  // namespace remembered
