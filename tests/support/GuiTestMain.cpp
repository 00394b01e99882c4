// The program's surroundings for the widget tests, all in a temporary folder: settings,
// data-protection key and the data folder at the program's own location below XDG_DATA_HOME,
// so that the program started as a child process finds the same profile.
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
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pwg-gui-XXXXXX"));
    const QString root = home.path();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("PWG_DATAPROTECTION_DIR", QFile::encodeName(root + QStringLiteral("/protection")));
    QDir().mkpath(root + QStringLiteral("/runtime"));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QStringLiteral("Paperwing"));
    const QString dataDir = PWG::Startup::dataLocation();
    if (!PWG::Startup::prepareDataFolder(dataDir) ||
        PWG::Database::initialize(QDir(dataDir).filePath(QStringLiteral("pwg.db")), true) !=
            PWG::Database::DatabaseReady) {
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    PWG::Database::close();
    return result;
}
