#pragma once
// Software tracing: a module registers a named provider with numbered flags
// and writes events that reach the trace log only while a consumer has
// enabled that provider with a matching flag.
//
// Enabling: $PWG_TRACE lists "name=flags" pairs separated by commas (flags
// in decimal or 0x hex; "*" matches every provider), read when a provider
// registers; PwgTraceEnable changes it at run time. The log is the file
// $PWG_TRACE_FILE (appended to, one write per line, so several processes
// may share it), else the standard error stream. A line reads
//   2024-05-01 10:00:00.123 [pid 42 tid 43] PWGMonitor ERROR OpenPort: text

#include "platform/base/WinTypes.h"

#include <atomic>

struct PWG_TRACE_PROVIDER {
    const char* name;
    // Names of the flags by bit (flag 1 is bit 0), for the log lines.
    const char* const* flagNames;
    size_t flagNameCount;
    std::atomic<DWORD> enabledFlags;
    std::atomic<bool> registered;
};

void PwgTraceRegister(PWG_TRACE_PROVIDER* provider);
void PwgTraceUnregister(PWG_TRACE_PROVIDER* provider);
// Enables flags for the providers of that name ("*" for all), now and for
// providers registered later; 0 disables.
void PwgTraceEnable(const char* name, DWORD flags);

inline bool PwgTraceEnabled(const PWG_TRACE_PROVIDER* provider, DWORD flag) {
    return provider->registered.load(std::memory_order_relaxed) &&
           (provider->enabledFlags.load(std::memory_order_relaxed) & flag) != 0;
}

// Writes one event; the caller has checked PwgTraceEnabled (the macro does).
void PwgTraceWrite(PWG_TRACE_PROVIDER* provider, DWORD flag, const char* function,
                   const char* format, ...) __attribute__((format(printf, 4, 5)));

#define PWG_TRACE(provider, flag, ...)                                                             \
    do {                                                                                           \
        if (PwgTraceEnabled(&(provider), (flag))) {                                                \
            PwgTraceWrite(&(provider), (flag), __func__, __VA_ARGS__);                             \
        }                                                                                          \
    } while (0)
