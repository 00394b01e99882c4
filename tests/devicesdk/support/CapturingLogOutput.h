#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "devicesdk/common/Log.h"

namespace TarvelDevice {
namespace Common {
namespace Testing {

struct LogLine {
    std::string text;
    SdkLogLevel level;
    LogType type;
};

// Records every line of the library's log while it lives, at the given threshold, then
// puts the built-in sink and the previous threshold back. Lines may arrive from other
// threads (the signing tests); read them once those threads are done.
class CapturingLogOutput : public ILogOutput {
public:
    explicit CapturingLogOutput(SdkLogLevel threshold = LogLevelDebug)
        : m_previousLevel(Log::getLogLevel()) {
        Log::setLogOutput(this);
        Log::setLogLevel(threshold);
    }
    ~CapturingLogOutput() override {
        Log::setLogOutput(nullptr);
        Log::setLogLevel(m_previousLevel);
    }

    void printOutput(const char* text, SdkLogLevel level, LogType type) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({text, level, type});
    }

    // Whether a line with exactly this text was written at this level.
    bool has(SdkLogLevel level, const std::string& text) const {
        for (const LogLine& line : m_lines) {
            if (line.level == level && line.text == text) {
                return true;
            }
        }
        return false;
    }

    bool empty() const { return m_lines.empty(); }
    void clear() { m_lines.clear(); }

    // Every line, one after the other, for failure messages.
    std::string all() const {
        std::string text;
        for (const LogLine& line : m_lines) {
            text += line.text + "\n";
        }
        return text;
    }

    bool contains(const std::string& fragment) const {
        for (const LogLine& line : m_lines) {
            if (line.text.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    int count(const std::string& fragment) const {
        int n = 0;
        for (const LogLine& line : m_lines) {
            if (line.text.find(fragment) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }

    // The level of the first line holding the fragment, or -1.
    int levelOf(const std::string& fragment) const {
        for (const LogLine& line : m_lines) {
            if (line.text.find(fragment) != std::string::npos) {
                return line.level;
            }
        }
        return -1;
    }

    std::vector<LogLine> m_lines;

private:
    std::mutex m_mutex;
    SdkLogLevel m_previousLevel;
};

} // namespace Testing
} // namespace Common
} // namespace TarvelDevice
