#pragma once

#include <memory>

#include <QFile>
#include <QMutex>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

#include "devicesdk/common/ILogOutput.h"

namespace PWG {

// The program's log file. Every Qt message of the process comes through handleMessage once
// main has installed logMessageHandler; the device library's lines come through
// TdfLogOutput. Both the GUI thread and the request-signing thread log, so writing is
// serialised.
class Logger {
public:
    // The device library's sink: its lines become Qt messages, filtered again by the level.
    class TdfLogOutput : public TarvelDevice::Common::ILogOutput {
    public:
        TdfLogOutput() = default;
        ~TdfLogOutput() override;
        // Debug lines and lines with the user's identifying data are dropped.
        void printOutput(const char* text, TarvelDevice::Common::SdkLogLevel level,
                         TarvelDevice::Common::LogType type) override;
    };

    // The file is emptied once it has grown beyond this size.
    static constexpr qint64 MaxFileSize = 10485760;

    // Created with level 0 on first use, never deleted.
    static Logger* instance();

    // Installs a new library output, then opens the file for appending as UTF-8. True when
    // the file opened.
    bool open(const QString& path);
    bool isOpen() const;

    // 0 debug, 1 warning, 2 critical, 3 fatal: the lowest message type written. Also sets
    // the library's threshold (0 info, 1 warn, 2 and 3 error; others leave it). Always true.
    bool setLogLevel(int level);
    int logLevel() const;

    // Writes one message as a line when its type reaches the level; aborts the process
    // after a fatal message.
    void handleMessage(QtMsgType type, const QString& message);
    // handleMessage without the abort: start-up uses it to record its fatal stop and then
    // end with exit code 1.
    void writeMessage(QtMsgType type, const QString& message);

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger();
    ~Logger();

    mutable QMutex m_mutex;
    int m_level = 0;
    std::unique_ptr<TdfLogOutput> m_libraryOutput;
    std::unique_ptr<QTextStream> m_stream;
    std::unique_ptr<QFile> m_file;
};

} // namespace PWG

// The process's Qt message handler; forwards to PWG::Logger::handleMessage.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
