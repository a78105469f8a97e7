/*
 * Writes the exposure report's HTML, CSV and JSON files from one ExposureTable into the output
 * folder, each through an atomic write, then logs where the page is. Any exception ends the run
 * and is logged instead of thrown.
 */
#include "extraction/report/exposure_reports.h"

#include <filesystem>

#include "common/atomic_file.h"

namespace fs = std::filesystem;

namespace {

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

void generate_exposure_report(const ExposureTable& table, const std::string& output_dir,
                              const std::function<void(const std::string&)>& log) {
    try {
        const fs::path dir(output_dir);
        // A failure on a later file leaves the files already written in place, since nothing here
        // removes them.
        file_io::write_file_atomically(dir / "exposure_report.html", exposure_page(table));
        file_io::write_file_atomically(dir / "exposure_report.csv", exposure_csv(table));
        file_io::write_file_atomically(dir / "exposure_report.json", exposure_json(table));
        log("Exposure report generated: " + to_utf8(dir / "exposure_report.html"));
    } catch (const std::exception& e) {
        log(std::string("Error generating exposure report: ") + e.what());
    }
}
