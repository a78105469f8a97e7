#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// A slim row that shows the work under way: what it is doing, a determinate bar and, for work
// that can be stopped, a Cancel button. Hidden while nothing runs.
class TaskProgressRow : public QWidget {
    Q_OBJECT
  public:
    explicit TaskProgressRow(QWidget* parent = nullptr);

    // Shows the row at 0 % with `text`; the Cancel button only when the work can be stopped.
    void begin(const QString& text, bool cancellable);
    // `permille`: thousandths of the whole work.
    void set_progress(const QString& text, int permille);
    // After Cancel was pressed, until the work has stopped.
    void show_cancelling();
    void end();

    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel_button = nullptr;

  Q_SIGNALS:
    void cancel_requested();

  private:
    bool cancelling_ = false;
};
