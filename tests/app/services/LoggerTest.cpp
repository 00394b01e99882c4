/*
 * Drives the process-wide logger against a real file in a temporary folder and compares the text
 * that arrives there. Messages reach it directly through handleMessage, through Qt's message
 * handler, or through the device library's Log functions, which end up in the same handler. The
 * logger, the installed handler and the library's threshold outlive a single test, so the fixture
 * sets the file and level before the body runs and detaches all three afterwards. Results are read
 * back from disk with the time stamp checked and stripped, so expectations hold only tag and
 * message.
 */
#include <thread>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestSupport.h"

#include "app/services/Logger.h"
#include "devicesdk/common/Log.h"

namespace {

using PWG::Logger;
using TarvelDevice::Common::Log;

// The tag alternatives are padded to one width of 11 characters, such as " [DEBUG]   " and "
// [CRITICAL]", so messages line up in the file. Group 1 keeps that padding and group 2 takes the
// rest, which is why the expected texts below carry the spaces. There is no tag for info messages;
// they are written as debug.
const QRegularExpression kLine(QStringLiteral(
    "^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}( \\[DEBUG\\]   | \\[WARNING\\] | "
    "\\[CRITICAL\\]| \\[FATAL\\]   )(.*)$"));

class LoggerTest : public ::testing::Test {
protected:
    // The logger is a shared instance and keeps the level of the previous test, so it is put back
    // to 0, at which debug, warning and critical are all written.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("pwg.log"));
        logger = Logger::instance();
        ASSERT_TRUE(logger->open(path));
        logger->setLogLevel(0);
    }
    // Undoes the global state in a fixed order: first Qt's own handler returns, then the logger
    // lets go of its file. The folder "missing" does not exist, so this open is meant to fail; a
    // failed open leaves the logger without a file.
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        // Later tests must not write into this folder once it is gone.
        logger->open(dir.filePath(QStringLiteral("missing/none.log")));
        // The library threshold is static and follows setLogLevel, so without this a test's level
        // would carry over into later tests that use the library.
        Log::setLogLevel(static_cast<TarvelDevice::Common::SdkLogLevel>(4));
    }

    // Reads the file afresh on each call. The newline that ends the last line yields an empty last
    // entry, which is dropped: "a\nb\n" gives two lines, and an empty file gives an empty list
    // rather than one empty line.
    QStringList lines() const {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList result = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty()) {
            result.removeLast();
        }
        return result;
    }

    // The tag and message of each line, the time stamp checked and dropped.
    QStringList bodies() const {
        // A line that does not match is reported as a failure but still adds an entry, an empty
        // one, so the list keeps the number of lines in the file.
        QStringList result;
        for (const QString& line : lines()) {
            const QRegularExpressionMatch match = kLine.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            result.append(match.captured(1) + match.captured(2));
        }
        return result;
    }

    // Removes the folder when the fixture is destroyed, which happens after TearDown has made the
    // logger release its file.
    QTemporaryDir dir;
    QString path;
    Logger* logger = nullptr;
};

TEST_F(LoggerTest, LinesCarryTimeTagAndMessageAsUtf8) {
    logger->handleMessage(QtDebugMsg, QStringLiteral("PWG::Database::initialize a"));
    logger->handleMessage(QtInfoMsg, QStringLiteral("info as debug"));
    logger->handleMessage(QtWarningMsg, QStringLiteral("PWG::Database::close Close called"));
    logger->handleMessage(QtCriticalMsg, QString::fromUtf8("Grüße 東京"));
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral(" [DEBUG]   PWG::Database::initialize a"),
                                     QStringLiteral(" [DEBUG]   info as debug"),
                                     QStringLiteral(" [WARNING] PWG::Database::close Close called"),
                                     QString::fromUtf8(" [CRITICAL]Grüße 東京")}));
    // bodies() has already decoded the text, so the raw bytes are read as well to prove that the
    // file itself holds UTF-8.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The literal is split after \x9f because a hex escape takes as many hex digits as follow, and
    // the "e" would be read as one more.
    EXPECT_TRUE(file.readAll().contains("Gr\xc3\xbc\xc3\x9f"
                                        "e \xe6\x9d\xb1\xe4\xba\xac"));
}

// The second open names the file that is already in use; the first line must survive it, so
// opening may not truncate.
TEST_F(LoggerTest, OpenAppendsToAnExistingFile) {
    logger->handleMessage(QtWarningMsg, QStringLiteral("first run"));
    ASSERT_TRUE(logger->open(path));
    logger->handleMessage(QtWarningMsg, QStringLiteral("second run"));
    EXPECT_EQ(bodies(), (QStringList{QStringLiteral(" [WARNING] first run"),
                                     QStringLiteral(" [WARNING] second run")}));
}

// One logger level and the exact lines it lets through. Info messages are sent too and count as
// debug.
struct LevelCase {
    int level;
    QStringList written; // of debug, warning, critical, in that order
};

class LoggerLevels : public LoggerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LoggerLevels, WritesOnlyTypesAtOrAboveTheLevel) {
    logger->setLogLevel(GetParam().level);
    logger->handleMessage(QtDebugMsg, QStringLiteral("d"));
    logger->handleMessage(QtInfoMsg, QStringLiteral("i"));
    logger->handleMessage(QtWarningMsg, QStringLiteral("w"));
    logger->handleMessage(QtCriticalMsg, QStringLiteral("c"));
    EXPECT_EQ(bodies(), GetParam().written);
}

// Level 0 writes everything, 1 drops debug and info, 2 leaves only critical, and 3 drops that as
// well. Level 5 must act like 3 for these four types.
INSTANTIATE_TEST_SUITE_P(
    Logger, LoggerLevels,
    ::testing::Values(LevelCase{0,
                                {" [DEBUG]   d", " [DEBUG]   i", " [WARNING] w", " [CRITICAL]c"}},
                      LevelCase{1, {" [WARNING] w", " [CRITICAL]c"}},
                      LevelCase{2, {" [CRITICAL]c"}}, LevelCase{3, {}}, LevelCase{5, {}}));

// Adds the threshold that the logger is expected to hand to the library when its own level is set,
// so two filters are checked in one case.
struct LibraryCase {
    int level;
    TarvelDevice::Common::SdkLogLevel threshold;
    QStringList written;
};

class LoggerLibraryLines : public LoggerTest, public ::testing::WithParamInterface<LibraryCase> {};

// The last call is marked as user data and must not appear at any level. The whole list is
// compared, so one extra line would fail the case.
TEST_P(LoggerLibraryLines, PassAsQtMessagesWithoutUserData) {
    qInstallMessageHandler(logMessageHandler);
    logger->setLogLevel(GetParam().level);
    EXPECT_EQ(Log::getLogLevel(), GetParam().threshold);
    Log::debug("%s: library debug", "TarvelDevice::Common::X");
    Log::info("%s: library info", "TarvelDevice::Common::X");
    Log::warn("%s: library warn", "TarvelDevice::Common::X");
    Log::error("%s: library error", "TarvelDevice::Common::X");
    Log::error(TarvelDevice::Common::LogTypeUserData, "%s: login %s", "Register",
               "ann@example.org");
    EXPECT_EQ(bodies(), GetParam().written);
}

// Even at level 0 the library threshold is info, so its debug line is missing from the first case,
// while its info line arrives with the debug tag. At level 3 the threshold stays at error: the
// library still passes the error on, and the logger's own level drops it.
INSTANTIATE_TEST_SUITE_P(
    Logger, LoggerLibraryLines,
    ::testing::Values(LibraryCase{0,
                                  TarvelDevice::Common::LogLevelInfo,
                                  {" [DEBUG]   TarvelDevice::Common::X: library info",
                                   " [WARNING] TarvelDevice::Common::X: library warn",
                                   " [CRITICAL]TarvelDevice::Common::X: library error"}},
                      LibraryCase{1,
                                  TarvelDevice::Common::LogLevelWarn,
                                  {" [WARNING] TarvelDevice::Common::X: library warn",
                                   " [CRITICAL]TarvelDevice::Common::X: library error"}},
                      LibraryCase{2,
                                  TarvelDevice::Common::LogLevelError,
                                  {" [CRITICAL]TarvelDevice::Common::X: library error"}},
                      LibraryCase{3, TarvelDevice::Common::LogLevelError, {}}));

// Level 2 first moves the library threshold to error. Level 5 is then stored as the logger's
// level, but the threshold must remain where level 2 put it.
TEST_F(LoggerTest, OutOfRangeLevelLeavesTheLibraryThreshold) {
    logger->setLogLevel(2);
    logger->setLogLevel(5);
    EXPECT_EQ(logger->logLevel(), 5);
    EXPECT_EQ(Log::getLogLevel(), TarvelDevice::Common::LogLevelError);
}

TEST_F(LoggerTest, FileIsEmptiedOnceBeyondTenMebibytes) {
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the file by resize reaches the limit without logging megabytes of text.
        ASSERT_TRUE(file.resize(Logger::MaxFileSize));
    }
    logger->setLogLevel(1);
    // Below the level: nothing written, the size check still runs.
    logger->handleMessage(QtDebugMsg, QStringLiteral("not written"));
    // A file of exactly the limit is kept; only the extra byte appended below makes it too large.
    // A new QFileInfo is made for each check because an existing one may return a cached size.
    EXPECT_EQ(QFileInfo(path).size(), Logger::MaxFileSize);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write("x", 1), 1);
    }
    logger->handleMessage(QtDebugMsg, QStringLiteral("not written"));
    // The size is 0 because the message that triggered the check is below level 1 and so adds no
    // line after the emptying.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    logger->handleMessage(QtWarningMsg, QStringLiteral("after the reset"));
    EXPECT_EQ(bodies(), QStringList{QStringLiteral(" [WARNING] after the reset")});
}

// Checks that lines from two threads are neither mixed, lost nor reordered within a thread. How
// the two threads interleave is left open.
TEST_F(LoggerTest, TwoThreadsWriteWholeLines) {
    constexpr int kLines = 2000;
    qInstallMessageHandler(logMessageHandler);
    auto writer = [](const char* name) {
        for (int i = 0; i < kLines; ++i) {
            qWarning("%s %d", name, i);
        }
    };
    // The second thread logs through the library sink, as the signing thread does.
    auto libraryWriter = [] {
        for (int i = 0; i < kLines; ++i) {
            Log::warn("sign %d", i);
        }
    };
    std::thread first(writer, "gui");
    std::thread second(libraryWriter);
    first.join();
    second.join();

    // The next number expected from each writer, index 0 for "gui" and 1 for "sign". With the
    // total of 4000 lines, this catches a missing, repeated or swapped line.
    int next[2] = {0, 0};
    const QStringList all = bodies();
    ASSERT_EQ(all.size(), 2 * kLines);
    // Anchored at both ends, so two messages run together in one line cannot match.
    static const QRegularExpression body(QStringLiteral("^ \\[WARNING\\] (gui|sign) (\\d+)$"));
    for (const QString& line : all) {
        const QRegularExpressionMatch match = body.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int who = match.captured(1) == QLatin1String("gui") ? 0 : 1;
        EXPECT_EQ(match.captured(2).toInt(), next[who]++);
    }
}

TEST_F(LoggerTest, FatalMessageIsWrittenThenAborts) {
    logger->setLogLevel(3);
    // The death test runs the statement in a child process, so the abort does not end this one.
    // The child writes to the same file, where the next line finds its message. The empty pattern
    // accepts any error output.
    EXPECT_DEATH(logger->handleMessage(QtFatalMsg, QStringLiteral("main stop")), "");
    EXPECT_EQ(bodies(), QStringList{QStringLiteral(" [FATAL]   main stop")});
    // The start-up form writes the same line and returns.
    logger->writeMessage(QtFatalMsg, QStringLiteral("main again"));
    EXPECT_EQ(bodies().size(), 2);
}

TEST_F(LoggerTest, UnopenableFileWritesNothingAnywhere) {
    // A folder of that name makes the open fail, since a directory cannot be opened for writing.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.log")));
    EXPECT_FALSE(logger->open(dir.filePath(QStringLiteral("folder.log"))));
    EXPECT_FALSE(logger->isOpen());
    logger->handleMessage(QtCriticalMsg, QStringLiteral("dropped"));
    // lines() reads the file opened in SetUp: after the failed open, messages must not fall back
    // to the previous file.
    EXPECT_TRUE(lines().isEmpty());
}

} // namespace
