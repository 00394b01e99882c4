/*
 * Splits a command line into the program's own flags with their values and the tokens left over.
 * parseArguments works on a copy of the list, from which takeFlag removes one flag and value at a
 * time, so what remains at the end is the rest. parseArgumentList stores the values in AppGlobals,
 * while argumentsForQt keeps only the rest; sharing one parser makes both agree on which tokens
 * are the program's.
 */
#include "app/services/CommandLine.h"

#include <QDebug>

namespace PWG {
namespace Utils {

namespace {

const char kFunction[] = "PWG::Utils::parseArgumentList";

// Takes the first occurrence of the flag together with the token after it out of the list.
// The value is removed by position, so an equal token elsewhere on the line is kept.
std::optional<QString> takeFlag(QStringList& tokens, const QString& flag) {
    const qsizetype index = tokens.indexOf(flag);
    // A flag that is the last token has no value and stays in the list, so it ends up in the rest.
    // The value itself is not examined: "-title -file a" gives the title "-file" and leaves "a" in
    // the rest.
    if (index < 0 || index + 1 >= tokens.size()) {
        return std::nullopt;
    }
    QString value = tokens.at(index + 1);
    tokens.remove(index, 2);
    return value;
}

} // namespace

AppCommand commandFromText(const QString& value) {
    const QString lower = value.toLower();
    if (lower == QLatin1String("send")) {
        return CommandSend;
    }
    if (lower == QLatin1String("register")) {
        return CommandRegister;
    }
    if (lower == QLatin1String("deregister")) {
        return CommandDeregister;
    }
    if (lower == QLatin1String("resume")) {
        return CommandResume;
    }
    return CommandInvalid;
}

LauncherType launcherFromText(const QString& value) {
    const QString lower = value.toLower();
    if (lower == QLatin1String("printer")) {
        return LauncherPrinter;
    }
    if (lower == QLatin1String("shellextension")) {
        return LauncherShellExtension;
    }
    if (lower == QLatin1String("officeplugin")) {
        return LauncherOfficePlugin;
    }
    if (lower == QLatin1String("dragndrop")) {
        return LauncherDragNDrop;
    }
    return LauncherInvalid;
}

ParsedArguments parseArguments(const QStringList& arguments) {
    ParsedArguments parsed;
    QStringList tokens = arguments;

    if (const auto value = takeFlag(tokens, QStringLiteral("-cmd"))) {
        parsed.command = commandFromText(*value);
        // An unknown word still counts as given, so parseArgumentList replaces the stored command
        // with CommandInvalid, whereas a missing flag leaves it alone.
        if (*parsed.command == CommandInvalid) {
            qWarning() << kFunction << "Invalid command" << *value;
        }
    }
    if (const auto value = takeFlag(tokens, QStringLiteral("-launcher"))) {
        parsed.launcher = launcherFromText(*value);
        if (*parsed.launcher == LauncherInvalid) {
            qWarning() << kFunction << "Invalid launcher " << *value;
        }
    }
    parsed.title = takeFlag(tokens, QStringLiteral("-title"));
    // Each pass removes two tokens, so the loop ends: "-file a -file b" gives a, then b.
    while (const auto value = takeFlag(tokens, QStringLiteral("-file"))) {
        parsed.files.append(*value);
    }
    parsed.rest = tokens;
    return parsed;
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

QStringList argumentsForQt(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return arguments;
    }
    // The program path stays out of the parsing and is put back in front: "pwg -cmd send -style
    // fusion" becomes "pwg -style fusion". The check above is needed because first() requires a
    // non-empty list.
    QStringList forQt{arguments.first()};
    forQt += parseArguments(arguments.mid(1)).rest;
    return forQt;
}

void parseArgumentList(const QStringList& arguments) {
    qDebug() << kFunction << "Argument list = " << arguments;
    // A leading program path needs no skipping: being no flag, it falls into the rest, which is
    // not read here.
    const ParsedArguments parsed = parseArguments(arguments);
    if (parsed.command) {
        AppGlobals::setCommand(*parsed.command);
    }
    qDebug() << kFunction << "Command - " << AppGlobals::getCommand();
    if (parsed.launcher) {
        AppGlobals::setLauncher(*parsed.launcher);
    }
    qDebug() << kFunction << "Launcher - " << AppGlobals::getLauncher();
    if (parsed.title) {
        AppGlobals::setTitle(*parsed.title);
    }
    qDebug() << kFunction << "Title - " << AppGlobals::getTitle();
    for (const QString& file : parsed.files) {
        AppGlobals::addFile(file);
    }
    qDebug() << kFunction << "File list - " << AppGlobals::getFiles();
}

} // namespace Utils
} // namespace PWG
