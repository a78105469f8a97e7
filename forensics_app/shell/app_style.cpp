/*
 * Builds the program's Fusion style sheet from the Colors palette and keeps registered table views
 * on a shared table look. Each palette role is read as hex and put into style sheet rules through
 * numbered %n placeholders. Tables get their own sheet, row height and text colour. style_table
 * applies these and connects the view to table_style_changed, so use_large_tables restyles every
 * registered view at once.
 */
#include "shell/app_style.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QStyleFactory>
#include <QTableView>

#include "shell/colors.h"

// colors_ is a reference, so the Colors object must outlive this style. The table text starts as
// the palette's text colour.
AppStyle::AppStyle(const Colors& colors, QObject* parent)
    : QObject(parent), colors_(colors), table_text_(colors["text"]) {}

void AppStyle::apply(QApplication& app) const {
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setStyleSheet(style_sheet());
}

QString AppStyle::style_sheet() const {
    const QString bg = colors_.hex("background");
    const QString text = colors_.hex("text");
    const QString border = colors_.hex("border");
    const QString primary = colors_.hex("primary");
    const QString secondary = colors_.hex("secondary");
    const QString selected = colors_.hex("selected");
    const QString white = colors_.hex("white");
    QString css;
    css +=
        QStringLiteral("QMainWindow, QDialog, QFrame, QWidget#page { background: %1; }\n").arg(bg);
    css += QStringLiteral("QLabel { background: %1; color: %2; }\n").arg(bg, text);
    css += QStringLiteral(
               "QGroupBox { background: %1; color: %2; }\n"
               "QGroupBox::title { background: %1; color: %2; }\n")
               .arg(bg, text);
    css += QStringLiteral("QCheckBox { background: %1; color: %2; }\n").arg(bg, text);
    // arg with several strings fills %1 to %4 in order, each wherever it appears. Here hovered and
    // pressed buttons take the selected colour, and disabled ones take the border colour.
    css += QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %1; padding: 4px 10px; "
               "outline: none; }\n"
               "QPushButton:hover, QPushButton:pressed { background: %3; }\n"
               "QPushButton:disabled { background: %4; color: %2; }\n")
               .arg(primary, white, selected, border);
    css += QStringLiteral(
               "QPushButton[role=\"secondary\"] { background: %1; border: 1px solid %1; }\n"
               "QPushButton[role=\"secondary\"]:hover, QPushButton[role=\"secondary\"]:pressed "
               "{ background: %1; }\n")
               .arg(secondary);
    css += QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit { background: %1; color: %2; "
               "border: 1px solid %3; }\n")
               .arg(white, text, border);
    css += QStringLiteral(
               "QComboBox { background: %1; color: %2; border: 1px solid %3; padding: 2px 4px; }\n"
               "QComboBox QAbstractItemView { background: %1; color: %2; "
               "selection-background-color: %4; selection-color: %1; }\n")
               .arg(white, text, border, selected);
    // Hovered and selected tabs grow their padding to 5px 10px and 6px 12px, against 4px 8px.
    // Selected tabs take the page background so they merge with the pane.
    css += QStringLiteral(
               "QTabWidget::pane { background: %1; border: 1px solid %2; }\n"
               "QTabBar::tab { background: %3; color: %4; padding: 4px 8px; margin-right: 2px; }\n"
               "QTabBar::tab:hover { background: %2; color: %5; padding: 5px 10px; }\n"
               "QTabBar::tab:selected, QTabBar::tab:selected:hover { background: %1; color: %5; "
               "padding: 6px 12px; }\n")
               .arg(bg, border, primary, white, text);
    css += QStringLiteral(
               "QScrollBar { background: %1; border: 0px; }\n"
               "QScrollBar::handle { background: %2; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: %2; }\n")
               .arg(bg, border);
    css += QStringLiteral(
               "QProgressBar { background: %1; border: 1px solid %2; text-align: center; "
               "color: %3; }\n"
               "QProgressBar::chunk { background: %2; }\n")
               .arg(border, primary, text);
    return css;
}

// Text comes from table_text_ rather than the palette, so use_large_tables can change it. The
// header's background is the page background.
QString AppStyle::table_style_sheet() const {
    const QString text = table_text_.name();
    return QStringLiteral(
               "QTableView { background: %1; color: %2; gridline-color: %3; "
               "font-family: Inter; font-size: 9pt; "
               "selection-background-color: %4; selection-color: %1; }\n"
               "QHeaderView::section { background: %5; color: %2; border: 1px solid %3; "
               "font-family: Inter; font-size: 10pt; font-weight: bold; padding: 2px; }\n")
        .arg(colors_.hex("white"), text, colors_.hex("border"), colors_.hex("selected"),
             colors_.hex("background"));
}

// Each call adds one more connection, hence once per view. The view is the connection's context,
// so Qt drops the connection when the view is destroyed.
void AppStyle::style_table(QTableView* view) {
    restyle(view);
    connect(this, &AppStyle::table_style_changed, view, [this, view] { restyle(view); });
}

void AppStyle::restyle(QTableView* view) const {
    view->setStyleSheet(table_style_sheet());
    // The minimum section size is lowered to 1 so the default row height is not held up by a
    // larger header minimum.
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(row_height_);
}

// Only the new state is stored and announced here; each view restyles itself through its own
// connection.
void AppStyle::use_large_tables() {
    row_height_ = 40;
    table_text_ = QColor(Qt::black);
    Q_EMIT table_style_changed();
}
