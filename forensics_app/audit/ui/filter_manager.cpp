/*
 * Builds a modal dialog that lists the filled-in filter lines, each with a Remove button, or an
 * italic note when there are none. The dialog never changes any filter itself. Pressing Remove
 * calls the caller's `remove` with the line's kind and this dialog, and the caller decides what
 * follows. The dialog frees itself when closed.
 */
#include "audit/ui/filter_manager.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FilterManager::FilterManager(QWidget* main_window, const std::vector<Line>& lines,
                             std::function<void(const QString&, FilterManager*)> remove)
    : QDialog(main_window) {
    setObjectName("filter_manager");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle("Manage Applied Filters");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 10);
    auto* frame = new QWidget(this);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(15, 15, 15, 15);
    grid->setColumnStretch(0, 1);

    QFont heading("Inter", 11);
    heading.setBold(true);
    auto* title = new QLabel("Active Filters:", frame);
    title->setFont(heading);
    grid->addWidget(title, 0, 0, 1, 2, Qt::AlignLeft);
    // The heading row gets 10 pixels more than the label needs, which separates it from the filter
    // lines.
    grid->setRowMinimumHeight(0, title->sizeHint().height() + 10);

    int row = 1;
    for (const Line& line : lines) {
        auto* label = new QLabel(line.text, frame);
        label->setObjectName("filter_line");
        label->setTextFormat(Qt::PlainText);
        label->setFont(QFont("Inter", 10));
        label->setContentsMargins(5, 2, 5, 2);
        grid->addWidget(label, row, 0, Qt::AlignLeft);
        auto* button = new QPushButton("Remove", frame);
        // The kind gives each button a distinct object name, for example "remove_ip".
        button->setObjectName("remove_" + line.kind);
        // The kind and the callback are copied into the lambda, so the buttons keep working after
        // `lines` is gone.
        const QString kind = line.kind;
        connect(button, &QPushButton::clicked, this, [this, kind, remove] { remove(kind, this); });
        grid->addWidget(button, row, 1, Qt::AlignRight);
        ++row;
    }
    // With no lines, row is still 1, so the note sits directly under the heading across both
    // columns.
    if (lines.empty()) {
        QFont italic("Inter", 10);
        italic.setItalic(true);
        auto* none = new QLabel("No filters currently applied.", frame);
        none->setObjectName("filter_line");
        none->setFont(italic);
        none->setContentsMargins(0, 5, 0, 5);
        grid->addWidget(none, row, 0, 1, 2, Qt::AlignLeft);
    }
    outer->addWidget(frame, 1);

    auto* close = new QPushButton("Close", this);
    close->setObjectName("close_button");
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    outer->addSpacing(10);
    outer->addWidget(close, 0, Qt::AlignHCenter);
    // The final size is set before centring, because the move uses rect() to find the dialog's
    // centre.
    adjustSize();
    if (main_window) {
        move(main_window->geometry().center() - rect().center());
    }
}
