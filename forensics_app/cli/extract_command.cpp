// quelvane-cli extract: the extraction run of the mailbox tab for one or more PST files, each into
// its own folder, several at a time.
#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <atomic>
#include <set>
#include <thread>

#include "cli/audit_steps.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/mailbox_run.h"
#include "common/file_io.h"
#include "extraction/run/message_id.h"
#include "extraction/search/mailbox_search.h"
#include "network/ip_context.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Options of one extract run. psts holds the --pst values followed by the positional arguments, in
// that order, and jobs stays 1 unless -j is given.
struct ExtractOptions {
    std::vector<fs::path> psts;
    fs::path ids;
    fs::path keywords;
    fs::path out;
    bool keep_temp = false;
    int jobs = 1;
    bool json = false;
    fs::path ip_data;     // empty: beside the program, else the installed folder
    fs::path known_good;  // empty: no known-good list
};

// The folder names of the runs: the mailbox's file name without its extension, made unique.
std::vector<fs::path> output_folders(const std::vector<fs::path>& psts, const fs::path& out) {
    std::vector<fs::path> folders;
    std::set<std::string> taken;
    for (const fs::path& pst : psts) {
        // A path with no stem falls back to the name "mailbox".
        const std::string stem = pst.stem().empty() ? "mailbox" : pst.stem().string();
        std::string name = stem;
        // insert fails on a name already taken, so the suffix counts up. For example, x/a.pst,
        // y/a.pst and z/a.pst become a, a_2 and a_3. Names are compared as exact strings.
        for (int n = 2; !taken.insert(name).second; ++n) {
            name = stem + "_" + std::to_string(n);
        }
        folders.push_back(out / name);
    }
    return folders;
}

// Returns the first usage problem as its message, or nullopt when everything is valid. A missing
// PST is checked before the required options, so it is reported first.
std::optional<std::string> read_options(const QCommandLineParser& parser, ExtractOptions& options) {
    for (const QString& pst : parser.values("pst") + parser.positionalArguments()) {
        options.psts.push_back(cli_path(pst));
    }
    if (options.psts.empty()) {
        return "no PST file given (--pst FILE)";
    }
    for (const char* required : {"ids", "keywords", "out"}) {
        if (!parser.isSet(required)) {
            return std::string("--") + required + " is required";
        }
    }
    options.ids = cli_path(parser.value("ids"));
    options.keywords = cli_path(parser.value("keywords"));
    options.out = cli_path(parser.value("out"));
    options.keep_temp = parser.isSet("keep-temp");
    options.json = parser.isSet("json");
    read_address_options(parser, options.ip_data, options.known_good);
    if (parser.isSet("jobs")) {
        bool number = false;
        // toInt reports text such as "2x" through number. Zero or a negative count is refused as
        // well.
        options.jobs = parser.value("jobs").toInt(&number);
        if (!number || options.jobs < 1) {
            return "-j needs a whole number of at least 1";
        }
    }
    return std::nullopt;
}

int usage_error(Console& console, const std::string& message) {
    return report_failure(console, {kExitUsage, message}, "extract");
}

}  // namespace

// Parses and validates the options, prepares the shared search once, then runs every mailbox on a
// pool of threads. Returns 0 only when every run succeeded.
int run_extract_command(const QStringList& args, Console& console) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Unpacks each PST with readpst, keeps the messages whose Message-ID is listed, scans "
        "them for the keywords and saves the evidence and reports into a folder of DIR named "
        "after the PST.");
    parser.addPositionalArgument("PST", "More PST files (as --pst).", "[PST...]");
    parser.addOptions({
        {"pst", "A PST mailbox to search; give it once per mailbox.", "FILE"},
        {"ids", "The message identifiers, one per line.", "FILE"},
        {"keywords", "The keyword file (CSV, text or RTF).", "FILE"},
        {"out", "The output folder; created when missing.", "DIR"},
        {"keep-temp", "Keep readpst's temporary folders."},
        {{"j", "jobs"}, "Search up to N mailboxes at a time (default 1).", "N"},
        {"json", "Print a machine-readable summary on standard output."},
    });
    parser.addOptions(address_options());
    if (const ParsedCommand parsed = parse_command(parser, args, "extract", console);
        parsed.exit_status) {
        return *parsed.exit_status;
    }
    ExtractOptions options;
    if (auto usage = read_options(parser, options)) {
        return usage_error(console, *usage);
    }
    std::shared_ptr<IpContextSource> ip_context;
    // With no summary passed, the address data's date and age are neither said on the console nor
    // recorded; extract only hands the source to its runs.
    if (auto failure = make_address_source(options.ip_data, options.known_good, console, nullptr,
                                           ip_context)) {
        return usage_error(console, failure->message);
    }
    MailboxSearchRequest request;
    request.psts = options.psts;
    request.output_dir = options.out;
    request.create_output_dir = true;
    request.keyword_file = options.keywords;
    // An unreadable identifier file ends the command with status 1 rather than a usage error,
    // because the options themselves were accepted.
    try {
        request.message_ids = message_id_lines(file_io::read_whole_file(options.ids));
    } catch (const file_io::FileError& e) {
        console.log("Error: cannot read the identifier file " + display_path(options.ids) + ": " +
                    e.reason());
        return kExitFailure;
    }
    request.ip_context = ip_context;
    request.data_dir = QCoreApplication::applicationDirPath().toStdString();
    std::string refused;
    // The search is prepared once for all mailboxes. On refusal, the reason left in refused is
    // logged and nothing is run.
    const std::optional<PreparedSearch> search = prepare_on_console(request, console, refused);
    if (!search) {
        console.log("Error: " + refused);
        return kExitFailure;
    }
    for (const std::string& line : search->start_lines()) {
        console.log(line);
    }

    // folders runs parallel to psts, so runs[i] pairs the i-th PST with its own unique folder.
    const std::vector<fs::path> folders = output_folders(options.psts, options.out);
    std::vector<MailboxRun> runs(options.psts.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].pst = options.psts[i];
        runs[i].output_dir = folders[i];
    }
    SharedProgress progress;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // The atomic post-increment hands each index to exactly one thread. Each thread keeps
        // claiming indices until one passes the end, so slow mailboxes do not hold up the others.
        for (size_t i = next++; i < runs.size(); i = next++) {
            const std::string prefix =
                runs.size() > 1 ? "[" + runs[i].output_dir.filename().string() + "] " : "";
            run_mailbox(runs[i], search->inputs_for(runs[i].pst, runs[i].output_dir),
                        options.keep_temp, console, progress, prefix);
        }
    };
    std::vector<std::thread> pool;
    // The calling thread is itself one of the workers. For example, -j 4 with 2 PSTs starts one
    // extra thread, and this thread runs the other mailbox.
    const size_t workers = std::min(runs.size(), static_cast<size_t>(options.jobs));
    for (size_t k = 1; k < workers; ++k) {
        pool.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : pool) {
        thread.join();
    }
    // Called after every join, so the bar is cleared only once no run can draw it again.
    console.end_progress();

    bool all_ok = true;
    json summary;
    summary["command"] = "extract";
    summary["keywords"] = search->inputs.matcher->keywords().size();
    summary["ids"] = search->inputs.ids.size();
    summary["mailboxes"] = json::array();
    for (const MailboxRun& run : runs) {
        // Any run whose outcome is not success makes the exit status 1, but every mailbox still
        // gets its entry in the summary.
        const bool ok = run.outcome.kind == RunOutcome::Kind::success;
        all_ok = all_ok && ok;
        json entry = mailbox_summary(run);
        summary["mailboxes"].push_back(std::move(entry));
    }
    if (options.json) {
        // The replace handler puts a replacement character in place of invalid UTF-8, for example
        // in file names, instead of letting dump throw.
        console.print(summary.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    }
    return all_ok ? kExitOk : kExitFailure;
}
