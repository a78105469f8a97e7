/*
 * Shows one scanned message in its own window: a header group with the subject, date, sender,
 * recipients, total keyword count and a button that opens the saved message, then a table of
 * sensitive matches per source and a read-only list of scan errors, each added only when its data
 * is non-empty. While filling the table, the constructor resolves each source's file path once
 * into match_paths_, in row order, so later lookups use the row number alone. Double-clicks reach
 * on_match_double_click through an event filter on the table's viewport, not through a table
 * signal. show_email_details creates the window under the main window and shows it.
 */
#include "extraction/ui/email_details_window.h"

#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "extraction/report/scan_rows.h"
#include "extraction/ui/open_file.h"
#include "extraction/ui/window_parts.h"
#include "shell/colors.h"
#include "shell/dialogs.h"

using namespace window_parts;

EmailDetailsWindow::EmailDetailsWindow(QWidget* main_window, EmailScanResult email_data,
                                       const Colors& colors, Dialogs& dialogs)
    : QWidget(main_window), email_data_(std::move(email_data)), dialogs_(dialogs) {
    make_window(this, "email_details_window", colors);
    // The title uses the subject cut by first_code_points to 50, and "..." is appended even when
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
    // The count is tinted with the "secondary" colour only when there is at least one match; zero
    // matches keeps the normal "text" colour.
    total_label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }")
            .arg(colors.hex(email_data_.total_matches > 0 ? "secondary" : "text")));
    info_layout->addWidget(total_label);
    info_layout->addSpacing(5);
    auto* open_button = new QPushButton("Open Email File", info);
    open_button->setObjectName("open_email_button");
    connect(open_button, &QPushButton::clicked, this, [this] { open_email_file(); });
    info_layout->addWidget(open_button, 0, Qt::AlignLeft);
    content->addWidget(info);

    if (!email_data_.sensitive_matches.empty()) {
        auto* matches =
            new QGroupBox("Sensitive Keyword Matches (Double-click to open file)", this);
        auto* matches_layout = new QVBoxLayout(matches);
        matches_layout->setContentsMargins(10, 10, 10, 10);
        matches_layout->setSpacing(2);
        // One row per source in sensitive_matches, in the map's iteration order, with three fixed
        // columns.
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
        // The minimum section size is lowered so that a larger minimum from the style cannot raise
        // the 40 px default row height set next.
        matches_table->verticalHeader()->setMinimumSectionSize(1);
        matches_table->verticalHeader()->setDefaultSectionSize(40);
        int row = 0;
        // Rows and match_paths_ are filled in the same loop, so entry N of match_paths_ always
        // belongs to table row N.
        for (const auto& [source, counts] : email_data_.sensitive_matches) {
            matches_table->setItem(row, 0, cell(source));
            matches_table->setItem(row, 1, cell(source_keywords(counts, 4)));
            matches_table->setItem(row, 2, cell(std::to_string(source_total(counts))));
            const std::string* path = file_path_for(email_data_, source);
            // Sources with no known file keep nullopt; a double-click on such a row shows an
            // information box instead of opening anything.
            match_paths_.push_back(path ? std::optional<QString>(qs(*path)) : std::nullopt);
            ++row;
        }
        const int header = matches_table->horizontalHeader()->sizeHint().height();
        // The table is tall enough for at most eight 40 px rows plus the header: 3 rows give 120 +
        // header + 4, while 20 rows stop at 320 + header + 4 and the rest scroll.
        matches_table->setMinimumHeight(std::min(8, row) * 40 + header + 4);
        // Mouse events land on the viewport rather than on the table widget, so the filter has to
        // be installed there.
        matches_table->viewport()->installEventFilter(this);
        matches_layout->addWidget(matches_table, 1);
        matches_layout->addSpacing(2);
        QLabel* hint =
            plain_label("Double-click on any row to open the corresponding file", matches);
        hint->setFont(arial(9, false, true));
        matches_layout->addWidget(hint, 0, Qt::AlignHCenter);
        matches_layout->addSpacing(2);
        // Stretch 1 gives the matches group the spare height; without a table, the stretch added
        // below keeps the groups at the top instead.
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
            // Each error becomes one bullet line.
            text += "\u2022 " + qs(error) + "\n";
        }
        errors_text->setPlainText(text);
        const QFontMetrics metrics(errors_text->font());
        // Fixed at four text lines plus the document margins and the frame on both sides; longer
        // error lists scroll.
        errors_text->setFixedHeight(
            4 * metrics.lineSpacing() +
            2 * static_cast<int>(errors_text->document()->documentMargin()) +
            2 * errors_text->frameWidth());
        errors_layout->addWidget(errors_text);
        content->addWidget(errors);
    }
    if (email_data_.sensitive_matches.empty()) {
        content->addStretch(1);
    }
}

// The saved message is found under the source name "Email Body". A missing path ends in a warning
// here, and open_file_with_system reports its own failures.
void EmailDetailsWindow::open_email_file() {
    const std::string* path = file_path_for(email_data_, "Email Body");
    if (!path) {
        dialogs_.warning(this, "File Not Available", "Email file path not available.");
        return;
    }
    open_file_with_system(this, qs(*path), dialogs_);
}

void EmailDetailsWindow::on_match_double_click() {
    // Uses the current selection, not the click position; with no selected row nothing happens.
    const std::optional<int> row = first_selected_row(matches_table);
    if (!row) {
        return;
    }
    // The row number indexes match_paths_ directly, which holds one entry per table row.
    if (const auto& path = match_paths_[static_cast<std::size_t>(*row)]) {
        open_file_with_system(this, *path, dialogs_);
    } else {
        dialogs_.information(this, "File Not Available",
                             "No file path available for: " + matches_table->item(*row, 0)->text());
    }
}

bool EmailDetailsWindow::eventFilter(QObject* watched, QEvent* event) {
    // matches_table is null when the record has no matches, so it is checked before its viewport
    // is read. Returning true consumes the double-click so the table does not handle it as well.
    if (matches_table && watched == matches_table->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
        on_match_double_click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

EmailDetailsWindow* show_email_details(QWidget* main_window, const EmailScanResult& email_data,
                                       const Colors& colors, Dialogs& dialogs) {
    // The window is created with main_window as its Qt parent, which owns it; the caller only gets
    // the pointer.
    auto* window = new EmailDetailsWindow(main_window, email_data, colors, dialogs);
    window->show();
    return window;
}
