#include "extraction/ui/results_window.h"

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "extraction/report/scan_rows.h"
#include "extraction/ui/email_details_window.h"
#include "extraction/ui/window_parts.h"
#include "shell/app_style.h"
#include "shell/colors.h"
#include "shell/dialogs.h"

using namespace window_parts;

namespace {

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

}  // namespace

ResultsWindow::ResultsWindow(QWidget* main_window, const std::vector<EmailScanResult>& records,
                             const Colors& colors, AppStyle& style, Dialogs& dialogs)
    : QWidget(main_window), main_window_(main_window), colors_(colors), dialogs_(dialogs) {
    make_window(this, "results_window", colors);
    setWindowTitle("Email Keyword Scan Results");
    resize(1200, 600);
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
    results_table->viewport()->installEventFilter(this);
    content->addWidget(results_table, 1);
}

EmailDetailsWindow* ResultsWindow::on_email_double_click() {
    const std::optional<int> row = first_selected_row(results_table);
    if (!row) {
        return nullptr;
    }
    return show_email_details(main_window_, rows_[static_cast<std::size_t>(*row)], colors_,
                              dialogs_);
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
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
