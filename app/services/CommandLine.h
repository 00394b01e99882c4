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
    // The tokens that are no flag of the program's and no flag's value, in their order.
    QStringList rest;
};

// Reads "-cmd", "-launcher", "-title" (first occurrence each) and every "-file", each flag
// with the token right after it. Unknown command or launcher values are logged as warnings
// and give CommandInvalid or LauncherInvalid.
ParsedArguments parseArguments(const QStringList& arguments);

// Parses the list (first element the program path, or none for a stored resume list) and
// stores what it finds in AppGlobals: the command, launcher and title only when given, the
// files appended to those already there.
void parseArgumentList(const QStringList& arguments);

// The process's arguments, decoded as the application object decodes them. Taken before the
// application object exists: it removes the options it knows from argv, and under X11 "-title"
// is one of them.
QStringList argumentsOf(int argc, char** argv);
// What the application object is given: the program path and the tokens the program does not
// read itself, so that it neither takes a value of the program's nor sees one of its flags.
QStringList argumentsForQt(const QStringList& arguments);

AppCommand commandFromText(const QString& value);
LauncherType launcherFromText(const QString& value);

} // namespace Utils
} // namespace PWG
