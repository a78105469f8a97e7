/*
 * Builds a row of label, bar and Cancel button that starts hidden. begin shows and resets it,
 * set_progress moves it, show_cancelling freezes the label until the next begin, and end hides it.
 */
#include "shell/task_progress_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TaskProgressRow::TaskProgressRow(QWidget* parent) : QWidget(parent) {
    setObjectName("task_progress_row");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    label = new QLabel(this);
    label->setObjectName("task_progress_label");
    row->addWidget(label);
    bar = new QProgressBar(this);
    bar->setObjectName("task_progress_bar");
    // Matches the permille of set_progress: 250 shows "25%".
    bar->setRange(0, 1000);
    bar->setFormat(QStringLiteral("%p%"));
    bar->setMinimumWidth(300);
    row->addWidget(bar, 1);
    cancel_button = new QPushButton("Cancel", this);
    cancel_button->setObjectName("cancel_task_button");
    // A click only emits cancel_requested; the owner decides whether to call show_cancelling.
    connect(cancel_button, &QPushButton::clicked, this, &TaskProgressRow::cancel_requested);
    row->addWidget(cancel_button);
    hide();
}

void TaskProgressRow::begin(const QString& text, bool cancellable) {
    // Cleared here so that a new task's texts show again after an earlier cancel.
    cancelling_ = false;
    label->setText(text);
    bar->setValue(0);
    cancel_button->setVisible(cancellable);
    cancel_button->setEnabled(cancellable);
    show();
}

void TaskProgressRow::set_progress(const QString& text, int permille) {
    // While cancelling, the label keeps "Cancelling..." but the bar still moves.
    if (!cancelling_) {
        label->setText(text);
    }
    bar->setValue(permille);
}

void TaskProgressRow::show_cancelling() {
    cancelling_ = true;
    label->setText("Cancelling...");
    cancel_button->setEnabled(false);
}

void TaskProgressRow::end() {
    hide();
}
