/*
 * Builds the PST extraction tab and drives one extraction run from it. The constructor lays out
 * the path fields, the ID area, the progress row and the status log, and wires the buttons to
 * their handlers. start_extraction checks the inputs, loads keywords if the list is empty, and
 * starts an ExtractionRun on a detached std::thread. The worker reports through TabRunObserver,
 * which queues each update to the GUI thread in order. The queued completion call goes through
 * finish_run, which stops the timer, resets the row and copies the run's results and temporary
 * directory, then may clean up. The output-directory field shows a gray placeholder while its
 * value is empty; focus events seen by the event filter switch it.
 */
#include "extraction/pst_extractor_app.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <thread>

#include "extraction/keyword_loader.h"
#include "extraction/progress_format.h"
#include "extraction/report/result_windows.h"
#include "extraction/report/scan_reports.h"
#include "extraction/run/extraction_run.h"
#include "shell/dialogs.h"
#include "shell/layout_util.h"

namespace {

// The interval of the single-shot timer; update_progress re-arms it each time, so one elapsed line
// is logged per minute.
constexpr int kTimerIntervalMs = 60000;
// Text colours of the output-directory field: the placeholder and a real value.
constexpr const char* kPlaceholderGray = "#BEBEBE";
constexpr const char* kValueBlack = "#000000";

// A text area that asks for room for `columns` characters by `lines` lines.
class SizedTextArea : public QPlainTextEdit {
  public:
    // The vertical scroll bar is always shown, so sizeHint can count its width in every state.
    SizedTextArea(int columns, int lines, QWidget* parent)
        : QPlainTextEdit(parent), columns_(columns), lines_(lines) {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WordWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The frame allowance is added in both directions. For example, a frame width of 1 with
        // average char width 7, 60 columns and a 15 px scroll bar gives 420 + 15 + 10 = 445 px
        // wide.
        const int frame = 2 * frameWidth() + 8;
        return {
            metrics.averageCharWidth() * columns_ + verticalScrollBar()->sizeHint().width() + frame,
            metrics.lineSpacing() * lines_ + frame};
    }

  private:
    int columns_;
    int lines_;
};

// `child` inside a container with the given outer padding; aligned, or filling the container.
QWidget* padded(QWidget* child, const QMargins& margins, Qt::Alignment alignment = {}) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    // Without an alignment the child gets stretch 1 and fills the row; with one it keeps its own
    // size hint at that edge.
    layout->addWidget(child, alignment ? 0 : 1, alignment);
    return box;
}

const QMargins kPad10x5(10, 5, 10, 5);

// encodeName gives the local file-system encoding, so non-ASCII paths reach std::filesystem
// intact; an empty text maps to an empty path, which is then passed on as it is.
std::filesystem::path to_path(const QString& path) {
    return path.isEmpty() ? std::filesystem::path()
                          : std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

PSTExtractorApp::PSTExtractorApp(QWidget* parent_frame, SharedData& shared, const Colors& palette,
                                 AppStyle& app_style, Dialogs& dialogs)
    : QObject(parent_frame),
      parent(parent_frame),
      shared_data(shared),
      colors(palette),
      style(app_style),
      output_dir_path(shared.output_directory),
      dialogs_(dialogs),
      clock_([] { return QDateTime::currentDateTime(); }) {
    setObjectName("email_extractor");
    progress_timer = new QTimer(this);
    progress_timer->setObjectName("progress_timer");
    // Single-shot: update_progress decides each time whether to arm it again, and it stops for
    // good once the start time is cleared.
    progress_timer->setSingleShot(true);
    progress_timer->setInterval(kTimerIntervalMs);
    connect(progress_timer, &QTimer::timeout, this, &PSTExtractorApp::update_progress);

    create_layout();
    // Held through a shared_ptr so that each run's observer keeps its own copy; the flag outlives
    // the tab for as long as a worker still holds it.
    keep_temporary_files_ = std::make_shared<std::atomic<bool>>(false);
    // Toggling during a run updates the flag, so the worker sees the current choice whenever it
    // asks keep_temporary_files.
    connect(disable_cleanup_check, &QCheckBox::toggled, this,
            [this](bool checked) { keep_temporary_files_->store(checked); });
    connect(extract_button, &QPushButton::clicked, this, &PSTExtractorApp::start_extraction);
    data_dir = QCoreApplication::applicationDirPath();
    // Both hooks are plain members: start_extraction attaches the report hook only when it is set,
    // and the success path calls the results window only when it is set.
    generate_keyword_scan_report = ::generate_keyword_scan_report;
    show_results_window = [this](const std::vector<EmailScanResult>& results) {
        ::show_results_window(parent->window(), results, colors, style, dialogs_);
    };

    // The filter only watches focus in and focus out on this field, to swap the placeholder in and
    // out.
    output_dir_entry->installEventFilter(this);
    connect(output_dir_entry, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for the analyst's own edits, never for setText, and edits made
        // while the placeholder is shown are not stored. Both keep the placeholder text from
        // becoming the value.
        if (!showing_placeholder_) {
            output_dir_path.set_value(text);
        }
    });
    // Every change of the observable value, whether from Browse or from typing, re-renders the
    // field through the focus-aware handler.
    connect(&output_dir_path, &ObservableText::changed, this,
            &PSTExtractorApp::on_shared_output_changed);
    // Starts with the placeholder when the shared value is empty.
    update_output_dir_display();
}

PSTExtractorApp::~PSTExtractorApp() = default;

void PSTExtractorApp::create_layout() {
    auto* outer = new QVBoxLayout(parent);
    outer->setContentsMargins(10, 10, 10, 10);
    main_frame = new QFrame(parent);
    main_frame->setObjectName("main_frame");
    outer->addWidget(main_frame);

    auto* grid = new QGridLayout(main_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Row 4 (the ID area) and row 8 (the log) take the spare height, the log twice as much.
    grid->setRowStretch(4, 1);
    grid->setRowStretch(8, 2);

    // Rows 0-2: a label and its field share the first column; the field begins `field_left`
    // pixels into the cell, or right after the label if that is wider.
    auto add_path_row = [&](int row, const QString& caption, const char* name, int field_left,
                            void (PSTExtractorApp::*browse)()) {
        auto* cell = new QWidget(main_frame);
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(10, 5, 5, 5);
        layout->setSpacing(0);
        auto* label = new QLabel(caption, cell);
        // The layout's left margin is 10, so a minimum label width of field_left - 10 puts the
        // field field_left pixels in. For example, 170 gives a label of at least 160 px.
        label->setMinimumWidth(field_left - 10);
        layout->addWidget(label);
        auto* field = new QLineEdit(cell);
        field->setObjectName(name);
        field->setMinimumWidth(QFontMetrics(field->font()).averageCharWidth() * 50 + 12);
        layout->addWidget(field, 1);
        grid->addWidget(cell, row, 0);

        auto* button = new QPushButton("Browse", main_frame);
        // Derives the button name from the field name: "output_dir_entry" becomes
        // "output_dir_browse_button".
        button->setObjectName(QString(name).replace("_entry", "_browse_button"));
        connect(button, &QPushButton::clicked, this, browse);
        grid->addWidget(padded(button, QMargins(5, 5, 5, 5), Qt::AlignLeft), row, 1);
        return field;
    };
    pst_file_entry = add_path_row(0, "Select PST File:", "pst_file_entry", 120,
                                  &PSTExtractorApp::browse_pst_file);
    output_dir_entry = add_path_row(1, "Select Output Directory:", "output_dir_entry", 170,
                                    &PSTExtractorApp::browse_output_dir);
    keywords_csv_entry = add_path_row(2, "Select Keywords CSV File:", "keywords_csv_entry", 180,
                                      &PSTExtractorApp::browse_keywords_csv);
    // Only the PST and keyword fields are bound; the output-directory field is kept in step by
    // hand because of its placeholder.
    pst_file_path.bind(pst_file_entry);
    keywords_csv_path.bind(keywords_csv_entry);

    auto* ids_header = new QFrame(main_frame);
    ids_header->setObjectName("email_ids_header");
    auto* header_layout = new QHBoxLayout(ids_header);
    header_layout->setContentsMargins(0, 0, 5, 0);
    header_layout->addWidget(new QLabel("Enter Compromised Email IDs (one per line):", ids_header));
    header_layout->addStretch(1);
    import_button =
        new QPushButton(QString::fromUtf8("\U0001F4E5 Import from Audit Tab"), ids_header);
    import_button->setObjectName("import_button");
    connect(import_button, &QPushButton::clicked, this, &PSTExtractorApp::import_emails_from_audit);
    header_layout->addWidget(import_button);
    grid->addWidget(padded(ids_header, kPad10x5), 3, 0, 1, 2);

    email_ids_text = new SizedTextArea(60, 8, main_frame);
    email_ids_text->setObjectName("email_ids_text");
    grid->addWidget(padded(email_ids_text, kPad10x5), 4, 0, 1, 2);

    disable_cleanup_check = new QCheckBox("Keep temporary files (for debugging)", main_frame);
    disable_cleanup_check->setObjectName("disable_cleanup_check");
    grid->addWidget(padded(disable_cleanup_check, kPad10x5, Qt::AlignLeft), 5, 0);

    // "&&" shows one "&"; a single one would mark a keyboard mnemonic.
    extract_button = new QPushButton("Extract && Scan Emails", main_frame);
    extract_button->setObjectName("extract_button");
    extract_button->setProperty("role", "secondary");
    grid->addWidget(padded(extract_button, QMargins(0, 15, 0, 15), Qt::AlignRight), 5, 1);

    progress_frame = new QFrame(main_frame);
    progress_frame->setObjectName("progress_frame");
    auto* progress_layout = new QHBoxLayout(progress_frame);
    progress_layout->setContentsMargins(kPad10x5);
    progress_layout->setSpacing(0);
    progress_label = new QLabel("Progress:", progress_frame);
    progress_label->setObjectName("progress_label");
    progress_layout->addWidget(progress_label);
    progress_layout->addSpacing(10);
    progress_bar = new QProgressBar(progress_frame);
    progress_bar->setObjectName("progress_bar");
    progress_bar->setMinimumWidth(400);
    progress_bar->setTextVisible(false);
    // Range 0..1 at value 0 shows an empty bar without the busy animation that 0..0 would start.
    progress_bar->setRange(0, 1);
    progress_bar->setValue(0);
    progress_layout->addWidget(progress_bar, 1);
    progress_layout->addSpacing(10);
    progress_text = new QLabel(progress_frame);
    progress_text->setObjectName("progress_text");
    progress_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Room for about 20 characters, such as "12345/67890 (18%)".
    set_width_in_chars(progress_text, 20);
    progress_layout->addWidget(progress_text);
    grid->addWidget(progress_frame, 6, 0, 1, 2);
    progress_frame->hide();

    auto* log_label = new QLabel("Status Log:", main_frame);
    log_label->setObjectName("status_log_label");
    grid->addWidget(padded(log_label, kPad10x5, Qt::AlignLeft), 7, 0, 1, 2);

    log_text = new SizedTextArea(60, 10, main_frame);
    log_text->setObjectName("log_text");
    log_text->setReadOnly(true);
    // The log is only appended to in code, so undo history would just keep growing.
    log_text->setUndoRedoEnabled(false);
    grid->addWidget(padded(log_text, kPad10x5), 8, 0, 1, 2);
}

// --- status log ---------------------------------------------------------------------------

void PSTExtractorApp::log_message(const QString& message) {
    // The insert goes through a cursor at the document end, so lines are appended wherever the
    // analyst has clicked or selected.
    log_text->setReadOnly(false);
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(message + QLatin1Char('\n'));
    QScrollBar* bar = log_text->verticalScrollBar();
    // Keeps the newest line in view.
    bar->setValue(bar->maximum());
    log_text->setReadOnly(true);
    // Paint now: the GUI thread may be busy for a long while before it returns to the loop.
    log_text->viewport()->repaint();
}

// --- progress row -------------------------------------------------------------------------

void PSTExtractorApp::init_progress_bar(int total) {
    // An empty run still shows "0/0 (0%)", because format_progress_text returns that when total is
    // not above 0.
    total_files = total;
    current_file_index = 0;
    // A range of 0..0 would mean "busy" to the bar, so an empty run keeps a range of 1.
    progress_bar->setRange(0, std::max(total_files, 1));
    progress_bar->setValue(0);
    progress_frame->show();
    update_progress_display();
}

void PSTExtractorApp::update_progress_bar() {
    ++current_file_index;
    // Clamped, so extra steps leave the bar full. The text still shows the raw count, for example
    // "6/5 (120%)".
    progress_bar->setValue(std::min(current_file_index, progress_bar->maximum()));
    update_progress_display();
    // Painted at once, as log_message does, rather than waiting for the event loop.
    progress_frame->repaint();
}

void PSTExtractorApp::update_progress_display() {
    progress_text->setText(
        QString::fromStdString(format_progress_text(current_file_index, total_files)));
}

void PSTExtractorApp::hide_progress_bar() {
    // A range of 0..0 is left behind by show_indeterminate_progress when no init_progress_bar came
    // before the end.
    if (progress_bar->minimum() == 0 && progress_bar->maximum() == 0) {
        progress_bar->setRange(0, 1);  // stops the busy animation
    }
    progress_frame->hide();
    // Cleared so the next run's counts start from zero.
    total_files = 0;
    current_file_index = 0;
}

void PSTExtractorApp::show_indeterminate_progress() {
    progress_frame->show();
    // Stays busy until the worker's init_progress replaces the range with the real total.
    progress_bar->setRange(0, 0);
    progress_text->setText("Extracting PST file...");
}

// --- elapsed-time timer -------------------------------------------------------------------

void PSTExtractorApp::start_progress_updates() {
    update_progress();
}

void PSTExtractorApp::update_progress() {
    // After stop_progress_updates clears the start time, a pending timeout logs nothing and does
    // not re-arm the timer.
    if (!extraction_start_time) {
        return;
    }
    // Uses the injected clock_, which by default is the current date and time from the
    // constructor.
    const double elapsed = static_cast<double>(extraction_start_time->msecsTo(clock_())) / 1000.0;
    // At the first call from start_progress_updates the elapsed time is about 0, so nothing is
    // logged and only the timer is armed.
    if (const auto line = format_elapsed_line(elapsed)) {
        log_message(QString::fromStdString(*line));
    }
    progress_timer->start(kTimerIntervalMs);
}

void PSTExtractorApp::stop_progress_updates() {
    extraction_start_time.reset();
    progress_timer->stop();
}

bool PSTExtractorApp::progress_timer_pending() const {
    return progress_timer->isActive();
}

// --- output directory ---------------------------------------------------------------------

void PSTExtractorApp::set_output_dir_color(const QString& color) {
    output_dir_entry->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }").arg(color));
}

// An empty value shows output_dir_placeholder in gray and sets showing_placeholder_, which makes
// textEdited ignore the field until focus clears it.
void PSTExtractorApp::update_output_dir_display() {
    const QString& value = output_dir_path.value();
    if (value.isEmpty()) {
        showing_placeholder_ = true;
        output_dir_entry->setText(output_dir_placeholder);
        set_output_dir_color(kPlaceholderGray);
    } else {
        showing_placeholder_ = false;
        // Comparing first leaves the field, and its cursor, untouched when it already holds the
        // value, such as right after the analyst's own edit.
        if (output_dir_entry->text() != value) {
            output_dir_entry->setText(value);
        }
        set_output_dir_color(kValueBlack);
    }
}

// With focus in the field, the text is only replaced when it differs (for example after Browse).
// The placeholder is never put under the analyst's cursor.
void PSTExtractorApp::on_shared_output_changed() {
    if (output_dir_entry->hasFocus()) {
        // The analyst is editing this field; it already shows the value being typed.
        if (output_dir_entry->text() != output_dir_path.value()) {
            showing_placeholder_ = false;
            output_dir_entry->setText(output_dir_path.value());
            set_output_dir_color(kValueBlack);
        }
        return;
    }
    update_output_dir_display();
}

// The flag is cleared before clearing the text, so the analyst types into an empty black field
// rather than after the placeholder.
void PSTExtractorApp::on_output_dir_focus_in(QFocusEvent*) {
    if (showing_placeholder_) {
        showing_placeholder_ = false;
        output_dir_entry->clear();
        set_output_dir_color(kValueBlack);
    }
}

// Only an empty field is re-rendered. If the value is empty too, the placeholder returns;
// otherwise the stored value is shown again.
void PSTExtractorApp::on_output_dir_focus_out(QFocusEvent*) {
    if (output_dir_entry->text().isEmpty()) {
        update_output_dir_display();
    }
}

bool PSTExtractorApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == output_dir_entry) {
        if (event->type() == QEvent::FocusIn) {
            on_output_dir_focus_in(static_cast<QFocusEvent*>(event));
        } else if (event->type() == QEvent::FocusOut) {
            on_output_dir_focus_out(static_cast<QFocusEvent*>(event));
        }
    }
    // Passes to the base class, so the line edit still gets every focus event; the filter only
    // observes.
    return QObject::eventFilter(watched, event);
}

// --- buttons ------------------------------------------------------------------------------

void PSTExtractorApp::browse_pst_file() {
    const auto path =
        dialogs_.open_file(main_frame, "Select PST File", "PST files (*.pst);;All files (*)");
    if (!path) {
        return;
    }
    // Setting the value also updates the bound field.
    pst_file_path.set_value(*path);
    log_message("PST file selected: " + *path);
}

void PSTExtractorApp::browse_output_dir() {
    const auto dir = dialogs_.choose_directory(main_frame, "Select Output Directory");
    if (!dir) {
        return;
    }
    output_dir_path.set_value(*dir);
    log_message("Output directory selected: " + *dir);
}

void PSTExtractorApp::browse_keywords_csv() {
    const auto path = dialogs_.open_file(main_frame, "Select Keywords CSV File",
                                         "CSV files (*.csv);;Text files (*.txt);;All files (*)");
    if (!path) {
        return;
    }
    keywords_csv_path.set_value(*path);
    log_message("Keywords file selected: " + *path);
    // Loads at once, so the loader's log lines appear on selection and start_extraction can reuse
    // the list.
    load_keywords();
}

void PSTExtractorApp::import_emails_from_audit() {
    const QStringList& ids = shared_data.compromised_emails;
    if (ids.isEmpty()) {
        dialogs_.warning(main_frame, "No IDs Available",
                         "No MailItemsAccessed IDs are available from the Audit Tab.\n\n"
                         "Please load audit logs and use the 'Send MailItemsAccessed IDs to "
                         "Extraction Tab' button first.");
        return;
    }
    // Replaces the whole text area, one ID per line, rather than adding to it.
    email_ids_text->setPlainText(ids.join(QLatin1Char('\n')));
    const QString count = QString::number(ids.size());
    log_message("Imported " + count + " MailItemsAccessed IDs from Audit Tab");
    dialogs_.information(main_frame, "MailItemsAccessed IDs Imported",
                         "Successfully imported " + count +
                             " MailItemsAccessed IDs from the Audit Log Analysis tab.");
}

bool PSTExtractorApp::disable_cleanup() const {
    return disable_cleanup_check->isChecked();
}

// --- keywords -----------------------------------------------------------------------------

bool PSTExtractorApp::load_keywords() {
    KeywordLoadResult result = load_keyword_file(to_path(keywords_csv_path.value()));
    // A not_found result keeps the previous list; every other status replaces it with whatever the
    // loader returned.
    if (result.status != KeywordLoadStatus::not_found) {
        keywords_list = std::move(result.keywords);
    }
    for (const auto& line : result.log_lines) {
        log_message(QString::fromStdString(line));
    }
    return result.ok();
}

std::shared_ptr<const KeywordMatcher> PSTExtractorApp::keyword_matcher() {
    // The matcher is rebuilt only when the keyword list differs from the one it was built from. A
    // run that already holds the old const matcher through its shared_ptr keeps using it.
    if (!matcher_ || matcher_->keywords() != keywords_list) {
        matcher_ = std::make_shared<const KeywordMatcher>(keywords_list);
    }
    return matcher_;
}

KeywordCounts PSTExtractorApp::scan_text_for_keywords(std::string_view text,
                                                      const QString& source_name) {
    // Empty keywords or empty text give empty counts without calling the scanner or logging.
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

    // Each update is queued to the tab's thread, so log, progress and hide calls run on the GUI
    // thread in the order the worker made them.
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
        // The QPointer is null once the tab is destroyed; the error is then dropped.
        PSTExtractorApp* tab = tab_.data();
        if (!tab) {
            return;
        }
        Dialogs& dialogs = dialogs_;
        // Blocking until the dialog closes pauses the worker while the analyst reads the error; Qt
        // deadlocks if a blocking queued call comes from the receiver's own thread.
        QMetaObject::invokeMethod(
            tab,
            [tab, &dialogs, title, text] {
                dialogs.error(tab->main_frame, QString::fromStdString(title),
                              QString::fromStdString(text));
            },
            Qt::BlockingQueuedConnection);
    }
    // Reads the shared flag that the checkbox keeps current.
    bool keep_temporary_files() override { return keep_->load(); }

  private:
    template <typename Task>
    void post(Task task) {
        // If the tab dies after posting, Qt discards the queued call along with its context
        // object, so the raw `tab` captured inside it is not used.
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
    // Trimmed, so an area holding only blank lines counts as empty.
    const QString ids_text = email_ids_text->toPlainText().trimmed();
    auto fail = [this](const QString& box, const QString& line) {
        dialogs_.error(main_frame, "Error", box);
        if (!line.isEmpty()) {
            log_message(line);
        }
    };
    // The checks run in this order; the first that fails shows its box, logs its line and stops
    // the start.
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
    // Only an empty list is loaded again. On failure the box has no log line of its own, because
    // load_keywords has already logged the loader's lines.
    if (keywords_list.empty() && !load_keywords()) {
        fail("Failed to load keywords from file.", QString());
        return;
    }
    // The IDs come back as a set, so duplicates in the input collapse to one.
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
    // Stays disabled until finish_run, so a second run cannot start while one is going.
    extract_button->setEnabled(false);
    extract_button->setText("Extracting && Scanning...");
    show_indeterminate_progress();
    // The start time must be set before start_progress_updates, which otherwise returns at once
    // and never arms the timer.
    extraction_start_time = clock_();
    start_progress_updates();

    // Taken from the checkbox now; later toggles still reach the worker through the toggled
    // connection.
    keep_temporary_files_->store(disable_cleanup());
    // Shared, so the worker thread's capture keeps the observer alive after this function returns,
    // even though the run holds it only by reference.
    auto observer = std::make_shared<TabRunObserver>(this, dialogs_, keep_temporary_files_);
    RunInputs inputs{pst.toStdString(),     output.toStdString(), std::move(ids),
                     keyword_matcher(),     std::string(),        temp_folder_name_now(),
                     data_dir.toStdString()};
    // Cleared at start, so the tab never shows an earlier run's results while this one is going.
    email_scan_results.clear();
    run_ = std::make_shared<ExtractionRun>(std::move(inputs), *observer);
    if (generate_keyword_scan_report) {
        auto reports = generate_keyword_scan_report;
        ExtractionRun* run = run_.get();
        TabRunObserver* log_to = observer.get();
        // The raw run and observer pointers stay valid while the worker thread holds its shared
        // copies. The hook reports on the run's own results and logs through the observer.
        run_->generate_reports = [reports, run, log_to](const std::string& output_dir) {
            reports(run->email_scan_results, output_dir,
                    [log_to](const std::string& line) { log_to->log(line); });
        };
    }
    QPointer<PSTExtractorApp> self(this);
    // Detached: nothing joins it. The captured shared_ptrs keep the run and the observer alive
    // until the thread ends, even if the tab is gone.
    std::thread([self, run = run_, observer] {
        // The outcome is queued to the GUI thread only while the tab still exists; otherwise it is
        // dropped.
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

// Shared by both completion paths. The results and the temporary directory are copied here, before
// the callers reset run_.
void PSTExtractorApp::finish_run() {
    stop_progress_updates();
    hide_progress_bar();
    extract_button->setEnabled(true);
    extract_button->setText("Extract && Scan Emails");
    if (run_) {
        // Kept for cleanup_temp_dir, which may run now or in a later call.
        temp_extract_dir = QString::fromStdString(run_->temp_extract_dir);
        email_scan_results = run_->email_scan_results;
    }
}

void PSTExtractorApp::extraction_complete_success() {
    finish_run();
    dialogs_.information(main_frame, "Success", "Email extraction and keyword scanning complete!");
    log_message("Email extraction and keyword scanning complete.");
    if (show_results_window) {
        show_results_window(email_scan_results);
    }
    // The checkbox is read when the run ends, so ticking it during the run keeps the files.
    if (!disable_cleanup()) {
        cleanup_temp_dir();
    }
    // Reset only after the results are copied and the cleanup is done.
    run_.reset();
    Q_EMIT extraction_finished();
}

void PSTExtractorApp::extraction_complete_error(const QString& error_message) {
    finish_run();
    // An empty description shows no box and logs no line; the tab is simply reset.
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

// The path is cleared only when removal reports success, so after a failure a later call can try
// again.
void PSTExtractorApp::cleanup_temp_dir() {
    if (remove_temporary_folder(temp_extract_dir.toStdString(), [this](const std::string& line) {
            log_message(QString::fromStdString(line));
        })) {
        temp_extract_dir.clear();
    }
}
