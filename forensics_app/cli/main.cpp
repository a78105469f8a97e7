// quelvane-cli: the investigation without a window, on the same core as the program.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/console.h"
#include "extraction/attachments/ocr_threads.h"

namespace {

constexpr const char* kUsage =
    "Usage: quelvane-cli COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  audit FILE...   load audit-log exports; filter; write the per-IP split, the HTML report\n"
    "                  and the MailItemsAccessed identifiers\n"
    "  extract         search PST mailboxes for the listed messages and keywords; save the\n"
    "                  evidence and reports\n"
    "  investigate     from audit-log exports and a PST to the exposure report in one step\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help; 'quelvane-cli COMMAND --help' for a command's options\n"
    "  --version       show the version\n";

}  // namespace

int main(int argc, char** argv) {
    // OCR needs OMP_THREAD_LIMIT=1 in place before the OpenMP runtime loads.
    restart_with_openmp_thread_limit(argv);
    // The application object has to exist before arguments() is called below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kProgramName);
    QCoreApplication::setApplicationVersion(QUELVANE_VERSION);
    Console& console = Console::standard();

    const QStringList args = QCoreApplication::arguments();
    // With no arguments the command is an empty QString; it matches none of the names below and
    // falls through to the no-command message.
    const QString command = args.size() > 1 ? args.at(1) : QString();
    // Version and help are recognised only as the first argument; anything after a command goes to
    // that command's parser, which handles its own --help.
    if (command == "--version" || command == "-v") {
        console.print(std::string(kProgramName) + " " + QUELVANE_VERSION + "\n");
        return kExitOk;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        console.print(kUsage);
        return kExitOk;
    }
    // The command's own parser sees the program name first, as it expects.
    QStringList rest = args.mid(1);
    // For 'quelvane-cli extract --pst x', rest becomes [program, --pst, x]: mid(1) drops the
    // program path, and the command word's slot is then overwritten with that path.
    if (!rest.isEmpty()) {
        rest[0] = args.at(0);
    }
    if (command == "audit") {
        return run_audit_command(rest, console);
    }
    if (command == "extract") {
        return run_extract_command(rest, console);
    }
    if (command == "investigate") {
        return run_investigate_command(rest, console);
    }
    // Unknown or missing commands print to stderr, followed by the usage text, and exit with
    // kExitUsage.
    std::fputs(command.isEmpty()
                   ? "quelvane-cli: no command given\n"
                   : ("quelvane-cli: unknown command '" + command.toStdString() + "'\n").c_str(),
               stderr);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
