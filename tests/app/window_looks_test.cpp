#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "support/scripted_dialogs.h"

namespace {

// The audit side names the Inter family; scripts/install-deps brings it (fonts-inter), so the
// window draws with it rather than a substitute.
TEST(WindowLooks, TheNamedFontFamilyIsTheOneDrawn) {
    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    AuditLogViewer* viewer = window.audit_viewer;
    for (QWidget* widget :
         {static_cast<QWidget*>(viewer->ip_filter_entry), static_cast<QWidget*>(viewer->tree),
          static_cast<QWidget*>(viewer->comments_text)}) {
        widget->ensurePolished();
        EXPECT_EQ(QFontInfo(widget->font()).family(), "Inter")
            << widget->objectName().toStdString();
    }
}

// At the window's own size no caption of the audit tab is cut short, with the wider Inter
// entries beside them.
TEST(WindowLooks, CaptionsFitAtTheStartSize) {
    ScriptedDialogs dialogs;
    BreachAnalysisApp window(dialogs);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.size(), QSize(1400, 900));
    const auto labels = window.audit_tab->findChildren<QLabel*>();
    ASSERT_GE(labels.size(), 8);
    for (QLabel* label : labels) {
        if (label->isVisible() && label->objectName() != "empty_hint") {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    }
}

}  // namespace
