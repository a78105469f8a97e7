/*
 * Declares the help window; text_area() exposes its text box.
 */
#pragma once

#include <QWidget>

class QPlainTextEdit;

// The free-standing, non-modal quick-start window.
class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* main_window);

    QPlainTextEdit* text_area() const { return text_; }

  private:
    QPlainTextEdit* text_;
};
