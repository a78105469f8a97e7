/*
 * Builds the audit tab's controls and grid and runs the tab's work on them. The loaded table is
 * `original_df_`; `df_` is the current view over it, rebuilt by `apply_filters` from the filter
 * fields. After each rebuild, `update_display_dates` rewrites the shown times and `show_grid`
 * fills the grid model. Sign-in loads and other long work run one at a time on the single `task_`,
 * and `busy()` turns the entry points away while a task is under way. An event filter on the grid
 * turns mouse moves and clicks into entry tooltips and detail popups.
 */
#include "audit/ui/audit_log_viewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <vector>

#include "audit/audit_loader.h"
#include "audit/entry_text.h"
#include "audit/export_layout.h"
#include "audit/filters.h"
#include "audit/operation_columns.h"
#include "audit/sign_in_logs.h"
#include "audit/time_zones.h"
#include "audit/ui/details_popup.h"
#include "audit/ui/entry_tooltip.h"
#include "audit/ui/filter_manager.h"
#include "audit/ui/operation_grid_model.h"
#include "shell/app_style.h"
#include "shell/background_task.h"
#include "shell/colors.h"
#include "shell/dialogs.h"
#include "shell/file_drop.h"
#include "shell/layout_util.h"
#include "shell/remembered.h"
#include "shell/shared_data.h"
#include "shell/task_progress_row.h"

namespace {

// Adds a padded horizontal row to `column`, with `margin_y` of spacing above and below it, and
// hands its layout back through `row` for the caller to fill; `padding` applies to all four sides.
QWidget* row_frame(QWidget* parent, QVBoxLayout* column, int padding, int margin_y,
                   QHBoxLayout*& row) {
    auto* frame = new QWidget(parent);
    row = new QHBoxLayout(frame);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(10);
    column->addSpacing(margin_y);
    column->addWidget(frame);
    column->addSpacing(margin_y);
    return frame;
}

// A secondary button carries the dynamic property "role" = "secondary", which style sheets can
// select on.
QPushButton* button(QWidget* parent, const char* name, const QString& text,
                    bool secondary = false) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    if (secondary) {
        b->setProperty("role", "secondary");
    }
    return b;
}

// The width is given in characters, so it follows the entry's font.
QLineEdit* entry(QWidget* parent, const char* name, int chars) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFont(QFont("Inter", 10));
    set_width_in_chars(e, chars);
    return e;
}

// The date row is the widest: where the window is too narrow for all of it, its entries give
// up some of their width in characters, never below a whole date and time, so that the labels
// beside them are never cut.
void give_way_to_labels(QLineEdit* e) {
    // The upper bound is taken before the minimum is set and then put back, so the entry keeps the
    // width it got from its character count as its largest size.
    const int full = e->maximumWidth();
    // The floor is the width of a full "date time" template in this font plus 16 pixels for the
    // frame, so a whole timestamp always stays visible.
    e->setMinimumWidth(QFontMetrics(e->font()).horizontalAdvance("0000-00-00 00:00:00") + 16);
    e->setMaximumWidth(full);
    // Expanding lets the row shrink the entry anywhere between that floor and its full width.
    e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

}  // namespace

// The order matters. The task's signals are connected before any work can start. `set_tab_order`
// needs every widget to exist. `restore_time_zone_choice` needs the combo already filled.
AuditLogViewer::AuditLogViewer(QWidget* parent_page, SharedData& shared_data, const Colors& colors,
                               AppStyle& style, Dialogs& dialogs, QTabWidget* notebook)
    : QObject(parent_page),
      parent(parent_page),
      shared_data_(shared_data),
      colors_(colors),
      style_(style),
      dialogs_(dialogs),
      notebook_(notebook) {
    setObjectName("audit_viewer");
    task_ = new BackgroundTask(this);
    connect(task_, &BackgroundTask::progressed, this, &AuditLogViewer::on_task_progress);
    connect(task_, &BackgroundTask::finished, this, &AuditLogViewer::task_finished);
    // Restoring the time zone choice below toggles the check box, which is already connected to
    // `toggle_timezone_display`; with no table loaded, that call returns at once.
    create_widgets();
    set_tab_order();
    restore_time_zone_choice();
    // The tooltip names the remembered list only when one is stored; otherwise the button has no
    // tooltip.
    if (const QString list = remembered::known_good_file(); !list.isEmpty()) {
        known_good_button->setToolTip("Known-good list: " + list);
    }
    accept_file_drops();
}

// The tooltip is parented to the top-level window, not to this object, so it is deleted here; the
// check skips it when it is already gone.
AuditLogViewer::~AuditLogViewer() {
    if (tooltip_) {
        delete tooltip_.data();
    }
}

// Lays out seven rows top to bottom in one column on `parent`. Only the grid is added with
// stretch, so it takes all spare height.
void AuditLogViewer::create_widgets() {
    auto* column = new QVBoxLayout(parent);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;

    // Row 1: loading and the IP filter.
    QWidget* f = row_frame(parent, column, 10, 10, row);
    load_button = button(f, "load_button", "Load CSV File");
    load_button->setToolTip("Load one or more audit CSV files (Ctrl+O)");
    connect(load_button, &QPushButton::clicked, this, &AuditLogViewer::load_csv);
    row->addWidget(load_button);
    load_signins_button = button(f, "load_signins_button", "Load Sign-in Logs...");
    load_signins_button->setToolTip(
        "Entra ID sign-in logs (the portal's CSV download or Graph signIns JSON), joined to the "
        "contexts of the accessed items");
    connect(load_signins_button, &QPushButton::clicked, this, &AuditLogViewer::load_signins);
    row->addWidget(load_signins_button);
    signins_label = new QLabel("No sign-ins loaded", f);
    signins_label->setObjectName("signins_label");
    row->addWidget(signins_label);
    row->addSpacing(15);
    row->addWidget(new QLabel("Filter by IP:", f));
    ip_filter_entry = entry(f, "ip_filter_entry", 20);
    row->addWidget(ip_filter_entry);
    exclude_ip_checkbox = new QCheckBox("Exclude IP", f);
    exclude_ip_checkbox->setObjectName("exclude_ip_checkbox");
    row->addWidget(exclude_ip_checkbox);
    apply_ip_filter_button = button(f, "apply_ip_filter_button", "Apply Filters", true);
    connect(apply_ip_filter_button, &QPushButton::clicked, this, &AuditLogViewer::apply_filters);
    row->addWidget(apply_ip_filter_button);
    row->addStretch(1);

    // Row 2: time zone.
    f = row_frame(parent, column, 10, 5, row);
    row->addWidget(new QLabel("Timezone:", f));
    timezone_combo = new QComboBox(f);
    timezone_combo->setObjectName("timezone_combo");
    timezone_combo->setEditable(false);
    // The combo is not editable, so its text is always one of these fixed zones.
    for (const char* zone : kCommonTimezones) {
        timezone_combo->addItem(QString::fromLatin1(zone));
    }
    set_width_in_chars(timezone_combo, 20);
    // `activated` fires only on a user's choice, not on `setCurrentText`, so restoring a zone does
    // not redraw the grid.
    connect(timezone_combo, &QComboBox::activated, this, &AuditLogViewer::on_timezone_change);
    row->addWidget(timezone_combo);
    row->addSpacing(15);
    toggle_timezone_checkbox = new QCheckBox("Display Local Time", f);
    toggle_timezone_checkbox->setObjectName("toggle_timezone_checkbox");
    connect(toggle_timezone_checkbox, &QCheckBox::toggled, this,
            &AuditLogViewer::toggle_timezone_display);
    row->addWidget(toggle_timezone_checkbox);
    row->addStretch(1);

    // Row 3: date window and filter management.
    f = row_frame(parent, column, 10, 5, row);
    row->addWidget(new QLabel("Start Date/Time (YYYY-MM-DD [HH:MM:SS]):", f));
    start_date_entry = entry(f, "start_date_entry", 25);
    give_way_to_labels(start_date_entry);
    // Both date entries take stretch 1, so they share the row's spare width equally and shrink
    // equally when it is narrow.
    row->addWidget(start_date_entry, 1);
    row->addSpacing(15);
    row->addWidget(new QLabel("End Date/Time (YYYY-MM-DD [HH:MM:SS]):", f));
    end_date_entry = entry(f, "end_date_entry", 25);
    give_way_to_labels(end_date_entry);
    row->addWidget(end_date_entry, 1);
    apply_date_filter_button = button(f, "apply_date_filter_button", "Apply Date Filter", true);
    connect(apply_date_filter_button, &QPushButton::clicked, this, &AuditLogViewer::apply_filters);
    row->addWidget(apply_date_filter_button);
    clear_filter_button = button(f, "clear_filter_button", "Clear Filters");
    connect(clear_filter_button, &QPushButton::clicked, this, &AuditLogViewer::clear_filter);
    row->addWidget(clear_filter_button);
    row->addSpacing(15);
    view_filters_button = button(f, "view_filters_button", "View/Manage Filters");
    connect(view_filters_button, &QPushButton::clicked, this,
            &AuditLogViewer::view_applied_filters);
    row->addWidget(view_filters_button);
    row->addStretch(1);

    // Row 4: split and export.
    f = row_frame(parent, column, 10, 5, row);
    split_ip_button = button(f, "split_ip_button", "Split by IP to CSVs");
    connect(split_ip_button, &QPushButton::clicked, this, &AuditLogViewer::split_by_ip);
    row->addWidget(split_ip_button);
    export_html_button = button(f, "export_html_button", "Export Filtered Table to HTML");
    export_html_button->setToolTip("Ctrl+E");
    connect(export_html_button, &QPushButton::clicked, this, &AuditLogViewer::export_to_html);
    row->addWidget(export_html_button);
    accessed_items_button =
        button(f, "accessed_items_button", QString::fromUtf8("\U0001F50E Accessed Items"));
    accessed_items_button->setToolTip(
        "Every item the MailItemsAccessed records of the current view name, and what the log "
        "cannot tell");
    connect(accessed_items_button, &QPushButton::clicked, this,
            &AuditLogViewer::open_accessed_items);
    row->addWidget(accessed_items_button);
    known_good_button = button(f, "known_good_button", "Known-Good List...");
    connect(known_good_button, &QPushButton::clicked, this,
            &AuditLogViewer::choose_known_good_list);
    row->addWidget(known_good_button);
    row->addStretch(1);

    // Row 5: report title and comments.
    auto* options = new QWidget(parent);
    auto* grid = new QGridLayout(options);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(5);
    grid->addWidget(new QLabel("HTML Report Title:", options), 0, 0, Qt::AlignLeft);
    html_title_entry = entry(options, "html_title_entry", 40);
    // The current width becomes the floor and the cap is lifted, so the stretched grid column can
    // widen the title entry but never narrow it.
    html_title_entry->setMinimumWidth(html_title_entry->width());
    html_title_entry->setMaximumWidth(QWIDGETSIZE_MAX);
    html_title_entry->setText("Audit Log Report");
    grid->addWidget(html_title_entry, 0, 1);
    grid->addWidget(new QLabel("Comments for HTML Report:", options), 1, 0,
                    Qt::AlignTop | Qt::AlignLeft);
    comments_text = new QPlainTextEdit(options);
    comments_text->setObjectName("comments_text");
    comments_text->setFont(QFont("Inter", 9));
    comments_text->setWordWrapMode(QTextOption::WordWrap);
    comments_text->setTabChangesFocus(true);
    // Four text lines tall plus 12 pixels for the frame; longer comments scroll.
    comments_text->setFixedHeight(comments_text->fontMetrics().lineSpacing() * 4 + 12);
    comments_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    comments_text->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; }")
            .arg(colors_.hex("white"), colors_.hex("text"), colors_.hex("border")));
    grid->addWidget(comments_text, 1, 1);
    grid->setColumnStretch(1, 1);
    column->addSpacing(5);
    column->addWidget(options);
    column->addSpacing(5);

    // Row 6: the grid.
    tree = new QTableView(parent);
    tree->setObjectName("tree");
    // The model is parented to the table, so it is destroyed with it.
    model_ = new OperationGridModel(tree);
    tree->setModel(model_);
    tree->verticalHeader()->hide();
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Mouse tracking makes move events arrive without a button held, which is what drives the
    // hover tooltips.
    tree->viewport()->setMouseTracking(true);
    // The viewport's events feed tooltips, clicks and the hint's geometry; the table's own resize
    // events refit the columns.
    tree->viewport()->installEventFilter(this);
    tree->installEventFilter(this);
    style_.style_table(tree);
    column->addSpacing(10);
    column->addWidget(tree, 1);
    column->addSpacing(10);
    // The hint is a child of the viewport and is sized to cover it. It is shown only while the
    // grid has no columns.
    empty_hint = new QLabel(
        "Drop audit logs here (Purview CSV, Graph or Management API JSON,\n"
        "CloudAppEvents CSV) or use Load CSV File (Ctrl+O)",
        tree->viewport());
    empty_hint->setObjectName("empty_hint");
    empty_hint->setAlignment(Qt::AlignCenter);
    empty_hint->setFont(QFont("Inter", 11));
    // Clicks pass through the hint to the grid beneath it.
    empty_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_hint->setStyleSheet(
        QStringLiteral("QLabel { background: transparent; color: %1; border: 2px dashed %2; "
                       "border-radius: 8px; margin: 24px; }")
            .arg(colors_.hex("text"), colors_.hex("border")));
    // Every model reset, including `clear_rows` and `show`, re-checks whether the hint should be
    // visible.
    connect(model_, &QAbstractItemModel::modelReset, this, &AuditLogViewer::update_empty_hint);
    update_empty_hint();

    // Row 7: the progress of the work under way, and the hand-off.
    f = row_frame(parent, column, 5, 0, row);
    // The progress row takes three parts of the spare width for each one part of stretch before
    // the hand-off button.
    progress_row = new TaskProgressRow(f);
    connect(progress_row, &TaskProgressRow::cancel_requested, this, &AuditLogViewer::cancel_task);
    row->addWidget(progress_row, 3);
    row->addStretch(1);
    send_emails_button =
        button(f, "send_emails_button",
               QString::fromUtf8("\U0001F4E7 Send MailItemsAccessed IDs to Extraction Tab"));
    connect(send_emails_button, &QPushButton::clicked, this,
            &AuditLogViewer::send_emails_to_extraction_tab);
    row->addWidget(send_emails_button);
}

// Links the widgets pairwise in the order listed. The first step links `order[0]` to `order[1]`,
// so the 21 widgets give 20 links, running from the load button to the hand-off button.
void AuditLogViewer::set_tab_order() {
    const std::vector<QWidget*> order{load_button,
                                      load_signins_button,
                                      ip_filter_entry,
                                      exclude_ip_checkbox,
                                      apply_ip_filter_button,
                                      timezone_combo,
                                      toggle_timezone_checkbox,
                                      start_date_entry,
                                      end_date_entry,
                                      apply_date_filter_button,
                                      clear_filter_button,
                                      view_filters_button,
                                      split_ip_button,
                                      export_html_button,
                                      accessed_items_button,
                                      known_good_button,
                                      html_title_entry,
                                      comments_text,
                                      tree,
                                      progress_row->cancel_button,
                                      send_emails_button};
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void AuditLogViewer::accept_file_drops() {
    // The first callback decides whether a drop is accepted. It refuses the whole drop while a
    // task runs, or when any path is not a regular file, such as a folder.
    new FileDropTarget(
        parent,
        [this](const QStringList& files) {
            if (busy()) {
                return false;
            }
            for (const QString& file : files) {
                if (!QFileInfo(file).isFile()) {
                    return false;
                }
            }
            return true;
        },
        [this](const QStringList& files) {
            // A dropped sign-in log goes to the sign-ins, anything else to the table.
            QStringList exports, signin_logs;
            for (const QString& file : files) {
                // A file counts as a sign-in log only when the sniffer recognises it; every other
                // file goes to the audit table loader. The path is converted with the local file
                // name encoding.
                const bool signin_log =
                    sniff_sign_in_log_file(
                        std::filesystem::path(QFile::encodeName(file).toStdString()))
                        .has_value();
                (signin_log ? signin_logs : exports) << file;
            }
            // One task at a time: the exports load once the sign-ins are read.
            if (!signin_logs.isEmpty()) {
                load_signin_files(signin_logs, exports);
            } else {
                load_csv_files(exports);
            }
        });
}

// The file dialog is not opened while a task runs, so no choice made in it can be lost.
void AuditLogViewer::load_signins() {
    if (busy()) {
        return;
    }
    const auto paths =
        dialogs_.open_files(parent, "Select Entra ID Sign-in Logs", kSignInLogFileTypes);
    if (paths) {
        load_signin_files(*paths);
    }
}

// `exports_after` are audit files to load once the sign-ins are read, because only one task can
// run at a time. A call with no paths does nothing.
void AuditLogViewer::load_signin_files(const QStringList& paths, const QStringList& exports_after) {
    if (busy() || paths.isEmpty()) {
        return;
    }
    // File paths and display names are copied into the worker's lambda by value, so the worker
    // thread reads no member of this object.
    std::vector<std::filesystem::path> files;
    std::vector<std::string> names;
    for (const QString& path : paths) {
        files.emplace_back(QFile::encodeName(path).toStdString());
        names.push_back(QFileInfo(path).fileName().toStdString());
    }
    struct Outcome {
        SignInLoad load;
        std::string error;
    };
    const QString reading =
        paths.size() == 1 ? QStringLiteral("Loading: reading the sign-in log")
                          : QStringLiteral("Loading: reading %1 sign-in logs").arg(paths.size());
    stages_ = {{reading, 0, 1000}};
    begin_task(reading, false);
    task_->start<Outcome>(
        [files, names](TaskProgress&) {
            Outcome outcome;
            // Sign-in format errors and running out of memory become an error text in the outcome,
            // which the finishing callback shows on the UI thread.
            try {
                outcome.load = load_sign_in_logs(files, names);
            } catch (const SignInLogError& e) {
                outcome.error = e.what();
            } catch (const std::bad_alloc&) {
                outcome.error = "not enough memory to read it";
            }
            return outcome;
        },
        [this, exports_after](Outcome& outcome) {
            // The task is ended before anything else, so the chained table load below starts with
            // no task under way.
            end_task();
            if (!outcome.error.empty()) {
                dialogs_.error(
                    parent, "Error",
                    "Failed to load the sign-in log: " + QString::fromStdString(outcome.error));
            } else {
                add_loaded_signins(outcome.load);
            }
            // The audit files load even when the sign-in log failed, so a mixed drop still loads
            // its tables.
            if (!exports_after.isEmpty()) {
                load_csv_files(exports_after);
            }
        });
}

// Each load is added to the sign-ins already held, not put in their place. `add_sign_ins` returns
// how many of the new ones were already present, and a note about them joins the load's notes.
void AuditLogViewer::add_loaded_signins(SignInLoad& load) {
    const size_t repeats = add_sign_ins(signins_, std::move(load.signins));
    if (repeats > 0) {
        load.notes.push_back(repeats_note(repeats));
    }
    QStringList notes;
    for (const std::string& note : load.notes) {
        notes << QString::fromStdString(note);
    }
    // The count covers all sign-ins held, with the plural chosen from it: 1 gives "1 sign-in
    // loaded" and 3 gives "3 sign-ins loaded".
    signins_label->setText(QStringLiteral("%1 sign-in%2 loaded")
                               .arg(signins_.size())
                               .arg(signins_.size() == 1 ? "" : "s"));
    // Each note is one line of the tooltip; with no notes, the tooltip is empty.
    signins_label->setToolTip(notes.join('\n'));
    // The accessed items window shows the joins at once when it is open.
    if (accessed_window_ && accessed_window_->isVisible()) {
        open_accessed_items();
    }
}

// A remembered zone that is not in the list is ignored, and the combo keeps its current entry. The
// remembering connections are made only after restoring, so restoring writes nothing back.
void AuditLogViewer::restore_time_zone_choice() {
    const QString zone = remembered::time_zone();
    if (timezone_combo->findText(zone) >= 0) {
        timezone_combo->setCurrentText(zone);
    }
    toggle_timezone_checkbox->setChecked(remembered::local_time());
    connect(timezone_combo, &QComboBox::currentTextChanged, this,
            [](const QString& text) { remembered::set_time_zone(text); });
    connect(toggle_timezone_checkbox, &QCheckBox::toggled, this,
            [](bool on) { remembered::set_local_time(on); });
}

// The geometry is refreshed as well as the visibility, so the hint fits the viewport as it is now.
void AuditLogViewer::update_empty_hint() {
    empty_hint->setGeometry(tree->viewport()->rect());
    empty_hint->setVisible(model_->columnCount() == 0);
}

QString AuditLogViewer::selected_timezone() const {
    return timezone_combo->currentText();
}

bool AuditLogViewer::display_local_time() const {
    return toggle_timezone_checkbox->isChecked();
}

void AuditLogViewer::warn_audit_data_missing() {
    dialogs_.warning(parent, "Warning",
                     "'AuditData' column not found. Cannot extract IP and CreationDate.");
}

// Requires both the view and the table, and writes only through the whole table.
void AuditLogViewer::update_display_dates() {
    if (!df_ || !original_df_) {
        return;
    }
    // The view and the whole table share one table, so one rewrite serves both.
    ::update_display_dates(*original_df_, display_local_time(), selected_timezone().toStdString());
}

// Rebuilds the grid's columns from the current view.
void AuditLogViewer::display_data() {
    show_grid(nullptr);
}

// `prepared`, when given, is columns already built; they are moved out of the caller's vector. The
// grid is cleared first, so a missing column or an empty result leaves it empty, and the hint is
// shown.
void AuditLogViewer::show_grid(std::vector<OperationColumn>* prepared) {
    if (!df_) {
        return;
    }
    hide_tooltip();
    model_->clear_rows();
    if (const std::vector<std::string> missing = missing_grid_columns(*df_->table);
        !missing.empty()) {
        dialogs_.error(parent, "Error", QString::fromStdString(missing_columns_message(missing)));
        return;
    }
    auto columns = prepared ? std::move(*prepared) : operation_columns(*df_);
    // A view whose filters left no row for the grid gets a message and an empty grid, not an empty
    // table.
    if (operation_grid_rows(columns) == 0) {
        dialogs_.information(parent, "No Data",
                             "No valid audit log entries found to display after applying filters.");
        return;
    }
    model_->show(df_->table, std::move(columns));
    fit_columns();
}

// Column 0 is fixed at 50 pixels. Each of the other columns needs 180 pixels. If all of them fit,
// they stretch to share the width; if not, they stay at 180 pixels each and can be resized, with a
// scroll bar. For example, with a 770-pixel viewport, 720 pixels are available: 4 columns need 720
// and stretch, while 5 need 900 and scroll.
void AuditLogViewer::fit_columns() {
    QHeaderView* header = tree->horizontalHeader();
    const int count = model_->columnCount();
    if (count == 0) {
        return;
    }
    header->setMinimumSectionSize(20);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 50);
    const int operations = count - 1;
    const int available = tree->viewport()->width() - 50;
    const bool fits = operations * 180 <= available;
    for (int c = 1; c < count; ++c) {
        header->setSectionResizeMode(c, fits ? QHeaderView::Stretch : QHeaderView::Interactive);
        if (!fits) {
            header->resizeSection(c, 180);
        }
    }
}

// The zone is applied only to local display times, so a change while UTC is shown needs no redraw.
void AuditLogViewer::on_timezone_change() {
    if (display_local_time()) {
        refresh_display_with_timezone();
    }
}

void AuditLogViewer::toggle_timezone_display() {
    refresh_display_with_timezone();
}

void AuditLogViewer::refresh_display_with_timezone() {
    // The work under way may be reading the table; a load brings its own display dates.
    if (!df_ || busy()) {
        return;
    }
    update_display_dates();
    display_data();
}

// Gives the row label of the entry that the grid shows in that row under that operation, if any.
std::optional<uint32_t> AuditLogViewer::cell_data_map(int grid_row,
                                                      const QString& operation) const {
    return model_->label_at(grid_row, operation);
}

// Column 0 holds no entry. The column's heading text is the operation key for the cell. A label is
// given only when the current view still contains that entry.
std::optional<uint32_t> AuditLogViewer::entry_at(const QPoint& pos) const {
    const QModelIndex index = tree->indexAt(pos);
    if (!index.isValid() || index.column() == 0) {
        return std::nullopt;
    }
    const QString heading =
        model_->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    const auto label = cell_data_map(index.row(), heading);
    if (!label || !df_ || !original_df_ || !df_->contains_label(*label)) {
        return std::nullopt;
    }
    return label;
}

// Runs on every mouse move. Over an entry, it replaces the tooltip with one built from that entry;
// anywhere else, it closes the tooltip.
void AuditLogViewer::on_tree_motion(const QPoint& pos, const QPoint& global_pos) {
    const auto label = entry_at(pos);
    if (!label) {
        hide_tooltip();
        return;
    }
    const std::string text = entry_tooltip_text(*df_->table, *label);
    show_tooltip(global_pos.x(), global_pos.y(), QString::fromStdString(text));
}

void AuditLogViewer::on_tree_click(const QPoint& pos) {
    if (const auto label = entry_at(pos)) {
        show_details_popup(*label);
    }
}

// The new tooltip sits 10 pixels right of and below the pointer, and the previous one is closed
// first, so at most one is held.
void AuditLogViewer::show_tooltip(int x, int y, const QString& text) {
    hide_tooltip();
    tooltip_ = new EntryTooltip(parent->window(), colors_, text);
    tooltip_->move(x + 10, y + 10);
    tooltip_->show();
}

// The pointer is forgotten after closing, so later calls do nothing until a new tooltip is made.
void AuditLogViewer::hide_tooltip() {
    if (tooltip_) {
        tooltip_->close();
        tooltip_ = nullptr;
    }
}

// Each click opens a new popup, which this object does not track; several can be open at once.
void AuditLogViewer::show_details_popup(uint32_t row_label) {
    hide_tooltip();
    const AuditTable& table = *df_->table;
    auto* popup = new DetailsPopup(parent->window(),
                                   QString::fromStdString(entry_details_title(table, row_label)),
                                   entry_detail_fields(table, row_label));
    popup->show();
}

// Always passes the event on to the base filter, so the grid still handles its own mouse and
// resize events normally.
bool AuditLogViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree->viewport()) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                on_tree_motion(mouse->position().toPoint(), mouse->globalPosition().toPoint());
                break;
            }
            case QEvent::Leave:
                hide_tooltip();
                break;
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton) {
                    on_tree_click(mouse->position().toPoint());
                }
                break;
            }
            default:
                break;
        }
        // Resize is checked outside the switch, so the hint always matches the viewport's new
        // size.
        if (event->type() == QEvent::Resize) {
            empty_hint->setGeometry(tree->viewport()->rect());
        }
    } else if (watched == tree && event->type() == QEvent::Resize) {
        fit_columns();
    }
    return QObject::eventFilter(watched, event);
}

// The view is always rebuilt from the whole table, so filters replace each other and never stack.
// On any error, `df_` and the grid stay as they were.
void AuditLogViewer::apply_filters() {
    if (busy()) {
        return;
    }
    if (!original_df_) {
        dialogs_.warning(parent, "No Data", "Please load a CSV file first.");
        return;
    }
    // The fields are passed as typed; parsing and validating the dates is up to `::apply_filters`,
    // which reports bad dates through `outcome.error`.
    const FilterCriteria criteria{
        ip_filter_entry->text().toStdString(), exclude_ip_checkbox->isChecked(),
        start_date_entry->text().toStdString(), end_date_entry->text().toStdString()};
    FilterOutcome outcome = ::apply_filters(*original_df_, criteria);
    if (!outcome.failure.empty()) {
        // The view stays as it was.
        dialogs_.error(parent, "Error", QString::fromStdString(outcome.failure));
        return;
    }
    switch (outcome.error) {
        case FilterError::invalid_start:
            dialogs_.error(parent, "Input Error",
                           "Invalid Start Date/Time format. Please use ISO format (YYYY-MM-DD) or "
                           "(YYYY-MM-DD HH:MM:SS).");
            return;
        case FilterError::invalid_end:
            dialogs_.error(parent, "Input Error",
                           "Invalid End Date/Time format. Please use ISO format (YYYY-MM-DD) or "
                           "(YYYY-MM-DD HH:MM:SS).");
            return;
        case FilterError::none:
            break;
    }
    df_ = AuditView{original_df_, std::move(outcome.rows)};
    // Records the filters now in force, in words, from the same criteria that built the view.
    applied_filters_ = filter_words(criteria);
    update_display_dates();
    display_data();
}

// Empties every filter field and then reapplies, which rebuilds the view from the whole table with
// no filters.
void AuditLogViewer::clear_filter() {
    if (busy()) {
        return;
    }
    if (!original_df_) {
        dialogs_.warning(parent, "No Data", "No data loaded to clear filters.");
        return;
    }
    ip_filter_entry->clear();
    exclude_ip_checkbox->setChecked(false);
    start_date_entry->clear();
    end_date_entry->clear();
    apply_filters();
    dialogs_.information(parent, "Filters Cleared", "All filters have been cleared.");
}

// The lines come from what the fields hold now, trimmed. A field that is empty or only spaces
// gives no line. Each line's kind ("ip", "start_date" or "end_date") is the key that
// `_remove_filter` matches.
void AuditLogViewer::view_applied_filters() {
    if (!original_df_) {
        dialogs_.warning(parent, "No Data", "Please load a CSV file first.");
        return;
    }
    std::vector<FilterManager::Line> lines;
    const QString ip = ip_filter_entry->text().trimmed();
    const QString start = start_date_entry->text().trimmed();
    const QString end = end_date_entry->text().trimmed();
    if (!ip.isEmpty()) {
        lines.push_back({QStringLiteral("IP: '%1' (%2)")
                             .arg(ip, exclude_ip_checkbox->isChecked() ? "Exclude" : "Include"),
                         "ip"});
    }
    if (!start.isEmpty()) {
        lines.push_back({QStringLiteral("Start Date: '%1'").arg(start), "start_date"});
    }
    if (!end.isEmpty()) {
        lines.push_back({QStringLiteral("End Date: '%1'").arg(end), "end_date"});
    }
    auto* manager = new FilterManager(
        parent->window(), lines,
        [this](const QString& kind, FilterManager* from) { _remove_filter(kind, from); });
    manager->show();
}

// Clears the field or fields behind `kind` and reapplies the rest. It then closes `manager` and
// opens a fresh one that lists the filters left. An unknown kind clears nothing but still
// reapplies. While a task runs, it does nothing and the manager stays open.
void AuditLogViewer::_remove_filter(const QString& kind, QWidget* manager) {
    if (busy()) {
        return;
    }
    if (kind == "ip") {
        ip_filter_entry->clear();
        exclude_ip_checkbox->setChecked(false);
    } else if (kind == "start_date") {
        start_date_entry->clear();
    } else if (kind == "end_date") {
        end_date_entry->clear();
    }
    apply_filters();
    manager->close();
    view_applied_filters();
}
