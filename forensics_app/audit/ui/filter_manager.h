#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

// The modal list of filled-in filter fields, each with a Remove button.
class FilterManager : public QDialog {
    Q_OBJECT
  public:
    struct Line {
        QString text;
        QString kind;  // "ip", "start_date" or "end_date"
    };

    FilterManager(QWidget* main_window, const std::vector<Line>& lines,
                  std::function<void(const QString& kind, FilterManager* manager)> remove);
};
