/*
 * Acts as the library's log sink for a test, storing each line as a level and its text for has to
 * compare exactly. The constructor installs it and the destructor removes it, so the object must
 * outlive the calls being checked.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "devicesdk/common/Log.h"

// Collects the library's log lines for the lifetime of a test and restores the
// silent defaults afterwards.
class LogCapture : public TarvelDevice::Common::ILogOutput {
public:
    LogCapture() {
        // Read before the level is changed below; otherwise the destructor would put Debug back.
        m_previousLevel = TarvelDevice::Common::Log::getLogLevel();
        TarvelDevice::Common::Log::setLogOutput(this);
        TarvelDevice::Common::Log::setLogLevel(TarvelDevice::Common::LogLevelDebug);
    }
    ~LogCapture() override {
        // Clears the sink without restoring an earlier one, so captures must not be nested.
        TarvelDevice::Common::Log::setLogOutput(nullptr);
        TarvelDevice::Common::Log::setLogLevel(m_previousLevel);
    }

    void printOutput(const char* text, TarvelDevice::Common::SdkLogLevel level,
                     TarvelDevice::Common::LogType) override {
        m_lines.emplace_back(level, text);
    }

    bool has(TarvelDevice::Common::SdkLogLevel level, const std::string& text) const {
        for (const auto& line : m_lines) {
            if (line.first == level && line.second == text) {
                return true;
            }
        }
        return false;
    }
    bool empty() const { return m_lines.empty(); }
    void clear() { m_lines.clear(); }

private:
    TarvelDevice::Common::SdkLogLevel m_previousLevel;
    std::vector<std::pair<TarvelDevice::Common::SdkLogLevel, std::string>> m_lines;
};
