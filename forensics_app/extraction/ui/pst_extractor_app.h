#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extraction/email_scan_result.h"
#include "extraction/keyword_matcher.h"
#include "shell/shared_data.h"

class AppStyle;
class Colors;
class Dialogs;
class QCheckBox;
class QComboBox;
class QEvent;
class QFocusEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;
class BackgroundTask;
struct ExposureTable;
struct MailboxSearchRequest;
struct MailboxSearchResult;
struct AccessLog;

// The email extraction and keyword scanning tab: its inputs, identifier list, status log,
// progress row and elapsed-time timer, and the keyword list.
class PSTExtractorApp : public QObject {
    Q_OBJECT
  public:
    PSTExtractorApp(QWidget* parent, SharedData& shared_data, const Colors& colors, AppStyle& style,
                    Dialogs& dialogs);
    ~PSTExtractorApp() override;

    // Status log: appends one line and shows it at once. GUI thread only.
    void log_message(const QString& message);

    // Progress row.
    void init_progress_bar(int total);
    void update_progress_bar();
    void update_progress_display();
    void hide_progress_bar();
    // Shows the row with a busy bar and "Extracting PST file...", for the unpacking phase.
    void show_indeterminate_progress();

    // Elapsed-time timer: a line every minute while extraction_start_time is set.
    void start_progress_updates();
    void update_progress();
    void stop_progress_updates();
    bool progress_timer_pending() const;

    // Output-directory placeholder.
    void update_output_dir_display();
    void on_output_dir_focus_in(QFocusEvent* event);
    void on_output_dir_focus_out(QFocusEvent* event);

    // Button actions.
    void browse_pst_file();
    void browse_output_dir();
    void browse_keywords_csv();
    void import_emails_from_audit();
    // The access log that goes with the identifiers into the next run (null: none); the Sync
    // check box is open only when it holds Sync items.
    void use_access_log(std::shared_ptr<const AccessLog> log);
    const std::shared_ptr<const AccessLog>& access_log() const { return access_log_; }
    // What a choice in the PST and keyword choosers does; a dropped file does the same.
    void use_pst_file(const QString& path);
    void use_keywords_file(const QString& path);

    // Keywords: reads keywords_csv_path into keywords_list; true when the file was read.
    bool load_keywords();
    // Counts the keywords of keywords_list in `text` and logs the total, if any.
    KeywordCounts scan_text_for_keywords(std::string_view text, const QString& source_name);
    // The matcher over the current keywords_list, built once per list and safe to share with
    // another thread.
    std::shared_ptr<const KeywordMatcher> keyword_matcher();

    // Whether the temporary folder is kept ("Keep temporary files (for debugging)").
    bool disable_cleanup() const;

    // The extraction run: checks the inputs and starts the search on its own thread.
    void start_extraction();
    // Asks the run under way to stop after the message it is on; its manifest still lists
    // everything it saved.
    void cancel_extraction();
    // The ends of a run, on the GUI thread. An empty message means the run reported its failure.
    void extraction_complete_success();
    void extraction_complete_error(const QString& error_message);
    void extraction_cancelled();
    void cleanup_temp_dir();
    bool run_in_progress() const;
    // Where the program keeps its data files (a packaged readpst lives in its bin folder).
    QString data_dir;
    // What a finished run hands over to (the results window); set by the main window.
    std::function<void(const std::vector<EmailScanResult>&)> show_results_window;

    std::vector<EmailScanResult> email_scan_results;
    // The last finished run's exposure report rows; null before one.
    std::shared_ptr<const ExposureTable> exposure;

    // Replaces the clock that the elapsed-time lines read (tests).
    void set_clock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    QWidget* parent = nullptr;
    SharedData& shared_data;
    const Colors& colors;
    AppStyle& style;

    ObservableText pst_file_path;
    ObservableText keywords_csv_path;
    ObservableText& output_dir_path;  // the shared output directory itself
    const QString output_dir_placeholder = "(Investigation Output Directory by default)";
    QString temp_extract_dir;
    std::vector<std::string> keywords_list;
    std::optional<QDateTime> extraction_start_time;
    QTimer* progress_timer = nullptr;
    int total_files = 0;
    int current_file_index = 0;

    QFrame* main_frame = nullptr;
    QLineEdit* pst_file_entry = nullptr;
    QLineEdit* output_dir_entry = nullptr;
    QLineEdit* keywords_csv_entry = nullptr;
    QPushButton* import_button = nullptr;
    QPlainTextEdit* email_ids_text = nullptr;
    QCheckBox* disable_cleanup_check = nullptr;
    QCheckBox* scan_sync_folders_check = nullptr;
    // "Mailbox in this PST": the mailboxes the imported access log names; open only with one.
    QComboBox* mailbox_choice = nullptr;
    // The mailbox's root folder below readpst's output; empty: found from the log's folders.
    QLineEdit* mailbox_root_entry = nullptr;
    QPushButton* extract_button = nullptr;
    QPushButton* cancel_button = nullptr;  // open while a run is under way
    QFrame* progress_frame = nullptr;
    QLabel* progress_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* progress_text = nullptr;
    QPlainTextEdit* log_text = nullptr;

  Q_SIGNALS:
    // A run's completion has finished (tests wait for it).
    void extraction_finished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void create_layout();
    void set_tab_order();
    void accept_file_drops();
    void restore_keyword_file();
    void on_shared_output_changed();
    void set_output_dir_color(const QString& color);

    Dialogs& dialogs_;
    std::function<QDateTime()> clock_;
    bool showing_placeholder_ = false;
    std::shared_ptr<const KeywordMatcher> matcher_;
    // The keep-temporary-files choice as the worker may read it.
    std::shared_ptr<std::atomic<bool>> keep_temporary_files_;
    std::shared_ptr<const AccessLog> access_log_;
    // The contexts and filters that came with the access log from the audit tab.
    std::vector<std::string> handoff_sessions_;
    std::vector<std::string> handoff_filters_;
    // The search as the widgets ask for it.
    MailboxSearchRequest search_request();
    void finish_run(MailboxSearchResult& result);
    // Declared last: destroyed first, so a run still under way is stopped and waited for while
    // the rest of the tab is whole.
    std::unique_ptr<BackgroundTask> run_task_;
};
