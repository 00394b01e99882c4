#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/services/AppGlobals.h"

namespace PWG {
namespace Utils {

// What one command line asks for; a value is absent when its flag is missing or has no value.
struct ParsedArguments {
    std::optional<AppCommand> command;
    std::optional<LauncherType> launcher;
    std::optional<QString> title;
    QStringList files;
};

// Reads "-cmd", "-launcher", "-title" (first occurrence each) and every "-file", each flag
// with the token right after it. Unknown command or launcher values are logged as warnings
// and give CommandInvalid or LauncherInvalid.
ParsedArguments parseArguments(const QStringList& arguments);

// Parses the list (first element the program path, or none for a stored resume list) and
// stores what it finds in AppGlobals: the command, launcher and title only when given, the
// files appended to those already there.
void parseArgumentList(const QStringList& arguments);

AppCommand commandFromText(const QString& value);
LauncherType launcherFromText(const QString& value);

} // namespace Utils
} // namespace PWG
