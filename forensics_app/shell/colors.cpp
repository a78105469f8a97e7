/*
 * Holds a fixed palette of seven named roles. A lookup of an absent role gives black and adds
 * nothing to the map.
 */
#include "shell/colors.h"

Colors::Colors()
    : roles_{{"background", QColor("#F5F5F5")}, {"text", QColor("#333333")},
             {"border", QColor("#CCCCCC")},     {"primary", QColor("#607D8B")},
             {"secondary", QColor("#5CB85C")},  {"selected", QColor("#607D8B")},
             {"white", QColor("#FFFFFF")}} {}

QColor Colors::operator[](const QString& role) const {
    auto it = roles_.find(role);
    return it == roles_.end() ? QColor(Qt::black) : it->second;
}
