// The tab's keyword list and the extraction run: checking the inputs, the worker thread and the
// completions.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <thread>

#include "extraction/keyword_loader.h"
#include "extraction/run/extraction_run.h"
#include "extraction/run/message_id.h"
#include "extraction/ui/pst_extractor_app.h"
#include "shell/address_context.h"
#include "shell/dialogs.h"

namespace {

std::filesystem::path to_path(const QString& path) {
    return path.isEmpty() ? std::filesystem::path()
                          : std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

// --- keywords -----------------------------------------------------------------------------

bool PSTExtractorApp::load_keywords() {
    KeywordLoadResult result = load_keyword_file(to_path(keywords_csv_path.value()));
    if (result.status != KeywordLoadStatus::not_found) {
        keywords_list = std::move(result.keywords);
    }
    for (const auto& line : result.log_lines) {
        log_message(QString::fromStdString(line));
    }
    return result.ok();
}

std::shared_ptr<const KeywordMatcher> PSTExtractorApp::keyword_matcher() {
    if (!matcher_ || matcher_->keywords() != keywords_list) {
        matcher_ = std::make_shared<const KeywordMatcher>(keywords_list);
    }
    return matcher_;
}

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

// Shows what the worker does by posting to the tab on the GUI thread, in order. Error boxes
// wait until the analyst has closed them.
class TabRunObserver : public RunObserver {
  public:
    TabRunObserver(PSTExtractorApp* tab, Dialogs& dialogs, std::shared_ptr<std::atomic<bool>> keep)
        : tab_(tab), dialogs_(dialogs), keep_(std::move(keep)) {}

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
    void error_box(const std::string& title, const std::string& text) override {
        PSTExtractorApp* tab = tab_.data();
        if (!tab) {
            return;
        }
        Dialogs& dialogs = dialogs_;
        QMetaObject::invokeMethod(
            tab,
            [tab, &dialogs, title, text] {
                dialogs.error(tab->main_frame, QString::fromStdString(title),
                              QString::fromStdString(text));
            },
            Qt::BlockingQueuedConnection);
    }
    bool keep_temporary_files() override { return keep_->load(); }

  private:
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
};

}  // namespace

void PSTExtractorApp::start_extraction() {
    const QString pst = pst_file_path.value();
    const QString output = output_dir_path.value();
    const QString keywords = keywords_csv_path.value();
    const QString ids_text = email_ids_text->toPlainText().trimmed();
    auto fail = [this](const QString& box, const QString& line) {
        dialogs_.error(main_frame, "Error", box);
        if (!line.isEmpty()) {
            log_message(line);
        }
    };
    if (pst.isEmpty() || !QFileInfo::exists(pst)) {
        fail("Please select a valid PST file.", "Error: No valid PST file selected.");
        return;
    }
    if (output.isEmpty() || !QFileInfo(output).isDir()) {
        fail("Please select a valid output directory.",
             "Error: No valid output directory selected.");
        return;
    }
    if (keywords.isEmpty() || !QFileInfo::exists(keywords)) {
        fail("Please select a valid keywords file.", "Error: No valid keywords file selected.");
        return;
    }
    if (ids_text.isEmpty()) {
        fail("Please enter at least one email ID.", "Error: No email IDs entered.");
        return;
    }
    if (keywords_list.empty() && !load_keywords()) {
        fail("Failed to load keywords from file.", QString());
        return;
    }
    std::set<std::string> ids = clean_message_ids(ids_text.toStdString());
    if (ids.empty()) {
        fail("No valid email IDs found after cleaning input.",
             "Error: No valid email IDs found after cleaning input.");
        return;
    }
    for (const std::string& line : message_id_log_lines(ids)) {
        log_message(QString::fromStdString(line));
    }
    log_message("Starting extraction and keyword scanning process...");
    extract_button->setEnabled(false);
    extract_button->setText("Extracting && Scanning...");
    show_indeterminate_progress();
    extraction_start_time = clock_();
    start_progress_updates();

    keep_temporary_files_->store(disable_cleanup());
    auto observer = std::make_shared<TabRunObserver>(this, dialogs_, keep_temporary_files_);
    RunInputs inputs{pst.toStdString(), output.toStdString(), std::move(ids), keyword_matcher(),
                     std::string(), temp_folder_name_now(), data_dir.toStdString(),
                     keywords.toStdString(), access_log_, scan_sync_folders_check->isChecked(),
                     // Made afresh for each run: a list chosen in the audit tab since counts.
                     remembered_ip_context()};
    email_scan_results.clear();
    exposure.reset();
    run_ = std::make_shared<ExtractionRun>(std::move(inputs), *observer);
    QPointer<PSTExtractorApp> self(this);
    std::thread([self, run = run_, observer] {
        run_extraction_thread(*run, [self](RunOutcome outcome) {
            if (PSTExtractorApp* tab = self.data()) {
                QMetaObject::invokeMethod(
                    tab,
                    [tab, outcome] {
                        if (outcome.kind == RunOutcome::Kind::success) {
                            tab->extraction_complete_success();
                        } else {
                            tab->extraction_complete_error(
                                QString::fromStdString(outcome.description));
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
    }).detach();
}

void PSTExtractorApp::finish_run() {
    stop_progress_updates();
    hide_progress_bar();
    extract_button->setEnabled(true);
    extract_button->setText("Extract && Scan Emails");
    if (run_) {
        temp_extract_dir = QString::fromStdString(run_->temp_extract_dir);
        email_scan_results = run_->email_scan_results;
        exposure = run_->exposure;
    }
}

void PSTExtractorApp::extraction_complete_success() {
    finish_run();
    dialogs_.information(main_frame, "Success", "Email extraction and keyword scanning complete!");
    log_message("Email extraction and keyword scanning complete.");
    if (show_results_window) {
        show_results_window(email_scan_results);
    }
    if (!disable_cleanup()) {
        cleanup_temp_dir();
    }
    run_.reset();
    Q_EMIT extraction_finished();
}

void PSTExtractorApp::extraction_complete_error(const QString& error_message) {
    finish_run();
    if (!error_message.isEmpty()) {
        dialogs_.error(main_frame, "Extraction Error", "An error occurred: " + error_message);
        log_message("Extraction Error: " + error_message);
    }
    if (!disable_cleanup()) {
        cleanup_temp_dir();
    }
    run_.reset();
    Q_EMIT extraction_finished();
}

void PSTExtractorApp::cleanup_temp_dir() {
    if (remove_temporary_folder(temp_extract_dir.toStdString(), [this](const std::string& line) {
            log_message(QString::fromStdString(line));
        })) {
        temp_extract_dir.clear();
    }
}
