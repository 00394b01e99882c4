#include "TestSupport.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/Startup.h"
#include "app/services/UserSettings.h"

namespace {

struct Captured {
    QMutex mutex;
    QList<QPair<QtMsgType, QString>> messages;
};

Captured& captured() {
    static Captured s_captured;
    return s_captured;
}

void captureHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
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

// Every test of this executable runs with its own settings and data folders, never the
// user's, and with an application object for the SQL driver and the standard paths.
class ServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_home->isValid());
        const QString home = m_home->path();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
        static int argc = 1;
        static char name[] = "test_app_services";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
        PWG::Startup::setApplicationIdentity();
        UserSettings::initialize(QStringLiteral("Paperwing"));
    }
    void TearDown() override {
        m_app.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QCoreApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);

} // namespace

MessageCapture::MessageCapture() {
    {
        QMutexLocker lock(&captured().mutex);
        captured().messages.clear();
    }
    m_previous = qInstallMessageHandler(captureHandler);
}

MessageCapture::~MessageCapture() { qInstallMessageHandler(m_previous); }

QStringList MessageCapture::messages() const {
    QMutexLocker lock(&captured().mutex);
    QStringList lines;
    for (const auto& message : captured().messages) {
        lines.append(QLatin1String(typeName(message.first)) + QLatin1Char(' ') + message.second);
    }
    return lines;
}

int MessageCapture::count(QtMsgType type) const {
    QMutexLocker lock(&captured().mutex);
    int n = 0;
    for (const auto& message : captured().messages) {
        n += message.first == type ? 1 : 0;
    }
    return n;
}
