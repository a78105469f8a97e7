/*
 * Helpers the windows build their widgets from. Each call returns a new Qt object or value, or
 * sets up the widget passed in, and keeps no state between calls.
 */
#include "extraction/ui/window_parts.h"

#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>

#include "shell/colors.h"

namespace window_parts {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text stops record text that looks like markup from being shown as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont arial(int points, bool bold, bool italic) {
    QFont font("Arial", points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void make_window(QWidget* window, const QString& name, const Colors& colors) {
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The object name scopes the style sheet's selector to this widget, so its child widgets keep
    // their own backgrounds.
    window->setObjectName(name);
    window->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; }").arg(name, colors.hex("background")));
}

QTableWidgetItem* cell(const std::string& text, Qt::Alignment alignment) {
    auto* item = new QTableWidgetItem(qs(text));
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

std::optional<int> first_selected_row(const QTableWidget* table) {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    // selectedRows need not list rows in table order, so the smallest row is taken: rows 5 and 2
    // give 2.
    int first = rows.front().row();
    for (const QModelIndex& index : rows) {
        first = std::min(first, index.row());
    }
    return first;
}

}  // namespace window_parts
