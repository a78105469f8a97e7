#pragma once

#include <QString>
#include <ostream>

// Failure messages show Qt text as text (a QStringList as a list of quoted strings).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
