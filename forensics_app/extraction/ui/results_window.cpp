/*
 * Builds the window that shows a finished scan: a table of the scanned records in date order. When
 * an exposure table from an access log is given, that table becomes the first tab beside one table
 * per exposure class and one for identifiers not found. The constructor builds everything at once
 * and installs the window as event filter on each table's viewport, turning a double-click into a
 * details window for the selected row. Class-table rows carry their scan record's index in
 * Qt::UserRole, or -1 when they have none; that index is looked up in records_, which is filled
 * only when the exposure tabs exist. show_results_window decides whether there is anything to
 * show.
 */
#include "extraction/ui/results_window.h"

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "extraction/report/scan_rows.h"
#include "extraction/run/exposure_rows.h"
#include "extraction/ui/email_details_window.h"
#include "extraction/ui/window_parts.h"
#include "shell/app_style.h"
#include "shell/colors.h"
#include "shell/dialogs.h"

using namespace window_parts;

namespace {

// row_class picks the tint: "sensitive" and "scan_error" get fixed colours, and any other class
// gets the palette's white.
QColor row_tint(const EmailScanResult& record, const Colors& colors) {
    const std::string kind = row_class(record);
    if (kind == "sensitive") {
        return QColor("#FFE6E6");
    }
    if (kind == "scan_error") {
        return QColor("#FFF8E1");
    }
    return colors["white"];
}

// Joins with "; " only between values, so {"a","b"} gives "a; b" and an empty vector gives "".
// While the text is still empty no separator is added, so {"", "b"} gives "b".
std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) {
        text += (text.empty() ? "" : "; ") + value;
    }
    return text;
}

// Read-only, whole-row selection, no row-number header and no wrapping. The table is parented to
// the given widget, so Qt deletes it with the window.
QTableWidget* new_table(const QString& name, const QStringList& headers, int rows,
                        QWidget* parent) {
    auto* table = new QTableWidget(rows, static_cast<int>(headers.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    return table;
}

// Fills one cell per value from column 0; the row must already exist in the table.
void set_row(QTableWidget* table, int row, const std::vector<std::string>& cells) {
    for (std::size_t column = 0; column < cells.size(); ++column) {
        table->setItem(row, static_cast<int>(column), cell(cells[column]));
    }
}

}  // namespace

// records_ is copied only when exposure is given, because only class-table double-clicks index
// into it.
ResultsWindow::ResultsWindow(QWidget* main_window, const std::vector<EmailScanResult>& records,
                             const Colors& colors, AppStyle& style, Dialogs& dialogs,
                             const ExposureTable* exposure)
    : QWidget(main_window),
      main_window_(main_window),
      colors_(colors),
      dialogs_(dialogs),
      records_(exposure ? records : std::vector<EmailScanResult>()) {
    make_window(this, "results_window", colors);
    setWindowTitle("Email Keyword Scan Results");
    resize(1200, 600);
    // rows_ holds copies in date_order, so row i of results_table is rows_[i];
    // on_email_double_click depends on this.
    for (std::size_t i : date_order(records)) {
        rows_.push_back(records[i]);
    }

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(0);
    summary_label = plain_label(qs(summary_line(scan_summary(records))), this);
    summary_label->setObjectName("summary_label");
    summary_label->setFont(arial(10, true, false));
    content->addWidget(summary_label, 0, Qt::AlignHCenter);
    content->addSpacing(5);
    QLabel* instruction =
        plain_label("Double-click on an email to view detailed keyword matches", this);
    instruction->setFont(arial(10, false, true));
    content->addWidget(instruction, 0, Qt::AlignHCenter);
    content->addSpacing(10);

    results_table = new QTableWidget(static_cast<int>(rows_.size()), 4, this);
    results_table->setObjectName("results_table");
    results_table->setHorizontalHeaderLabels(
        {"#", "Email Date", "Email Subject", "Sensitive Matches"});
    results_table->verticalHeader()->hide();
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results_table->setWordWrap(false);
    const int widths[] = {50, 110, 360, 500};
    for (int column = 0; column < 4; ++column) {
        results_table->setColumnWidth(column, widths[column]);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const EmailScanResult& r = rows_[i];
        const int row = static_cast<int>(i);
        results_table->setItem(row, 0, cell(std::to_string(i + 1), Qt::AlignHCenter));
        results_table->setItem(row, 1, cell(date_cell(r.date)));
        results_table->setItem(row, 2, cell(shortened_subject(r.subject)));
        results_table->setItem(row, 3, cell(keyword_totals(r, 7)));
        const QColor tint = row_tint(r, colors_);
        for (int column = 0; column < 4; ++column) {
            results_table->item(row, column)->setBackground(tint);
            results_table->item(row, column)->setForeground(colors_["text"]);
        }
    }
    style.use_large_tables();
    style.style_table(results_table);
    // The date column is 110 px, widened when the table's font needs more for a full date.
    results_table->ensurePolished();
    const int date_width =
        results_table->fontMetrics().horizontalAdvance("0000-00-00 00:00") + 2 * kCellPadding;
    results_table->setColumnWidth(1, std::max(110, date_width));
    // Mouse events arrive at the viewport, not at the table, so the filter goes there.
    results_table->viewport()->installEventFilter(this);
    // With exposure, addTab reparents results_table into class_tabs as the first tab; otherwise
    // the table is placed directly in the layout.
    if (exposure != nullptr) {
        add_class_tabs(*exposure, style);
        content->addWidget(class_tabs, 1);
    } else {
        content->addWidget(results_table, 1);
    }
}

// The four tables for found, found several, not found and Sync are always made. Tab counts come
// from the headline, not from row counts; "Found" shows h.found minus h.found_several, so 10 and 3
// give "Found (7)".
void ResultsWindow::add_class_tabs(const ExposureTable& exposure, AppStyle& style) {
    class_tabs = new QTabWidget(this);
    class_tabs->setObjectName("class_tabs");
    class_tabs->addTab(results_table, "Scanned messages");
    const ExposureHeadline& h = exposure.headline;
    found_table =
        message_table("found_table", exposure, static_cast<int>(ExposureClass::found_once));
    several_table =
        message_table("several_table", exposure, static_cast<int>(ExposureClass::found_several));
    not_found_table = identifiers_table(exposure);
    sync_table =
        message_table("sync_table", exposure, static_cast<int>(ExposureClass::sync_presumed));
    class_tabs->addTab(found_table, "Found (" + QString::number(h.found - h.found_several) + ")");
    class_tabs->addTab(several_table,
                       "Found several times (" + QString::number(h.found_several) + ")");
    class_tabs->addTab(not_found_table, "Not found (" + QString::number(h.not_found) + ")");
    class_tabs->addTab(sync_table,
                       "Presumed read by Sync (" + QString::number(h.sync_presumed) + ")");
    std::vector<QTableWidget*> tables = {found_table, several_table, not_found_table, sync_table};
    // The classes of the intruder's other footprints and of throttled windows, when the run has
    // them.
    const struct {
        QTableWidget** table;
        const char* name;
        ExposureClass klass;
        const char* title;
        std::size_t count;
    } optional_classes[] = {
        {&sent_table, "sent_table", ExposureClass::sent, "Sent by the intruder", h.sent},
        {&throttled_table, "throttled_table", ExposureClass::throttled_presumed,
         "Presumed read (throttled window)", h.throttled_presumed},
        {&forwarded_table, "forwarded_table", ExposureClass::forwarded_presumed,
         "Presumed forwarded", h.forwarded_presumed},
    };
    // A class with a zero count gets no tab and its member is not set here; eventFilter skips null
    // entries.
    for (const auto& c : optional_classes) {
        if (c.count == 0) {
            continue;
        }
        *c.table = message_table(c.name, exposure, static_cast<int>(c.klass));
        class_tabs->addTab(*c.table,
                           QString::fromUtf8(c.title) + " (" + QString::number(c.count) + ")");
        tables.push_back(*c.table);
    }
    for (QTableWidget* table : tables) {
        style.style_table(table);
        table->viewport()->installEventFilter(this);
    }
}

// Keeps the rows whose class, compared as an int, equals klass. Column 0 stores the row's record
// index, or -1 when it has none, for on_class_double_click. Rows with a keyword total above zero
// are tinted in every column, and unscanned rows show "not scanned" instead of a count. The nine
// widths match the nine headers.
QTableWidget* ResultsWindow::message_table(const QString& name, const ExposureTable& exposure,
                                           int klass) {
    std::vector<const ExposureRow*> rows;
    for (const ExposureRow& row : exposure.rows) {
        if (static_cast<int>(row.klass) == klass) {
            rows.push_back(&row);
        }
    }
    QTableWidget* table = new_table(name,
                                    {"Basis", "Message-ID", "Subject", "PST Folder", "First Access",
                                     "Addresses", "Sessions", "Keywords", "Evidence"},
                                    static_cast<int>(rows.size()), this);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ExposureRow& r = *rows[i];
        const int row = static_cast<int>(i);
        set_row(table, row,
                {basis_text(r.basis), r.message_id, r.subject, r.pst_folder,
                 exposure_time(r.first_access), joined(r.addresses), joined(r.sessions),
                 r.scanned ? std::to_string(r.keyword_total) : "not scanned", r.evidence_path});
        table->item(row, 0)->setData(Qt::UserRole, r.record ? static_cast<int>(*r.record) : -1);
        if (r.keyword_total > 0) {
            for (int column = 0; column < table->columnCount(); ++column) {
                table->item(row, column)->setBackground(QColor("#FFE6E6"));
            }
        }
    }
    const int widths[] = {170, 260, 260, 220, 150, 140, 140, 90, 260};
    for (int column = 0; column < table->columnCount(); ++column) {
        table->setColumnWidth(column, widths[column]);
    }
    return table;
}

// Builds one row per not-found identifier. Every row is marked -1, so a double-click here opens
// nothing.
QTableWidget* ResultsWindow::identifiers_table(const ExposureTable& exposure) {
    QTableWidget* table =
        new_table("not_found_table",
                  {"Message-ID", "Basis", "First Access", "Last Access", "Audit Folders",
                   "Addresses", "Sessions", "Clients", "Subjects"},
                  static_cast<int>(exposure.not_found.size()), this);
    for (std::size_t i = 0; i < exposure.not_found.size(); ++i) {
        const NotFoundRow& r = exposure.not_found[i];
        set_row(table, static_cast<int>(i),
                {r.message_id, basis_text(r.basis), exposure_time(r.first_access),
                 exposure_time(r.last_access), joined(r.folders), joined(r.addresses),
                 joined(r.sessions), joined(r.clients), joined(r.subjects)});
        table->item(static_cast<int>(i), 0)->setData(Qt::UserRole, -1);
    }
    const int widths[] = {280, 170, 150, 150, 200, 140, 140, 200, 260};
    for (int column = 0; column < table->columnCount(); ++column) {
        table->setColumnWidth(column, widths[column]);
    }
    return table;
}

// The stored index is checked against records_, so -1 or an index past its end returns nullptr.
EmailDetailsWindow* ResultsWindow::on_class_double_click(QTableWidget* table) {
    const std::optional<int> row = first_selected_row(table);
    if (!row) {
        return nullptr;
    }
    const int record = table->item(*row, 0)->data(Qt::UserRole).toInt();
    if (record < 0 || static_cast<std::size_t>(record) >= records_.size()) {
        return nullptr;
    }
    return show_email_details(main_window_, records_[static_cast<std::size_t>(record)], colors_,
                              dialogs_);
}

// The selected row maps straight to rows_, relying on the table keeping its fill order.
EmailDetailsWindow* ResultsWindow::on_email_double_click() {
    const std::optional<int> row = first_selected_row(results_table);
    if (!row) {
        return nullptr;
    }
    return show_email_details(main_window_, rows_[static_cast<std::size_t>(*row)], colors_,
                              dialogs_);
}

// A double-click on a watched viewport is consumed, so the view's own double-click handling does
// not run. The press that comes before it has already selected the row that the handlers read.
bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == results_table->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        on_email_double_click();
        return true;
    }
    for (QTableWidget* table : {found_table, several_table, not_found_table, sync_table, sent_table,
                                throttled_table, forwarded_table}) {
        if (table != nullptr && watched == table->viewport() &&
            event->type() == QEvent::MouseButtonDblClick) {
            on_class_double_click(table);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An exposure table without an access log is dropped, leaving the plain scanned-messages table.
// With no records and no exposure, an information box is shown and nullptr is returned.
ResultsWindow* show_results_window(QWidget* main_window,
                                   const std::vector<EmailScanResult>& email_scan_results,
                                   const Colors& colors, AppStyle& style, Dialogs& dialogs,
                                   const ExposureTable* exposure) {
    if (exposure != nullptr && !exposure->has_access_log) {
        exposure = nullptr;  // without an access log the window is the one it always was
    }
    if (email_scan_results.empty() && exposure == nullptr) {
        dialogs.information(main_window, "No Results",
                            "No emails were processed for keyword scanning.");
        return nullptr;
    }
    auto* window =
        new ResultsWindow(main_window, email_scan_results, colors, style, dialogs, exposure);
    window->show();
    return window;
}
