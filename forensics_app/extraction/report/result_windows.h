#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "extraction/email_scan_result.h"

class AppStyle;
class Colors;
class Dialogs;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

// Opens `file_path` with the desktop's default application for its type (xdg-open or open, run
// with the path as its only argument and waited for; the shell's open action on Windows).
// Problems are reported in message boxes over `parent`.
void open_file_with_system(QWidget* parent, const QString& file_path, Dialogs& dialogs);

// One message's header values, its keyword matches per source and its scan errors; opens the
// saved message copy and the saved attachments. Keeps its own copy of the record.
class EmailDetailsWindow : public QWidget {
    Q_OBJECT
  public:
    EmailDetailsWindow(QWidget* main_window, EmailScanResult email_data, const Colors& colors,
                       Dialogs& dialogs);

    // "Open Email File": the saved message copy.
    void open_email_file();
    // Opens the file of the first selected matches row, if it has one.
    void on_match_double_click();

    const EmailScanResult& email_data() const { return email_data_; }

    QLabel* total_label = nullptr;
    QTableWidget* matches_table = nullptr;  // only with matches
    QPlainTextEdit* errors_text = nullptr;  // only with scan errors

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    EmailScanResult email_data_;
    Dialogs& dialogs_;
    std::vector<std::optional<QString>> match_paths_;  // per matches row
};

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

// Opens a new details window for one record.
EmailDetailsWindow* show_email_details(QWidget* main_window, const EmailScanResult& email_data,
                                       const Colors& colors, Dialogs& dialogs);
