/*
 * Builds the border-less tooltip as a top-level label that shows without taking focus and frees
 * itself when closed. It draws plain text in the palette's "white" background and "text" colour.
 */
#include "audit/ui/entry_tooltip.h"

#include "shell/colors.h"

EntryTooltip::EntryTooltip(QWidget* main_window, const Colors& colors, const QString& text)
    : QLabel(main_window, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("tooltip");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setText(text);
    // %2 is used twice, so the border is drawn in the same colour as the text.
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-family: Inter; "
                                 "font-size: 9pt; border: 1px solid %2; padding: 5px; "
                                 "margin: 1px; }")
                      .arg(colors.hex("white"), colors.hex("text")));
    // adjustSize fits the window to the text, padding and margin before it is shown.
    adjustSize();
}
