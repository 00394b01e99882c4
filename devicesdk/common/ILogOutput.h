#pragma once

namespace TarvelDevice {
namespace Common {

// A larger number is a more severe line. Every int is a value of the type: the log's
// threshold may lie outside the four levels (one above LogLevelError writes nothing).
enum SdkLogLevel : int {
    LogLevelDebug = 0,
    LogLevelInfo = 1,
    LogLevelWarn = 2,
    LogLevelError = 3,
};

enum LogType : int {
    LogTypeGeneral = 0,
    // The line carries the user's identifying data; the sink decides what to do with it.
    LogTypeUserData = 1,
};

// The sink of the library's log. It may be called from several threads at once.
class ILogOutput {
public:
    virtual ~ILogOutput() = default;
    // text is NUL-terminated and valid only for the duration of the call.
    virtual void printOutput(const char* text, SdkLogLevel level, LogType type) = 0;

protected:
    ILogOutput() = default;
};

} // namespace Common
} // namespace TarvelDevice
