/*
 * Tests two steps of program start: reading the log level setting and preparing the data folder.
 * Messages meant for the user go to a recording presenter that the fixture installs, so a test can
 * compare exactly what would have been shown. The fixture also empties the shared user settings
 * before and after each test.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestSupport.h"

#include "app/services/AppGlobals.h"
#include "app/services/Startup.h"
#include "app/services/StartupPresenter.h"
#include "app/services/UserSettings.h"

namespace {

using namespace PWG::Startup;

// Keeps each message as "kind|title|text" in the order of the calls, so that one list comparison
// covers number, order and content.
class RecordingPresenter : public PWG::IStartupPresenter {
public:
    void critical(const QString& title, const QString& text) override {
        shown.append(QStringLiteral("critical|") + title + QLatin1Char('|') + text);
    }
    void warning(const QString& title, const QString& text) override {
        shown.append(QStringLiteral("warning|") + title + QLatin1Char('|') + text);
    }
    QStringList shown;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        PWG::StartupPresenter::set(&presenter);
        UserSettings::instance()->clear();
    }
    // The presenter is a member of the fixture and was registered by address, so it has to be
    // withdrawn before the fixture is destroyed.
    void TearDown() override {
        PWG::StartupPresenter::set(nullptr);
        UserSettings::instance()->clear();
    }

    // Gives only the permission bits, without the file type. If stat fails, the check records it
    // and the result is 0, because the structure starts zeroed.
    static unsigned mode(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 0777;
    }

    QTemporaryDir dir;
    RecordingPresenter presenter;
};

TEST_F(StartupTest, LogLevelSettingFallsBackToOne) {
    EXPECT_EQ(logLevelSetting(), 1);
    // Numbers such as 7 and -1 and text that isn't a number give 1, the same as a missing setting.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"3", 3},  {"2", 2},
                                                 {"7", 1}, {"-1", 1}, {"debug", 1}};
    for (const auto& [stored, expected] : cases) {
        UserSettings::instance()->setString(QLatin1String(SettingsKeys::LogLevel),
                                            QString::fromUtf8(stored));
        EXPECT_EQ(logLevelSetting(), expected) << stored;
    }
}

TEST_F(StartupTest, DataFolderIsMadeForItsUserAlone) {
    // None of the three nested folders exists yet, so the parents have to be created too.
    const QString folder = dir.filePath(QStringLiteral("share/Tarvel/Paperwing"));
    ASSERT_TRUE(prepareDataFolder(folder));
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(AppGlobals::getDataDirectory().absolutePath(), QDir(folder).absolutePath());

    // A folder left open by an earlier version is closed to others.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(prepareDataFolder(folder));
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST_F(StartupTest, DataFolderFailuresAreShownAndStop) {
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile plain(file);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // A folder can't be created below a plain file. The third call further down names the plain
    // file itself, which exists but isn't a folder.
    const QString below = file + QStringLiteral("/Tarvel/Paperwing");
    EXPECT_FALSE(prepareDataFolder(below));
    EXPECT_FALSE(prepareDataFolder(QString()));
    EXPECT_FALSE(prepareDataFolder(file));
    // Each failed call shows one message, in call order; the null path gets its own text because
    // there is no folder to name.
    EXPECT_EQ(presenter.shown,
              (QStringList{
                  QStringLiteral("critical|Paperwing error|Unable to create Paperwing data store "
                                 "folder - ") +
                      below,
                  QStringLiteral("critical|Paperwing error|") + QLatin1String(NoDataLocationError),
                  QStringLiteral("critical|Paperwing error|Unable to create Paperwing data store "
                                 "folder - ") +
                      file}));
}

} // namespace
