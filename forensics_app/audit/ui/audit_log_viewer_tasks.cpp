// The audit tab's long operations: loading, the HTML export, the per-IP split and the hand-off.
// Each runs on a worker thread that touches no widget and reads only what it was handed; its end
// shows the outcome on the GUI thread, with the same messages in the same order as ever.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>

#include "audit/accessed_items.h"
#include "audit/audit_import.h"
#include "audit/audit_loader.h"
#include "audit/export_layout.h"
#include "audit/ip_split.h"
#include "audit/message_ids.h"
#include "audit/report/audit_report.h"
#include "audit/sign_in_logs.h"
#include "audit/ui/accessed_items_window.h"
#include "audit/ui/audit_log_viewer.h"
#include "audit/ui/import_notices.h"
#include "common/file_io.h"
#include "network/ip_context.h"
#include "shell/address_context.h"
#include "shell/background_task.h"
#include "shell/dialogs.h"
#include "shell/remembered.h"
#include "shell/shared_data.h"
#include "shell/task_progress_row.h"

namespace fs = std::filesystem;

// A hand-off as the worker hands it over: the identifiers, and the accessed items beside them.
struct AuditLogViewer::HandoffOutcome {
    // Set from collect_message_ids on the worker. Its status decides whether finish_handoff stops
    // with an error box, shows "none found", or hands the identifiers over.
    HandoffResult result;
    // Stays null unless identifiers were found and the access log was built without throwing.
    // finish_handoff hands it over even when it is null.
    std::shared_ptr<const AccessLog> access_log;
    // Holds the exception text when building the access log threw. finish_handoff only prints it;
    // the identifiers are still handed over.
    std::string access_log_error;
};

// A load as the worker hands it over.
struct AuditLogViewer::LoadOutcome {
    // If the import throws, the worker replaces this with a fresh AuditImport that carries only
    // the exception text as its error.
    AuditImport loaded;
    // The grid's columns, worked out with the table when it has what the grid needs.
    std::optional<std::vector<OperationColumn>> columns;
    // The time-zone choice the display dates were written with.
    bool local_time = false;
    // Read on the GUI thread before the task starts, because the worker must not touch the
    // time-zone widgets. finish_load compares it with the current choice.
    QString zone;
};

namespace {

// Writes the line to stdout and flushes at once, so the text appears in order with the printf
// lines that finish_handoff writes.
void print_line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

// --- the task under way ------------------------------------------------------------------

bool AuditLogViewer::busy() const {
    // Dereferences task_ without a check, so task_ must already be set before any load, export,
    // split, hand-off or cancel is asked for.
    return task_->running();
}

// Does nothing when no task runs. Otherwise it only asks the worker to stop, which sees the
// request through progress.cancelled(). The row shows the cancelling state until the task's finish
// handler calls end_task.
void AuditLogViewer::cancel_task() {
    if (busy()) {
        task_->cancel();
        progress_row->show_cancelling();
    }
}

// Hides the tooltip and disables every control that could start a second task or change the table
// while the worker runs. This list must stay the same as the one in end_task, or a control would
// stay disabled or never be disabled.
void AuditLogViewer::begin_task(const QString& text, bool cancellable) {
    hide_tooltip();
    for (QWidget* control : std::initializer_list<QWidget*>{
             load_button, load_signins_button, apply_ip_filter_button, timezone_combo,
             toggle_timezone_checkbox, apply_date_filter_button, clear_filter_button,
             view_filters_button, split_ip_button, export_html_button, accessed_items_button,
             known_good_button, send_emails_button}) {
        control->setEnabled(false);
    }
    // Split, hand-off and accessed items pass false here; only loading and the HTML export offer
    // cancelling.
    progress_row->begin(text, cancellable);
}

// Each finish_* handler calls this first, so the controls are enabled again before any message box
// opens.
void AuditLogViewer::end_task() {
    for (QWidget* control : std::initializer_list<QWidget*>{
             load_button, load_signins_button, apply_ip_filter_button, timezone_combo,
             toggle_timezone_checkbox, apply_date_filter_button, clear_filter_button,
             view_filters_button, split_ip_button, export_html_button, accessed_items_button,
             known_good_button, send_emails_button}) {
        control->setEnabled(true);
    }
    progress_row->end();
    // With stages_ cleared, any progress report that arrives late falls out of range and
    // on_task_progress drops it.
    stages_.clear();
}

// Maps a stage's own thousandths into that stage's slice of the bar. For example, stage 1 of a
// load spans 500 to 1000, so permille 400 gives 500 + 500 × 400 / 1000 = 700.
void AuditLogViewer::on_task_progress(int stage, int permille) {
    // Ignores reports for stages that do not exist, including every report that arrives after
    // end_task has emptied stages_.
    if (stage < 0 || static_cast<size_t>(stage) >= stages_.size()) {
        return;
    }
    const Stage& s = stages_[static_cast<size_t>(stage)];
    progress_row->set_progress(s.text, s.from + (s.to - s.from) * permille / 1000);
}

// --- loading ------------------------------------------------------------------------------

void AuditLogViewer::load_csv() {
    // A second load while any task runs is ignored without a message, because the button is
    // disabled anyway.
    if (busy()) {
        return;
    }
    // An empty optional means the chooser was cancelled, so nothing is loaded.
    const auto paths =
        dialogs_.open_files(parent, "Select Microsoft Purview Audit Log CSV", kAuditLogFileTypes);
    if (!paths) {
        return;
    }
    load_csv_files(*paths);
}

// Also reachable by file drops and from other tabs, so it repeats the busy check. An empty list
// does nothing.
void AuditLogViewer::load_csv_files(const QStringList& paths) {
    if (busy() || paths.isEmpty()) {
        return;
    }
    std::vector<fs::path> files;
    for (const QString& path : paths) {
        // encodeName gives the bytes of the local 8-bit file-name encoding, which is what
        // std::filesystem needs to open the same file the user chose.
        files.emplace_back(QFile::encodeName(path).toStdString());
    }
    const bool local = display_local_time();
    const QString zone = selected_timezone();
    const QString reading = paths.size() == 1
                                ? QStringLiteral("Loading: reading the file")
                                : QStringLiteral("Loading: reading %1 files").arg(paths.size());
    // Reading the bytes fills the first half of the bar, and parsing each entry's AuditData fills
    // the second half. The observer below reports them as stages 0 and 1.
    stages_ = {{reading, 0, 500}, {"Loading: reading each entry's AuditData", 500, 1000}};
    begin_task(reading, true);
    // The first lambda runs on the worker with copies of the paths and the time-zone choice. The
    // second runs on the GUI thread with the outcome.
    task_->start<LoadOutcome>(
        [files, local, zone](TaskProgress& progress) {
            LoadOutcome outcome;
            outcome.local_time = local;
            outcome.zone = zone;
            ImportObserver observer;
            observer.bytes_read = [&progress](uint64_t done, uint64_t total) {
                progress.report(0, done, total);
            };
            observer.rows_parsed = [&progress](uint64_t done, uint64_t total) {
                progress.report(1, done, total);
            };
            // The importer polls this to stop early. It then returns an import marked cancelled,
            // which finish_load leaves aside.
            observer.cancelled = [&progress] { return progress.cancelled(); };
            try {
                outcome.loaded = import_audit_exports(files, observer);
                if (outcome.loaded.ok()) {
                    const std::shared_ptr<AuditTable>& table = outcome.loaded.table;
                    ::update_display_dates(*table, local, zone.toStdString());
                    // The grid's columns are worked out here only when the table has every column
                    // the grid needs. Otherwise show_grid gets nullptr.
                    if (missing_grid_columns(*table).empty()) {
                        outcome.columns = operation_columns(AuditView::whole(table));
                    }
                }
            } catch (const std::exception& e) {
                outcome.loaded = AuditImport();
                outcome.loaded.error = e.what();
            }
            return outcome;
        },
        [this](LoadOutcome& outcome) { finish_load(outcome); });
}

// Runs on the GUI thread. The import's notes are printed whatever the result, even when the load
// was cancelled or failed.
void AuditLogViewer::finish_load(LoadOutcome& outcome) {
    end_task();
    AuditImport& loaded = outcome.loaded;
    for (const std::string& note : loaded.notes) {
        print_line(note);
    }
    // Cancelling leaves the previously shown table, filters and gaps untouched.
    if (loaded.cancelled) {
        return;  // the earlier table stays as it was
    }
    // A failed load drops the earlier table too, so has_table() becomes false and the grid has
    // nothing to draw from.
    if (!loaded.ok()) {
        original_df_.reset();
        df_.reset();
        export_gaps_.clear();
        dialogs_.error(parent, "Error",
                       "Failed to load or process CSV: " + QString::fromStdString(loaded.error));
        return;
    }
    // This is only a warning: loading goes on to the column check and may still succeed.
    if (loaded.audit_data_missing) {
        warn_audit_data_missing();
    }
    if (!loaded.missing_columns.empty()) {
        // Nothing the grid could show: said once, and not kept as a loaded table.
        original_df_.reset();
        df_.reset();
        export_gaps_.clear();
        dialogs_.error(parent, "Error", QString::fromStdString(loaded.missing_columns_error));
        return;
    }
    // The new view covers the whole table, so the filters recorded for the old view are cleared
    // and no longer travel with a hand-off.
    original_df_ = std::move(loaded.table);
    df_ = AuditView::whole(original_df_);
    applied_filters_.clear();
    export_gaps_ = loaded.findings;
    // Handles a time-zone change made while the worker ran. For example, if the load started in
    // UTC and the user picked another zone meanwhile, the dates are rewritten with the current
    // choice.
    if (outcome.local_time != display_local_time() || outcome.zone != selected_timezone()) {
        update_display_dates();
    }
    show_grid(outcome.columns ? &*outcome.columns : nullptr);
    dialogs_.information(parent, "Success", "CSV loaded and processed successfully!");
    // The import notices come after the success box, each as its own warning or information box in
    // the order import_notices gives.
    show_import_notes(loaded);
}

void AuditLogViewer::show_import_notes(const AuditImport& loaded) {
    for (const ImportNotice& notice : import_notices(loaded)) {
        if (notice.kind == ImportNotice::Kind::warning) {
            dialogs_.warning(parent, notice.title, notice.text);
        } else {
            dialogs_.information(parent, notice.title, notice.text);
        }
    }
}

// --- the HTML report ----------------------------------------------------------------------

void AuditLogViewer::export_to_html() {
    if (busy()) {
        return;
    }
    // A filter that matches nothing leaves an empty view, which is refused just like having no
    // table.
    if (!df_ || df_->rows.empty()) {
        dialogs_.warning(parent, "No Data",
                         "No data to export. Please load and/or apply filters to display data "
                         "first.");
        return;
    }
    const auto path = dialogs_.save_file(parent, "Save Filtered Table HTML As", QString(),
                                         "HTML files (*.html);;All files (*)", "html");
    if (!path) {
        return;
    }
    // Everything the report needs is copied out of the widgets here, because the worker reads only
    // its own copy of this input.
    AuditReportInput input;
    input.view = *df_;
    input.whole = original_df_;
    input.title = html_title_entry->text().toStdString();
    input.comments = comments_text->toPlainText().toStdString();
    input.timezone = selected_timezone().toStdString();
    input.display_local_time = display_local_time();
    // Creates the address source on first use. Its data is read later, during the worker's
    // lookups.
    input.ip_context = ip_context();
    stages_ = {{"Exporting the HTML report", 0, 1000}};
    begin_task(stages_.front().text, true);
    task_->start<AuditReportResult>(
        [input, target = fs::path(path->toStdString())](TaskProgress& progress) mutable {
            input.progress = [&progress](int done, int parts) {
                progress.report(0, static_cast<uint64_t>(done), static_cast<uint64_t>(parts));
            };
            input.cancelled = [&progress] { return progress.cancelled(); };
            return render_audit_report(input, target);
        },
        [this, shown = *path](AuditReportResult& result) { finish_export(result, shown); });
}

void AuditLogViewer::finish_export(const AuditReportResult& result, const QString& path) {
    end_task();
    // A cancelled export shows no message at all.
    if (result.cancelled) {
        return;  // nothing was written
    }
    if (!result.ok) {
        dialogs_.error(parent, "Error",
                       "Failed to export to HTML: " + QString::fromStdString(result.error));
        return;
    }
    dialogs_.information(parent, "Export Complete",
                         "Data successfully exported to HTML with tabs:\n" + path);
}

// --- the per-IP split ---------------------------------------------------------------------

// The split's files and, per file, where its address comes from.
struct AuditLogViewer::SplitOutcome {
    SplitResult result;
    // One context per written file, in the same order as result.written, because split_by_ip looks
    // them up in that order.
    std::vector<IpContext> contexts;
};

// --- where the addresses come from ---------------------------------------------------------

std::shared_ptr<const IpContextSource> AuditLogViewer::ip_context() {
    // Built on first use and kept. choose_known_good_list resets it, so the next call builds a
    // source that uses the newly chosen list.
    if (!ip_context_) {
        ip_context_ = remembered_ip_context();
    }
    return ip_context_;
}

// Reads the list on the GUI thread. A read error shows a box and leaves the remembered file, the
// tooltip and the current source unchanged.
void AuditLogViewer::choose_known_good_list() {
    if (busy()) {
        return;
    }
    const auto path =
        dialogs_.open_file(parent, "Select Known-Good List", "Text files (*.txt);;All files (*)");
    if (!path) {
        return;
    }
    KnownGoodList known;
    try {
        known = load_known_good(path->toStdString());
    } catch (const file_io::FileError& e) {
        dialogs_.error(parent, "Error",
                       "Failed to read the known-good list: " + QString::fromStdString(e.what()));
        return;
    }
    // Only a list that was read is remembered. The source is reset so later lookups use it.
    remembered::set_known_good_file(*path);
    known_good_button->setToolTip("Known-good list: " + *path);
    ip_context_.reset();
    // Lines that could not be used are skipped and reported, but the rest of the list is still
    // kept.
    if (!known.problems.empty()) {
        QStringList lines;
        for (const KnownGoodList::Problem& problem : known.problems) {
            lines << QString::fromStdString(problem.message);
        }
        dialogs_.warning(
            parent, "Known-Good List",
            QStringLiteral("These lines of %1 were skipped:\n").arg(*path) + lines.join("\n"));
    }
}

// Splits the whole loaded table, not the filtered view.
void AuditLogViewer::split_by_ip() {
    if (busy()) {
        return;
    }
    if (!original_df_) {
        dialogs_.warning(parent, "No Data", "Please load a CSV file first.");
        return;
    }
    const auto dir = dialogs_.choose_directory(parent, "Select Output Directory for Split CSVs");
    if (!dir) {
        return;
    }
    stages_ = {{"Splitting by IP: writing one CSV per address", 0, 1000}};
    begin_task(stages_.front().text, false);
    task_->start<SplitOutcome>(
        [table = original_df_, target = fs::path(dir->toStdString()),
         context = ip_context()](TaskProgress& progress) {
            SplitOutcome outcome;
            outcome.result = ::split_by_ip(*table, target, [&progress](size_t done, size_t total) {
                progress.report(0, done, total);
            });
            for (const SplitFile& file : outcome.result.written) {
                // The lookups run on the worker, so the address data, which is read on the first
                // lookup, is loaded off the GUI thread.
                outcome.contexts.push_back(context->lookup(file.ip));
            }
            return outcome;
        },
        [this, shown = *dir](SplitOutcome& outcome) { finish_split(outcome, shown); });
}

// Checks in order: no addresses at all, then one file that could not be saved, then an error that
// stopped the split. Only if none apply does it report success.
void AuditLogViewer::finish_split(const SplitOutcome& outcome, const QString& dir) {
    const SplitResult& result = outcome.result;
    end_task();
    if (result.no_addresses) {
        dialogs_.information(parent, "No IPs",
                             "No valid IP addresses found in the data to split by.");
        return;
    }
    if (!result.failed_ip.empty()) {
        dialogs_.error(parent, "Error",
                       QStringLiteral("Failed to save CSV for IP %1: %2")
                           .arg(QString::fromStdString(result.failed_ip),
                                QString::fromStdString(result.error)));
        return;
    }
    if (!result.error.empty()) {
        // The split stopped before its first file (out of memory).
        dialogs_.error(parent, "Error",
                       "Failed to split by IP: " + QString::fromStdString(result.error));
        return;
    }
    QString text = "CSV files split by IP and saved to:\n" + dir;
    QStringList renamed;
    for (const SplitFile& file : result.written) {
        // Each renamed file is listed as "address → file name".
        if (file.renamed) {
            renamed << QStringLiteral("%1 \u2192 %2")
                           .arg(QString::fromStdString(file.ip),
                                QString::fromStdString(file.file_name));
        }
    }
    if (!renamed.isEmpty()) {
        text +=
            "\n\nThese addresses share a file name with an earlier one and were saved under a "
            "new name:\n" +
            renamed.join("\n");
    }
    if (!outcome.contexts.empty()) {
        text += "\n\nWhere the addresses come from:\n" +
                QString::fromStdString(ip_context_listing(outcome.contexts));
    }
    dialogs_.information(parent, "Split Complete", text);
}

// --- the hand-off -------------------------------------------------------------------------

void AuditLogViewer::send_emails_to_extraction_tab() {
    if (busy()) {
        return;
    }
    // The hand-off takes only the current view, so a filter that matches nothing refuses just like
    // having no table.
    if (!df_ || df_->rows.empty()) {
        dialogs_.warning(parent, "No Data", "Please load audit log data first.");
        return;
    }
    // The identifiers, then the accessed items that go with them (only when there are
    // identifiers to hand over).
    stages_ = {{"Collecting MailItemsAccessed IDs", 0, 700},
               {"Collecting MailItemsAccessed IDs", 700, 1000}};
    begin_task(stages_.front().text, false);
    task_->start<HandoffOutcome>(
        [view = *df_, gaps = export_gaps_, signins = signins_](TaskProgress& progress) {
            HandoffOutcome outcome;
            outcome.result = collect_message_ids(
                view, [&progress](size_t done, size_t total) { progress.report(0, done, total); });
            // The access log is built only when identifiers were found. A throw while building it
            // is recorded and does not fail the hand-off.
            if (outcome.result.status == HandoffResult::Status::found) {
                try {
                    auto log = std::make_shared<AccessLog>(
                        build_access_log(view, gaps, [&progress](size_t done, size_t total) {
                            progress.report(1, done, total);
                        }));
                    attach_sign_ins(*log, view, signins);
                    outcome.access_log = std::move(log);
                } catch (const std::exception& e) {
                    outcome.access_log_error = e.what();
                }
            }
            // Fills the bar even when stage 1 was skipped. For example, with none found the bar
            // jumps from at most 700 to 1000.
            progress.report(1, 1, 1);
            return outcome;
        },
        [this](HandoffOutcome& outcome) { finish_handoff(outcome); });
}

// Console lines come before each dialog and are flushed first, so they show before the box opens.
void AuditLogViewer::finish_handoff(HandoffOutcome& outcome) {
    end_task();
    HandoffResult& result = outcome.result;
    std::printf("Available columns: %s\n", result.columns_list.c_str());
    // The two failure statuses end with an error box. Every other status falls through to the
    // checks below.
    switch (result.status) {
        case HandoffResult::Status::no_operations_column:
            std::fflush(stdout);
            dialogs_.error(parent, "Error", QString::fromStdString(handoff_failure(result)));
            return;
        case HandoffResult::Status::failed:
            std::printf("Using operations column: %s\n", result.operations_column.c_str());
            std::printf("Error in send_emails_to_extraction_tab: %s\n", result.error.c_str());
            std::fflush(stdout);
            dialogs_.error(parent, "Error", QString::fromStdString(handoff_failure(result)));
            return;
        default:
            break;
    }
    std::printf("Using operations column: %s\n", result.operations_column.c_str());
    std::fflush(stdout);
    if (result.status == HandoffResult::Status::none_found) {
        dialogs_.information(parent, "No MailItemsAccessed IDs Found",
                             QString::fromStdString(handoff_none_found(result)));
        return;
    }
    // The context travels with the identifiers; without it (the build failed) the mailbox side
    // sees no access log rather than one of an earlier hand-off.
    // The contexts ticked in the open accessed-items window go with them, and the filters that
    // made the view.
    shared_data_.handoff = {
        result.ids, outcome.access_log,
        accessed_window_ ? accessed_window_->intruder_sessions() : std::vector<std::string>(),
        applied_filters_};
    // Printed after the identifiers have already been handed over without an access log.
    if (!outcome.access_log_error.empty()) {
        print_line("Accessed items not handed over: " + outcome.access_log_error);
    }
    dialogs_.information(parent, "MailItemsAccessed IDs Extracted - DEBUG MODE",
                         QString::fromStdString(handoff_summary(result)));
    // Switches to the tab at index 1 only when there is a notebook.
    if (notebook_) {
        notebook_->setCurrentIndex(1);
    }
}

// --- the accessed items -------------------------------------------------------------------

// The accessed items of the view with the network of each of their addresses.
struct AuditLogViewer::AccessedBuilt {
    // finish_accessed_items treats a null log as a failed build and shows error.
    std::shared_ptr<const AccessLog> log;  // null when the build failed
    std::string error;
    std::shared_ptr<const ItemNetworks> networks;
    // Text lines describing the address data, taken from the source's status after the lookups.
    std::vector<std::string> address_data;
};

void AuditLogViewer::open_accessed_items() {
    if (busy()) {
        return;
    }
    // Both the view and the whole table are needed, because the window also receives original_df_.
    if (!df_ || !original_df_) {
        dialogs_.warning(parent, "No Data", "Please load a CSV file first.");
        return;
    }
    stages_ = {{"Reading the accessed items", 0, 1000}};
    begin_task(stages_.front().text, false);
    task_->start<AccessedBuilt>(
        [view = *df_, gaps = export_gaps_, source = ip_context(),
         signins = signins_](TaskProgress& progress) {
            AccessedBuilt built;
            try {
                // Builds the log from copies of the view, gaps and sign-ins, with the same sign-in
                // joining the hand-off uses.
                auto log = std::make_shared<AccessLog>(build_access_log(
                    view, gaps,
                    [&progress](size_t done, size_t total) { progress.report(0, done, total); }));
                attach_sign_ins(*log, view, signins);
                // Each distinct address once; the data is read here on its first use.
                built.networks = std::make_shared<const ItemNetworks>(item_networks(*log, *source));
                built.address_data = ip_data_lines(source->status());
                // The log is set last, so a throw at any earlier step leaves it null and the build
                // counts as failed.
                built.log = std::move(log);
            } catch (const std::exception& e) {
                built.error = e.what();
            }
            return built;
        },
        [this](AccessedBuilt& built) { finish_accessed_items(built); });
}

void AuditLogViewer::finish_accessed_items(AccessedBuilt& built) {
    end_task();
    if (!built.log) {
        dialogs_.error(parent, "Error",
                       "Failed to read the accessed items: " + QString::fromStdString(built.error));
        return;
    }
    // The window is created once. WA_DeleteOnClose deletes it when closed, and the QPointer then
    // reads null, so the next call creates a new one.
    if (!accessed_window_) {
        accessed_window_ = new AccessedItemsWindow(parent, dialogs_, style_);
        accessed_window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The time-zone choice is read now, when the window is shown, not when the build started.
    accessed_window_->show_log(std::move(built.log), original_df_, display_local_time(),
                               selected_timezone(), std::move(built.networks), built.address_data);
    accessed_window_->show();
    accessed_window_->raise();
    accessed_window_->activateWindow();
}
