// The per-file matching step over a mailbox where few messages match.
//
//   bench_message_step ENRON_PST [COPIES]
//
// Unpacks the PST with readpst, replicates its messages COPIES times (default 210, about 15,000
// files) with unique Message-IDs, then times: reading every file's bytes (the floor), the
// matching step with 50 listed identifiers, the step with none listed, and readpst alone against
// a whole run on the PST.
#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/file_io.h"
#include "extraction/run/extraction_run.h"

namespace fs = std::filesystem;

namespace {

class Quiet : public RunObserver {
  public:
    void log(const std::string&) override {}
    void init_progress(int) override {}
    void step_progress() override {}
    void hide_progress() override {}
    void error_box(const std::string&, const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    bool keep_temporary_files() override { return false; }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string read_file(const fs::path& path) {
    return file_io::read_whole_file(path);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_message_step ENRON_PST [COPIES]\n");
        return 2;
    }
    const fs::path pst = argv[1];
    const int copies = argc > 2 ? std::atoi(argv[2]) : 210;
    const fs::path work = fs::temp_directory_path() / "quelvane-bench-messages";
    fs::remove_all(work);
    fs::create_directories(work / "unpacked");

    auto start = std::chrono::steady_clock::now();
    QProcess readpst;
    readpst.start("readpst",
                  {"-j", "0", "-e", "-o", QString::fromStdString((work / "unpacked").string()),
                   "-D", "-M", QString::fromStdString(pst.string())});
    readpst.waitForFinished(-1);
    const double readpst_seconds = seconds_since(start);

    std::vector<std::string> originals;
    for (const auto& entry : fs::recursive_directory_iterator(work / "unpacked")) {
        if (entry.is_regular_file())
            originals.push_back(read_file(entry.path()));
    }
    fs::create_directories(work / "mailbox");
    std::set<std::string> ids;
    for (int c = 0; c < copies; ++c) {
        for (size_t i = 0; i < originals.size(); ++i) {
            std::string text = originals[i];
            const size_t at = text.find("Message-ID: <");
            const std::string id = "copy" + std::to_string(c) + "x" + std::to_string(i);
            if (at != std::string::npos) {
                text.insert(at + 13, id);
            }
            const fs::path folder = work / "mailbox" / std::to_string(c);
            fs::create_directories(folder);
            std::ofstream(folder / std::to_string(i + 1), std::ios::binary) << text;
            if (ids.size() < 50 && c % 4 == 0 && at != std::string::npos) {
                const size_t end = text.find('>', at);
                ids.insert(QString::fromStdString(text.substr(at + 13, end - at - 13))
                               .toLower()
                               .toStdString());
            }
        }
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(work / "mailbox")) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }

    start = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (const auto& file : files)
        bytes += read_file(file).size();
    const double floor_seconds = seconds_since(start);

    Quiet quiet;
    fs::create_directories(work / "out");
    RunInputs inputs{
        pst.string(),
        (work / "out").string(),
        ids,
        std::make_shared<KeywordMatcher>(std::vector<std::string>{"energy", "contract"}),
        "readpst",
        "temp",
        ""};
    ExtractionRun run(inputs, quiet);
    start = std::chrono::steady_clock::now();
    for (const auto& file : files)
        run.process_file(file);
    const double step_seconds = seconds_since(start);

    // The same files with nothing listed: the cost of the step itself, every file read only up to
    // the end of its header block.
    fs::remove_all(work / "out");
    fs::create_directories(work / "out");
    RunInputs unlisted = inputs;
    unlisted.ids.clear();
    ExtractionRun none(unlisted, quiet);
    start = std::chrono::steady_clock::now();
    for (const auto& file : files)
        none.process_file(file);
    const double unlisted_seconds = seconds_since(start);

    fs::remove_all(work / "out");
    fs::create_directories(work / "out");
    ExtractionRun whole(inputs, quiet);
    start = std::chrono::steady_clock::now();
    whole.extract_emails();
    const double run_seconds = seconds_since(start);

    const double n = static_cast<double>(files.size());
    std::printf("files                  %zu (%.1f MB), %zu listed identifiers, %d matched\n",
                files.size(), static_cast<double>(bytes) / 1e6, ids.size(), run.extracted_count);
    std::printf("read every file        %8.3f s  %9.0f files/s  %6.1f us/file\n", floor_seconds,
                n / floor_seconds, floor_seconds / n * 1e6);
    std::printf("matching step          %8.3f s  %9.0f files/s  %6.1f us/file  (%.2fx the floor)\n",
                step_seconds, n / step_seconds, step_seconds / n * 1e6,
                step_seconds / floor_seconds);
    std::printf("step, nothing listed   %8.3f s  %9.0f files/s  %6.1f us/file  (%.2fx the floor)\n",
                unlisted_seconds, n / unlisted_seconds, unlisted_seconds / n * 1e6,
                unlisted_seconds / floor_seconds);
    std::printf("readpst alone          %8.3f s\nwhole run on the PST   %8.3f s  (%.2fx readpst)\n",
                readpst_seconds, run_seconds, run_seconds / readpst_seconds);
    fs::remove_all(work);
    return 0;
}
