#pragma once

#include <string_view>

// The Chart.js release the audit report loads: its public address and the Subresource Integrity
// hash of exactly that file (npm package chart.js 4.6.3, dist/chart.umd.js).
inline constexpr std::string_view kChartJsUrl =
    "https://cdn.jsdelivr.net/npm/chart.js@4.6.3/dist/chart.umd.js";
inline constexpr std::string_view kChartJsIntegrity =
    "sha384-TX/f1lZ1ZdNiOfK82U+1WdqZ2ROz/gZ1YoyFc8Dpf0ufPTgbFQHjAG1Ef1U5hGGo";
