/*
 * Builds the main window in a fixed order: styles, then the tab widget with the audit viewer and
 * email extractor, then the bottom bar, then shortcuts, then remembered settings. The order
 * matters: the viewers need the style object, and the shortcut setup filters only the text fields
 * that already exist. The output directory lives in shared_data, is bound to the bar's text field
 * and is written back to remembered settings on each change. Ctrl+O and Ctrl+E switch to the audit
 * tab before acting, and F1 opens help; an event filter lets these keys win over the text fields'
 * own bindings. Closing during a run asks first, cancels the run, then saves the geometry.
 */
#include "app/breach_analysis_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/help_window.h"
#include "audit/ui/audit_log_viewer.h"
#include "extraction/ui/pst_extractor_app.h"
#include "shell/app_style.h"
#include "shell/dialogs.h"
#include "shell/layout_util.h"
#include "shell/remembered.h"
#include "shell/window_icon.h"

namespace {

// The window's own keys: they work on either tab, in text fields too.
const QKeySequence kLoadKey(Qt::CTRL | Qt::Key_O);
const QKeySequence kExportKey(Qt::CTRL | Qt::Key_E);
const QKeySequence kHelpKey(Qt::Key_F1);

// Key and modifiers must match exactly: Ctrl+Shift+O is not Ctrl+O.
bool is_window_key(const QKeyEvent* key) {
    const QKeySequence pressed(key->keyCombination());
    return pressed == kLoadKey || pressed == kExportKey || pressed == kHelpKey;
}

}  // namespace

BreachAnalysisApp::BreachAnalysisApp(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs) {
    setObjectName("main_window");
    setWindowTitle("Quelvane - Audit Logs & Email Extraction");
    resize(1400, 900);
    setMinimumSize(1000, 700);
    install_window_icon(this, window_icon_path());
    setup_styles();
    create_main_interface();
    create_shortcuts();
    restore_remembered();
}

BreachAnalysisApp::~BreachAnalysisApp() = default;

void BreachAnalysisApp::restore_remembered() {
    const QByteArray geometry = remembered::window_geometry();
    // An empty array means nothing is saved yet, so the 1400×900 default stays.
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
    const QString output = remembered::output_directory();
    if (!output.isEmpty()) {
        shared_data.output_directory.set_value(output);
    }
    // Connected after the restored value is set, so restoring does not write the same value back.
    connect(&shared_data.output_directory, &ObservableText::changed, this,
            [](const QString& value) { remembered::set_output_directory(value); });
}

void BreachAnalysisApp::closeEvent(QCloseEvent* event) {
    // email_extractor is only set in create_main_interface, hence the null check.
    if (email_extractor && email_extractor->run_in_progress()) {
        if (!dialogs_.confirm(this, "Extraction Under Way",
                              "An extraction run is under way. Stop it and close the window?\n\n"
                              "The run stops after the message it is on; what it has saved stays "
                              "in the output folder, listed in its evidence manifest.")) {
            // The window stays open and its geometry is not saved.
            event->ignore();
            return;
        }
        email_extractor->cancel_extraction();
    }
    remembered::set_window_geometry(saveGeometry());
    QMainWindow::closeEvent(event);
}

void BreachAnalysisApp::create_shortcuts() {
    auto* load = new QShortcut(kLoadKey, this);
    connect(load, &QShortcut::activated, this, [this] {
        // The audit tab is shown first because the load acts on the audit viewer.
        notebook->setCurrentIndex(0);
        audit_viewer->load_csv();
    });
    auto* export_report = new QShortcut(kExportKey, this);
    connect(export_report, &QShortcut::activated, this, [this] {
        notebook->setCurrentIndex(0);
        audit_viewer->export_to_html();
    });
    auto* help = new QShortcut(kHelpKey, this);
    connect(help, &QShortcut::activated, this, &BreachAnalysisApp::show_help);
    // Text fields claim some of these keys for themselves (Ctrl+E moves to the end of the line
    // on X11); the window's keys come first.
    for (QWidget* field : findChildren<QLineEdit*>()) {
        field->installEventFilter(this);
    }
    for (QWidget* field : findChildren<QPlainTextEdit*>()) {
        field->installEventFilter(this);
    }
}

bool BreachAnalysisApp::eventFilter(QObject* watched, QEvent* event) {
    // Ignoring ShortcutOverride and returning true keeps the field from claiming the key, so Qt
    // passes it to the window's QShortcut.
    if (event->type() == QEvent::ShortcutOverride &&
        is_window_key(static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    // Every other event goes on as usual.
    return QMainWindow::eventFilter(watched, event);
}

void BreachAnalysisApp::setup_styles() {
    // Parented to the window, so it is deleted with it; it is applied to the application only when
    // a QApplication, not a bare core application, is running.
    style = new AppStyle(colors, this);
    setStyleSheet(QStringLiteral("QMainWindow { background: %1; }").arg(colors.hex("background")));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        style->apply(*app);
    }
}

void BreachAnalysisApp::create_main_interface() {
    auto* central = new QWidget(this);
    central->setObjectName("page");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 10, 10, 0);
    layout->setSpacing(10);

    notebook = new QTabWidget(central);
    notebook->setObjectName("notebook");
    audit_tab = new QWidget(notebook);
    audit_tab->setObjectName("audit_tab");
    email_tab = new QWidget(notebook);
    email_tab->setObjectName("email_tab");
    notebook->addTab(audit_tab, QString::fromUtf8("\U0001F4CA Audit Log Analysis"));
    // "&&" shows one "&": a single one would mark a keyboard mnemonic.
    notebook->addTab(email_tab, QString::fromUtf8("\U0001F4E7 Email Extraction && Scanning"));
    layout->addWidget(notebook, 1);

    // *style needs setup_styles to have run; both viewers share the same shared_data, colors,
    // style and dialogs.
    audit_viewer = new AuditLogViewer(audit_tab, shared_data, colors, *style, dialogs_, notebook);
    email_extractor = new PSTExtractorApp(email_tab, shared_data, colors, *style, dialogs_);

    auto* bar = new QWidget(central);
    bar->setObjectName("shared_controls");
    layout->addWidget(bar);
    // The bar goes below the notebook, which takes all extra height through its stretch of 1.
    create_shared_controls(bar);
    notebook->setCurrentIndex(0);
    setCentralWidget(central);
}

void BreachAnalysisApp::create_shared_controls(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 10);
    row->setSpacing(5);

    row->addWidget(new QLabel("Investigation Output Directory:", bar));
    output_directory_entry = new QLineEdit(bar);
    output_directory_entry->setObjectName("output_directory_entry");
    set_width_in_chars(output_directory_entry, 50);
    shared_data.output_directory.bind(output_directory_entry);
    row->addWidget(output_directory_entry);

    auto* browse = new QPushButton("Browse", bar);
    browse->setObjectName("browse_button");
    connect(browse, &QPushButton::clicked, this, &BreachAnalysisApp::browse_output_directory);
    row->addWidget(browse);

    row->addStretch(1);
    row->addSpacing(20);
    auto* help = new QPushButton("Help", bar);
    help->setObjectName("help_button");
    help->setToolTip("F1");
    connect(help, &QPushButton::clicked, this, &BreachAnalysisApp::show_help);
    row->addWidget(help);
    row->addSpacing(5);

    status_label = new QLabel("Ready", bar);
    status_label->setObjectName("status_label");
    status_label->setStyleSheet(QStringLiteral("color: %1;").arg(colors.hex("secondary")));
    row->addWidget(status_label);
    row->addSpacing(5);
}

void BreachAnalysisApp::browse_output_directory() {
    // A cancelled dialog yields no value and leaves the directory unchanged.
    if (auto dir = dialogs_.choose_directory(this, "Select Investigation Output Directory")) {
        shared_data.output_directory.set_value(*dir);
    }
}

void BreachAnalysisApp::show_help() {
    // Each call opens a new window; HelpWindow deletes itself when closed.
    auto* help = new HelpWindow(this);
    help->show();
}

void BreachAnalysisApp::update_status(const QString& message, const QString& color) {
    QString used;
    if (color.isEmpty()) {
        used = colors.hex("text");
    } else if (color == "green") {
        used = colors.hex("secondary");
    } else if (color == "red") {
        used = kStatusRed;
    } else {
        used = color;
    }
    status_label->setText(message);
    status_label->setStyleSheet(QStringLiteral("color: %1;").arg(used));
    // Paints at once, so the message shows even if the caller keeps the event loop busy
    // afterwards.
    status_label->repaint();
}
