#pragma once

#include <QString>
#include <optional>
#include <string>

class Colors;
class QFont;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// Pieces the results and details windows are built from.
namespace window_parts {

// Room left and right of a cell's text.
constexpr int kCellPadding = 8;

QString qs(const std::string& text);
QLabel* plain_label(const QString& text, QWidget* parent);
QFont arial(int points, bool bold, bool italic);
// A top-level child window of the main window with the background colour.
void make_window(QWidget* window, const QString& name, const Colors& colors);
// A read-only, selectable table cell.
QTableWidgetItem* cell(const std::string& text, Qt::Alignment alignment = Qt::AlignLeft);
// The first selected row, by position.
std::optional<int> first_selected_row(const QTableWidget* table);

}  // namespace window_parts
