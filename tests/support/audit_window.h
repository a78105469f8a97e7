#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/breach_analysis_app.h"
#include "audit/ui/audit_log_viewer.h"
#include "support/gui_wait.h"
#include "support/scripted_dialogs.h"
#include "support/test_paths.h"

namespace testing_support {

// The audit tab's tests start from the main window shown with scripted dialogs, its audit tab at
// hand and a temporary folder.
class AuditWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<BreachAnalysisApp>(dialogs);
        window->show();
        viewer = window->audit_viewer;
    }

    // Loading, the exports, the split and the hand-off end on the event loop.
    void finish() {
        wait_until([&] { return !viewer->busy(); });
    }

    TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<BreachAnalysisApp> window;
    AuditLogViewer* viewer = nullptr;
};

}  // namespace testing_support
