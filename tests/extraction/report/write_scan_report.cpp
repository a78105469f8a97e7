// Writes keyword_scan_report.json and email_scan_results.html into a folder, for the browser
// tests: write_scan_report hostile <out>  (hand-made edge-case records with their files), or
// write_scan_report real <out> <mail folder>  (every message of a real mail corpus, matched and
// scanned by the extraction step). Log lines go to standard output.
#include <QCoreApplication>
#include <filesystem>
#include <iostream>
#include <set>

#include "extraction/report/scan_reports.h"
#include "extraction/run/message_id.h"
#include "extraction/search/extraction_run.h"
#include "support/recording_observer.h"
#include "support/scan_records.h"

namespace fs = std::filesystem;

namespace {

// Every regular file under the mail folder, at any depth, sorted by path so the files, and the
// records made from them, come in the same order on every run.
std::vector<EmailScanResult> real_records(const fs::path& out, const fs::path& mail) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(mail)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    // Both passes use these inputs, which differ only in ids; files are fed straight to
    // process_file, with no PST path and no access log.
    auto inputs = [&out](std::set<std::string> ids) {
        return RunInputs{.pst_path = "",
                         .output_dir = out.string(),
                         .ids = std::move(ids),
                         .matcher = std::make_shared<KeywordMatcher>(std::vector<std::string>{
                             "the", "message", "test", "attachment", "html", "mail", "text"}),
                         .readpst = "readpst",
                         .temp_dir_name = "unused",
                         .data_dir = "",
                         .keywords_path = "",
                         .access_log = nullptr,
                         .scan_sync_folders = false,
                         .ip_context = nullptr};
    };
    // First pass: every identifier the corpus holds; second pass: match them all.
    std::set<std::string> ids;
    {
        // The first pass lists no identifiers and is used only for its log lines; the identifiers
        // are recovered from lines that begin with prefix.
        testing_support::RecordingObserver probe;
        ExtractionRun first(inputs({}), probe);
        for (const auto& file : files) {
            first.process_file(file);
        }
        const std::string prefix = "  Found Message-ID in PST: ";
        for (const auto& line : probe.lines) {
            if (line.rfind(prefix, 0) == 0) {
                // Takes the text between the prefix and the file marker; if the marker is missing,
                // rfind yields npos, the length comes out huge, and substr keeps the rest of the
                // line.
                const std::string value =
                    line.substr(prefix.size(), line.rfind(" (from file: ") - prefix.size());
                // Normalised through clean_message_ids; the set drops any identifier that several
                // files share.
                for (const std::string& id : clean_message_ids(value)) {
                    ids.insert(id);
                }
            }
        }
    }
    // The second pass lists every identifier found, so each message of the corpus becomes a
    // record.
    testing_support::RecordingObserver observer;
    ExtractionRun run(inputs(ids), observer);
    for (const auto& file : files) {
        run.process_file(file);
    }
    return run.email_scan_results;
}

}  // namespace

int main(int argc, char** argv) {
    // Created first and kept until main returns, around all the extraction and report code.
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: write_scan_report hostile|real <out> [mail folder]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path out = argv[2];
    // The folder is made before any record is built, since both modes write files into it.
    fs::create_directories(out);
    std::vector<EmailScanResult> records;
    if (mode == "hostile") {
        records = scan_records::hostile_records(out);
    } else if (mode == "real" && argc >= 4) {
        records = real_records(out, argv[3]);
    } else {
        std::cerr << "unknown mode\n";
        return 2;
    }
    // The records from either mode go to the same keyword scan report, with its log lines on
    // standard output.
    generate_keyword_scan_report(records, out.string(),
                                 [](const std::string& line) { std::cout << line << '\n'; });
    return 0;
}
