#pragma once

#include <QMainWindow>
#include <memory>

#include "shell/colors.h"
#include "shell/shared_data.h"

class AppStyle;
class AuditLogViewer;
class PSTExtractorApp;
class Dialogs;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The main window: palette, shared state, styles, the two workbench tabs and the bottom bar.
class BreachAnalysisApp : public QMainWindow {
    Q_OBJECT
  public:
    explicit BreachAnalysisApp(Dialogs& dialogs, QWidget* parent = nullptr);
    ~BreachAnalysisApp() override;

    void browse_output_directory();
    void show_help();
    // `color`: empty for the text colour, "green", "red", or any colour name.
    void update_status(const QString& message, const QString& color = QString());

    Colors colors;
    SharedData shared_data;
    AppStyle* style = nullptr;
    QTabWidget* notebook = nullptr;
    QWidget* audit_tab = nullptr;
    QWidget* email_tab = nullptr;
    AuditLogViewer* audit_viewer = nullptr;
    PSTExtractorApp* email_extractor = nullptr;
    QLabel* status_label = nullptr;
    QLineEdit* output_directory_entry = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setup_styles();
    void create_main_interface();
    void create_shared_controls(QWidget* bar);
    void create_shortcuts();
    void restore_remembered();

    Dialogs& dialogs_;
};
