#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QCoreApplication;
class QTemporaryDir;

namespace PwgTest {

// The program's surroundings for a test executable, all in a temporary folder: HOME and the
// XDG folders (so the settings store and the data-protection key are the test's own), an
// application object with the program's identity, the settings store, and the database
// "pwg.db" in the data folder. Made once per executable through installProgramSandbox.
class ProgramSandbox {
public:
    explicit ProgramSandbox(const char* programName);
    ~ProgramSandbox();
    ProgramSandbox(const ProgramSandbox&) = delete;
    ProgramSandbox& operator=(const ProgramSandbox&) = delete;

    QString homeDir() const;
    QString dataDir() const;
    // Opens (creating it from the schema script) the database of the data folder.
    bool openDatabase();

    // Null before installProgramSandbox's environment has been set up.
    static ProgramSandbox* instance();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QCoreApplication> m_application;
};

// Registers a GoogleTest environment that makes the sandbox before the first test (with the
// database open) and removes it after the last.
void installProgramSandbox(const char* programName);

// Runs the event loop until the condition holds or the time is up; the condition's result.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
// Runs the event loop for the given time.
void spinEventLoop(int milliseconds);

// "<name> <key>=<value>" of every metric pair in the sandbox's database, oldest event first
// (an event without pairs gives "<name> =").
QStringList storedMetrics();

// Collects the Qt messages of the process while it lives, then puts the previous handler back.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // "<type> <text>" per message; type is debug, info, warning, critical or fatal.
    QStringList messages() const;
    // Messages of that type holding the text (all of that type when the text is empty).
    int count(QtMsgType type, const QString& text = QString()) const;
    bool contains(QtMsgType type, const QString& text) const { return count(type, text) > 0; }
    // Every message, one a line, for failure output.
    QString dump() const;

private:
    QtMessageHandler m_previous;
};

} // namespace PwgTest
