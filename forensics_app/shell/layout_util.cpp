/*
 * Width is the font's average character width times `chars`, plus a fixed 12 pixels.
 */
#include "shell/layout_util.h"

#include <QFontMetrics>
#include <QWidget>

void set_width_in_chars(QWidget* widget, int chars) {
    const QFontMetrics metrics(widget->font());
    widget->setFixedWidth(metrics.averageCharWidth() * chars + 12);
}
