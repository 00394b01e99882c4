// A document printed to the program's port: the spooler host runs the port monitor, the
// monitor starts a recording stand-in of the program, and the arguments it recorded start a
// real main window here, which sends the job to a reading device of the stand-in services.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <zlib.h>

#include "TestPaths.h"
#include "app/services/AppGlobals.h"
#include "app/services/CommandLine.h"
#include "tests/app/mainwindow/MainWindowFixture.h"

namespace MainWindowTesting {
namespace {

const char kPrint[] = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print";

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const char* name, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(PWG_BINARY_DIR "/bin/") + QLatin1String(name), arguments);
    ToolRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("timed out");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// The whole content of a gzip file; ok false when it is not one.
QByteArray gunzip(const QString& path, bool& ok) {
    ok = false;
    gzFile in = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!in) {
        return {};
    }
    QByteArray out;
    char buffer[16384];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
        out.append(buffer, n);
    }
    ok = n == 0 && gzclose(in) == Z_OK;
    return out;
}

// The argument vectors the recording program saved: after four fields of its own
// surroundings come its arguments, program first, all separated by NUL.
QList<QStringList> recordedStarts(const QString& folder) {
    QList<QStringList> starts;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.rec")}, QDir::Files);
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        QStringList fields;
        for (const QByteArray& field : file.readAll().split('\0')) {
            fields.append(QFile::decodeName(field));
        }
        starts.append(fields.mid(4));
    }
    return starts;
}

// A private machine: registry, temporary folder and records in the test's folder, the
// monitor installed with a port whose program records how it was started.
class PrintRoadTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(m_root.isValid());
        m_tmp = m_root.filePath(QStringLiteral("tmp"));
        m_records = m_root.filePath(QStringLiteral("records"));
        ASSERT_TRUE(QDir().mkpath(m_tmp) && QDir().mkpath(m_records));
        qputenv("PWG_REGISTRY_ROOT",
                QFile::encodeName(m_root.filePath(QStringLiteral("registry"))));
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
        qputenv("PWG_FAKE_RECORD_DIR", QFile::encodeName(m_records));
        qputenv("PWG_SYSTEM_DIR", PWG_BINARY_DIR "/lib");
        const QString print = QLatin1String(kPrint);
        for (const QStringList& value :
             {QStringList{print + QStringLiteral("\\Monitors\\PWGMonitor"),
                          QStringLiteral("Driver"), QStringLiteral("PWGMonitor.dll")},
              QStringList{print + QStringLiteral("\\Monitors\\PWGMonitor\\Ports\\PWG"),
                          QStringLiteral("AppPath"),
                          QStringLiteral(PWG_FIXTURES_DIR "/printmonitor/fake-paperwing.py")},
              QStringList{print + QStringLiteral("\\Printers\\Paperwing"), QStringLiteral("Port"),
                          QStringLiteral("PWG")}}) {
            const ToolRun run = runTool("pwg-reg", {QStringLiteral("set"), value[0], value[1],
                                                    QStringLiteral("REG_SZ"), value[2]});
            ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        }
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        for (const char* name :
             {"PWG_REGISTRY_ROOT", "TMPDIR", "PWG_FAKE_RECORD_DIR", "PWG_SYSTEM_DIR"}) {
            qunsetenv(name);
        }
    }

    QString m_tmp;
    QString m_records;

private:
    QTemporaryDir m_root;
};

TEST_F(PrintRoadTest, PrintedDocumentIsSentAsGzippedPostScriptAndItsJobFileRemoved) {
    const QByteArray printed("%!PS-Adobe-3.0\n%%Title: Road Test\n"
                             "72 720 moveto /Helvetica findfont 12 scalefont setfont\n"
                             "(Printed to the port) show showpage\n%%EOF\n");
    const QString input = makeFile(QStringLiteral("printed.ps"), printed);
    const ToolRun spool =
        runTool("pwg-spool", {QStringLiteral("--port"), QStringLiteral("PWG"),
                              QStringLiteral("--wait"), QStringLiteral("20"),
                              QStringLiteral("--title"), QStringLiteral("Road Test"), input});
    ASSERT_EQ(spool.exitCode, 0) << spool.output.toStdString();

    // The monitor started the program once, with the title and the job file as arguments.
    const QList<QStringList> starts = recordedStarts(m_records);
    ASSERT_EQ(starts.size(), 1) << spool.output.toStdString();
    const QStringList argv = starts.first();
    ASSERT_EQ(argv.size(), 9) << argv.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(argv.mid(1, 6), (QStringList{QStringLiteral("-cmd"), QStringLiteral("send"),
                                           QStringLiteral("-launcher"), QStringLiteral("printer"),
                                           QStringLiteral("-title"), QStringLiteral("Road Test")}));
    EXPECT_EQ(argv.at(7), QStringLiteral("-file"));
    const QString job = argv.at(8);
    EXPECT_EQ(QFileInfo(job).absolutePath(), QDir(m_tmp).absolutePath());
    EXPECT_TRUE(job.endsWith(QLatin1String(".psz")));
    ASSERT_TRUE(QFile::exists(job));

    // The same arguments start a run of the real window.
    PWG::Utils::parseArgumentList(argv);
    ASSERT_EQ(AppGlobals::getFiles(), QStringList{job});
    registerComputer();
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    EXPECT_EQ(child<QLineEdit>("titleLineEdit")->text(), QStringLiteral("Road Test"));
    ASSERT_TRUE(waitForDevices());
    selectDevices({QStringLiteral("Zeta Reader")});
    BoxWatcher boxes;
    pressSend();
    EXPECT_TRUE(boxes.m_seen.isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(progressText(), QStringLiteral("Upload complete."));

    // One delivery of the job as it was captured: gzip of the printed bytes.
    const QJsonArray delivered = deliveries();
    ASSERT_EQ(delivered.size(), 1);
    const QJsonObject entry = delivered.first().toObject();
    EXPECT_EQ(entry[QStringLiteral("inputFormat")].toString(), QStringLiteral("gzipps"));
    EXPECT_EQ(entry[QStringLiteral("outputFormat")].toString(), QStringLiteral("PDF"));
    EXPECT_EQ(entry[QStringLiteral("title")].toString(), QStringLiteral("Road Test"));
    EXPECT_EQ(entry[QStringLiteral("device_name")].toString(), QStringLiteral("Zeta Reader"));
    bool ok = false;
    const QByteArray received = gunzip(
        QDir(standIn().stateDir())
            .filePath(QStringLiteral("deliveries/") + entry[QStringLiteral("data")].toString()),
        ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(received, printed);

    // Sent, so the job file the monitor made is gone.
    EXPECT_FALSE(QFile::exists(job));
}

} // namespace
} // namespace MainWindowTesting
