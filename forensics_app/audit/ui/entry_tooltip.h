#pragma once

#include <QLabel>

class Colors;

// The border-less window that follows the pointer over the grid's cells.
class EntryTooltip : public QLabel {
    Q_OBJECT
  public:
    EntryTooltip(QWidget* main_window, const Colors& colors, const QString& text);
};
