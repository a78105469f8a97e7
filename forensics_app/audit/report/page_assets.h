#pragma once

#include <string_view>

// The report's style sheet (the content of its style element).
extern const std::string_view kReportStyleSheet;
// The page script after csvData, up to (not including) initializeCharts.
extern const std::string_view kReportScriptHead;
// The page script after initializeCharts.
extern const std::string_view kReportScriptTail;
