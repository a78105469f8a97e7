/*
 * Builds a modal dialog that lists one audit entry's fields as name/value rows inside a scroll
 * area, with a Close button under it. Each field gets a bold name label in column 0. Column 1
 * holds a read-only multi-line box for audit data, or a selectable plain-text label for any other
 * field. The dialog is centred over the window passed in and frees itself when closed.
 */
#include "audit/ui/details_popup.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/layout_util.h"

DetailsPopup::DetailsPopup(QWidget* main_window, const QString& title,
                           const std::vector<EntryField>& fields)
    : QDialog(main_window) {
    setObjectName("details_popup");
    // The dialog deletes itself once closed, so a caller must not use the pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(title);
    resize(600, 400);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 10);
    auto* scroll = new QScrollArea(this);
    // A resizable scroll widget lets the frame take the scroll area's full width, which is what
    // lets column 1's stretch widen the values.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* frame = new QWidget(scroll);
    frame->setObjectName("details_frame");
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(15, 15, 15, 15);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    // Column 1 takes all spare width, while the names in column 0 keep their natural width.
    grid->setColumnStretch(1, 1);

    QFont name_font("Inter", 10);
    name_font.setBold(true);
    const QFont value_font("Inter", 10);
    int row = 0;
    for (const EntryField& field : fields) {
        auto* name = new QLabel(QString::fromStdString(field.name) + ":", frame);
        name->setFont(name_font);
        name->setObjectName("field_name");
        if (field.is_audit_data) {
            auto* area = new QPlainTextEdit(frame);
            area->setObjectName("audit_data_text");
            area->setPlainText(QString::fromStdString(field.value));
            area->setReadOnly(true);
            area->setFont(QFont("Inter", 9));
            area->setWordWrapMode(QTextOption::WordWrap);
            // The box is sized to eight lines of text plus 12 pixels for frame and margins. For
            // example, a line spacing of 15 gives 8 × 15 + 12 = 132 pixels; longer data scrolls
            // inside the box.
            area->setFixedHeight(area->fontMetrics().lineSpacing() * 8 + 12);
            set_width_in_chars(area, 50);
            // Both width limits are then lifted, so the box can still grow and shrink with the
            // grid column.
            area->setMaximumWidth(QWIDGETSIZE_MAX);
            area->setMinimumWidth(0);
            // Top alignment keeps the name level with the first line of the tall box rather than
            // its middle.
            grid->addWidget(name, row, 0, Qt::AlignTop | Qt::AlignLeft);
            grid->addWidget(area, row, 1);
        } else {
            auto* value = new QLabel(QString::fromStdString(field.value), frame);
            value->setFont(value_font);
            value->setObjectName("field_value");
            // Plain text format shows a value that contains markup characters literally instead of
            // rendering it.
            value->setTextFormat(Qt::PlainText);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setContentsMargins(5, 0, 5, 0);
            grid->addWidget(name, row, 0, Qt::AlignLeft);
            grid->addWidget(value, row, 1, Qt::AlignLeft);
        }
        ++row;
    }
    // Stretch on the empty row below the last field keeps the rows packed at the top when the
    // dialog is taller than its content.
    grid->setRowStretch(row, 1);
    scroll->setWidget(frame);
    outer->addWidget(scroll, 1);

    auto* close = new QPushButton("Close", this);
    close->setObjectName("close_button");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    outer->addSpacing(10);
    outer->addWidget(close, 0, Qt::AlignHCenter);

    if (main_window) {
        // rect() is in the dialog's own coordinates, so its centre is half the size (about 300,200
        // for 600×400). Subtracting it from the main window's centre puts the two centres
        // together.
        move(main_window->geometry().center() - rect().center());
    }
}
