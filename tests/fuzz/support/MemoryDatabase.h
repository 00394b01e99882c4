#pragma once
// The program's database and data-protection key for a fuzz target, in the process's memory
// folder: the database made from the program's scripts, without syncing its writes, and closed
// at exit as the program closes it, so that nothing of the connection is left for the leak
// check. Also a registered device in it.
#include <cstdlib>
#include <utility>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QString>
#include <QtGlobal>

#include "app/services/Database.h"
#include "app/services/SecureStorage.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

namespace fuzzsupport {

inline void useMemoryDatabase() {
    const QDir folder(QString::fromStdString(memoryFolder()));
    qputenv("PWG_DATAPROTECTION_DIR", QFile::encodeName(folder.filePath(QStringLiteral("key"))));
    PWG::Database::setScriptPrefix(QStringLiteral(":/SQL/"));
    check(PWG::Database::initialize(folder.filePath(QStringLiteral("pwg.db")), true) ==
          PWG::Database::DatabaseReady);
    std::atexit([] { PWG::Database::close(); });
    QSqlQuery(PWG::Database::connection()).exec(QStringLiteral("PRAGMA synchronous = OFF"));
}

// The six values a registration stores, with the device's signing key.
inline void storeRegistration(const QString& signingKey) {
    using namespace PWG::SecureNames;
    const std::pair<const char*, QString> values[] = {
        {DeviceSerialNumber, QStringLiteral("SERIAL0123456789")},
        {DeviceName, QStringLiteral("Fuzz's computer")},
        {UserName, QStringLiteral("Fuzz")},
        {DeviceToken, QStringLiteral("device-token-1")},
        {SigningKey, signingKey},
        {RegistrationTime, QStringLiteral("2010-11-25 12:00:00")}};
    PWG::SecureStorage storage;
    for (const auto& [name, value] : values)
        check(storage.setValue(QLatin1String(name), value));
}

} // namespace fuzzsupport
