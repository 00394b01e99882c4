#pragma once
// Diagnostic lines of the page-image reader: one prefix, the message and a
// line end on the standard error stream, gated by one process-wide level.

#include <sstream>
#include <string>

namespace BylReader {

// Each kind is written when the level exceeds its number.
enum class LogKind { Error = 1, Warning = 3, Info = 5, Debug = 7, Verbose = 9 };

// 4 at start (errors and warnings); a page-image view lowers it to 0.
int logLevel();
void setLogLevel(int level);

inline bool logEnabled(LogKind kind) {
    return logLevel() > static_cast<int>(kind);
}

// Writes the prefix of the kind, the message and a line end as one write.
void writeLogLine(LogKind kind, const std::string& message);

// Formats the pieces only when the kind is enabled.
template <class... Pieces> void log(LogKind kind, const Pieces&... pieces) {
    if (!logEnabled(kind))
        return;
    std::ostringstream text;
    (text << ... << pieces);
    writeLogLine(kind, text.str());
}

} // namespace BylReader
