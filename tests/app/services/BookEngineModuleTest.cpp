// The loader of the engine's module given files that are missing or are not the module: each
// lookup answers nothing, as for a file no book type opens, and the fault is reported once.

#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestPaths.h"
#include "TestSupport.h"
#include "app/services/BookEngineModule.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/reader/IBookType.h"

namespace {

using PWG::BookEngineModule;

// Two lookups through the module, both expected to answer nothing with BookOpenNotThisType.
void expectTwoEmptyLookups(BookEngineModule& module) {
    for (int i = 0; i < 2; ++i) {
        int32_t status = 0;
        EXPECT_EQ(module.openBook(u"/no/such/book.vela", &status), nullptr);
        EXPECT_EQ(status, BookOpenNotThisType);
    }
}

TEST(BookEngineModuleTest, MissingFilesAreReportedOnceWithEachLoaderError) {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("libpwgbookengine.so"));
    const QString second = dir.filePath(QStringLiteral("lib/libpwgbookengine.so"));
    MessageCapture capture;
    BookEngineModule module({first.toStdString(), second.toStdString()});
    expectTwoEmptyLookups(module);
    EXPECT_FALSE(module.isAvailable());
    EXPECT_TRUE(module.loadedFile().empty());

    ASSERT_EQ(capture.count(QtWarningMsg), 1) << capture.dump().toStdString();
    EXPECT_EQ(capture.count(QtWarningMsg, QStringLiteral("PWG::BookEngineModule::load")), 1);
    // dlerror's text names each file it was given.
    EXPECT_EQ(capture.count(QtWarningMsg, first + QStringLiteral(": cannot open")), 1)
        << capture.dump().toStdString();
    EXPECT_EQ(capture.count(QtWarningMsg, second + QStringLiteral(": cannot open")), 1)
        << capture.dump().toStdString();
}

TEST(BookEngineModuleTest, ALibraryWithoutTheEntryIsReportedOnce) {
    MessageCapture capture;
    BookEngineModule module({PWG_BINARY_DIR "/lib/libpwgplatform_time.so"});
    expectTwoEmptyLookups(module);
    EXPECT_FALSE(module.isAvailable());
    EXPECT_TRUE(module.loadedFile().empty());
    ASSERT_EQ(capture.count(QtWarningMsg), 1) << capture.dump().toStdString();
    EXPECT_EQ(capture.count(QtWarningMsg, QStringLiteral("PWG::BookEngineModule::load")), 1);
    EXPECT_EQ(capture.count(QtWarningMsg, QStringLiteral("undefined symbol: PwgOpenBookInfo")), 1)
        << capture.dump().toStdString();
}

TEST(BookEngineModuleTest, TheFirstFileThatLoadsIsTakenAndOpensBooks) {
    QTemporaryDir dir;
    MessageCapture capture;
    BookEngineModule module(
        {dir.filePath(QStringLiteral("missing.so")).toStdString(), PWG_BOOKENGINE_MODULE_FILE});
    ASSERT_TRUE(module.isAvailable());
    EXPECT_EQ(module.loadedFile(), std::string(PWG_BOOKENGINE_MODULE_FILE));
    // A miss before the module is found is no fault.
    EXPECT_EQ(capture.count(QtWarningMsg), 0) << capture.dump().toStdString();

    // The engine's own answer for a file no type opens.
    int32_t status = 0;
    EXPECT_EQ(module.openBook(u"/no/such/book.vela", &status), nullptr);
    EXPECT_EQ(status, BookOpenNotThisType);
}

} // namespace
