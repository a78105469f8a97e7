/*
 * Builds the two Qt windows that show a keyword scan run, plus a helper that hands a file to the
 * desktop's opener. ResultsWindow copies the run's records in date order, and a double-click on
 * its table viewport, caught by its event filter, opens an EmailDetailsWindow for the first
 * selected row. The details window keeps a list of file paths whose positions match the rows of
 * its matches table, so a double-click there opens that row's file through open_file_with_system.
 * Both windows are children of the main window that show as separate windows and delete themselves
 * when closed.
 */
#include "extraction/report/result_windows.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "extraction/report/scan_rows.h"
#include "shell/app_style.h"
#include "shell/colors.h"
#include "shell/dialogs.h"

namespace {

// Room left and right of a cell's text.
constexpr int kCellPadding = 8;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Plain text format makes a subject or address that holds markup, such as "<b>", show literally
// instead of being read as rich text.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont arial(int points, bool bold, bool italic) {
    QFont font("Arial", points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// A top-level child window of the main window with the background colour.
void make_window(QWidget* window, const QString& name, const Colors& colors) {
    // Qt::Window gives the child its own frame while the main window still owns it;
    // WA_DeleteOnClose frees it on close, so repeated opens do not pile up hidden windows.
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The object name scopes the style sheet selector, so the background applies to this window
    // and not to its child widgets.
    window->setObjectName(name);
    window->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; }").arg(name, colors.hex("background")));
}

QTableWidgetItem* cell(const std::string& text, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* item = new QTableWidgetItem(qs(text));
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    // The flags leave out ItemIsEditable, so a cell cannot be edited whatever the table's edit
    // triggers are; vertical centring is added to the horizontal alignment passed in.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// The first selected row, by position.
std::optional<int> first_selected_row(const QTableWidget* table) {
    // selectedRows lists rows in selection order, not sorted, so the lowest row is searched for:
    // rows selected as 5 then 2 give 2.
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    int first = rows.front().row();
    for (const QModelIndex& index : rows) {
        first = std::min(first, index.row());
    }
    return first;
}

QColor row_tint(const EmailScanResult& record, const Colors& colors) {
    // The same row_class text also sets the row's CSS class in the HTML page, so both views
    // classify a record alike.
    const std::string kind = row_class(record);
    if (kind == "sensitive") {
        return QColor("#FFE6E6");
    }
    if (kind == "scan_error") {
        return QColor("#FFF8E1");
    }
    return colors["white"];
}

}  // namespace

void open_file_with_system(QWidget* parent, const QString& file_path, Dialogs& dialogs) {
    // An empty or missing path is reported before any opener is tried.
    if (file_path.isEmpty() || !QFileInfo::exists(file_path)) {
        dialogs.error(parent, "File Not Found", "The file could not be found:\n" + file_path);
        return;
    }
    QString failure;
#if defined(Q_OS_WIN)
    // openUrl gives only true or false, so the message on failure is generic.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file_path))) {
        failure = "the shell could not open the file with its default application";
    }
#elif defined(Q_OS_MACOS) || defined(Q_OS_LINUX)
#if defined(Q_OS_MACOS)
    const QString program = "open";
#else
    const QString program = "xdg-open";
#endif
    QProcess process;
    process.setProgram(program);
    process.setArguments({file_path});
    // stdout and stderr are merged into one channel.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    // Both waits pass -1, so the calling thread blocks with no timeout until the opener has
    // started and then exited, which is what lets its exit status be reported.
    if (!process.waitForStarted(-1)) {
        failure = program + ": " + process.errorString();
    } else {
        process.waitForFinished(-1);
        // A crash and a non-zero exit code are told apart and get different messages.
        if (process.exitStatus() != QProcess::NormalExit) {
            failure = program + " ended abnormally: " + process.errorString();
        } else if (process.exitCode() != 0) {
            failure = QStringLiteral("%1 returned non-zero exit status %2")
                          .arg(program)
                          .arg(process.exitCode());
        }
    }
#else
    // Other platforms get only a warning that names the system and the path; nothing is run.
    dialogs.warning(parent, "Unsupported System",
                    "Cannot open files on " + QSysInfo::productType() +
                        " automatically. Please open manually:\n" + file_path);
    return;
#endif
    // An empty failure text means the open succeeded.
    if (!failure.isEmpty()) {
        dialogs.error(parent, "Error Opening File",
                      "Could not open file:\n" + file_path + "\n\nError: " + failure);
    }
}

// ---- Email details -----------------------------------------------------------------------

EmailDetailsWindow::EmailDetailsWindow(QWidget* main_window, EmailScanResult email_data,
                                       const Colors& colors, Dialogs& dialogs)
    : QWidget(main_window), email_data_(std::move(email_data)), dialogs_(dialogs) {
    make_window(this, "email_details_window", colors);
    // The title takes the first 50 code points of the subject and always appends "...", even when
    // the subject is shorter.
    setWindowTitle("Email Details: " + qs(first_code_points(email_data_.subject, 50)) + "...");
    resize(800, 600);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(10);

    auto* info = new QGroupBox("Email Information", this);
    auto* info_layout = new QVBoxLayout(info);
    info_layout->setContentsMargins(10, 10, 10, 10);
    info_layout->setSpacing(2);
    QLabel* subject = plain_label("Subject: " + qs(email_data_.subject), info);
    subject->setFont(arial(10, true, false));
    info_layout->addWidget(subject);
    info_layout->addWidget(plain_label("Date: " + qs(email_data_.delivery_time), info));
    info_layout->addWidget(plain_label("From: " + qs(email_data_.author), info));
    info_layout->addWidget(plain_label("To: " + qs(email_data_.recipients), info));
    total_label =
        plain_label("Total Keyword Matches: " + QString::number(email_data_.total_matches), info);
    total_label->setObjectName("total_label");
    total_label->setFont(arial(10, true, false));
    // The total is drawn in the secondary colour when there is at least one match, otherwise in
    // the normal text colour.
    total_label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }")
            .arg(colors.hex(email_data_.total_matches > 0 ? "secondary" : "text")));
    info_layout->addWidget(total_label);
    info_layout->addSpacing(5);
    auto* open_button = new QPushButton("Open Email File", info);
    open_button->setObjectName("open_email_button");
    // Using this as the connection's context ends the connection when the window is destroyed.
    connect(open_button, &QPushButton::clicked, this, [this] { open_email_file(); });
    info_layout->addWidget(open_button, 0, Qt::AlignLeft);
    content->addWidget(info);

    // The matches group is built only when there are matches; otherwise matches_table stays
    // nullptr, which eventFilter checks.
    if (!email_data_.sensitive_matches.empty()) {
        auto* matches =
            new QGroupBox("Sensitive Keyword Matches (Double-click to open file)", this);
        auto* matches_layout = new QVBoxLayout(matches);
        matches_layout->setContentsMargins(10, 10, 10, 10);
        matches_layout->setSpacing(2);
        matches_table =
            new QTableWidget(static_cast<int>(email_data_.sensitive_matches.size()), 3, matches);
        matches_table->setObjectName("matches_table");
        matches_table->setHorizontalHeaderLabels(
            {"Source File", "Sensitive Matches", "Total Count"});
        matches_table->verticalHeader()->hide();
        matches_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        matches_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        matches_table->setWordWrap(false);
        matches_table->setColumnWidth(0, 200);
        matches_table->setColumnWidth(1, 500);
        matches_table->setColumnWidth(2, 100);
        // This table keeps a style of its own: 40 px rows, `text` on `white`.
        matches_table->setStyleSheet(
            QStringLiteral("QTableView { background: %1; color: %2; gridline-color: %3; "
                           "font-family: Inter; font-size: 9pt; "
                           "selection-background-color: %4; selection-color: %1; }\n"
                           "QHeaderView::section { background: %5; color: %2; "
                           "border: 1px solid %3; font-family: Inter; font-size: 10pt; "
                           "font-weight: bold; padding: 2px; }\n")
                .arg(colors.hex("white"), colors.hex("text"), colors.hex("border"),
                     colors.hex("selected"), colors.hex("background")));
        matches_table->verticalHeader()->setMinimumSectionSize(1);
        matches_table->verticalHeader()->setDefaultSectionSize(40);
        // Each row appends one entry to match_paths_, and the table never sorts, so row i's file
        // is match_paths_[i]; a source without a known path gets nullopt.
        int row = 0;
        for (const auto& [source, counts] : email_data_.sensitive_matches) {
            matches_table->setItem(row, 0, cell(source));
            matches_table->setItem(row, 1, cell(source_keywords(counts, 4)));
            matches_table->setItem(row, 2, cell(std::to_string(source_total(counts))));
            const std::string* path = file_path_for(email_data_, source);
            match_paths_.push_back(path ? std::optional<QString>(qs(*path)) : std::nullopt);
            ++row;
        }
        const int header = matches_table->horizontalHeader()->sizeHint().height();
        // The table asks for room for up to eight 40 px rows plus the header and 4 px: 3 rows need
        // 120 + header + 4, while 12 rows still need 320 + header + 4 and scroll.
        matches_table->setMinimumHeight(std::min(8, row) * 40 + header + 4);
        // Mouse events reach the viewport, not the QTableWidget itself, so the filter has to sit
        // on the viewport.
        matches_table->viewport()->installEventFilter(this);
        matches_layout->addWidget(matches_table, 1);
        matches_layout->addSpacing(2);
        QLabel* hint =
            plain_label("Double-click on any row to open the corresponding file", matches);
        hint->setFont(arial(9, false, true));
        matches_layout->addWidget(hint, 0, Qt::AlignHCenter);
        matches_layout->addSpacing(2);
        content->addWidget(matches, 1);
    }

    if (!email_data_.scan_errors.empty()) {
        auto* errors = new QGroupBox("Scan Errors", this);
        auto* errors_layout = new QVBoxLayout(errors);
        errors_layout->setContentsMargins(10, 10, 10, 10);
        errors_text = new QPlainTextEdit(errors);
        errors_text->setObjectName("errors_text");
        errors_text->setReadOnly(true);
        errors_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        errors_text->setWordWrapMode(QTextOption::WordWrap);
        QString text;
        for (const std::string& error : email_data_.scan_errors) {
            // Each error gets its own line, prefixed with a bullet.
            text += "\u2022 " + qs(error) + "\n";
        }
        errors_text->setPlainText(text);
        const QFontMetrics metrics(errors_text->font());
        // The fixed height fits four lines: four line spacings plus the document margin and the
        // frame on both sides. Longer lists scroll.
        errors_text->setFixedHeight(
            4 * metrics.lineSpacing() +
            2 * static_cast<int>(errors_text->document()->documentMargin()) +
            2 * errors_text->frameWidth());
        errors_layout->addWidget(errors_text);
        content->addWidget(errors);
    }
    // The stretch is added only when there is no matches group, since that group already takes the
    // spare height with stretch factor 1.
    if (email_data_.sensitive_matches.empty()) {
        content->addStretch(1);
    }
}

void EmailDetailsWindow::open_email_file() {
    // The saved message copy is stored in file_paths under the source name "Email Body".
    const std::string* path = file_path_for(email_data_, "Email Body");
    if (!path) {
        dialogs_.warning(this, "File Not Available", "Email file path not available.");
        return;
    }
    open_file_with_system(this, qs(*path), dialogs_);
}

void EmailDetailsWindow::on_match_double_click() {
    // The press that came before the double-click has already selected the row under the pointer.
    const std::optional<int> row = first_selected_row(matches_table);
    if (!row) {
        return;
    }
    // The row number indexes match_paths_ directly because both were filled in the same order.
    if (const auto& path = match_paths_[static_cast<std::size_t>(*row)]) {
        open_file_with_system(this, *path, dialogs_);
    } else {
        dialogs_.information(this, "File Not Available",
                             "No file path available for: " + matches_table->item(*row, 0)->text());
    }
}

bool EmailDetailsWindow::eventFilter(QObject* watched, QEvent* event) {
    // The null check covers a window without matches, where no table or filter exists; returning
    // true consumes the double-click so the view's default handling does not run.
    if (matches_table && watched == matches_table->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
        on_match_double_click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Results -----------------------------------------------------------------------------

ResultsWindow::ResultsWindow(QWidget* main_window, const std::vector<EmailScanResult>& records,
                             const Colors& colors, AppStyle& style, Dialogs& dialogs)
    : QWidget(main_window), main_window_(main_window), colors_(colors), dialogs_(dialogs) {
    make_window(this, "results_window", colors);
    setWindowTitle("Email Keyword Scan Results");
    resize(1200, 600);
    // rows_ holds copies of the records in date order, so table row i always shows rows_[i].
    for (std::size_t i : date_order(records)) {
        rows_.push_back(records[i]);
    }

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(0);
    // The summary is computed from the records as passed; only the table uses date order.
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
    // Starting widths; the date column is measured again once the style has been applied.
    const int widths[] = {50, 110, 360, 500};
    for (int column = 0; column < 4; ++column) {
        results_table->setColumnWidth(column, widths[column]);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const EmailScanResult& r = rows_[i];
        const int row = static_cast<int>(i);
        // The # column is the 1-based position in date order, not the record's original index.
        results_table->setItem(row, 0, cell(std::to_string(i + 1), Qt::AlignHCenter));
        results_table->setItem(row, 1, cell(date_cell(r.date)));
        results_table->setItem(row, 2, cell(shortened_subject(r.subject)));
        results_table->setItem(row, 3, cell(keyword_totals(r, 7)));
        const QColor tint = row_tint(r, colors_);
        for (int column = 0; column < 4; ++column) {
            // Every cell of the row gets the same tint and the text colour, so the whole row reads
            // as one band.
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
    results_table->viewport()->installEventFilter(this);
    content->addWidget(results_table, 1);
}

EmailDetailsWindow* ResultsWindow::on_email_double_click() {
    const std::optional<int> row = first_selected_row(results_table);
    if (!row) {
        return nullptr;
    }
    // Each double-click builds a new details window, so double-clicking the same row twice opens
    // two windows.
    return show_email_details(main_window_, rows_[static_cast<std::size_t>(*row)], colors_,
                              dialogs_);
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
    // results_table is always created in the constructor, so this filter needs no null check,
    // unlike the details window's.
    if (watched == results_table->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        on_email_double_click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

ResultsWindow* show_results_window(QWidget* main_window,
                                   const std::vector<EmailScanResult>& email_scan_results,
                                   const Colors& colors, AppStyle& style, Dialogs& dialogs) {
    if (email_scan_results.empty()) {
        dialogs.information(main_window, "No Results",
                            "No emails were processed for keyword scanning.");
        return nullptr;
    }
    auto* window = new ResultsWindow(main_window, email_scan_results, colors, style, dialogs);
    window->show();
    return window;
}

EmailDetailsWindow* show_email_details(QWidget* main_window, const EmailScanResult& email_data,
                                       const Colors& colors, Dialogs& dialogs) {
    // The record is copied into the window through the constructor's by-value parameter, so the
    // window does not depend on the caller's record afterwards.
    auto* window = new EmailDetailsWindow(main_window, email_data, colors, dialogs);
    window->show();
    return window;
}
