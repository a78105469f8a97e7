#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "extraction/run/exposure_rows.h"

// The exposure report's files, each written from one ExposureTable: exposure_report.html (a
// self-contained page), exposure_report.csv (one line per message and per identifier not found)
// and exposure_report.json, the contract that scripts read.

inline constexpr const char* kExposureReportNames[] = {
    "exposure_report.html", "exposure_report.csv", "exposure_report.json"};

std::string exposure_csv(const ExposureTable& table);

// The headline as exposure_report.json has it; the command line prints the same object.
nlohmann::ordered_json exposure_headline_json(const ExposureHeadline& headline);
// The whole report as JSON, and as text (`indent` -1: on one line); text that is not UTF-8 is
// replaced.
nlohmann::ordered_json exposure_json_value(const ExposureTable& table);
std::string exposure_json_text(const nlohmann::ordered_json& data, int indent);
std::string exposure_json(const ExposureTable& table);

std::string exposure_page(const ExposureTable& table);

// Writes the three files into `output_dir`; logs the page or the failure, never throws.
void generate_exposure_report(const ExposureTable& table, const std::string& output_dir,
                              const std::function<void(const std::string&)>& log);
