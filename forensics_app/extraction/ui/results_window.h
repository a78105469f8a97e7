#pragma once

#include <QWidget>
#include <vector>

#include "extraction/email_scan_result.h"

class AppStyle;
class Colors;
class Dialogs;
class EmailDetailsWindow;
class QLabel;
class QTableWidget;

// The records of one run in date order, one tinted row each; a double-click opens the details.
// Keeps its own copy of the records, so it keeps showing its run after later runs.
class ResultsWindow : public QWidget {
    Q_OBJECT
  public:
    ResultsWindow(QWidget* main_window, const std::vector<EmailScanResult>& records,
                  const Colors& colors, AppStyle& style, Dialogs& dialogs);

    // Opens the details of the first selected row; nothing without a selection.
    EmailDetailsWindow* on_email_double_click();

    // The records in row order.
    const std::vector<EmailScanResult>& rows() const { return rows_; }

    QLabel* summary_label = nullptr;
    QTableWidget* results_table = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* main_window_;
    const Colors& colors_;
    Dialogs& dialogs_;
    std::vector<EmailScanResult> rows_;
};

// Opens a results window for a run's records, or shows the "No Results" box when there are
// none (and returns nullptr). Switches every table view to the large table style.
ResultsWindow* show_results_window(QWidget* main_window,
                                   const std::vector<EmailScanResult>& email_scan_results,
                                   const Colors& colors, AppStyle& style, Dialogs& dialogs);
