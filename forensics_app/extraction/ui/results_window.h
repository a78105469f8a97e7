#pragma once

#include <QWidget>
#include <vector>

#include "extraction/email_scan_result.h"

class AppStyle;
class Colors;
class Dialogs;
class EmailDetailsWindow;
class QLabel;
class QTabWidget;
class QTableWidget;
struct ExposureTable;

// The records of one run in date order, one tinted row each; a double-click opens the details.
// Keeps its own copy of the records, so it keeps showing its run after later runs. With the
// exposure rows of a run that had an access log, the table is the first of several tabs: the
// identifiers found once, found several times (a row per copy), not found, and the messages
// presumed read by Sync; a double-click on a scanned message opens its details too.
class ResultsWindow : public QWidget {
    Q_OBJECT
  public:
    ResultsWindow(QWidget* main_window, const std::vector<EmailScanResult>& records,
                  const Colors& colors, AppStyle& style, Dialogs& dialogs,
                  const ExposureTable* exposure = nullptr);

    // Opens the details of the first selected row; nothing without a selection.
    EmailDetailsWindow* on_email_double_click();

    // The records in row order.
    const std::vector<EmailScanResult>& rows() const { return rows_; }

    // Opens the details of the first selected row of a class table; nothing for a row without
    // a scanned message.
    EmailDetailsWindow* on_class_double_click(QTableWidget* table);

    QLabel* summary_label = nullptr;
    QTableWidget* results_table = nullptr;
    // With exposure rows: the tabs and the class tables (found_table, several_table,
    // not_found_table, sync_table); null otherwise. The classes a run may add (sent_table,
    // throttled_table, forwarded_table) get a tab when they hold a message; null otherwise.
    QTabWidget* class_tabs = nullptr;
    QTableWidget* found_table = nullptr;
    QTableWidget* several_table = nullptr;
    QTableWidget* not_found_table = nullptr;
    QTableWidget* sync_table = nullptr;
    QTableWidget* sent_table = nullptr;
    QTableWidget* throttled_table = nullptr;
    QTableWidget* forwarded_table = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* main_window_;
    const Colors& colors_;
    Dialogs& dialogs_;
    void add_class_tabs(const ExposureTable& exposure, AppStyle& style);
    // A table of one class's messages; each row's record (if scanned) is noted for the
    // double-click.
    QTableWidget* message_table(const QString& name, const ExposureTable& exposure, int klass);
    QTableWidget* identifiers_table(const ExposureTable& exposure);

    std::vector<EmailScanResult> rows_;
    std::vector<EmailScanResult> records_;  // in run order, as the exposure rows name them
};

// Opens a results window for a run's records, or shows the "No Results" box when there are
// none (and returns nullptr). Switches every table view to the large table style.
// With the exposure rows of a run that had an access log, the window opens even without
// records: the identifiers not found are a result too.
ResultsWindow* show_results_window(QWidget* main_window,
                                   const std::vector<EmailScanResult>& email_scan_results,
                                   const Colors& colors, AppStyle& style, Dialogs& dialogs,
                                   const ExposureTable* exposure = nullptr);
