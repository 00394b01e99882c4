#pragma once

#include <cstdarg>

#include "devicesdk/common/DefaultLogOutput.h"
#include "devicesdk/common/ILogOutput.h"

#if defined(__GNUC__) || defined(__clang__)
#define TDF_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define TDF_PRINTF_FORMAT(fmt, first)
#endif

namespace TarvelDevice {
namespace Common {

// The library's one process-wide log: filters by level, formats printf-style and
// hands the text to the installed sink. Until a level is set nothing is written.
class Log {
public:
    // Installs the sink (not owned); null puts the built-in sink back.
    static void setLogOutput(ILogOutput* output);
    static void setLogLevel(SdkLogLevel level);
    static SdkLogLevel getLogLevel();

    static void debug(const char* format, ...) TDF_PRINTF_FORMAT(1, 2);
    static void info(const char* format, ...) TDF_PRINTF_FORMAT(1, 2);
    static void warn(const char* format, ...) TDF_PRINTF_FORMAT(1, 2);
    static void error(const char* format, ...) TDF_PRINTF_FORMAT(1, 2);

    static void debug(LogType type, const char* format, ...) TDF_PRINTF_FORMAT(2, 3);
    static void info(LogType type, const char* format, ...) TDF_PRINTF_FORMAT(2, 3);
    static void warn(LogType type, const char* format, ...) TDF_PRINTF_FORMAT(2, 3);
    static void error(LogType type, const char* format, ...) TDF_PRINTF_FORMAT(2, 3);

private:
    static bool shouldShowMessage(SdkLogLevel level);
    static void printLogMessage(SdkLogLevel level, LogType type, const char* format, va_list args);
};

} // namespace Common
} // namespace TarvelDevice
