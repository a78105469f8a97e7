#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "extraction/email_scan_result.h"

class Colors;
class Dialogs;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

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

// Opens a new details window for one record.
EmailDetailsWindow* show_email_details(QWidget* main_window, const EmailScanResult& email_data,
                                       const Colors& colors, Dialogs& dialogs);
