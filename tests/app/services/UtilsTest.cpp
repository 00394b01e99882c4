/*
 * Tests the general helpers (version text, checksums, format names, file names and sizes, book
 * metadata, latency metrics) and the client information sent along as application and system
 * names. Checksums are compared with zlib as an independent reference. The system name tests
 * replace the answers of the Windows version and architecture queries, so every combination can be
 * tried on any machine. Tables of cases print their input on failure, since the loop hides which
 * row was at fault.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <zlib.h>

#include "ServicesFixture.h"
#include "TestSupport.h"
#include "app/services/ClientInfo.h"
#include "app/services/Utils.h"
#include "platform/sysinfo/SysInfo.h"

namespace {

using namespace PWG;

// The seed depends only on the size, so a failing size gives the same bytes on every run. The
// array starts uninitialised, and the loop fills every byte.
QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size) + 7);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return bytes;
}

// zlib takes the length as uInt, so the input must be small enough to fit it.
quint32 zlibCrc(const QByteArray& bytes) {
    return static_cast<quint32>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                                      static_cast<uInt>(bytes.size())));
}

TEST(UtilsTest, VersionValues) {
    EXPECT_EQ(Utils::getBuildNumber(), 237);
    EXPECT_EQ(Utils::getVersion(), QStringLiteral("1.0.1"));
    // The full version is the version, a dot and the build number, so these expectations have to
    // change together.
    EXPECT_EQ(Utils::getFullVersion(), QStringLiteral("1.0.1.237"));
    EXPECT_EQ(ClientInfo::getAppVersion(), QStringLiteral("1.0.1.237"));
}

TEST(UtilsTest, Crc32OfFilesMatchesZlib) {
    QTemporaryDir dir;
    const qint64 chunk = Utils::Crc32ChunkSize;
    // Short and odd lengths take the byte-wise and partly vectorised paths of the sum; the
    // chunk sizes its streaming.
    for (qint64 size : {qint64(0), qint64(1), qint64(3), qint64(15), qint64(16), qint64(17),
                        qint64(63), qint64(65), qint64(127), qint64(129), qint64(255), qint64(1023),
                        chunk - 1, chunk, chunk + 1, 3 * chunk + 17}) {
        const QByteArray bytes = randomBytes(size);
        const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk before getCrc32 opens the file by its path.
        file.close();

        MessageCapture capture;
        const std::optional<quint32> crc = Utils::getCrc32(path);
        // An empty file has the valid checksum 0, so success has to be read from has_value() and
        // not from the number.
        ASSERT_TRUE(crc.has_value()) << size;
        EXPECT_EQ(*crc, zlibCrc(bytes)) << size;
        EXPECT_EQ(capture.count(QtCriticalMsg), 0);
    }
}

TEST(UtilsTest, Crc32OverAnOpenDeviceKeepsItsPosition) {
    QByteArray bytes = randomBytes(Utils::Crc32ChunkSize + 100);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Starts away from the beginning: the sum must still cover the whole buffer, and the position
    // must be back at 42 afterwards.
    buffer.seek(42);
    EXPECT_EQ(Utils::getCrc32(buffer), zlibCrc(bytes));
    EXPECT_EQ(buffer.pos(), 42);

    // This buffer was never opened, which gives no value instead of a checksum of nothing.
    QBuffer closed(&bytes);
    EXPECT_FALSE(Utils::getCrc32(closed).has_value());
}

TEST(UtilsTest, Crc32OfWhatCannotBeReadIsAnErrorNotZero) {
    QTemporaryDir dir;
    // One path exists but is a folder, the other doesn't exist; both fail on opening.
    for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("missing"))}) {
        MessageCapture capture;
        EXPECT_FALSE(Utils::getCrc32(path).has_value()) << path.toStdString();
        // Asserted, because first() below needs at least one message.
        ASSERT_EQ(capture.count(QtCriticalMsg), 1);
        EXPECT_TRUE(capture.messages().first().contains(QStringLiteral("Cannot open ")));
        EXPECT_TRUE(capture.messages().first().contains(path));
    }
}

TEST(UtilsTest, SupportedFormats) {
    // The comparison ignores case but takes the name exactly: "pdf " with a space and ".pdf" with
    // a dot are turned down below.
    for (const char* yes : {"PDF", "DocX", "txt", "vela", "prc", "zbk", "psz", "jpeg"}) {
        EXPECT_TRUE(Utils::isSupportedFormat(QLatin1String(yes))) << yes;
    }
    for (const char* no : {"pdf ", ".pdf", "xls", "", "html"}) {
        EXPECT_FALSE(Utils::isSupportedFormat(QLatin1String(no))) << no;
    }
}

TEST(UtilsTest, SanitizeReplacesTheNineCharactersOnly) {
    // Each character gets its own underscore, so nine in a row stay nine and the length of the
    // name is kept.
    EXPECT_EQ(Utils::sanitizeFileName(QStringLiteral("\\/:*?\"<>|")), QStringLiteral("_________"));
    const QString other = QStringLiteral("a b.c-d_e(f)[g]{h}'i`j~k!l@m#n$o%p^q&r+s=t;u,vé\u4e2d");
    EXPECT_EQ(Utils::sanitizeFileName(other), other);
    EXPECT_EQ(Utils::sanitizeFileName(QStringLiteral("Report: Q1/Q2?")),
              QStringLiteral("Report_ Q1_Q2_"));
}

TEST(UtilsTest, FormatFileSize) {
    // Below 1024, negative sizes included, the number is given in plain bytes. The unit is chosen
    // before rounding: 1048575 is one byte short of a megabyte, so it stays in KB and 1023.999 is
    // printed as 1024.00. TB is the largest unit, so 2048 of them aren't carried any further.
    const struct {
        qint64 size;
        const char* text;
    } cases[] = {
        {-5, "-5 bytes"},
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {52428800, "50.00 MB"},
        {qint64(1) << 40, "1.00 TB"},
        {qint64(2048) << 40, "2048.00 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::formatFileSize(c.size), QLatin1String(c.text)) << c.size;
    }
}

TEST(UtilsTest, MetadataOfAFileNoBookTypeOpensIsEmpty) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.vela"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a book");
    file.close();
    // Capturing starts once the file is written, so only the lookups are counted. Four fields are
    // asked for, yet three warnings are expected.
    MessageCapture capture;
    for (const char* field : {"Title", "TITLE", "author", "publisher"}) {
        EXPECT_TRUE(Utils::getVelaMetadata(path, QLatin1String(field)).isEmpty()) << field;
    }
    // Every lookup that no type answers logs its status and the file; a field of neither
    // kind opens nothing.
    EXPECT_EQ(capture.count(QtWarningMsg), 3);
}

class LatencyTest : public DatabaseFixture {};

TEST_F(LatencyTest, RecordsPositiveTimesOnly) {
    // Zero and negative times are dropped without a row in the metrics table.
    Utils::reportLatency(QStringLiteral("PWGGetUploadUrl"), 0);
    Utils::reportLatency(QStringLiteral("PWGGetUploadUrl"), -3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM metrics")).toInt(), 0);

    // A positive time gives one metric named after the operation, with the milliseconds' figure
    // kept as text in the joined data row.
    Utils::reportLatency(QStringLiteral("ZORBUPLOAD"), 1234);
    QSqlQuery query(Database::connection());
    ASSERT_TRUE(query.exec(
        QStringLiteral("SELECT m.component, m.name, m.level, d.key, d.value FROM metrics m "
                       "JOIN metricsdata d ON d.eventId = m.eventId")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("Webservice"));
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("ZORBUPLOAD"));
    EXPECT_EQ(query.value(2).toInt(), 1);
    EXPECT_EQ(query.value(3).toString(), QStringLiteral("Latency"));
    EXPECT_EQ(query.value(4).toString(), QStringLiteral("1234"));
    EXPECT_FALSE(query.next());
}

TEST(ClientInfoTest, AppNameFromLauncherAndFileCount) {
    // Only the shell extension and drag and drop tell one file from several, and "Multi" begins at
    // two files; a count of 0 is treated like 1. The last row casts a number that isn't among the
    // named launchers and gets "Unknown", like LauncherInvalid.
    const struct {
        LauncherType launcher;
        int files;
        const char* name;
    } cases[] = {
        {LauncherPrinter, 1, "Printer"},
        {LauncherPrinter, 3, "Printer"},
        {LauncherShellExtension, 0, "ShellExtension"},
        {LauncherShellExtension, 1, "ShellExtension"},
        {LauncherShellExtension, 2, "ShellExtensionMulti"},
        {LauncherOfficePlugin, 2, "OfficeExtension"},
        {LauncherDragNDrop, 1, "DragNDrop"},
        {LauncherDragNDrop, 25, "DragNDropMulti"},
        {LauncherInvalid, 1, "Unknown"},
        {static_cast<LauncherType>(9), 1, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientInfo::appNameFor(c.launcher, c.files), QLatin1String(c.name))
            << c.launcher << " " << c.files;
    }
    AppGlobals::setLauncher(LauncherPrinter);
    EXPECT_EQ(ClientInfo::getAppName(), QStringLiteral("Printer"));
    // The launcher is global state, so it is set back for the tests that run later in this
    // process.
    AppGlobals::setLauncher(LauncherInvalid);
}

class OsNameTest : public ::testing::Test {
protected:
    // Substituted answers stay in force across tests until they are withdrawn, and
    // ThisMachineIsAnotherSystem depends on the real ones.
    void TearDown() override { PwgSysInfoSetAnswers(nullptr); }
};

TEST_F(OsNameTest, VersionTable) {
    // The product type matters for major version 6: 6.1 is Windows_7 on a workstation but
    // Windows_Other on a server or domain controller. For major version 5 both rows give
    // Windows_XP, whatever the minor number and type.
    const struct {
        DWORD major;
        DWORD minor;
        BYTE product;
        const char* name;
    } cases[] = {
        {6, 1, VER_NT_WORKSTATION, "Windows_7"},
        {6, 1, VER_NT_SERVER, "Windows_Other"},
        {6, 1, VER_NT_DOMAIN_CONTROLLER, "Windows_Other"},
        {6, 0, VER_NT_WORKSTATION, "Windows_Vista"},
        {6, 0, VER_NT_SERVER, "Windows_Other"},
        {6, 2, VER_NT_WORKSTATION, "Windows_Other"},
        {5, 1, VER_NT_WORKSTATION, "Windows_XP"},
        {5, 2, VER_NT_SERVER, "Windows_XP"},
        {10, 0, VER_NT_WORKSTATION, "Windows_Other"},
        {4, 0, VER_NT_WORKSTATION, "Windows_Other"},
    };
    for (const auto& c : cases) {
        PwgSysInfoAnswers answers;
        answers.version.dwMajorVersion = c.major;
        answers.version.dwMinorVersion = c.minor;
        answers.version.wProductType = c.product;
        answers.processArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
        PwgSysInfoSetAnswers(&answers);
        // The architecture is fixed for all rows, so the suffix is constant and only the name part
        // varies.
        EXPECT_EQ(ClientInfo::getOs(), QLatin1String(c.name) + QStringLiteral("_x64"))
            << c.major << "." << c.minor << " type " << int(c.product);
    }
}

TEST_F(OsNameTest, FailedVersionQueryGivesQtsNumber) {
    PwgSysInfoAnswers answers;
    answers.versionQuerySucceeds = FALSE;
    // The number appears in decimal in place of the name: 0x0090 is 144. The architecture suffix
    // is added as usual.
    answers.qtWindowsVersion = 0x0090;
    answers.processArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    PwgSysInfoSetAnswers(&answers);
    EXPECT_EQ(ClientInfo::getOs(), QStringLiteral("144_x86"));
}

TEST_F(OsNameTest, ArchitectureTable) {
    // The native architecture counts only when the WOW64 calls exist and report a 32-bit process
    // on a 64-bit system. The row with an unknown process and a native AMD64 shows this: without
    // WOW64 the result stays "Unknown".
    const struct {
        BOOL exports;
        BOOL wow64;
        WORD process;
        WORD native;
        const char* name;
    } cases[] = {
        {TRUE, FALSE, PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_INTEL, "x86"},
        // A 32-bit process on a 64-bit system reports the machine.
        {TRUE, TRUE, PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_AMD64, "x64"},
        {TRUE, FALSE, PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_AMD64, "x64"},
        {TRUE, FALSE, PROCESSOR_ARCHITECTURE_IA64, PROCESSOR_ARCHITECTURE_IA64, "ia64"},
        {TRUE, FALSE, PROCESSOR_ARCHITECTURE_ARM64, PROCESSOR_ARCHITECTURE_ARM64, "Unknown"},
        {TRUE, FALSE, PROCESSOR_ARCHITECTURE_UNKNOWN, PROCESSOR_ARCHITECTURE_AMD64, "Unknown"},
        // Without the call, the process's own view is all there is.
        {FALSE, TRUE, PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_AMD64, "x86"},
    };
    for (const auto& c : cases) {
        PwgSysInfoAnswers answers;
        answers.exportsWow64Calls = c.exports;
        answers.wow64 = c.wow64;
        answers.processArchitecture = c.process;
        answers.nativeArchitecture = c.native;
        // Version 6.1 on a workstation keeps the name part at Windows_7, so getOs() differs
        // between rows only in its suffix.
        answers.version.dwMajorVersion = 6;
        answers.version.dwMinorVersion = 1;
        answers.version.wProductType = VER_NT_WORKSTATION;
        PwgSysInfoSetAnswers(&answers);
        EXPECT_EQ(ClientInfo::getOsArchitecture(), QLatin1String(c.name));
        EXPECT_EQ(ClientInfo::getOs(), QStringLiteral("Windows_7_") + QLatin1String(c.name));
    }
}

// Sets no answers, so the queries run with their defaults. The architecture is checked only in
// x86-64 builds, where the expected name is known.
TEST_F(OsNameTest, ThisMachineIsAnotherSystem) {
    EXPECT_TRUE(ClientInfo::getOs().startsWith(QStringLiteral("Windows_Other_")));
#if defined(__x86_64__)
    EXPECT_EQ(ClientInfo::getOsArchitecture(), QStringLiteral("x64"));
#endif
}

} // namespace
