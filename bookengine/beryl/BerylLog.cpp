/*
 * Holds the process-wide log level and writes finished lines to standard error. The level is
 * atomic because several threads read it.
 */
#include "bookengine/beryl/BerylLog.h"

#include <atomic>
#include <cstdio>

namespace BylReader {

namespace {
// Read by the books of every thread.
std::atomic<int> g_logLevel{4};

const char* prefixOf(LogKind kind) {
    switch (kind) {
    case LogKind::Error:
        return "ERROR: ";
    case LogKind::Warning:
        return "WARNING: ";
    case LogKind::Info:
        return "INFO: ";
    case LogKind::Debug:
        return "DEBUG: ";
    case LogKind::Verbose:
        return "VERBOSE: ";
    }
    return "";
}
} // namespace

int logLevel() {
    return g_logLevel;
}

void setLogLevel(int level) {
    g_logLevel = level;
}

// Does not look at the level; the log template does that first. The line is assembled before the
// single fwrite, and flushed so that it shows at once.
void writeLogLine(LogKind kind, const std::string& message) {
    std::string line = prefixOf(kind);
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace BylReader
