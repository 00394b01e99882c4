// The program's command line and a stored resume list: arbitrary tokens (the input split at
// zero bytes) read as the port monitor's, the context menu's or a resume run's arguments, and
// what the application object would be handed of them.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include "app/services/CommandLine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList tokens;
    for (const QByteArray& token :
         QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
             .split('\0')) {
        tokens.append(QString::fromUtf8(token));
    }
    // A command line, program path first, and the same tokens as a stored resume list.
    const QStringList line = QStringList{QStringLiteral("Paperwing")} + tokens;
    const PWG::Utils::ParsedArguments parsed = PWG::Utils::parseArguments(line);
    const PWG::Utils::ParsedArguments resumed = PWG::Utils::parseArguments(tokens);
    const QStringList forQt = PWG::Utils::argumentsForQt(line);
    // Every token is read exactly once: as a flag, a value, or left for the application.
    const qsizetype values = (parsed.command ? 2 : 0) + (parsed.launcher ? 2 : 0) +
                             (parsed.title ? 2 : 0) + 2 * parsed.files.size();
    if (values + parsed.rest.size() != line.size() || forQt.size() != parsed.rest.size()) {
        __builtin_trap();
    }
    (void)resumed;
    return 0;
}
