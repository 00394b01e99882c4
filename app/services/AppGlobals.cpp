/*
 * Holds the values of one run in a single object behind a function-local static, which the free
 * functions read and write. The start-up code fills them in, and resetRunValues puts back those
 * that belong to a run.
 */
#include "app/services/AppGlobals.h"

namespace {

// Filled during static initialisation, before main runs.
struct Globals {
    QDir dataDirectory;
    TarvelDevice::Common::SoftwareVersion softwareVersion{"237"};
    AppCommand command = CommandSend;
    LauncherType launcher = LauncherInvalid;
    QString title;
    QStringList files;
    QDateTime startTime = QDateTime::currentDateTime();
};

// Built on first use, so another file's static initialiser may call in before this file's own has
// run.
Globals& globals() {
    static Globals s_globals;
    return s_globals;
}

// Touch the values at static initialisation so the start time is the process's, not the
// moment of the first read.
[[maybe_unused]] const bool s_initialised = (globals(), true);

} // namespace

namespace AppGlobals {

void setDataDirectory(const QDir& directory) {
    globals().dataDirectory = directory;
}
QDir getDataDirectory() {
    return globals().dataDirectory;
}

const TarvelDevice::Common::SoftwareVersion& getSoftwareVersion() {
    return globals().softwareVersion;
}

void setCommand(AppCommand command) {
    globals().command = command;
}
AppCommand getCommand() {
    return globals().command;
}

void setLauncher(LauncherType launcher) {
    globals().launcher = launcher;
}
LauncherType getLauncher() {
    return globals().launcher;
}

void setTitle(const QString& title) {
    globals().title = title;
}
QString getTitle() {
    return globals().title;
}

// Paths are kept in the order added and without a duplicate check: the same one added twice is
// listed twice.
void addFile(const QString& file) {
    globals().files.append(file);
}
QStringList getFiles() {
    return globals().files;
}

QDateTime getStartTime() {
    return globals().startTime;
}

void resetRunValues() {
    // These values must match the initialisers in Globals, or a second run would start differently
    // from the first.
    Globals& values = globals();
    values.command = CommandSend;
    values.launcher = LauncherInvalid;
    values.title.clear();
    values.files.clear();
}

} // namespace AppGlobals
