/*
 * Builds and drives the PST extraction tab: path fields for the PST, the output directory and the
 * keyword file, a box of compromised message IDs, options, run buttons, a hidden progress row and
 * a status log. The PST and keyword paths are ObservableText values bound to their fields.
 * output_dir_path starts from shared.output_directory and is mirrored into its field by hand, so
 * an empty value can show a grey placeholder and outside changes do not overwrite the user's
 * typing. import_emails_from_audit takes the IDs, access log, sessions and filters from the audit
 * handoff, and the access log decides whether the Sync option and the mailbox chooser are enabled.
 * Browse buttons and file drops both go through use_pst_file and use_keywords_file.
 */
#include "extraction/ui/pst_extractor_app.h"

#include <QCheckBox>
#include <QComboBox>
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
#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/access_scope.h"
#include "extraction/keyword_loader.h"
#include "extraction/progress_format.h"
#include "extraction/search/extraction_run.h"
#include "extraction/ui/results_window.h"
#include "shell/background_task.h"
#include "shell/dialogs.h"
#include "shell/file_drop.h"
#include "shell/layout_util.h"
#include "shell/remembered.h"

namespace {

// The progress timer fires once, one minute after it is started, and then calls update_progress.
constexpr int kTimerIntervalMs = 60000;
// Text colours of the output-directory field: the placeholder and a real value.
constexpr const char* kPlaceholderGray = "#BEBEBE";
constexpr const char* kValueBlack = "#000000";

// A text area that asks for room for `columns` characters by `lines` lines.
class SizedTextArea : public QPlainTextEdit {
  public:
    SizedTextArea(int columns, int lines, QWidget* parent)
        : QPlainTextEdit(parent), columns_(columns), lines_(lines) {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WordWrap);
        // The scroll bar is always shown, so the width reserved for it in sizeHint is always used.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }

    // With a 7 px average character, a 16 px scroll bar and frameWidth 1, a 60×8 area asks for 420
    // + 16 + 10 = 446 px by 8 line spacings + 10. The 10 is two frame widths plus 8 px of extra
    // room.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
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
    // With no alignment, the child gets stretch 1 and fills the box; with an alignment it keeps
    // stretch 0 and its own size.
    layout->addWidget(child, alignment ? 0 : 1, alignment);
    return box;
}

const QMargins kPad10x5(10, 5, 10, 5);

bool is_pst_file(const QString& path) {
    // The comparison ignores case, so "Mail.PST" counts as a PST file.
    return QFileInfo(path).suffix().compare("pst", Qt::CaseInsensitive) == 0;
}

// The kinds of keyword file the loader reads.
bool is_keyword_file(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix is lower-cased first, so ".TXT" and ".Csv" are accepted too.
    return suffix == "csv" || suffix == "txt" || suffix == "rtf";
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
    // Single-shot: the timer must be started again for every later progress update.
    progress_timer->setSingleShot(true);
    progress_timer->setInterval(kTimerIntervalMs);
    connect(progress_timer, &QTimer::timeout, this, &PSTExtractorApp::update_progress);

    // The widgets must exist before the connections below, which use disable_cleanup_check,
    // extract_button and output_dir_entry.
    create_layout();
    // The checkbox state is copied into a shared atomic so that any holder of the pointer,
    // including code off the GUI thread, can read the choice without touching the widget.
    keep_temporary_files_ = std::make_shared<std::atomic<bool>>(false);
    run_task_ = std::make_unique<BackgroundTask>();
    connect(disable_cleanup_check, &QCheckBox::toggled, this,
            [this](bool checked) { keep_temporary_files_->store(checked); });
    connect(extract_button, &QPushButton::clicked, this, &PSTExtractorApp::start_extraction);
    data_dir = QCoreApplication::applicationDirPath();
    // The leading "::" picks the free function rather than this member of the same name.
    show_results_window = [this](const std::vector<EmailScanResult>& results) {
        ::show_results_window(parent->window(), results, colors, style, dialogs_, exposure.get());
    };

    // The filter handles focus in and out for the placeholder logic.
    output_dir_entry->installEventFilter(this);
    connect(output_dir_entry, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for user typing, not for setText, so the placeholder text never
        // becomes the stored value.
        if (!showing_placeholder_) {
            output_dir_path.set_value(text);
        }
    });
    connect(&output_dir_path, &ObservableText::changed, this,
            &PSTExtractorApp::on_shared_output_changed);
    // The order matters here: the field is filled only after the change handler is connected, and
    // restore_keyword_file sets its value before it starts saving changes.
    update_output_dir_display();
    set_tab_order();
    restore_keyword_file();
    accept_file_drops();
}

void PSTExtractorApp::set_tab_order() {
    const std::vector<QWidget*> order{
        pst_file_entry,
        main_frame->findChild<QPushButton*>("pst_file_browse_button"),
        output_dir_entry,
        main_frame->findChild<QPushButton*>("output_dir_browse_button"),
        keywords_csv_entry,
        main_frame->findChild<QPushButton*>("keywords_csv_browse_button"),
        import_button,
        email_ids_text,
        disable_cleanup_check,
        scan_sync_folders_check,
        mailbox_choice,
        mailbox_root_entry,
        cancel_button,
        extract_button,
        log_text};
    // Each widget is chained to the one before it, giving one Tab cycle in list order.
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void PSTExtractorApp::restore_keyword_file() {
    const QString path = remembered::keyword_file();
    // A remembered path is used only if it still names an existing regular file.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        keywords_csv_path.set_value(path);
    }
    // The connection is made after the restore, so restoring does not save the same value again;
    // every later change is remembered.
    connect(&keywords_csv_path, &ObservableText::changed, this,
            [](const QString& value) { remembered::set_keyword_file(value); });
}

void PSTExtractorApp::accept_file_drops() {
    // The first callback accepts a drag only if it holds at least one existing PST or keyword
    // file; the second callback handles the drop.
    new FileDropTarget(
        parent,
        [](const QStringList& files) {
            for (const QString& file : files) {
                if (QFileInfo(file).isFile() && (is_pst_file(file) || is_keyword_file(file))) {
                    return true;
                }
            }
            return false;
        },
        [this](const QStringList& files) {
            // Only the first PST and the first keyword file are used. Dropping a.pst, b.pst and
            // k.csv selects a.pst and k.csv and ignores b.pst.
            bool pst_taken = false;
            bool keywords_taken = false;
            for (const QString& file : files) {
                if (!QFileInfo(file).isFile()) {
                    continue;
                }
                if (!pst_taken && is_pst_file(file)) {
                    pst_taken = true;
                    use_pst_file(file);
                } else if (!keywords_taken && is_keyword_file(file)) {
                    keywords_taken = true;
                    use_keywords_file(file);
                }
            }
        });
}

PSTExtractorApp::~PSTExtractorApp() {
    if (run_task_) {
        run_task_->cancel();
        // Cancelling first means the wait in the reset covers only the run's shutdown.
        run_task_.reset();  // waits for the run to stop
    }
}

// The grid has two equally stretched columns and nine rows; the ID box (row 4) and the log (row 8)
// share the spare height 1:2.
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
        // The cell has a 10 px left margin, so a label at least field_left − 10 wide starts the
        // field at field_left; for the PST row, a 110 px label puts the field at 120 px.
        label->setMinimumWidth(field_left - 10);
        layout->addWidget(label);
        auto* field = new QLineEdit(cell);
        field->setObjectName(name);
        // Each field is at least 50 average characters plus 12 px wide.
        field->setMinimumWidth(QFontMetrics(field->font()).averageCharWidth() * 50 + 12);
        layout->addWidget(field, 1);
        grid->addWidget(cell, row, 0);

        auto* button = new QPushButton("Browse", main_frame);
        // "pst_file_entry" becomes "pst_file_browse_button", the name set_tab_order looks up with
        // findChild.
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
    // The output directory field is not bound; it is kept in step by hand because of the
    // placeholder.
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

    // 60 columns by 8 lines. Tab moves focus onward instead of inserting a tab character.
    email_ids_text = new SizedTextArea(60, 8, main_frame);
    email_ids_text->setObjectName("email_ids_text");
    email_ids_text->setTabChangesFocus(true);
    grid->addWidget(padded(email_ids_text, kPad10x5), 4, 0, 1, 2);

    disable_cleanup_check = new QCheckBox("Keep temporary files (for debugging)", main_frame);
    disable_cleanup_check->setObjectName("disable_cleanup_check");
    // Off, and open only when the imported access log holds Sync records.
    scan_sync_folders_check =
        new QCheckBox("Also scan messages in folders read by Sync", main_frame);
    scan_sync_folders_check->setObjectName("scan_sync_folders_check");
    // Enabled later by use_access_log, and only when the log has a Sync record.
    scan_sync_folders_check->setEnabled(false);
    auto* checks = new QWidget(main_frame);
    auto* checks_layout = new QVBoxLayout(checks);
    checks_layout->setContentsMargins(0, 0, 0, 0);
    checks_layout->setSpacing(0);
    checks_layout->addWidget(padded(disable_cleanup_check, kPad10x5, Qt::AlignLeft));
    checks_layout->addWidget(padded(scan_sync_folders_check, kPad10x5, Qt::AlignLeft));
    // The mailbox the PST holds and its root folder: the access log's items of other mailboxes
    // are never matched against it.
    auto* scope = new QWidget(checks);
    auto* scope_layout = new QHBoxLayout(scope);
    scope_layout->setContentsMargins(kPad10x5);
    scope_layout->addWidget(new QLabel("Mailbox in this PST:", scope));
    mailbox_choice = new QComboBox(scope);
    mailbox_choice->setObjectName("mailbox_choice");
    // Enabled only when the access log names more than one mailbox.
    mailbox_choice->setEnabled(false);
    mailbox_choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    scope_layout->addWidget(mailbox_choice);
    scope_layout->addWidget(new QLabel("Root folder:", scope));
    mailbox_root_entry = new QLineEdit(scope);
    mailbox_root_entry->setObjectName("mailbox_root_entry");
    mailbox_root_entry->setPlaceholderText("found from the audit log's folders");
    scope_layout->addWidget(mailbox_root_entry, 1);
    checks_layout->addWidget(scope);
    grid->addWidget(checks, 5, 0);

    // "&&" shows one "&"; a single one would mark a keyboard mnemonic.
    extract_button = new QPushButton("Extract && Scan Emails", main_frame);
    extract_button->setObjectName("extract_button");
    extract_button->setProperty("role", "secondary");
    cancel_button = new QPushButton("Cancel", main_frame);
    cancel_button->setObjectName("cancel_button");
    // Disabled until a run is in progress.
    cancel_button->setEnabled(false);
    connect(cancel_button, &QPushButton::clicked, this, &PSTExtractorApp::cancel_extraction);
    auto* run_buttons = new QWidget(main_frame);
    auto* run_buttons_layout = new QHBoxLayout(run_buttons);
    run_buttons_layout->setContentsMargins(0, 15, 0, 15);
    run_buttons_layout->setSpacing(10);
    run_buttons_layout->addStretch(1);
    run_buttons_layout->addWidget(cancel_button);
    run_buttons_layout->addWidget(extract_button);
    grid->addWidget(run_buttons, 5, 1);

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
    // A 0–1 range at 0 shows an empty bar until real progress figures arrive.
    progress_bar->setRange(0, 1);
    progress_bar->setValue(0);
    progress_layout->addWidget(progress_bar, 1);
    progress_layout->addSpacing(10);
    progress_text = new QLabel(progress_frame);
    progress_text->setObjectName("progress_text");
    progress_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    set_width_in_chars(progress_text, 20);
    progress_layout->addWidget(progress_text);
    grid->addWidget(progress_frame, 6, 0, 1, 2);
    // Hidden while no extraction is running.
    progress_frame->hide();

    auto* log_label = new QLabel("Status Log:", main_frame);
    log_label->setObjectName("status_log_label");
    grid->addWidget(padded(log_label, kPad10x5, Qt::AlignLeft), 7, 0, 1, 2);

    log_text = new SizedTextArea(60, 10, main_frame);
    log_text->setObjectName("log_text");
    log_text->setReadOnly(true);
    // The log is read-only, so it keeps no undo history.
    log_text->setUndoRedoEnabled(false);
    grid->addWidget(padded(log_text, kPad10x5), 8, 0, 1, 2);
}

// --- output directory ---------------------------------------------------------------------

void PSTExtractorApp::set_output_dir_color(const QString& color) {
    // The style sheet sets only the text colour, replacing any earlier one on the field.
    output_dir_entry->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }").arg(color));
}

void PSTExtractorApp::update_output_dir_display() {
    const QString& value = output_dir_path.value();
    // An empty value shows the placeholder in grey and raises showing_placeholder_. A real value
    // is written only if it differs, which avoids resetting the text and cursor for no reason.
    if (value.isEmpty()) {
        showing_placeholder_ = true;
        output_dir_entry->setText(output_dir_placeholder);
        set_output_dir_color(kPlaceholderGray);
    } else {
        showing_placeholder_ = false;
        if (output_dir_entry->text() != value) {
            output_dir_entry->setText(value);
        }
        set_output_dir_color(kValueBlack);
    }
}

void PSTExtractorApp::on_shared_output_changed() {
    // While the user is editing, the placeholder is never inserted. If the value was changed from
    // elsewhere, the field takes it as plain text: an outside change to "" while the field shows
    // "C:/x" leaves the field empty and black until focus leaves.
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

void PSTExtractorApp::on_output_dir_focus_in(QFocusEvent*) {
    // Focus clears the placeholder so the user starts typing into an empty field.
    if (showing_placeholder_) {
        showing_placeholder_ = false;
        output_dir_entry->clear();
        set_output_dir_color(kValueBlack);
    }
}

void PSTExtractorApp::on_output_dir_focus_out(QFocusEvent*) {
    // Leaving an empty field brings the placeholder back; clearing the field by typing has already
    // set the stored value to "".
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
    // Focus events are only observed and passed on, never consumed, so the line edit still gets
    // them.
    return QObject::eventFilter(watched, event);
}

// --- buttons ------------------------------------------------------------------------------

void PSTExtractorApp::browse_pst_file() {
    const auto path =
        dialogs_.open_file(main_frame, "Select PST File", "PST files (*.pst);;All files (*)");
    // nullopt means the dialog was cancelled, and then nothing changes.
    if (path) {
        use_pst_file(*path);
    }
}

void PSTExtractorApp::use_pst_file(const QString& path) {
    pst_file_path.set_value(path);
    log_message("PST file selected: " + path);
}

void PSTExtractorApp::browse_output_dir() {
    const auto dir = dialogs_.choose_directory(main_frame, "Select Output Directory");
    if (!dir) {
        return;
    }
    // set_value emits changed, which refreshes the field through on_shared_output_changed.
    output_dir_path.set_value(*dir);
    log_message("Output directory selected: " + *dir);
}

void PSTExtractorApp::browse_keywords_csv() {
    const auto path = dialogs_.open_file(main_frame, "Select Keywords CSV File",
                                         "CSV files (*.csv);;Text files (*.txt);;All files (*)");
    if (path) {
        use_keywords_file(*path);
    }
}

void PSTExtractorApp::use_keywords_file(const QString& path) {
    keywords_csv_path.set_value(path);
    log_message("Keywords file selected: " + path);
    // The keywords are loaded right after the path is stored, for both Browse and drop.
    load_keywords();
}

void PSTExtractorApp::import_emails_from_audit() {
    // A reference into the shared handoff; an empty list stops the import with a warning.
    const std::vector<std::string>& ids = shared_data.handoff.compromised_emails;
    if (ids.empty()) {
        dialogs_.warning(main_frame, "No IDs Available",
                         "No MailItemsAccessed IDs are available from the Audit Tab.\n\n"
                         "Please load audit logs and use the 'Send MailItemsAccessed IDs to "
                         "Extraction Tab' button first.");
        return;
    }
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(ids.size()));
    for (const std::string& id : ids) {
        lines << QString::fromStdString(id);
    }
    // Replaces any text already in the box, one ID per line.
    email_ids_text->setPlainText(lines.join(QLatin1Char('\n')));
    use_access_log(shared_data.handoff.access_log);
    // The sessions and filters are copied, so later handoff changes do not reach this tab until
    // the next import.
    handoff_sessions_ = shared_data.handoff.sessions;
    handoff_filters_ = shared_data.handoff.filters;
    const QString count = QString::number(ids.size());
    log_message("Imported " + count + " MailItemsAccessed IDs from Audit Tab");
    dialogs_.information(main_frame, "MailItemsAccessed IDs Imported",
                         "Successfully imported " + count +
                             " MailItemsAccessed IDs from the Audit Log Analysis tab.");
}

void PSTExtractorApp::use_access_log(std::shared_ptr<const AccessLog> log) {
    access_log_ = std::move(log);
    // A null log counts as having no Sync records.
    const bool has_sync =
        access_log_ && std::any_of(access_log_->records.begin(), access_log_->records.end(),
                                   [](const AccessRecord& record) { return record.sync; });
    // The box is unchecked before it is disabled, so a stale choice cannot stay active while it
    // cannot be changed.
    if (!has_sync) {
        scan_sync_folders_check->setChecked(false);
    }
    scan_sync_folders_check->setEnabled(has_sync);

    mailbox_choice->clear();
    const std::vector<MailboxCount> mailboxes =
        access_log_ ? named_mailboxes(*access_log_) : std::vector<MailboxCount>();
    // Three named mailboxes give four items, the first being a prompt with empty data that forces
    // a choice. A single mailbox is listed alone and stays disabled, and no mailboxes leave the
    // box empty and disabled.
    if (mailboxes.size() > 1) {
        mailbox_choice->addItem("Choose the mailbox this PST holds", QString());
    }
    for (const MailboxCount& mailbox : mailboxes) {
        mailbox_choice->addItem(QString::fromStdString(mailbox_count_text(mailbox)),
                                QString::fromStdString(mailbox.mailbox));
    }
    mailbox_choice->setEnabled(mailboxes.size() > 1);
}

bool PSTExtractorApp::disable_cleanup() const {
    // Reads the widget directly, unlike keep_temporary_files_, so it is for the GUI thread.
    return disable_cleanup_check->isChecked();
}
