/*
 * Filters log calls by level, formats them and passes the text to the current sink. The public
 * methods, generated by a macro, only collect their variable arguments; printLogMessage does the
 * work for all of them. The threshold and the sink pointer are separate atomics shared by all
 * threads, so either can be changed while other threads are logging.
 */
#include "devicesdk/common/Log.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace TarvelDevice {
namespace Common {

namespace {

DefaultLogOutput s_defaultOutput;

// One above the most severe level: nothing is written until the application sets one.
std::atomic<int> s_threshold{LogLevelError + 1};
std::atomic<ILogOutput*> s_output{&s_defaultOutput};

constexpr size_t kStackBufferSize = 256;

} // namespace

void Log::setLogOutput(ILogOutput* output) {
    // A thread that has already loaded the previous pointer may still be calling that sink after
    // this returns, so the old sink must outlive such calls.
    s_output.store(output != nullptr ? output : &s_defaultOutput);
}

void Log::setLogLevel(SdkLogLevel level) {
    s_threshold.store(static_cast<int>(level));
}

SdkLogLevel Log::getLogLevel() {
    // Before any setLogLevel call this gives 4, which is none of the named levels.
    return static_cast<SdkLogLevel>(s_threshold.load());
}

bool Log::shouldShowMessage(SdkLogLevel level) {
    return static_cast<int>(level) >= s_threshold.load();
}

void Log::printLogMessage(SdkLogLevel level, LogType type, const char* format, va_list args) {
    // The level is tested first, so a filtered line costs no formatting.
    if (!shouldShowMessage(level) || format == nullptr) {
        return;
    }
    char stackBuffer[kStackBufferSize];
    // The first pass consumes its own copy so the list is still intact for a second pass.
    va_list first;
    va_copy(first, args);
    const int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, first);
    va_end(first);
    if (length < 0) {
        return;
    }
    const char* text = stackBuffer;
    std::unique_ptr<char[]> heapBuffer;
    // vsnprintf returns the full length without the terminator. A length of 255 fits the 256
    // bytes; 256 does not and gets a heap buffer of 257.
    if (static_cast<size_t>(length) >= sizeof stackBuffer) {
        const size_t size = static_cast<size_t>(length) + 1;
        heapBuffer.reset(new char[size]);
        va_list second;
        va_copy(second, args);
        std::vsnprintf(heapBuffer.get(), size, format, second);
        va_end(second);
        text = heapBuffer.get();
    }
    // The text lives in a local buffer, so a sink that keeps it must copy it.
    s_output.load()->printOutput(text, level, type);
}

// Defines both overloads of one level; the one without a type logs as LogTypeGeneral.
#define TDF_LOG_FORWARD(name, level)                                                               \
    void Log::name(const char* format, ...) {                                                      \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        printLogMessage(level, LogTypeGeneral, format, args);                                      \
        va_end(args);                                                                              \
    }                                                                                              \
    void Log::name(LogType type, const char* format, ...) {                                        \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        printLogMessage(level, type, format, args);                                                \
        va_end(args);                                                                              \
    }

TDF_LOG_FORWARD(debug, LogLevelDebug)
TDF_LOG_FORWARD(info, LogLevelInfo)
TDF_LOG_FORWARD(warn, LogLevelWarn)
TDF_LOG_FORWARD(error, LogLevelError)

#undef TDF_LOG_FORWARD

} // namespace Common
} // namespace TarvelDevice
