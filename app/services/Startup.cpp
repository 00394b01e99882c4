/*
 * Brings the process from its names to an open database, each step relying on the one before. The
 * identity decides the data location, the folder goes into AppGlobals, and both the log and the
 * database take their paths from there. Failures of the folder or the database are shown through
 * StartupPresenter and written by writeFatal, while a log that does not open stops nothing. The
 * database is opened by initializeDatabase, either within prepareDataStore or later through
 * openDeferredDatabase.
 */
#include "app/services/Startup.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/Logger.h"
#include "app/services/StartupPresenter.h"
#include "app/services/UserSettings.h"

#ifndef PWG_ORGANIZATION_DOMAIN
// Used only when the build does not define the domain itself.
#define PWG_ORGANIZATION_DOMAIN "tarvel.example"
#endif

// At global scope, as the resource initialiser requires.
static void registerScriptResources() {
    Q_INIT_RESOURCE(pwg_sql);
}

namespace {

// Set by openLog and read by writeFatal, which uses the log only after this is true.
bool s_handlerInstalled = false;

// The execute bits are needed too: without them a Unix folder cannot be entered, even by its
// owner.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

// The folder holds the log (names, addresses) and the database: its user alone may read it.
bool makeOwnerOnlyFolder(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        // The missing parents get default permissions; the last folder is made separately so that
        // it is restricted from its creation.
        if (!QDir().mkpath(info.absolutePath()) || !QDir().mkdir(path, kOwnerOnly)) {
            return false;
        }
    } else if (!info.isDir()) {
        return false;
    }
    // A file system without Unix permissions is no reason to stop.
    if (!QFile::setPermissions(path, kOwnerOnly)) {
        qWarning() << "main"
                   << "Unable to restrict the data folder to its user" << path;
    }
    // A new QFileInfo is used because the first one may have cached its answer from before the
    // folder was made.
    return QFileInfo(path).isDir();
}

} // namespace

namespace PWG {
namespace Startup {

void setApplicationIdentity() {
    QCoreApplication::setOrganizationName(QLatin1String(OrganizationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(PWG_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QLatin1String(ApplicationName));
}

int logLevelSetting() {
    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr || !settings->contains(QLatin1String(SettingsKeys::LogLevel))) {
        return 1;
    }
    // A text that is no number is another value outside the range.
    bool isNumber = false;
    // toInt gives 0 for a text that is no number, and 0 is a valid level, so the flag is needed:
    // "abc" gives 1, " 2 " gives 2 and "7" gives 1.
    const int level =
        settings->getString(QLatin1String(SettingsKeys::LogLevel)).trimmed().toInt(&isNumber);
    return !isNumber || level < 0 || level > 3 ? 1 : level;
}

QString dataLocation() {
    // Qt builds this path from the organisation and application names, so setApplicationIdentity
    // has to run first.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void writeFatal(const QString& text) {
    if (s_handlerInstalled && Logger::instance()->isOpen()) {
        // The line goes straight to the logger because qFatal would end the process.
        Logger::instance()->writeMessage(QtFatalMsg, QStringLiteral("main ") + text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

bool prepareDataFolder(const QString& location) {
    if (location.isEmpty()) {
        qCritical() << "main"
                    << " Error getting PWG storageLocation";
        StartupPresenter::critical(QLatin1String(ErrorTitle), QLatin1String(NoDataLocationError));
        // During prepareDataStore the log is not open yet at this point, so the line goes to the
        // standard error output.
        writeFatal(QLatin1String(NoDataLocationError));
        return false;
    }
    if (!makeOwnerOnlyFolder(location)) {
        const QString text = QLatin1String(DataFolderError).arg(location);
        StartupPresenter::critical(QLatin1String(ErrorTitle), text);
        writeFatal(text);
        return false;
    }
    // Stored only once the folder exists, since openLog and initializeDatabase build their file
    // paths from it.
    AppGlobals::setDataDirectory(QDir(location));
    return true;
}

bool openLog() {
    Logger* logger = Logger::instance();
    if (!logger->open(AppGlobals::getDataDirectory().filePath(QLatin1String(LogFileName)))) {
        return false;
    }
    // The level is set before the handler is installed, so the first message routed to the log
    // already meets it.
    logger->setLogLevel(logLevelSetting());
    qInstallMessageHandler(logMessageHandler);
    s_handlerInstalled = true;
    return true;
}

bool prepareDataStore(NewDatabase newDatabase) {
    if (!prepareDataFolder(dataLocation())) {
        return false;
    }
    openLog();
    qDebug() << "main"
             << " ******************************** ";
    // A file not yet made holds no registration: a new user's first window needs none of it.
    if (newDatabase == NewDatabase::OpenLater &&
        !QFileInfo::exists(
            AppGlobals::getDataDirectory().filePath(QLatin1String(DatabaseFileName)))) {
        Database::deferOpening();
        return true;
    }
    if (!initializeDatabase()) {
        writeFatal(QLatin1String(DataStoreFatal));
        return false;
    }
    return true;
}

bool openDeferredDatabase() {
    // With no opening pending nothing is opened here, and the answer is whether Database reports
    // itself unavailable.
    if (!Database::isOpeningDeferred()) {
        return !Database::isUnavailable();
    }
    const bool ready = initializeDatabase();
    if (!ready) {
        writeFatal(QLatin1String(DataStoreFatal));
    }
    // Database is told the outcome on failure as well as on success.
    Database::endDeferredOpening(ready);
    return ready;
}

} // namespace Startup
} // namespace PWG

bool initializeDatabase() {
    using PWG::Database;
    using namespace PWG::Startup;
    registerScriptResources();

    const QString path = AppGlobals::getDataDirectory().filePath(QLatin1String(DatabaseFileName));
    // The first attempt does not allow an upgrade; only an outdated result leads to a second one
    // that does.
    Database::Result result = Database::initialize(path, false);
    if (result == Database::DatabaseOutdated) {
        qDebug() << "initializeDatabase"
                 << "Upgrading PWG database";
        result = Database::initialize(path, true);
    }
    switch (result) {
    case Database::DatabaseReady:
        return true;
    case Database::DatabaseUnavailable: {
        const QString text = QLatin1String(DataStoreUnavailableError).arg(path);
        PWG::StartupPresenter::critical(QLatin1String(ErrorTitle), text);
        qCritical() << "initializeDatabase" << text << path;
        return false;
    }
    case Database::DatabaseUpgradeFailed: {
        const QString text = QLatin1String(DataStoreMigrationError).arg(path);
        PWG::StartupPresenter::warning(QLatin1String(ErrorTitle), text);
        qCritical() << "initializeDatabase" << text;
        return false;
    }
    // Only the second attempt can leave this value, because an outdated first result is replaced
    // above.
    case Database::DatabaseOutdated:
        break;
    }
    qCritical() << "initializeDatabase"
                << "PWG database is still outdated after its upgrade";
    return false;
}
