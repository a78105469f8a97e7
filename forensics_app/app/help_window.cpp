/*
 * Builds a separate, resizable help window with a read-only, selectable, word-wrapped text box and
 * a Close button.
 */
#include "app/help_window.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/help_text.h"

// Qt::Window makes it top-level while still owned by the main window; WA_DeleteOnClose frees it on
// close.
HelpWindow::HelpWindow(QWidget* main_window) : QWidget(main_window, Qt::Window) {
    setObjectName("help_window");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Quelvane - Help");
    resize(600, 500);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName("help_text");
    text_->setPlainText(QString::fromUtf8(kHelpText));
    // Read-only but selectable, so the text can be copied out.
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WordWrap);
    text_->document()->setDocumentMargin(10);
    layout->addWidget(text_, 1);

    auto* close = new QPushButton("Close", this);
    close->setObjectName("close_button");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}
