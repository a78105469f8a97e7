// Peak memory of the per-file step on one matched message with one large attachment.
//
//   bench_message_memory MEGABYTES [KIND]
//
// KIND is "bin" (the default: an application/octet-stream part that no reader reads, so only the
// step's own memory shows), "txt" (an application/octet-stream part named .txt: the plain-text
// reader reads the saved file and the keywords are counted in its text) or "text-part" (a
// text/plain part named .txt, whose text is also part of the message's body text).
// The message is written in pieces (the attachment base64-encoded in 76-character lines, as mail
// programs write it), the resident set is noted, the step runs once, and the peak resident set
// (getrusage) is printed against the attachment's size. Run each case in a fresh process; also
// under /usr/bin/time -v for the whole process's figure.
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "extraction/search/extraction_run.h"

namespace fs = std::filesystem;

namespace {

double resident_mb() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
}

// `megabytes` of attachment content: text lines with a keyword now and then, or binary noise.
void write_message(const fs::path& path, size_t megabytes, const std::string& kind) {
    const std::string extension = kind == "bin" ? "bin" : "txt";
    const std::string type = kind == "text-part" ? "text/plain" : "application/octet-stream";
    std::ofstream out(path, std::ios::binary);
    out << "Message-ID: <large@bench>\r\nFrom: a@x\r\nSubject: large attachment\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n"
           "--b\r\nContent-Type: "
        << type << "; name=\"large." << extension
        << "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const size_t total = megabytes * 1000000;
    const size_t piece = 57 * 1024;  // whole base64 lines per piece
    unsigned state = 12345;
    std::string bytes;
    for (size_t written = 0; written < total; written += bytes.size()) {
        bytes.clear();
        while (bytes.size() < std::min(piece, total - written)) {
            if (extension == "txt") {
                bytes += (state++ % 97 == 0) ? "the contract was signed " : "energy trading desk ";
            } else {
                state = state * 1103515245u + 12345u;
                bytes.push_back(static_cast<char>(state >> 16));
            }
        }
        bytes.resize(std::min(bytes.size(), std::min(piece, total - written)));
        const QByteArray encoded = QByteArray::fromStdString(bytes).toBase64();
        for (qsizetype at = 0; at < encoded.size(); at += 76) {
            out << encoded.mid(at, 76).toStdString() << "\r\n";
        }
    }
    out << "--b--\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_message_memory MEGABYTES [bin|txt|text-part]\n");
        return 2;
    }
    const size_t megabytes = static_cast<size_t>(std::atol(argv[1]));
    const std::string kind = argc > 2 ? argv[2] : "bin";
    const fs::path work = fs::temp_directory_path() / "quelvane-bench-memory";
    fs::remove_all(work);
    fs::create_directories(work / "out");
    write_message(work / "1", megabytes, kind);

    SilentRunObserver quiet(
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    RunInputs inputs;
    inputs.output_dir = (work / "out").string();
    inputs.ids = {"large@bench"};
    inputs.matcher =
        std::make_shared<KeywordMatcher>(std::vector<std::string>{"contract", "password"});
    ExtractionRun run(inputs, quiet);
    const double before = resident_mb();
    run.process_file(work / "1");
    const double peak = peak_mb();

    const double attachment = static_cast<double>(megabytes);
    std::printf("attachment             %zu MB (%s), message file %.0f MB\n", megabytes,
                kind.c_str(), static_cast<double>(fs::file_size(work / "1")) / 1e6);
    std::printf("resident before        %8.1f MB\n", before);
    std::printf("peak resident          %8.1f MB\n", peak);
    std::printf("peak above before      %8.1f MB  (%.2fx the attachment)\n", peak - before,
                (peak - before) / attachment);
    std::printf("matched %d, scan errors %zu\n", run.extracted_count,
                run.email_scan_results.empty() ? 0 : run.email_scan_results[0].scan_errors.size());
    fs::remove_all(work);
    return 0;
}
