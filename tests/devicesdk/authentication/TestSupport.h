#pragma once

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "devicesdk/common/ILogOutput.h"
#include "devicesdk/common/Log.h"

namespace AuthTest {

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(PWG_FIXTURES_DIR) + "/authentication/" + name,
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LogLine {
    std::string text;
    TarvelDevice::Common::SdkLogLevel level;
    TarvelDevice::Common::LogType type;
};

// Records every library log line while it lives.
class CapturingLog : public TarvelDevice::Common::ILogOutput {
public:
    CapturingLog() {
        m_previousLevel = TarvelDevice::Common::Log::getLogLevel();
        TarvelDevice::Common::Log::setLogOutput(this);
        TarvelDevice::Common::Log::setLogLevel(TarvelDevice::Common::LogLevelDebug);
    }
    ~CapturingLog() override {
        TarvelDevice::Common::Log::setLogOutput(nullptr);
        TarvelDevice::Common::Log::setLogLevel(m_previousLevel);
    }
    void printOutput(const char* text, TarvelDevice::Common::SdkLogLevel level,
                     TarvelDevice::Common::LogType type) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({text, level, type});
    }
    std::vector<LogLine> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool contains(const std::string& part) {
        for (const LogLine& line : lines()) {
            if (line.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::string all() {
        std::string text;
        for (const LogLine& line : lines()) {
            text += line.text + "\n";
        }
        return text;
    }

private:
    std::mutex m_mutex;
    std::vector<LogLine> m_lines;
    TarvelDevice::Common::SdkLogLevel m_previousLevel;
};

} // namespace AuthTest
