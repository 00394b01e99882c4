/*
 * Writes Qt messages as stamped lines to one file. The device library's lines enter through
 * printOutput, are raised again as Qt messages and come back through logMessageHandler once that
 * is installed, so both sources meet in writeMessage. One mutex guards the level, the stream and
 * the file, and a per-thread flag stops a message raised during writing from coming back in.
 */
#include "app/services/Logger.h"

#include <cstdlib>

#include <QDateTime>
#include <QMessageLogger>
#include <QMutexLocker>
#include <QStringConverter>

#include "devicesdk/common/Log.h"

namespace PWG {

namespace {

using TarvelDevice::Common::Log;
using TarvelDevice::Common::LogType;
using TarvelDevice::Common::SdkLogLevel;

// A message raised while this thread is already writing one (Qt warning about the file, for
// instance) is dropped instead of deadlocking on the writer's lock.
thread_local bool t_writing = false;

// Qt 6's info messages are written as debug lines.
int logType(QtMsgType type) {
    // QtInfoMsg is 4, above QtFatalMsg's 3, so unmapped it would pass the threshold at each level
    // from 0 to 3.
    return type == QtInfoMsg ? int(QtDebugMsg) : int(type);
}

const char* tag(int type) {
    switch (type) {
    case QtDebugMsg:
        return " [DEBUG]   ";
    case QtWarningMsg:
        return " [WARNING] ";
    case QtCriticalMsg:
        return " [CRITICAL]";
    case QtFatalMsg:
        return " [FATAL]   ";
    default:
        return "";
    }
}

} // namespace

Logger::TdfLogOutput::~TdfLogOutput() = default;

void Logger::TdfLogOutput::printOutput(const char* text, SdkLogLevel level, LogType type) {
    // The registration line carries the login, the device name and its serial number.
    if (type == TarvelDevice::Common::LogTypeUserData || text == nullptr) {
        return;
    }
    // The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
    QMessageLogger logger;
    switch (level) {
    case TarvelDevice::Common::LogLevelInfo:
        logger.debug("%s", text);
        break;
    case TarvelDevice::Common::LogLevelWarn:
        logger.warning("%s", text);
        break;
    case TarvelDevice::Common::LogLevelError:
        logger.critical("%s", text);
        break;
    default:
        break;
    }
}

Logger::Logger() = default;
Logger::~Logger() = default;

Logger* Logger::instance() {
    // Never deleted: messages may arrive during static destruction.
    static Logger* s_logger = new Logger;
    return s_logger;
}

bool Logger::open(const QString& path) {
    QMutexLocker lock(&m_mutex);
    auto output = std::make_unique<TdfLogOutput>();
    // The library gets the new sink before the move below destroys the old one, so it is not left
    // pointing at a deleted object.
    Log::setLogOutput(output.get());
    m_libraryOutput = std::move(output);

    auto file = std::make_unique<QFile>(path);
    const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    if (opened) {
        auto stream = std::make_unique<QTextStream>(file.get());
        stream->setEncoding(QStringConverter::Utf8);
        // The stream holds a plain pointer to its file. The old stream therefore goes first, while
        // its file still exists; moving the unique_ptr does not move the QFile itself.
        m_stream = std::move(stream);
        m_file = std::move(file);
    } else {
        // Nothing is written to any file from now on.
        m_stream.reset();
        m_file = std::move(file);
    }
    return opened;
}

bool Logger::isOpen() const {
    QMutexLocker lock(&m_mutex);
    return m_stream != nullptr;
}

bool Logger::setLogLevel(int level) {
    {
        QMutexLocker lock(&m_mutex);
        m_level = level;
    }
    switch (level) {
    case 0:
        Log::setLogLevel(TarvelDevice::Common::LogLevelInfo);
        break;
    case 1:
        Log::setLogLevel(TarvelDevice::Common::LogLevelWarn);
        break;
    case 2:
    case 3:
        Log::setLogLevel(TarvelDevice::Common::LogLevelError);
        break;
    default:
        break;
    }
    return true;
}

int Logger::logLevel() const {
    QMutexLocker lock(&m_mutex);
    return m_level;
}

// The flag is tested before the lock because QMutex is not recursive. A stream whose status is no
// longer Ok takes no more lines until open makes a new one.
void Logger::writeMessage(QtMsgType type, const QString& message) {
    if (t_writing) {
        return;
    }
    t_writing = true;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stream && m_stream->status() == QTextStream::Ok) {
            const int kind = logType(type);
            // With level 1, a debug message (0) is skipped and a warning (1) is written.
            if (kind >= m_level) {
                const QString stamp = QDateTime::currentDateTime().toString(
                    QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
                *m_stream << stamp << tag(kind) << message << '\n';
                // Flushed line by line, so a fatal message has left the stream's buffer before
                // handleMessage aborts.
                m_stream->flush();
            }
            // Checked after every message, written or not.
            if (m_file->size() > MaxFileSize) {
                m_file->resize(0);
            }
        }
    }
    t_writing = false;
}

void Logger::handleMessage(QtMsgType type, const QString& message) {
    writeMessage(type, message);
    // The abort does not depend on the writing: it also comes when the level filtered the message
    // out or no file is open.
    if (type == QtFatalMsg) {
        std::abort();
    }
}

} // namespace PWG

void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    PWG::Logger::instance()->handleMessage(type, message);
}
