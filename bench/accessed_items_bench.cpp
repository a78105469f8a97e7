// Building the accessed items of a generated Purview export, against the leanest pass over the
// same rows, timed in the same run.
//
//   bench_accessed_items [ROWS]   generates the export once (cached in $TMPDIR/quelvane-bench),
//                                 loads it, then measures, best of five each:
//   bench_accessed_items FILE     the same on an export of one's own (a path: not a number)
//                                 floor   select the MailItemsAccessed rows and parse each one's
//                                         AuditData into a DOM with simdjson, one thread, nothing
//                                         kept
//                                 build   build_access_log on one thread, and on one per core
//                                 actions the part of it that reads the other footprints
//                                         (rules, sending, deleting, ...), on one thread and on
//                                         one per core: the build's added cost; and their own
//                                         floor, parsing their documents on one thread
//                                 then, interleaved over seven rounds, the load alone, the load
//                                 that reads the log on the way, and the same without the
//                                 actions (best of seven each, and the actions' share round by
//                                 round, its median)
//
// Prints seconds per pass (the built log is freed outside the timed pass), items built, and the
// build's multiple of the floor. QUELVANE_PROFILE_BUILD=N runs only N one-thread builds after the
// load, for a profiler (with QUELVANE_PROFILE_ACTIONS set, only their reading of the actions);
// QUELVANE_PROFILE_DURING_LOAD=N runs N one-thread loads that read the log on the way (with
// QUELVANE_PROFILE_ITEMS_ONLY set, only its accessed items).
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audit/accessed_items.h"
#include "audit/audit_import.h"
#include "audit/audit_json.h"
#include "audit/mailbox_actions.h"
#include "audit/message_ids.h"
#include "support/purview_generator.h"

namespace {

// The best wall time of `runs` passes, and the best processor time (every thread's) of the same
// passes, which another program running on the machine disturbs less; `after` runs untimed after
// each (to free what a pass kept).
struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
};

double cpu_now() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Timing best_of(int runs, const std::function<void()>& pass,
               const std::function<void()>& after = {}) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_now();
        pass();
        best.cpu = std::min(best.cpu, cpu_now() - cpu_start);
        best.wall = std::min(
            best.wall,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (after) {
            after();
        }
    }
    return best;
}

// Takes the load's documents for the accessed items only, leaving the actions out: what the
// actions add to the load's pass is the difference.
class ItemsOnly final : public RowDocumentSink {
  public:
    bool begin(const AuditTable& table, unsigned parts) override { return log.begin(table, parts); }
    void take(unsigned part, const RowDocument& row) override {
        if (!row.operation_missing && action_kind(row.operation)) {
            return;
        }
        log.take(part, row);
    }
    AccessLogDuringLoad log;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string argument = argc > 1 ? argv[1] : "500000";
    const bool given = argument.find_first_not_of("0123456789") != std::string::npos;
    const uint64_t rows = given ? 0 : std::strtoull(argument.c_str(), nullptr, 10);
    const auto dir = std::filesystem::temp_directory_path() / "quelvane-bench";
    std::filesystem::create_directories(dir);
    const auto file = given ? std::filesystem::path(argument)
                            : dir / ("purview_" + std::to_string(rows) + ".csv");
    if (!given && !std::filesystem::exists(file)) {
        write_purview_export(file.string(), rows);
    }
    AuditImport loaded = import_audit_exports({file});
    if (!loaded.ok()) {
        std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), loaded.error.c_str());
        return 1;
    }
    const AuditView view = AuditView::whole(loaded.table);
    const AuditTable& table = *loaded.table;
    const TextColumn& audit = table.column(*table.find("AuditData")).text;
    const AuditTable::Column& operations = *find_operations_column(table);
    // The build finds the action rows in the same pass over the operations as the
    // MailItemsAccessed rows: only their reading is the actions' own cost, and only their parse
    // their floor.
    const std::vector<uint32_t> action_rows = accessed_and_action_rows(view, operations).actions;

    if (const char* profile = std::getenv("QUELVANE_PROFILE_DURING_LOAD")) {
        // Only loads that read the log on the way, one thread, repeated: for a profiler.
        const bool only_items = std::getenv("QUELVANE_PROFILE_ITEMS_ONLY") != nullptr;
        for (int i = std::atoi(profile); i > 0; --i) {
            if (only_items) {
                ItemsOnly during;
                const AuditImport again = import_audit_exports({file}, {}, 1, &during);
                during.log.finish(AuditView::whole(again.table), {});
            } else {
                AccessLogDuringLoad during;
                const AuditImport again = import_audit_exports({file}, {}, 1, &during);
                during.finish(AuditView::whole(again.table), {});
            }
        }
        return 0;
    }
    if (const char* profile = std::getenv("QUELVANE_PROFILE_BUILD")) {
        // Only the one-thread build (or only its actions), repeated: for a profiler.
        const bool only_actions = std::getenv("QUELVANE_PROFILE_ACTIONS") != nullptr;
        for (int i = std::atoi(profile); i > 0; --i) {
            AccessLog log;
            if (only_actions) {
                read_mailbox_actions(table, operations, action_rows, log, 1);
            } else {
                log = build_access_log(view, {}, {}, 1);
            }
        }
        return 0;
    }
    // Parses the AuditData of `rows` into a DOM, one thread, nothing kept; the documents read.
    auto parse_rows = [&](const std::vector<uint32_t>& rows) {
        simdjson::dom::parser parser;
        std::string cell;
        std::string padded;
        size_t parsed = 0;
        for (uint32_t row : rows) {
            const std::string_view text = audit.read(row, cell);
            padded.assign(text);
            padded.append(simdjson::SIMDJSON_PADDING, '\0');
            simdjson::dom::element document;
            if (parse_audit_json(parser, std::string_view(padded.data(), text.size()), document) ==
                simdjson::SUCCESS) {
                ++parsed;
            }
        }
        return parsed;
    };
    size_t documents = 0;
    const Timing floor =
        best_of(5, [&] { documents = parse_rows(mail_items_accessed_rows(view, operations)); });
    const Timing actions_floor = best_of(5, [&] { parse_rows(action_rows); });
    // The log is freed outside the timed pass: the program keeps it while it is shown.
    AccessLog log;
    size_t items = 0;
    auto keep_count = [&] {
        items = log.items.size();
        log = AccessLog();
    };
    const Timing one = best_of(
        5, [&] { log = build_access_log(view, {}, {}, 1); }, keep_count);
    const Timing all = best_of(
        5, [&] { log = build_access_log(view, {}, {}); }, keep_count);
    size_t actions = 0;
    auto keep_actions = [&] {
        actions = log.actions.size();
        log = AccessLog();
    };
    auto read_actions = [&](unsigned threads) {
        read_mailbox_actions(table, operations, action_rows, log, threads);
    };
    const Timing actions_one = best_of(
        5, [&] { read_actions(1); }, keep_actions);
    const Timing actions_all = best_of(
        5, [&] { read_actions(0); }, keep_actions);
    // The same log read during the load from the documents it parses: the load alone, with the
    // log, and with the log but not the actions, each on one thread.
    auto load_with = [&](RowDocumentSink* sink) {
        AuditImport again = import_audit_exports({file}, {}, 1, sink);
        if (!again.ok()) {
            std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), again.error.c_str());
            std::exit(1);
        }
        return again;
    };
    // Interleaved, best of seven each, so that a change in the machine's load touches all three;
    // what a pass made is freed outside it. The actions' share is also taken round by round, from
    // the two loads run one after the other, and its median given: the machine's pace drifts
    // more between rounds than within one.
    Timing load_alone;
    Timing load_and_log;
    Timing load_and_items;
    std::optional<AuditImport> kept;
    std::optional<AccessLog> kept_log;
    auto timed = [&](Timing& best, const std::function<void()>& pass) {
        const Timing one = best_of(1, pass, [&] {
            kept_log.reset();
            kept.reset();
        });
        best.wall = std::min(best.wall, one.wall);
        best.cpu = std::min(best.cpu, one.cpu);
        return one;
    };
    std::vector<double> shares;  // per round: what the actions add to the pass that reads items
    for (int round = 0; round < 7; ++round) {
        timed(load_alone, [&] { kept = load_with(nullptr); });
        const Timing with_log = timed(load_and_log, [&] {
            AccessLogDuringLoad during;
            kept = load_with(&during);
            kept_log = during.finish(AuditView::whole(kept->table), {});
            items = kept_log->items.size();
        });
        const Timing with_items = timed(load_and_items, [&] {
            ItemsOnly during;
            kept = load_with(&during);
            kept_log = during.log.finish(AuditView::whole(kept->table), {});
        });
        shares.push_back((with_log.cpu - with_items.cpu) / with_items.cpu);
    }
    std::sort(shares.begin(), shares.end());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("rows %zu, MailItemsAccessed documents %zu, items %zu, actions %zu\n",
                table.row_count(), documents, items, actions);
    std::printf(
        "                                         wall (x floor)     processor (x floor)\n");
    auto line = [&](const char* what, Timing t) {
        std::printf("%-40s %.3f s (%.2fx)   %.3f s (%.2fx)\n", what, t.wall, t.wall / floor.wall,
                    t.cpu, t.cpu / floor.cpu);
    };
    line("floor (parse those documents, 1 thread)", floor);
    line("build_access_log, 1 thread", one);
    line(("build_access_log, " + std::to_string(cores) + " threads").c_str(), all);
    std::printf(
        "of which actions, 1 thread               %.3f s wall, %.3f s processor: %.1f%% "
        "added to the rest of the build\n",
        actions_one.wall, actions_one.cpu, 100 * actions_one.cpu / (one.cpu - actions_one.cpu));
    std::printf(
        "the actions' own floor (parse their documents, 1 thread): %.3f s wall, %.3f s "
        "processor\n",
        actions_floor.wall, actions_floor.cpu);
    std::printf("of which actions, %u threads              %.3f s wall (%.1f%% added)\n", cores,
                actions_all.wall, 100 * actions_all.wall / (all.wall - actions_all.wall));
    std::printf(
        "during the load, 1 thread: load alone %.3f s processor; with the log %.3f s "
        "(+%.3f s, %.2fx the floor); of which actions %.3f s, %.1f%% added to the "
        "pass that reads the items\n",
        load_alone.cpu, load_and_log.cpu, load_and_log.cpu - load_alone.cpu,
        (load_and_log.cpu - load_alone.cpu) / floor.cpu, load_and_log.cpu - load_and_items.cpu,
        100 * (load_and_log.cpu - load_and_items.cpu) / load_and_items.cpu);
    std::printf(
        "the actions' share round by round (the two loads run one after the other): median "
        "%.1f%%, from %.1f%% to %.1f%%\n",
        100 * shares[shares.size() / 2], 100 * shares.front(), 100 * shares.back());
    return 0;
}
