#pragma once
// The program's user settings for a fuzz target, in memory only: their folder lies under
// /dev/null, where no file can be made, so no write reaches a disk (each would cost a file
// rewrite and a sync) and the store answers from what was set. The log output goes nowhere.

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "app/services/Startup.h"
#include "app/services/UserSettings.h"

namespace fuzzsupport {

inline void useMemorySettings() {
    qputenv("XDG_CONFIG_HOME", "/dev/null/paperwing-fuzz");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QStringLiteral("Paperwing"));
}

// A settings change posts the store an update request, which only an event loop would deliver;
// a target without one drops those its input posted, as it ends the input, rather than let them
// pile up.
inline void dropSettingsUpdates() {
    QCoreApplication::removePostedEvents(nullptr);
}

} // namespace fuzzsupport
