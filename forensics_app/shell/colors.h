#pragma once

#include <QColor>
#include <QString>
#include <map>

// The palette, by role name. Every widget takes its colours from here.
class Colors {
  public:
    Colors();

    // The colour of a role; an unknown role is a programming error and gives black.
    QColor operator[](const QString& role) const;
    QString hex(const QString& role) const { return (*this)[role].name(); }

  private:
    std::map<QString, QColor> roles_;
};

// The row tint of grid rows whose MailItemsAccessed entry is a Sync access.
inline constexpr const char* kSyncTint = "#FFEEEE";
// The status label's "red".
inline constexpr const char* kStatusRed = "#D32F2F";
