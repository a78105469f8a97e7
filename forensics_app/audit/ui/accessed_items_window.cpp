/*
 * Shows one loaded access log in a window with two tabs: a filterable, sortable table of accessed
 * items and a table of access contexts the analyst ticks. Above the tabs is a text area of
 * coverage notes, and below them are export buttons. show_log feeds the same log to both models.
 * Typing in the filter box is delayed by a timer and then passed to the items model's set_filter,
 * and the count label follows that model's resets and its background ordering. Each export asks
 * for a path through ask_path, runs on the window's single BackgroundTask through run_export, and
 * ends in finish_export, which re-enables the controls and emits export_finished.
 */
#include "audit/ui/accessed_items_window.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "audit/accessed_exports.h"
#include "audit/ui/accessed_items_model.h"
#include "shell/app_style.h"
#include "shell/background_task.h"
#include "shell/dialogs.h"

namespace fs = std::filesystem;

namespace {

// Creates a push button owned by `parent` and gives it an object name; the caller still has to add
// it to a layout.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// Converts the name with QFile::encodeName, the encoding Qt uses for local file names, so
// std::filesystem receives the bytes the platform expects for that path.
fs::path file_path(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

}  // namespace

AccessedItemsWindow::AccessedItemsWindow(QWidget* parent, Dialogs& dialogs, AppStyle& style)
    : QWidget(parent, Qt::Window), dialogs_(dialogs) {
    setObjectName("accessed_items_window");
    setWindowTitle("Accessed Items");
    resize(1200, 700);
    // The one task all exports share; busy() reports whether it is running, and ask_path refuses a
    // new export while it is.
    task_ = new BackgroundTask(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 10);
    column->setSpacing(8);

    auto* coverage_label = new QLabel("What the loaded records can tell:", this);
    coverage_label->setFont(QFont("Inter", 10, QFont::Bold));
    column->addWidget(coverage_label);
    coverage_text = new QPlainTextEdit(this);
    coverage_text->setObjectName("coverage_text");
    coverage_text->setReadOnly(true);
    coverage_text->setFont(QFont("Inter", 9));
    // Fixed to eight text lines plus 12 pixels for the frame: with a line spacing of 15 that is
    // 132 pixels.
    coverage_text->setFixedHeight(coverage_text->fontMetrics().lineSpacing() * 8 + 12);
    column->addWidget(coverage_text);

    views = new QTabWidget(this);
    views->setObjectName("accessed_views");
    auto* items_page = new QWidget(views);
    auto* items_column = new QVBoxLayout(items_page);
    items_column->setContentsMargins(0, 6, 0, 0);
    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel("Filter:", items_page));
    filter_entry = new QLineEdit(items_page);
    filter_entry->setObjectName("filter_entry");
    filter_entry->setPlaceholderText("Text in any column");
    filter_entry->setClearButtonEnabled(true);
    filter_row->addWidget(filter_entry, 1);
    count_label = new QLabel(items_page);
    count_label->setObjectName("count_label");
    filter_row->addWidget(count_label);
    items_column->addLayout(filter_row);

    items_table = new QTableView(items_page);
    items_table->setObjectName("items_table");
    // Parented to the table, so the model is deleted together with it.
    model_ = new AccessedItemsModel(items_table);
    items_table->setModel(model_);
    items_table->setSortingEnabled(true);
    items_table->horizontalHeader()->setSortIndicatorShown(true);
    // An indicator of -1 marks no column as sorted, which matches the model listing items in log
    // order.
    items_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    items_table->horizontalHeader()->setStretchLastSection(true);
    items_table->verticalHeader()->hide();
    items_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    items_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    style.style_table(items_table);
    items_column->addWidget(items_table, 1);
    views->addTab(items_page, "Items");

    auto* contexts_page = new QWidget(views);
    auto* contexts_column = new QVBoxLayout(contexts_page);
    contexts_column->setContentsMargins(0, 6, 0, 0);
    auto* contexts_hint = new QLabel(
        "One row per session. Tick the intruder's contexts: the MailItemsAccessed hand-off "
        "carries them to the mailbox side. Actions counts what each context did besides reading "
        "(rules, forwarding, sending, deleting, searching, granting); hover it for the list.",
        contexts_page);
    contexts_hint->setWordWrap(true);
    contexts_column->addWidget(contexts_hint);
    tenant_actions_label = new QLabel(contexts_page);
    tenant_actions_label->setObjectName("tenant_actions_label");
    tenant_actions_label->setWordWrap(true);
    // Stays hidden until show_log finds at least one tenant action.
    tenant_actions_label->hide();
    contexts_column->addWidget(tenant_actions_label);
    unmatched_signins_label = new QLabel(contexts_page);
    unmatched_signins_label->setObjectName("unmatched_signins_label");
    // Plain text, so sign-in fields taken from the log are shown exactly as they are and never
    // read as markup.
    unmatched_signins_label->setTextFormat(Qt::PlainText);
    unmatched_signins_label->setWordWrap(true);
    unmatched_signins_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    unmatched_signins_label->hide();
    contexts_table = new QTableView(contexts_page);
    contexts_table->setObjectName("contexts_table");
    contexts_model_ = new AccessContextsModel(contexts_table);
    contexts_table->setModel(contexts_model_);
    contexts_table->horizontalHeader()->setStretchLastSection(true);
    contexts_table->verticalHeader()->hide();
    contexts_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    style.style_table(contexts_table);
    contexts_column->addWidget(contexts_table, 1);
    contexts_column->addWidget(unmatched_signins_label);
    views->addTab(contexts_page, "Contexts");
    column->addWidget(views, 1);

    auto* buttons = new QHBoxLayout;
    export_csv_button = button(this, "export_csv_button", "Export Items to CSV");
    export_timesketch_items_button =
        button(this, "export_timesketch_items_button", "Export Items for Timesketch");
    export_timesketch_table_button =
        button(this, "export_timesketch_table_button", "Export Whole Table for Timesketch");
    buttons->addWidget(export_csv_button);
    buttons->addWidget(export_timesketch_items_button);
    buttons->addWidget(export_timesketch_table_button);
    buttons->addStretch(1);
    auto* close_button = button(this, "close_button", "Close");
    buttons->addWidget(close_button);
    column->addLayout(buttons);

    // Each keystroke restarts this single-shot 250 ms timer, so the filter runs only once typing
    // pauses.
    filter_timer_ = new QTimer(this);
    filter_timer_->setSingleShot(true);
    filter_timer_->setInterval(250);
    connect(filter_timer_, &QTimer::timeout, this, &AccessedItemsWindow::apply_filter);
    connect(filter_entry, &QLineEdit::textChanged, filter_timer_, qOverload<>(&QTimer::start));
    // The count label is refreshed when the model is reset and again when a background ordering
    // starts or is shown.
    connect(model_, &QAbstractItemModel::modelReset, this, &AccessedItemsWindow::update_count);
    connect(model_, &AccessedItemsModel::ordering_changed, this,
            &AccessedItemsWindow::update_count);
    connect(export_csv_button, &QPushButton::clicked, this, &AccessedItemsWindow::export_csv);
    connect(export_timesketch_items_button, &QPushButton::clicked, this,
            &AccessedItemsWindow::export_timesketch_items);
    connect(export_timesketch_table_button, &QPushButton::clicked, this,
            &AccessedItemsWindow::export_timesketch_table);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
}

AccessedItemsWindow::~AccessedItemsWindow() = default;

void AccessedItemsWindow::show_log(std::shared_ptr<const AccessLog> log,
                                   std::shared_ptr<AuditTable> whole, bool local_time,
                                   const QString& zone,
                                   std::shared_ptr<const ItemNetworks> networks,
                                   const std::vector<std::string>& address_data) {
    // Stores the table and time settings that the export lambdas later capture.
    whole_ = std::move(whole);
    local_time_ = local_time;
    zone_ = zone.toStdString();
    QStringList lines;
    if (log) {
        for (const std::string& line : coverage_statement(log->coverage)) {
            lines << QString::fromStdString(line);
        }
    }
    for (const std::string& line : address_data) {
        lines << QString::fromStdString(line);
    }
    coverage_text->setPlainText(lines.join('\n'));
    // Stops any pending filter, and clears the entry with its signals blocked, so the cleared text
    // does not start the timer and filter the new log a second time.
    filter_timer_->stop();
    filter_entry->blockSignals(true);
    filter_entry->clear();
    filter_entry->blockSignals(false);
    // model_->show lists items in log order, so the indicator is reset to no column.
    items_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // The contexts model is given the raw pointers before model_->show takes the shared pointers
    // by move; doing it the other way round would pass it null pointers.
    contexts_model_->show(log.get(), networks.get(), local_time, zone_);
    const size_t tenant_actions = contexts_model_->tenant_actions();
    // For 1 this reads "1 tenant action … belongs … lists it"; for 3 it reads "3 tenant actions …
    // belong … lists them".
    tenant_actions_label->setText(
        QStringLiteral("%1 tenant action%2 (app consents and grants) belong%3 to no session: the "
                       "exposure report lists %4 as the tenant's whichever contexts are ticked.")
            .arg(tenant_actions)
            .arg(tenant_actions == 1 ? "" : "s")
            .arg(tenant_actions == 1 ? "s" : "")
            .arg(tenant_actions == 1 ? "it" : "them"));
    tenant_actions_label->setVisible(tenant_actions > 0);
    const std::vector<SignIn>& unmatched = contexts_model_->unmatched_signins();
    QStringList unmatched_lines{
        QStringLiteral("Sign-ins that no context matched (from addresses the log names): %1")
            .arg(unmatched.size())};
    for (const SignIn& signin : unmatched) {
        unmatched_lines << QString::fromStdString(sign_in_line(signin));
    }
    unmatched_signins_label->setText(unmatched_lines.join('\n'));
    unmatched_signins_label->setVisible(!unmatched.empty());
    model_->show(std::move(log), local_time, zone_, std::move(networks));
    // Columns are first fitted to their contents, then capped at 320 pixels so one long cell
    // cannot widen a column beyond that.
    for (QTableView* table : {items_table, contexts_table}) {
        table->resizeColumnsToContents();
        for (int c = 0; c < table->model()->columnCount(); ++c) {
            table->setColumnWidth(c, std::min(table->columnWidth(c), 320));
        }
    }
}

std::vector<std::string> AccessedItemsWindow::intruder_sessions() const {
    return contexts_model_->ticked_sessions();
}

void AccessedItemsWindow::apply_filter() {
    // Stopped here as well, because ask_path calls this directly while the timer may still be
    // pending; otherwise the same filter would be applied a second time when it fires.
    filter_timer_->stop();
    model_->set_filter(filter_entry->text());
}

void AccessedItemsWindow::update_count() {
    // Uses 0 when no log is loaded.
    const size_t all = model_->log() ? model_->log()->items.size() : 0;
    // For example "Filtering and sorting 50000 items…" while the thread is working, then "120 of
    // 50000 items" once the result is shown.
    count_label->setText(
        model_->ordering() ? QStringLiteral("Filtering and sorting %1 items…").arg(all)
                           : QStringLiteral("%1 of %2 items").arg(model_->shown().size()).arg(all));
}

bool AccessedItemsWindow::busy() const {
    return task_->running();
}

void AccessedItemsWindow::set_exporting(bool on) {
    // The export buttons, the filter and header sorting stay disabled until finish_export turns
    // them back on.
    for (QWidget* control : {static_cast<QWidget*>(export_csv_button),
                             static_cast<QWidget*>(export_timesketch_items_button),
                             static_cast<QWidget*>(export_timesketch_table_button),
                             static_cast<QWidget*>(filter_entry)}) {
        control->setEnabled(!on);
    }
    items_table->setSortingEnabled(!on);
}

std::optional<QString> AccessedItemsWindow::ask_path(const QString& title, const QString& name,
                                                     const QString& filters,
                                                     const QString& suffix) {
    // Returns without any message when an export is already running.
    if (busy()) {
        return std::nullopt;
    }
    if (!model_->log()) {
        dialogs_.warning(this, "No Data", "Please load a CSV file first.");
        return std::nullopt;
    }
    if (filter_timer_->isActive()) {
        apply_filter();  // the export writes the rows the filter typed so far keeps
    }
    // While the ordering runs on its thread, shown() is not yet the result of the filter, so the
    // export is refused.
    if (model_->ordering()) {
        dialogs_.warning(this, "Still Filtering",
                         "The items are still being filtered or sorted. Export them once they "
                         "are shown.");
        return std::nullopt;
    }
    return dialogs_.save_file(this, title, name, filters, suffix);
}

void AccessedItemsWindow::export_csv() {
    const auto path = ask_path("Save Accessed Items CSV As", "accessed_items.csv",
                               "CSV files (*.csv);;All files (*)", "csv");
    if (!path) {
        return;
    }
    run_export(
        *path,
        [log = model_->shared_log(), networks = model_->shared_networks(), order = model_->shown(),
         target = file_path(*path), local = local_time_, zone = zone_] {
            // The time format is built on the worker thread from the copied settings.
            ItemTimeFormat format(local, zone);
            return write_accessed_items_csv(*log, order, target, format, networks.get());
        },
        "Accessed items");
}

void AccessedItemsWindow::export_timesketch_items() {
    const auto path = ask_path("Save Accessed Items for Timesketch As", "accessed_items.jsonl",
                               "JSON lines (*.jsonl);;All files (*)", "jsonl");
    if (!path) {
        return;
    }
    run_export(
        *path,
        [log = model_->shared_log(), networks = model_->shared_networks(), order = model_->shown(),
         target = file_path(*path), table = whole_] {
            return write_items_timesketch(*log, order, target, networks.get(), table.get());
        },
        "Accessed items");
}

void AccessedItemsWindow::export_timesketch_table() {
    const auto path = ask_path("Save Audit Table for Timesketch As", "audit_table.jsonl",
                               "JSON lines (*.jsonl);;All files (*)", "jsonl");
    if (!path) {
        return;
    }
    // Only the log was checked in ask_path; this export needs the whole table, which is checked
    // after the path is chosen.
    if (!whole_) {
        dialogs_.warning(this, "No Data", "Please load a CSV file first.");
        return;
    }
    run_export(
        *path,
        [table = whole_, target = file_path(*path)] {
            return write_table_timesketch(*table, target);
        },
        "Audit records");
}

void AccessedItemsWindow::run_export(const QString& path, std::function<ExportOutcome()> work,
                                     const QString& what) {
    // Only item exports are refused when no rows are shown; they are recognised by the exact
    // `what` text, so changing that text at a call site disables this check.
    if (model_->shown().empty() && what == "Accessed items") {
        dialogs_.warning(this, "No Data", "There are no accessed items to export.");
        return;
    }
    set_exporting(true);
    // The work runs on the task, and the outcome is handed to finish_export.
    task_->start<ExportOutcome>(
        [work = std::move(work)](TaskProgress&) { return work(); },
        [this, path, what](ExportOutcome& outcome) { finish_export(outcome, path, what); });
}

void AccessedItemsWindow::finish_export(const ExportOutcome& outcome, const QString& path,
                                        const QString& what) {
    // The controls are enabled again before any dialog is shown, whether the export succeeded or
    // failed.
    set_exporting(false);
    if (!outcome.ok) {
        dialogs_.error(this, "Error", "Failed to export: " + QString::fromStdString(outcome.error));
    } else {
        QString text =
            QStringLiteral("%1 written: %2\n%3").arg(what).arg(outcome.written).arg(path);
        // Only Timesketch writers would report items without a time; for example, 3 adds a line
        // saying three of them were left out.
        if (outcome.without_time > 0) {
            text += QStringLiteral(
                        "\n\n%1 without a time were left out: Timesketch needs a time on every "
                        "event.")
                        .arg(outcome.without_time);
        }
        dialogs_.information(this, "Export Complete", text);
    }
    // Emitted after both success and failure.
    Q_EMIT export_finished();
}
