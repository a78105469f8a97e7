#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class Colors;
class QApplication;
class QTableView;

// The application-wide widget styles: one flat theme (Fusion) with a style sheet built from the
// palette, plus the shared look of every table view, which can change while the program runs.
class AppStyle : public QObject {
    Q_OBJECT
  public:
    AppStyle(const Colors& colors, QObject* parent = nullptr);

    // Selects the theme and installs the style sheet on the application.
    void apply(QApplication& app) const;
    QString style_sheet() const;

    // Table views follow the shared table look: call once per view.
    void style_table(QTableView* view);
    // The results window's change: taller rows and black text, for every table view from now on.
    void use_large_tables();

    int table_row_height() const { return row_height_; }
    QColor table_text_color() const { return table_text_; }

  Q_SIGNALS:
    void table_style_changed();

  private:
    void restyle(QTableView* view) const;
    QString table_style_sheet() const;

    const Colors& colors_;
    int row_height_ = 25;
    QColor table_text_;
};
