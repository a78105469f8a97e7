#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "support/scripted_dialogs.h"

namespace {

// The audit side names the Inter family; scripts/install-deps brings it (fonts-inter), so the
// window draws with it rather than a substitute.
TEST(WindowFont, TheNamedFamilyIsTheOneDrawn) {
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

}  // namespace
