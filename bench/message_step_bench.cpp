// The per-file matching step over a mailbox where few messages match.
//
//   bench_message_step ENRON_PST [COPIES]
//
// Unpacks the PST with readpst, replicates its messages COPIES times (default 210, about 15,000
// files) with unique Message-IDs, then times, in wall-clock and processor time:
//   - reading every file's bytes (the floor), and SHA-256 over those bytes (hashing per byte);
//   - the step with no identifier listed (every file read up to its header block only);
//   - the step with 50 listed identifiers, without hashing and as a run takes it (every evidence
//     file hashed as it is written);
//   - readpst alone against a whole run on the PST (manifest included).
// Every saved file is flushed to disk before it is renamed into place, so the wall-clock times
// of the step depend on the disk and on whatever else writes to it; processor time does not.
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_timing.h"
#include "common/atomic_file.h"
#include "common/file_io.h"
#include "common/sha256.h"
#include "extraction/attachments/attachment_text.h"
#include "extraction/search/extraction_run.h"

namespace fs = std::filesystem;
using bench::seconds_since;
using bench::time_it;
using bench::Timing;

namespace {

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

    // What the generation left unwritten would otherwise land in the timed phases' flushes.
    sync();
    size_t bytes = 0;
    const Timing floor = time_it([&] {
        for (const auto& file : files)
            bytes += read_file(file).size();
    });
    const Timing digests = time_it([&] {
        for (const auto& file : files)
            digest_file(file);
    });

    SilentRunObserver quiet(
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    auto inputs = [&](const fs::path& out, const std::set<std::string>& listed) {
        fs::create_directories(out);
        return RunInputs{.pst_path = pst.string(),
                         .output_dir = out.string(),
                         .ids = listed,
                         .matcher = std::make_shared<KeywordMatcher>(
                             std::vector<std::string>{"energy", "contract"}),
                         .readpst = "readpst",
                         .temp_dir_name = "temp"};
    };
    ExtractionRun unlisted(inputs(work / "out-unlisted", {}), quiet);
    const Timing headers = time_it([&] {
        for (const auto& file : files)
            unlisted.process_file(file);
    });
    // Without and with hashing, twice each, alternately: the first pass also pays for starting
    // the OCR engine; the better of the two passes counts.
    Timing unhashed{1e9, 1e9};
    Timing step{1e9, 1e9};
    size_t evidence_bytes = 0;
    int matched = 0;
    for (int pass = 0; pass < 2; ++pass) {
        ExtractionRun plain(inputs(work / ("out-plain" + std::to_string(pass)), ids), quiet);
        const Timing without = time_it([&] {
            for (const auto& file : files)
                plain.process_file(file);
        });
        ExtractionRun run(inputs(work / ("out" + std::to_string(pass)), ids), quiet);
        const Timing with = time_it([&] {
            file_io::CommitJournal journal;  // as during a run: every saved file is hashed
            for (const auto& file : files)
                run.process_file(file);
            evidence_bytes = 0;
            for (const auto& written : journal.files())
                evidence_bytes += written.size;
        });
        matched = run.extracted_count;
        unhashed = {std::min(unhashed.wall, without.wall), std::min(unhashed.cpu, without.cpu)};
        step = {std::min(step.wall, with.wall), std::min(step.cpu, with.cpu)};
    }

    // The work no step can leave out for the listed messages: turning their saved attachments
    // into text (OCR included), read again from the evidence the step saved. Better of two.
    std::vector<std::string> saved_attachments;
    for (const auto& entry : fs::recursive_directory_iterator(work / "out0")) {
        if (entry.is_regular_file() &&
            entry.path().parent_path().filename().string().rfind("attachments_", 0) == 0) {
            saved_attachments.push_back(entry.path().string());
        }
    }
    Timing reading{1e9, 1e9};
    for (int pass = 0; pass < 2; ++pass) {
        const Timing t = time_it([&] {
            for (const auto& path : saved_attachments)
                extract_attachment_text(path, [](const std::string&) {});
        });
        reading = {std::min(reading.wall, t.wall), std::min(reading.cpu, t.cpu)};
    }
    const Timing full_floor{floor.wall + reading.wall, floor.cpu + reading.cpu};

    ExtractionRun whole(inputs(work / "whole", ids), quiet);
    const Timing whole_run = time_it([&] { whole.extract_emails(); });

    const double n = static_cast<double>(files.size());
    std::printf("files                  %zu (%.1f MB), %zu listed identifiers, %d matched\n",
                files.size(), static_cast<double>(bytes) / 1e6, ids.size(), matched);
    std::printf("                       wall          CPU    wall/file  wall/floor  CPU/floor\n");
    auto row = [&](const char* name, const Timing& t) {
        std::printf("%-22s %7.3f s  %7.3f s  %7.1f us  %9.2fx  %8.2fx\n", name, t.wall, t.cpu,
                    t.wall / n * 1e6, t.wall / floor.wall, t.cpu / floor.cpu);
    };
    row("read every file", floor);
    row("SHA-256 every file", digests);
    row("step, nothing listed", headers);
    row("step, nothing hashed", unhashed);
    row("step as a run takes it", step);
    std::printf("attachment text        %7.3f s  %7.3f s  (%zu saved attachments of the matched)\n",
                reading.wall, reading.cpu, saved_attachments.size());
    std::printf("floor: read + that     %7.3f s  %7.3f s  step %.2fx wall, %.2fx CPU\n",
                full_floor.wall, full_floor.cpu, step.wall / full_floor.wall,
                step.cpu / full_floor.cpu);
    std::printf("evidence written       %.1f MB, hashed as written: %+.3f s wall, %+.3f s CPU\n",
                static_cast<double>(evidence_bytes) / 1e6, step.wall - unhashed.wall,
                step.cpu - unhashed.cpu);
    std::printf("readpst alone          %8.3f s\nwhole run on the PST   %8.3f s  (%.2fx readpst)\n",
                readpst_seconds, whole_run.wall, whole_run.wall / readpst_seconds);
    fs::remove_all(work);
    return 0;
}
