// What reconciling a run with an access log adds to the run.
//
//   bench_reconciliation ENRON_PST [COPIES]
//
// Unpacks the PST with readpst and replicates its folder tree COPIES times (default 100, about
// 7,100 files) with unique Message-IDs. A stand-in for readpst copies that tree into the run's
// temporary folder, so whole runs (step, reports, manifest) are timed on it, alternately:
//   - without an access log: the run as it was before reconciliation (the identifiers alone);
//   - with an access log of 50 Bind items for listed messages, 50 for messages the mailbox
//     lacks, a Sync record for Sent Items (listed, not scanned) and a throttled window.
// The best of three runs of each counts. The difference is what reconciliation adds: the Sync
// folders' subjects, the classes and the exposure report.
#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_timing.h"
#include "common/file_io.h"
#include "extraction/search/extraction_run.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reconciliation ENRON_PST [COPIES]\n");
        return 2;
    }
    const fs::path pst = argv[1];
    const int copies = argc > 2 ? std::atoi(argv[2]) : 100;
    const fs::path work = fs::temp_directory_path() / "quelvane-bench-reconciliation";
    fs::remove_all(work);
    fs::create_directories(work / "unpacked");
    QProcess readpst;
    readpst.start("readpst",
                  {"-j", "0", "-e", "-o", QString::fromStdString((work / "unpacked").string()),
                   "-D", "-M", QString::fromStdString(pst.string())});
    readpst.waitForFinished(-1);

    // The tree below readpst's top folder, replicated below one top folder of the copy.
    std::vector<std::pair<fs::path, std::string>> originals;
    for (const auto& entry : fs::recursive_directory_iterator(work / "unpacked")) {
        if (entry.is_regular_file()) {
            originals.emplace_back(fs::relative(entry.path(), work / "unpacked"),
                                   file_io::read_whole_file(entry.path()));
        }
    }
    const fs::path mailbox = work / "mailbox";
    std::set<std::string> ids;
    constexpr int64_t kDay = int64_t{1709596800} * 1000000;
    AccessLogBuilder log_builder;
    AccessRecordFields reader{.time = kDay,
                              .mailbox = "lokay-m@enron.com",
                              .client_ip = "203.0.113.7",
                              .session = "s",
                              .access_type = "Bind"};
    size_t files = 0;
    for (int c = 0; c < copies; ++c) {
        for (size_t i = 0; i < originals.size(); ++i) {
            const auto& [relative, original] = originals[i];
            std::string text = original;
            const size_t at = text.find("Message-ID: <");
            const std::string tag = "copy" + std::to_string(c) + "x" + std::to_string(i);
            if (at != std::string::npos) {
                text.insert(at + 13, tag);
            }
            // Personal folders/<copy>/lokay-m/...: the Sync record's "\Sent Items" names every
            // copy's Sent Items.
            const fs::path target = mailbox / *relative.begin() / std::to_string(c) /
                                    relative.lexically_relative(*relative.begin());
            fs::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << text;
            ++files;
            if (ids.size() < 50 && c % 4 == 0 && at != std::string::npos) {
                const size_t end = text.find('>', at);
                const std::string id = text.substr(at + 13, end - at - 13);
                ids.insert(QString::fromStdString(id).toLower().toStdString());
                reader.time = kDay + static_cast<int64_t>(ids.size()) * 60000000;
                log_builder.add_item(log_builder.add_record(reader),
                                     {.folder_path = "\\Inbox", .message_id = "<" + id + ">"});
            }
        }
    }
    for (int i = 0; i < 50; ++i) {
        ids.insert("absent" + std::to_string(i) + "@x");
        log_builder.add_item(
            log_builder.add_record(reader),
            {.folder_path = "\\Inbox", .message_id = "<absent" + std::to_string(i) + "@x>"});
    }
    reader.access_type = "Sync";
    log_builder.add_item(log_builder.add_record(reader),
                         {.folder_path = "\\Top of Information Store\\Sent Items"});
    auto log = std::make_shared<AccessLog>(std::move(log_builder).finish());
    log->coverage.throttled_windows = {
        {"lokay-m@enron.com", kDay, kDay + kThrottledWindowMicros, "t", "s"}};

    // readpst's stand-in: copies the prepared tree into the run's temporary folder.
    const fs::path stand_in = work / "readpst";
    std::ofstream(stand_in) << "#!/bin/sh\n[ \"$1\" = -V ] && exit 0\ncp -r \"$8\"/. \"$5\"/\n";
    fs::permissions(stand_in, fs::perms::owner_all);

    SilentRunObserver quiet(
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    auto run_once = [&](const std::string& name, std::shared_ptr<const AccessLog> access) {
        const fs::path out = work / name;
        fs::create_directories(out);
        ExtractionRun run(RunInputs{.pst_path = mailbox.string(),
                                    .output_dir = out.string(),
                                    .ids = ids,
                                    .matcher = std::make_shared<KeywordMatcher>(
                                        std::vector<std::string>{"energy", "contract"}),
                                    .readpst = stand_in.string(),
                                    .temp_dir_name = "temp",
                                    .access_log = std::move(access)},
                          quiet);
        const bench::Timing t = bench::time_it([&] { run.extract_emails(); });
        fs::remove_all(out);
        return std::make_pair(t, run.reconciliation);
    };
    bench::Timing plain{1e9, 1e9};
    bench::Timing reconciled{1e9, 1e9};
    std::shared_ptr<const Reconciliation> classes;
    for (int pass = 0; pass < 3; ++pass) {
        const bench::Timing a = run_once("plain" + std::to_string(pass), nullptr).first;
        auto [b, r] = run_once("log" + std::to_string(pass), log);
        plain = {std::min(plain.wall, a.wall), std::min(plain.cpu, a.cpu)};
        reconciled = {std::min(reconciled.wall, b.wall), std::min(reconciled.cpu, b.cpu)};
        classes = r;
    }
    std::printf("files %zu, %zu identifiers (%zu found, %zu not found), %zu Sync messages listed\n",
                files, ids.size(), classes->found_once.size() + classes->found_several.size(),
                classes->not_found.size(), classes->sync_presumed.size());
    std::printf("                      wall        CPU\n");
    std::printf("run, no access log    %7.3f s  %7.3f s\n", plain.wall, plain.cpu);
    std::printf("run, access log       %7.3f s  %7.3f s\n", reconciled.wall, reconciled.cpu);
    std::printf("added                 %+6.1f %%   %+6.1f %%\n",
                (reconciled.wall / plain.wall - 1) * 100, (reconciled.cpu / plain.cpu - 1) * 100);
    fs::remove_all(work);
    return 0;
}
