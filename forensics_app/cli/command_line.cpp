/*
 * Holds the shared front half of every command. parse_command adds the help option and parses the
 * arguments, then either reports the usage error or prints the help with the command's name
 * spliced in. It returns an exit status only when the command must stop there. cli_path and
 * display_path convert between Qt strings and file system paths through Qt's local file name
 * encoding.
 */
#include "cli/command_line.h"

#include <QFile>
#include <QRegularExpression>

#include "cli/console.h"

ParsedCommand parse_command(QCommandLineParser& parser, const QStringList& args,
                            const QString& command, Console& console) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    parser.addOption(help);
    if (!parser.parse(args)) {
        console.log(QStringLiteral("%1 %2: %3")
                        .arg(kProgramName, command, parser.errorText())
                        .toStdString());
        console.log(QStringLiteral("Try '%1 %2 --help'.").arg(kProgramName, command).toStdString());
        return {kExitUsage};
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Qt names the program by its file; the command belongs after it.
        const QString usage = QStringLiteral("Usage: %1").arg(kProgramName);
        // Without a multiline flag, ^ matches only the start of the text, so only the program
        // token on the first line is rewritten. For example, "Usage: ./x [options]" becomes
        // "Usage: quelvane-cli extract [options]".
        text.replace(QRegularExpression("^Usage: \\S+"), usage + " " + command);
        console.print(text.toStdString());
        return {kExitOk};
    }
    return {};
}

std::filesystem::path cli_path(const QString& argument) {
    return std::filesystem::path(QFile::encodeName(argument).toStdString());
}

std::string display_path(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string())).toStdString();
}
