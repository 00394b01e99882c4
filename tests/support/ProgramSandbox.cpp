/*
 * Gives a test executable its own home folder, application object, settings store and database,
 * with helpers to wait on the event loop and to record Qt messages. installProgramSandbox
 * registers an environment whose SetUp builds the sandbox and opens the database, and whose
 * TearDown closes the database before the sandbox goes. The environment variables are set before
 * the application and the settings store are made. A message capture installs a process-wide
 * handler that fills one shared list behind a mutex.
 */
#include "tests/support/ProgramSandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/Startup.h"
#include "app/services/UserSettings.h"

namespace PwgTest {

namespace {

ProgramSandbox*& sandboxHolder() {
    static ProgramSandbox* s_sandbox = nullptr;
    return s_sandbox;
}

class SandboxEnvironment : public ::testing::Environment {
public:
    explicit SandboxEnvironment(const char* name) : m_name(name) {}
    void SetUp() override {
        m_sandbox = std::make_unique<ProgramSandbox>(m_name);
        ASSERT_TRUE(m_sandbox->openDatabase());
    }
    void TearDown() override {
        PWG::Database::close();
        m_sandbox.reset();
    }

private:
    const char* m_name;
    std::unique_ptr<ProgramSandbox> m_sandbox;
};

struct Captured {
    QMutex mutex;
    QList<QPair<QtMsgType, QString>> messages;
};

// One list for the process, because a Qt message handler is a plain function and gets no object to
// write to. A second capture therefore clears what an earlier one gathered.
Captured& captured() {
    static Captured s_captured;
    return s_captured;
}

void captureHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Qt calls the handler on the thread that logs, so the list may be written while a test reads
    // it.
    QMutexLocker lock(&captured().mutex);
    captured().messages.append({type, text});
}

const char* typeName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

} // namespace

ProgramSandbox::ProgramSandbox(const char* programName)
    : m_home(std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                             QStringLiteral("/pwg-sandbox-XXXXXX"))) {
    const QString home = m_home->path();
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
    qputenv("PWG_DATAPROTECTION_DIR", QFile::encodeName(home + QStringLiteral("/protection")));
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static
    // and not locals of the constructor.
    static int argc = 1;
    static QByteArray name;
    name = programName;
    static char* argv[] = {name.data(), nullptr};
    m_application = std::make_unique<QCoreApplication>(argc, argv);
    PWG::Startup::setApplicationIdentity();
    UserSettings::initialize(QStringLiteral("Paperwing"));
    QDir().mkpath(dataDir());
    AppGlobals::setDataDirectory(QDir(dataDir()));
    sandboxHolder() = this;
}

ProgramSandbox::~ProgramSandbox() {
    sandboxHolder() = nullptr;
    // The application object ends while the temporary folder still exists; m_home removes the
    // folder afterwards.
    m_application.reset();
}

ProgramSandbox* ProgramSandbox::instance() {
    return sandboxHolder();
}

QString ProgramSandbox::homeDir() const {
    return m_home->path();
}

QString ProgramSandbox::dataDir() const {
    return m_home->filePath(QStringLiteral("appdata"));
}

bool ProgramSandbox::openDatabase() {
    return PWG::Database::initialize(QDir(dataDir()).filePath(QStringLiteral("pwg.db")), true) ==
           PWG::Database::DatabaseReady;
}

// GoogleTest takes ownership of the environment and deletes it, so nothing here may.
void installProgramSandbox(const char* programName) {
    ::testing::AddGlobalTestEnvironment(new SandboxEnvironment(programName));
}

QStringList storedMetrics() {
    QSqlQuery query(PWG::Database::connection());
    query.exec(
        QStringLiteral("SELECT metrics.name, metricsdata.key, metricsdata.value FROM metrics "
                       "LEFT JOIN metricsdata ON metrics.eventId = metricsdata.eventId "
                       "ORDER BY metrics.eventId"));
    QStringList rows;
    while (query.next()) {
        // The LEFT JOIN keeps an event without pairs; its null key and value become empty strings.
        rows.append(query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString() +
                    QLatin1Char('=') + query.value(2).toString());
    }
    return rows;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // Tested after the condition, so a timeout of 0 still checks the condition once.
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents called outside a running exec() can leave deleteLater objects pending, so
        // their deletion is delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void spinEventLoop(int milliseconds) {
    // The condition never holds, so the wait runs to its deadline.
    waitUntil([] { return false; }, milliseconds);
}

MessageCapture::MessageCapture() {
    {
        QMutexLocker lock(&captured().mutex);
        captured().messages.clear();
    }
    m_previous = qInstallMessageHandler(captureHandler);
}

MessageCapture::~MessageCapture() {
    qInstallMessageHandler(m_previous);
}

QStringList MessageCapture::messages() const {
    QMutexLocker lock(&captured().mutex);
    QStringList result;
    for (const auto& message : captured().messages) {
        result.append(QLatin1String(typeName(message.first)) + QLatin1Char(' ') + message.second);
    }
    return result;
}

int MessageCapture::count(QtMsgType type, const QString& text) const {
    QMutexLocker lock(&captured().mutex);
    int found = 0;
    for (const auto& message : captured().messages) {
        if (message.first == type && (text.isEmpty() || message.second.contains(text))) {
            ++found;
        }
    }
    return found;
}

QString MessageCapture::dump() const {
    return messages().join(QLatin1Char('\n'));
}

} // namespace PwgTest
