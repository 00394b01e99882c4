#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

#include "devicesdk/common/SoftwareVersion.h"

// What a run is for, from "-cmd".
enum AppCommand {
    CommandSend = 0,
    CommandRegister = 1,
    CommandDeregister = 2,
    CommandResume = 3,
    CommandInvalid = 4,
};

// Who started the run, from "-launcher".
enum LauncherType : int {
    LauncherPrinter = 0,
    LauncherShellExtension = 1,
    LauncherOfficePlugin = 2,
    LauncherDragNDrop = 3,
    LauncherInvalid = 4,
};

// Process-wide values of one run. Only the GUI thread reads or writes them, so they take no
// lock. The data folder starts as the current directory until start-up sets it.
namespace AppGlobals {

void setDataDirectory(const QDir& directory);
QDir getDataDirectory();

// The build number as a library version ("237").
const TarvelDevice::Common::SoftwareVersion& getSoftwareVersion();

void setCommand(AppCommand command);
AppCommand getCommand();

void setLauncher(LauncherType launcher);
LauncherType getLauncher();

void setTitle(const QString& title);
QString getTitle();

// The file list only grows.
void addFile(const QString& file);
QStringList getFiles();

// The moment the process initialised its static data, before main.
QDateTime getStartTime();

// The command, launcher, title and file list back to their values at start, as for a new run
// in the same process (the tests run many in one); the data folder and the times stay.
void resetRunValues();

} // namespace AppGlobals
