// The program's surroundings for widget tests: settings, data-protection key and database in
// a temporary folder, under a widget application (the shared sandbox makes a core one).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/Startup.h"
#include "app/services/UserSettings.h"

int main(int argc, char** argv) {
    // Test discovery runs without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pwg-updates-XXXXXX"));
    const QString root = home.path();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("PWG_DATAPROTECTION_DIR", QFile::encodeName(root + QStringLiteral("/protection")));

    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QStringLiteral("Paperwing"));
    const QString dataDir = root + QStringLiteral("/appdata");
    QDir().mkpath(dataDir);
    AppGlobals::setDataDirectory(QDir(dataDir));
    if (PWG::Database::initialize(QDir(dataDir).filePath(QStringLiteral("pwg.db")), true) !=
        PWG::Database::DatabaseReady) {
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    PWG::Database::close();
    return result;
}
