#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audit/audit_table.h"
#include "audit/operation_columns.h"
#include "audit/ui/accessed_items_window.h"
#include "audit/ui/entry_tooltip.h"
#include "common/access_log.h"
#include "common/sign_in.h"

class AppStyle;
class BackgroundTask;
struct SignInLoad;
class QLabel;
class TaskProgressRow;
class Colors;
class Dialogs;
class OperationGridModel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTabWidget;
class QWidget;
struct SharedData;

class IpContextSource;
struct AuditImport;
struct AuditReportResult;
struct HandoffResult;
struct SplitResult;

// The chooser's file types: every shape the loader reads (told apart by content, not name).
inline constexpr const char* kAuditLogFileTypes =
    "Audit logs (*.csv *.json *.jsonl *.ndjson *.log *.txt);;CSV files (*.csv);;"
    "JSON files (*.json *.jsonl *.ndjson);;All files (*)";

// The chooser's file types for Entra ID sign-in logs (told apart by content as well).
inline constexpr const char* kSignInLogFileTypes =
    "Sign-in logs (*.csv *.json *.jsonl *.ndjson *.txt);;All files (*)";

// The audit-log workbench: loading an export, the operation grid, its tooltip and details.
//
// Loading, the report export, the split and the hand-off run on a worker thread while the window
// stays responsive; the progress row shows how far they have got, and loading and exporting can
// be cancelled. One runs at a time, and the controls that would touch the table wait for it.
class AuditLogViewer : public QObject {
    Q_OBJECT
  public:
    AuditLogViewer(QWidget* parent, SharedData& shared_data, const Colors& colors, AppStyle& style,
                   Dialogs& dialogs, QTabWidget* notebook);
    ~AuditLogViewer() override;

    void load_csv();
    // Loads the files, in this order, as one table, as `load_csv` does once they are chosen.
    void load_csv_files(const QStringList& paths);
    void load_csv_file(const QString& path) { load_csv_files({path}); }
    // Asks for Entra ID sign-in logs and reads them beside the exports.
    void load_signins();
    // Reads the sign-in logs on the tab's task (a tenant's non-interactive sign-ins run to
    // hundreds of megabytes) and adds their sign-ins to the loaded ones; a file that is not one
    // is an error box and adds nothing. Then loads `exports_after` as load_csv_files does. The
    // accessed items and the hand-off join the sign-ins to their contexts.
    void load_signin_files(const QStringList& paths, const QStringList& exports_after = {});
    const std::vector<SignIn>& signins() const { return signins_; }
    void display_data();
    void on_timezone_change();
    void toggle_timezone_display();
    void refresh_display_with_timezone();
    void show_tooltip(int x, int y, const QString& text);
    void hide_tooltip();
    void show_details_popup(uint32_t row_label);
    void apply_filters();
    void clear_filter();
    void view_applied_filters();
    void _remove_filter(const QString& kind, QWidget* manager);
    void send_emails_to_extraction_tab();
    void split_by_ip();
    void export_to_html();
    // Asks for the known-good list file, reads it and keeps it for later starts.
    void choose_known_good_list();
    // Where the addresses come from: the offline data and the chosen known-good list (made on
    // first use; the data itself is read on the first lookup).
    std::shared_ptr<const IpContextSource> ip_context();
    // Builds the accessed items of `df` and shows them in their window (opened once, then
    // refreshed).
    void open_accessed_items();

    // The row label shown at (grid row, operation), as the grid last drew it.
    std::optional<uint32_t> cell_data_map(int grid_row, const QString& operation) const;
    bool has_table() const { return original_df_ != nullptr; }
    const AuditView* df() const { return df_ ? &*df_ : nullptr; }
    std::shared_ptr<AuditTable> original_df() const { return original_df_; }
    QString selected_timezone() const;
    bool display_local_time() const;
    EntryTooltip* tooltip() const { return tooltip_; }
    AccessedItemsWindow* accessed_items_window() const { return accessed_window_; }
    // The possible gaps in the evidence that the last successful load found.
    const std::vector<std::string>& export_gaps() const { return export_gaps_; }
    // A load, export, split or hand-off is under way.
    bool busy() const;
    // Asks the load or export under way to stop.
    void cancel_task();

    QWidget* parent = nullptr;
    QPushButton* load_button = nullptr;
    QPushButton* load_signins_button = nullptr;
    QLabel* signins_label = nullptr;  // how many sign-ins are loaded
    QLineEdit* ip_filter_entry = nullptr;
    QCheckBox* exclude_ip_checkbox = nullptr;
    QPushButton* apply_ip_filter_button = nullptr;
    QComboBox* timezone_combo = nullptr;
    QCheckBox* toggle_timezone_checkbox = nullptr;
    QLineEdit* start_date_entry = nullptr;
    QLineEdit* end_date_entry = nullptr;
    QPushButton* apply_date_filter_button = nullptr;
    QPushButton* clear_filter_button = nullptr;
    QPushButton* view_filters_button = nullptr;
    QPushButton* split_ip_button = nullptr;
    QPushButton* export_html_button = nullptr;
    QPushButton* accessed_items_button = nullptr;
    QPushButton* known_good_button = nullptr;
    QLineEdit* html_title_entry = nullptr;
    QPlainTextEdit* comments_text = nullptr;
    QTableView* tree = nullptr;
    QPushButton* send_emails_button = nullptr;
    // Shown over the empty grid until a table is shown.
    QLabel* empty_hint = nullptr;
    TaskProgressRow* progress_row = nullptr;

  Q_SIGNALS:
    // A load, export, split or hand-off has ended and shown its messages.
    void task_finished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct LoadOutcome;
    struct HandoffOutcome;
    void create_widgets();
    void set_tab_order();
    void accept_file_drops();
    void restore_time_zone_choice();
    void update_empty_hint();
    // The work of each background operation, and its end on the GUI thread.
    void begin_task(const QString& text, bool cancellable);
    void end_task();
    void on_task_progress(int stage, int permille);
    void finish_load(LoadOutcome& outcome);
    // Adds sign-ins read from files, with their notes, and shows the count.
    void add_loaded_signins(SignInLoad& load);
    void finish_export(const AuditReportResult& result, const QString& path);
    struct SplitOutcome;
    void finish_split(const SplitOutcome& outcome, const QString& dir);
    void finish_handoff(HandoffOutcome& outcome);
    struct AccessedBuilt;
    void finish_accessed_items(AccessedBuilt& built);
    void show_import_notes(const AuditImport& loaded);
    // Draws the grid; `prepared` holds the operation columns when they were worked out already.
    void show_grid(std::vector<OperationColumn>* prepared);
    void warn_audit_data_missing();
    void update_display_dates();
    void on_tree_motion(const QPoint& pos, const QPoint& global_pos);
    void on_tree_click(const QPoint& pos);
    std::optional<uint32_t> entry_at(const QPoint& pos) const;
    void fit_columns();

    SharedData& shared_data_;
    const Colors& colors_;
    AppStyle& style_;
    Dialogs& dialogs_;
    std::shared_ptr<IpContextSource> ip_context_;
    QTabWidget* notebook_;
    std::shared_ptr<AuditTable> original_df_;
    std::optional<AuditView> df_;
    // The filters df_ was made with, in words (see filter_words): they go with the hand-off.
    std::vector<std::string> applied_filters_;
    OperationGridModel* model_ = nullptr;
    QPointer<EntryTooltip> tooltip_;
    QPointer<AccessedItemsWindow> accessed_window_;
    std::vector<std::string> export_gaps_;
    std::vector<SignIn> signins_;
    BackgroundTask* task_ = nullptr;
    // What each progress stage of the task under way is called, and its share of the bar.
    struct Stage {
        QString text;
        int from = 0;  // thousandths of the bar
        int to = 1000;
    };
    std::vector<Stage> stages_;
};
