/*
 * Keeps each remembered value under a fixed key in a default QSettings, made fresh for each read
 * or write. Chooser folders get a key built from the chooser's title. The getters give an empty
 * string, false or empty bytes for a key never written, because those are what an invalid QVariant
 * converts to.
 */
#include "shell/remembered.h"

#include <QSettings>

namespace {

// A default-constructed QSettings uses the application's organisation and name, so every call here
// reaches the same store.
QVariant read(const QString& key) {
    return QSettings().value(key);
}

void write(const QString& key, const QVariant& value) {
    QSettings().setValue(key, value);
}

// Chooser titles become keys: anything but letters and digits turns into '_', so that a '/' in
// a title never opens a settings group.
QString chooser_key(const QString& title) {
    QString key = title;
    for (QChar& c : key) {
        if (!c.isLetterOrNumber()) {
            c = QLatin1Char('_');
        }
    }
    // For example the title "Choose PST file" gives "choosers/Choose_PST_file". Titles that differ
    // only in punctuation or spacing share one key.
    return QStringLiteral("choosers/") + key;
}

}  // namespace

namespace remembered {

QString output_directory() {
    return read("output_directory").toString();
}

void set_output_directory(const QString& path) {
    write("output_directory", path);
}

QString chooser_folder(const QString& chooser_title) {
    return read(chooser_key(chooser_title)).toString();
}

void set_chooser_folder(const QString& chooser_title, const QString& folder) {
    write(chooser_key(chooser_title), folder);
}

QString time_zone() {
    // The '/' in these literal keys places the values in settings groups such as "audit" and
    // "network".
    return read("audit/time_zone").toString();
}

void set_time_zone(const QString& zone) {
    write("audit/time_zone", zone);
}

bool local_time() {
    // Unset reads as false, so local time display starts off.
    return read("audit/local_time").toBool();
}

void set_local_time(bool on) {
    write("audit/local_time", on);
}

QString known_good_file() {
    return read("audit/known_good_file").toString();
}

void set_known_good_file(const QString& path) {
    write("audit/known_good_file", path);
}

QString ip_data_dir() {
    return read("network/ip_data_dir").toString();
}

QString keyword_file() {
    return read("extraction/keyword_file").toString();
}

void set_keyword_file(const QString& path) {
    write("extraction/keyword_file", path);
}

QByteArray window_geometry() {
    return read("window/geometry").toByteArray();
}

void set_window_geometry(const QByteArray& geometry) {
    write("window/geometry", geometry);
}

}  // namespace remembered
