/*
 * Drives the external readpst program through QProcess. The code locates the program, unpacks a
 * PST with it while watching for cancellation, reads its version and turns its output into a
 * failure reason. run_readpst checks that the program exists before starting it, then polls it so
 * that `cancelled` is asked every 200 ms. failure_reason falls back on last_lines when standard
 * error is blank. run_readpst and readpst_version both give readpst the null device as standard
 * input.
 */
#include "extraction/run/readpst.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <stdexcept>
#include <vector>

std::string get_readpst_executable(const std::string& data_dir, const RunLog& log) {
#ifdef _WIN32
    const std::filesystem::path bundled = std::filesystem::path(data_dir) / "bin" / "readpst.exe";
    if (std::filesystem::exists(bundled)) {
        return bundled.string();
    }
    log("Warning: Bundled readpst.exe not found, trying system installation...");
    // Each candidate is run with --version. The first that starts and finishes within five seconds
    // is chosen. One that starts but hangs is killed and the next is tried. The bare name is the
    // fallback when none answers.
    for (const char* candidate :
         {"readpst.exe", "C:\\Program Files\\LibPST\\readpst.exe", "C:\\Tools\\readpst.exe"}) {
        QProcess probe;
        probe.start(QString::fromLocal8Bit(candidate), {"--version"});
        if (!probe.waitForStarted(5000))
            continue;
        if (probe.waitForFinished(5000))
            return candidate;
        probe.kill();
        probe.waitForFinished(1000);
    }
    return "readpst.exe";
#else
    (void)data_dir;
    (void)log;
    return "readpst";
#endif
}

namespace {

bool program_exists(const QString& program) {
    // A bare name is looked up on the search path. A name with a slash or backslash is only
    // checked to be a file.
    const bool bare = !program.contains('/') && !program.contains('\\');
    return bare ? !QStandardPaths::findExecutable(program).isEmpty() : QFileInfo(program).isFile();
}

}  // namespace

ReadpstResult run_readpst(const std::string& program, const std::string& pst_path,
                          const std::string& output_dir, const RunLog& log,
                          const std::function<bool()>& cancelled) {
    // "-j 0" keeps readpst to one process: its parallel jobs (the default) now and then drop a
    // message from the output, which would silently lose evidence.
    const QStringList arguments{"-j",
                                "0",
                                "-e",
                                "-o",
                                QString::fromStdString(output_dir),
                                "-D",
                                "-M",
                                QString::fromStdString(pst_path)};
    log("Running command: " + program + " " + arguments.join(' ').toStdString());
    ReadpstResult result;
    const QString qt_program = QString::fromStdString(program);
    // A missing program returns with found false and no exception; the command line has already
    // been logged.
    if (!program_exists(qt_program)) {
        return result;
    }
    result.found = true;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(qt_program, arguments);
    // The start wait has no time limit. A program that exists but fails to start throws with Qt's
    // error text.
    if (!process.waitForStarted(-1)) {
        throw std::runtime_error(process.errorString().toStdString());
    }
    // Waits in short steps, so that a run asked to stop does not wait for a large mailbox.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(200)) {
        if (cancelled && cancelled()) {
            process.kill();
            process.waitForFinished(-1);
            result.cancelled = true;
            log("readpst stopped: the run was cancelled.");
            return result;
        }
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash gives -1 whatever exit code Qt reports.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standard_output = out.toStdString();
    result.standard_error = err.toStdString();
    log("readpst exited with return code: " + std::to_string(result.exit_code));
    if (!out.trimmed().isEmpty()) {
        log("readpst stdout:\n" + out.trimmed().toStdString());
    }
    if (!err.trimmed().isEmpty()) {
        log("readpst stderr:\n" + err.trimmed().toStdString());
    }
    return result;
}

std::string last_lines(std::string_view text, int count) {
    // Walks backwards one line at a time, skipping blank lines, until count lines are kept or the
    // text's start is reached. The kept lines are then joined in their original order. Example:
    // "a\n\n b \r\nc\n" with count 2 gives " b\nc". The empty piece after the last newline and the
    // blank line are skipped, and " b" keeps its leading space. A count of zero or less gives an
    // empty text.
    std::vector<std::string_view> kept;
    size_t end = text.size();
    while (end > 0 && static_cast<int>(kept.size()) < count) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = text.substr(from, end - from);
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            kept.push_back(line);
        }
        if (start == std::string_view::npos) {
            break;
        }
        end = start;
    }
    std::string joined;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined.append(*it);
    }
    return joined;
}

std::string ReadpstResult::failure_reason() const {
    // Standard error is returned as captured, untrimmed, whenever it holds anything but white
    // space.
    if (standard_error.find_first_not_of(" \t\r\n") != std::string::npos) {
        return standard_error;
    }
    const std::string tail = last_lines(standard_output, kReasonLines);
    // Leading white space of the first line kept goes too.
    const size_t start = tail.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : tail.substr(start);
}

std::string readpst_version(const std::string& program) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), {"-V"});
    // Gives up on a program that does not start within five seconds; one that starts but hangs is
    // killed and also yields an empty text.
    if (!process.waitForStarted(5000)) {
        return {};
    }
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    // Only the first line of the trimmed output is kept, itself trimmed.
    return out.section('\n', 0, 0).trimmed().toStdString();
}
