// The tab's keyword list and the extraction run: checking the inputs, the worker thread and the
// completions.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "extraction/keyword_loader.h"
#include "extraction/run/message_id.h"
#include "extraction/search/mailbox_search.h"
#include "extraction/ui/pst_extractor_app.h"
#include "shell/address_context.h"
#include "shell/background_task.h"
#include "shell/dialogs.h"

namespace {

// An empty QString gives an empty path rather than one built from empty bytes, so an unset field
// passes through as "no path"; other text goes through QFile::encodeName, the local 8-bit
// file-name encoding.
std::filesystem::path to_path(const QString& path) {
    return path.isEmpty() ? std::filesystem::path()
                          : std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

// --- keywords -----------------------------------------------------------------------------

bool PSTExtractorApp::load_keywords() {
    // When the loader reports not_found, keywords_list keeps its previous contents; for every
    // other status, including a failed read, it is replaced by whatever keywords the result holds.
    // All of the loader's log lines are shown either way, and the return value is the loader's
    // ok().
    KeywordLoadResult result = load_keyword_file(to_path(keywords_csv_path.value()));
    if (result.status != KeywordLoadStatus::not_found) {
        keywords_list = std::move(result.keywords);
    }
    for (const auto& line : result.log_lines) {
        log_message(QString::fromStdString(line));
    }
    return result.ok();
}

// The matcher is rebuilt only when none exists yet or its keywords differ from keywords_list, so
// repeated scans with an unchanged list reuse one instance. A holder of an earlier shared_ptr
// keeps its matcher alive after a rebuild here.
std::shared_ptr<const KeywordMatcher> PSTExtractorApp::keyword_matcher() {
    if (!matcher_ || matcher_->keywords() != keywords_list) {
        matcher_ = std::make_shared<const KeywordMatcher>(keywords_list);
    }
    return matcher_;
}

// With no keywords or no text, empty counts come back without building a matcher. Otherwise the
// work goes to the free function of the same name (the leading :: picks it over this member), and
// a log line is written only when the scan produced one.
KeywordCounts PSTExtractorApp::scan_text_for_keywords(std::string_view text,
                                                      const QString& source_name) {
    if (keywords_list.empty() || text.empty()) {
        return {};
    }
    KeywordScan scan =
        ::scan_text_for_keywords(*keyword_matcher(), text, source_name.toStdString());
    if (scan.log_line) {
        log_message(QString::fromStdString(*scan.log_line));
    }
    return std::move(scan.counts);
}

// --- the extraction run --------------------------------------------------------------------

namespace {

// Shows what the worker does by posting to the tab on the GUI thread, in order. An error box
// holds the worker until the analyst has closed it, or until the run is asked to stop (the tab
// may then be waiting for the worker and cannot show the box).
class TabRunObserver : public RunObserver {
  public:
    // The tab is held through QPointer so that posting stops once it is destroyed. The task
    // reference is the worker's own TaskProgress, which outlives this observer because the
    // observer lives on the worker lambda's stack.
    TabRunObserver(QPointer<PSTExtractorApp> tab, Dialogs& dialogs,
                   std::shared_ptr<std::atomic<bool>> keep, TaskProgress& task)
        : tab_(std::move(tab)), dialogs_(dialogs), keep_(std::move(keep)), task_(task) {}

    // Each callback copies its arguments into the queued lambda, because the worker's values may
    // be gone by the time the GUI thread runs it.
    void log(const std::string& line) override {
        post([line](PSTExtractorApp* tab) { tab->log_message(QString::fromStdString(line)); });
    }
    void init_progress(int total) override {
        post([total](PSTExtractorApp* tab) { tab->init_progress_bar(total); });
    }
    void step_progress() override {
        post([](PSTExtractorApp* tab) { tab->update_progress_bar(); });
    }
    void hide_progress() override {
        post([](PSTExtractorApp* tab) { tab->hide_progress_bar(); });
    }
    // Blocks the worker until the box is closed. Shown is shared by the worker and the queued
    // lambda, so it stays alive for whichever side finishes last. The worker may stop waiting on
    // cancellation while the box is still open, and the GUI side then still writes to a live
    // object.
    void error_box(const std::string& title, const std::string& text) override {
        struct Shown {
            std::mutex mutex;
            std::condition_variable closed_cv;
            bool closed = false;
        };
        auto shown = std::make_shared<Shown>();
        Dialogs& dialogs = dialogs_;
        // Captures the Dialogs object itself rather than this, because the observer may already be
        // destroyed when the queued box finally runs.
        post([&dialogs, shown, title, text](PSTExtractorApp* tab) {
            dialogs.error(tab->main_frame, QString::fromStdString(title),
                          QString::fromStdString(text));
            const std::lock_guard<std::mutex> lock(shown->mutex);
            shown->closed = true;
            shown->closed_cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(shown->mutex);
        // The loop absorbs spurious wakeups. The 100 ms timeout re-checks cancelled(), since
        // cancellation never notifies closed_cv. If the tab is already gone, post drops the box,
        // and only cancellation ends the wait.
        while (!shown->closed && !task_.cancelled()) {
            shown->closed_cv.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    // keep_ is an atomic shared with the tab, so the worker can read it without a lock.
    bool keep_temporary_files() override { return keep_->load(); }
    bool cancelled() override { return task_.cancelled(); }

  private:
    // The tab is the context object of invokeMethod, so Qt discards a queued call whose tab was
    // destroyed after posting. The QPointer check skips posting when the tab is already gone.
    // Calls from this one thread to the tab run in the order they were posted, which keeps log
    // lines in sequence.
    template <typename Task>
    void post(Task task) {
        if (PSTExtractorApp* tab = tab_.data()) {
            QMetaObject::invokeMethod(
                tab, [tab, task] { task(tab); }, Qt::QueuedConnection);
        }
    }

    QPointer<PSTExtractorApp> tab_;
    Dialogs& dialogs_;
    std::shared_ptr<std::atomic<bool>> keep_;
    TaskProgress& task_;
};

}  // namespace

// An empty PST field adds nothing to psts instead of an empty path. The mailbox, sessions and
// filters are set only when an access log is present. The matcher is whatever keyword_matcher last
// built, possibly null.
MailboxSearchRequest PSTExtractorApp::search_request() {
    MailboxSearchRequest request;
    const QString pst = pst_file_path.value();
    if (!pst.isEmpty()) {
        request.psts.push_back(to_path(pst));
    }
    request.output_dir = to_path(output_dir_path.value());
    request.keyword_file = to_path(keywords_csv_path.value());
    request.keywords = keywords_list;
    request.matcher = matcher_;
    request.message_ids = message_id_lines(email_ids_text->toPlainText().toStdString());
    request.access_log = access_log_;
    if (access_log_) {
        request.selection.mailbox = mailbox_choice->currentData().toString().toStdString();
        request.selection.sessions = handoff_sessions_;
        request.selection.filters = handoff_filters_;
    }
    request.mailbox_root = mailbox_root_entry->text().trimmed().toStdString();
    request.scan_sync_folders = scan_sync_folders_check->isChecked();
    // Made afresh for each run: a list chosen in the audit tab since counts.
    request.ip_context = remembered_ip_context();
    request.data_dir = data_dir.toStdString();
    return request;
}

// The search is prepared synchronously on the GUI thread. The run is handed to the background task
// only after the refusal check, the UI lock-down and the start of the busy bar and timer.
void PSTExtractorApp::start_extraction() {
    if (run_in_progress()) {
        return;
    }
    const SearchPreparation prepared = prepare_mailbox_search(search_request());
    for (const std::string& line : prepared.keyword_log_lines) {
        log_message(QString::fromStdString(line));
    }
    // Keywords read during preparation are adopted even when the preparation then refuses the run.
    if (prepared.keywords_read) {
        keywords_list = *prepared.keywords_read;
    }
    if (prepared.refusal) {
        dialogs_.error(main_frame, "Error", QString::fromStdString(prepared.refusal->box));
        if (!prepared.refusal->log_line.empty()) {
            log_message(QString::fromStdString(prepared.refusal->log_line));
        }
        return;
    }
    const PreparedSearch& search = *prepared.search;
    matcher_ = search.inputs.matcher;
    for (const std::string& line : search.start_lines()) {
        log_message(QString::fromStdString(line));
    }
    extract_button->setEnabled(false);
    extract_button->setText("Extracting && Scanning...");
    cancel_button->setEnabled(true);
    show_indeterminate_progress();
    extraction_start_time = clock_();
    start_progress_updates();

    // The keep choice is stored before the worker starts, so the worker reads the check box as it
    // stood at launch. The previous run's results are cleared so that they do not remain while
    // this run is under way.
    keep_temporary_files_->store(disable_cleanup());
    email_scan_results.clear();
    exposure.reset();
    // The worker captures the inputs by value and the tab only through QPointer. The completion
    // captures this, which relies on run_task_ being destroyed before the rest of the tab.
    run_task_->start<MailboxSearchResult>(
        [tab = QPointer<PSTExtractorApp>(this), &dialogs = dialogs_, keep = keep_temporary_files_,
         inputs = search.inputs](TaskProgress& task) {
            TabRunObserver observer(tab, dialogs, keep, task);
            return run_mailbox_search(inputs, observer);
        },
        [this](MailboxSearchResult& result) { finish_run(result); });
}

// A cancel with no run, or a repeated cancel, returns early, so the stopping line is logged only
// once. The run's end still arrives through finish_run.
void PSTExtractorApp::cancel_extraction() {
    if (!run_in_progress() || run_task_->cancel_requested()) {
        return;
    }
    run_task_->cancel();
    cancel_button->setEnabled(false);
    log_message("Stopping the run after the current message...");
}

// False when the task object is null as well as when it is idle.
bool PSTExtractorApp::run_in_progress() const {
    return run_task_ && run_task_->running();
}

// The idle UI is restored before the outcome is dispatched, so any box a completion shows appears
// with Extract enabled again. The temporary folder path is taken from the result for
// cleanup_temp_dir. Both reported_failure and escaped go to the error path; an empty description
// there shows nothing.
void PSTExtractorApp::finish_run(MailboxSearchResult& result) {
    stop_progress_updates();
    hide_progress_bar();
    extract_button->setEnabled(true);
    extract_button->setText("Extract && Scan Emails");
    cancel_button->setEnabled(false);
    temp_extract_dir = QString::fromStdString(result.temp_extract_dir);
    email_scan_results = std::move(result.records);
    exposure = result.exposure;
    switch (result.outcome.kind) {
        case RunOutcome::Kind::success:
            extraction_complete_success();
            break;
        case RunOutcome::Kind::cancelled:
            extraction_cancelled();
            break;
        case RunOutcome::Kind::reported_failure:
        case RunOutcome::Kind::escaped:
            extraction_complete_error(QString::fromStdString(result.outcome.description));
            break;
    }
}

// Each completion emits extraction_finished last, after any box, results window and cleanup.
// disable_cleanup() is asked at completion time, not read from the value stored at launch.
void PSTExtractorApp::extraction_complete_success() {
    dialogs_.information(main_frame, "Success", "Email extraction and keyword scanning complete!");
    log_message("Email extraction and keyword scanning complete.");
    if (show_results_window) {
        show_results_window(email_scan_results);
    }
    if (!disable_cleanup()) {
        cleanup_temp_dir();
    }
    Q_EMIT extraction_finished();
}

void PSTExtractorApp::extraction_cancelled() {
    log_message("Extraction cancelled.");
    if (!disable_cleanup()) {
        cleanup_temp_dir();
    }
    Q_EMIT extraction_finished();
}

void PSTExtractorApp::extraction_complete_error(const QString& error_message) {
    if (!error_message.isEmpty()) {
        dialogs_.error(main_frame, "Extraction Error", "An error occurred: " + error_message);
        log_message("Extraction Error: " + error_message);
    }
    if (!disable_cleanup()) {
        cleanup_temp_dir();
    }
    Q_EMIT extraction_finished();
}

// The stored path is cleared only when removal reports success, so a folder that failed to go is
// kept for a later call. The remover's lines go to the status log.
void PSTExtractorApp::cleanup_temp_dir() {
    if (remove_temporary_folder(temp_extract_dir.toStdString(), [this](const std::string& line) {
            log_message(QString::fromStdString(line));
        })) {
        temp_extract_dir.clear();
    }
}
