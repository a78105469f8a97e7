#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/accessed_items.h"
#include "audit/audit_table.h"
#include "common/access_log.h"

class AccessContextsModel;
class AccessedItemsModel;
class AppStyle;
class BackgroundTask;
class Dialogs;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
struct ExportOutcome;

// The accessed items of the audit tab's current view: the coverage statement above a sortable,
// filterable table of the items and, beside it, the table of their contexts (sessions) with a
// check box for the intruder's, and their exports (CSV, and Timesketch lines for the items
// shown and for the whole loaded table). The exports run on a worker thread.
class AccessedItemsWindow : public QWidget {
    Q_OBJECT
  public:
    AccessedItemsWindow(QWidget* parent, Dialogs& dialogs, AppStyle& style);
    ~AccessedItemsWindow() override;

    // Shows `log` (built from the view) with times in the display zone; `whole` is the loaded
    // table that the table export writes. `networks` fill the network column of the view and
    // its exports; `address_data` (the address data's lines) follow the coverage statement.
    void show_log(std::shared_ptr<const AccessLog> log, std::shared_ptr<AuditTable> whole,
                  bool local_time, const QString& zone,
                  std::shared_ptr<const ItemNetworks> networks = nullptr,
                  const std::vector<std::string>& address_data = {});

    void export_csv();
    void export_timesketch_items();
    void export_timesketch_table();
    // Applies the filter field's text now (it is otherwise applied shortly after typing stops).
    void apply_filter();
    bool busy() const;

    AccessedItemsModel* model() const { return model_; }
    AccessContextsModel* contexts_model() const { return contexts_model_; }
    // The sessions of the contexts ticked as the intruder's.
    std::vector<std::string> intruder_sessions() const;
    QPlainTextEdit* coverage_text = nullptr;
    QLineEdit* filter_entry = nullptr;
    QLabel* count_label = nullptr;
    QTabWidget* views = nullptr;  // the items and the contexts
    QTableView* items_table = nullptr;
    QTableView* contexts_table = nullptr;
    // Says how many tenant actions (app consents and grants) the log has: they belong to no
    // context. Hidden when there are none.
    QLabel* tenant_actions_label = nullptr;
    // The sign-ins from the log's addresses that joined no context, one line each (plain text);
    // hidden when there are none.
    QLabel* unmatched_signins_label = nullptr;
    QPushButton* export_csv_button = nullptr;
    QPushButton* export_timesketch_items_button = nullptr;
    QPushButton* export_timesketch_table_button = nullptr;

  Q_SIGNALS:
    // An export has ended and shown its message.
    void export_finished();

  private:
    std::optional<QString> ask_path(const QString& title, const QString& name,
                                    const QString& filters, const QString& suffix);
    void run_export(const QString& path, std::function<ExportOutcome()> work, const QString& what);
    void finish_export(const ExportOutcome& outcome, const QString& path, const QString& what);
    void update_count();
    void set_exporting(bool on);

    Dialogs& dialogs_;
    AccessedItemsModel* model_ = nullptr;
    AccessContextsModel* contexts_model_ = nullptr;
    QTimer* filter_timer_ = nullptr;
    BackgroundTask* task_ = nullptr;
    std::shared_ptr<AuditTable> whole_;
    bool local_time_ = false;
    std::string zone_ = "UTC";
};
